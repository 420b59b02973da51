// bench-deps: kxo_net
// Rooms of 10 clients on the coordinator of tools/coordinator, each client sending 50
// relay frames per second: frames delivered versus sent, relay delay, and the CPU time of
// the client's receive path (every thread but the main one) per frame received.
//
//   kxo_bench_CoordinatorLoadBench [SECONDS] [COORDINATOR] [--rooms=N]   (1 room unless told)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/SignalingClient.h"
#include "support/net/CoordinatorProcess.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr int kMembers = 10; // per room
constexpr auto kFrameInterval = 20ms; // 50 frames per second
constexpr std::size_t kPayloadBytes = 80; // a 20 ms Opus frame at 32 kbit/s
// After the last send, pumping goes on for this long so frames still in flight are counted.
constexpr auto kDrainTime = 1s;

double cpuSeconds(const timespec& t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of the calling thread only; main uses it to split its own time from the process total.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return cpuSeconds(t);
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return cpuSeconds(t);
}

// utime + stime of another process, from /proc.
double otherProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields are counted from 3 because parsing starts after the command name; 14 and 15 are user
    // and system ticks for all the coordinator's threads.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int64_t wallMs()
{
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Per-client tally filled by that client's event callback; the vector holding these is sized
// before any callback is set, so the references the callbacks keep stay valid.
struct Counters {
    uint64_t received = 0;
    double delaySumMs = 0.0;
    int64_t delayMaxMs = 0;
    std::vector<int64_t> delaysMs;
};

} // namespace

int main(int argc, char** argv)
{
    // --rooms=N may appear anywhere and is taken out; the rest are positional: seconds (default
    // 10, at least 1), then the coordinator path.
    int rooms = 1;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rooms=", 0) == 0) {
            rooms = std::max(1, std::atoi(arg.c_str() + 8));
        } else {
            args.push_back(arg);
        }
    }
    const int seconds = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 10;
#ifdef KXO_COORDINATOR_PATH
    const std::string coordinator = args.size() > 1 ? args[1] : KXO_COORDINATOR_PATH;
#else
    if (args.size() <= 1) {
        std::fprintf(stderr, "usage: %s SECONDS COORDINATOR [--rooms=N]\n", argv[0]);
        return 2;
    }
    const std::string coordinator = args[1];
#endif
    const int clientCount = rooms * kMembers;
    // The clients write logs/ under the working directory; keep it out of the checkout.
    std::string scratch = (std::filesystem::temp_directory_path() / "kxo-load-XXXXXX").string();
    // mkdtemp fills in XXXXXX in the string's own buffer, and chdir makes the new directory the
    // working directory.
    if (!mkdtemp(scratch.data()) || chdir(scratch.c_str()) != 0) {
        std::fprintf(stderr, "cannot make a scratch directory\n");
        return 1;
    }
    kxo::test::CoordinatorProcess server;
    // Every client comes from loopback, so one address must be allowed them all.
    if (!server.start(coordinator, {"--max-connections-per-address", std::to_string(clientCount)})) {
        std::fprintf(stderr, "cannot start %s\n", coordinator.c_str());
        return 1;
    }

    std::vector<std::unique_ptr<kxo::SignalingClient>> clients;
    std::vector<Counters> counters(static_cast<std::size_t>(clientCount));
    std::vector<std::string> roomIds(static_cast<std::size_t>(rooms));
    for (int i = 0; i < clientCount; ++i) {
        // Client i belongs to room i / 10, e.g. client 23 is the fourth member of room 2.
        std::string& roomId = roomIds[static_cast<std::size_t>(i / kMembers)];
        auto client = std::make_unique<kxo::SignalingClient>();
        Counters& mine = counters[static_cast<std::size_t>(i)];
        client->setEventCallback([&mine](const kxo::SignalingEvent& event) {
            if (event.type == "voice_frame") {
                ++mine.received;
                // Receive wall time minus the stamp set at send, taken when pump hands the event
                // over, so it includes the wait until the next pump.
                const int64_t delay = wallMs() - event.voice.timestampMs;
                mine.delaySumMs += double(delay);
                mine.delayMaxMs = std::max(mine.delayMaxMs, delay);
                mine.delaysMs.push_back(delay);
            }
        });
        const std::string nick = "m" + std::to_string(i);
        if (!client->connect(server.url(), nick, "load-" + nick, i % 10)) {
            std::fprintf(stderr, "client %d cannot connect\n", i);
            return 1;
        }
        // The first member of each room creates it and stores its id through roomId, which the
        // next nine join; clients are made in index order, so the id exists before it is needed.
        if (i % kMembers == 0) {
            const auto room = client->createRoom(kxo::CreateRoomRequest{"Load", nick, "", false});
            if (!room) {
                std::fprintf(stderr, "cannot create the room\n");
                return 1;
            }
            roomId = room->id;
        } else if (!client->joinRoom(kxo::JoinRoomRequest{roomId, nick, "", ""})) {
            std::fprintf(stderr, "client %d cannot join\n", i);
            return 1;
        }
        clients.push_back(std::move(client));
    }
    // One pump delivers what setup produced, then every tally is reset so only frames from the
    // timed phase count.
    for (auto& client : clients) {
        client->pump();
    }
    for (Counters& c : counters) {
        c = Counters{};
    }

    // Baselines taken right before sending: main-thread CPU, whole-process CPU and coordinator
    // CPU.
    const double mainCpuStart = threadCpuSeconds();
    const double processCpuStart = processCpuSeconds();
    const double serverCpuStart = otherProcessCpuSeconds(server.pid());
    double pumpCpu = 0.0;

    kxo::EncodedVoiceFrame frame;
    frame.payload.assign(kPayloadBytes, 0x5A);
    uint64_t sent = 0;
    const auto start = steady_clock::now();
    const auto sendEnd = start + std::chrono::seconds(seconds);
    auto next = start;
    // One round per 20 ms until the send window ends, e.g. 10 s gives 500 rounds and, with 10
    // clients, 5000 frames; each frame is stamped just before its own send.
    for (uint32_t sequence = 0; next < sendEnd; ++sequence) {
        frame.sequence = sequence;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            frame.timestampMs = wallMs();
            clients[i]->sendVoiceFrame(roomIds[i / std::size_t(kMembers)], frame);
            ++sent;
        }
        // Pump time on the main thread is summed apart to report the cost of event delivery.
        const double pumpStart = threadCpuSeconds();
        for (auto& client : clients) {
            client->pump();
        }
        pumpCpu += threadCpuSeconds() - pumpStart;
        next += kFrameInterval;
        // sleep_until on the running deadline keeps the round rate fixed; a round that overruns 20
        // ms makes the next start at once.
        std::this_thread::sleep_until(next);
    }
    const auto drainEnd = steady_clock::now() + kDrainTime;
    while (steady_clock::now() < drainEnd) {
        const double pumpStart = threadCpuSeconds();
        for (auto& client : clients) {
            client->pump();
        }
        pumpCpu += threadCpuSeconds() - pumpStart;
        std::this_thread::sleep_for(10ms);
    }
    const double mainCpu = threadCpuSeconds() - mainCpuStart;
    // Process CPU minus the main thread's gives the other threads, which the output reports as the
    // receive path.
    const double otherThreadsCpu = (processCpuSeconds() - processCpuStart) - mainCpu;
    const double serverCpu = otherProcessCpuSeconds(server.pid()) - serverCpuStart;

    uint64_t received = 0;
    double delaySum = 0.0;
    int64_t delayMax = 0;
    std::vector<int64_t> delays;
    for (const Counters& c : counters) {
        received += c.received;
        delaySum += c.delaySumMs;
        delayMax = std::max(delayMax, c.delayMaxMs);
        delays.insert(delays.end(), c.delaysMs.begin(), c.delaysMs.end());
    }
    std::sort(delays.begin(), delays.end());
    // Index floor(p * (n - 1)), e.g. 1000 delays give p50 at index 499 and p99 at 989; no delays
    // give 0.
    const auto percentile = [&](double p) {
        return delays.empty() ? 0LL : static_cast<long long>(delays[static_cast<std::size_t>(p * double(delays.size() - 1))]);
    };
    // Each frame goes to the other members of its room, e.g. 5000 sent in rooms of 10 give 45000
    // expected.
    const uint64_t expected = sent * (kMembers - 1);
    for (auto& client : clients) {
        client->disconnect();
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);

    std::printf("coordinator load: %d clients in %d room(s) of %d, %d frames/s each, %zu-byte payloads, %d s\n",
        clientCount, rooms, kMembers, int(1000 / kFrameInterval.count()), kPayloadBytes, seconds);
    std::printf("  frames sent                %llu\n", static_cast<unsigned long long>(sent));
    std::printf("  deliveries expected        %llu (each frame to the 9 others)\n",
        static_cast<unsigned long long>(expected));
    std::printf("  deliveries received        %llu (%.2f %%)\n", static_cast<unsigned long long>(received),
        expected ? 100.0 * double(received) / double(expected) : 0.0);
    std::printf("  relay delay                mean %.2f ms, p50 %lld ms, p99 %lld ms, max %lld ms (send to pump)\n",
        received ? delaySum / double(received) : 0.0, percentile(0.5), percentile(0.99),
        static_cast<long long>(delayMax));
    std::printf("  receive path CPU           %.3f s in all client threads but the main one\n", otherThreadsCpu);
    std::printf("                             %.2f us per frame received\n",
        received ? 1e6 * otherThreadsCpu / double(received) : 0.0);
    std::printf("  event delivery (pump) CPU  %.2f us per frame received, on the main thread\n",
        received ? 1e6 * pumpCpu / double(received) : 0.0);
    std::printf("  main thread CPU            %.3f s (sends and pumps)\n", mainCpu);
    std::printf("  coordinator CPU            %.3f s, %.2f us per delivery\n", serverCpu,
        received ? 1e6 * serverCpu / double(received) : 0.0);
    // Exit code 3 whenever received differs from expected.
    return received == expected ? 0 : 3;
}
