// bench-deps: kxo_test_support kxo_net kxo_voice
// Figures of the client program itself, on loopback inside a network namespace of its own:
//  - mouth to ear, relayed and direct: from A's microphone feed to what B's speaker plays,
//    found by cross-correlation, over several fresh runs (median and spread);
//  - join to first direct voice frame: from B's "joined room" log line to the first direct
//    voice packet from B that reaches A's port (seen on the loopback interface);
//  - CPU of one client in a room where nine simulated members talk through the relay, and
//    the time the main thread spends per main-loop pass (between its 10 ms sleeps, seen
//    from outside with strace).
// Usage: kxo_bench_ClientFiguresBench [--runs N] [--only mouth|cpu]
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/DirectPacket.h"
#include "net/SignalingClient.h"
#include "support/TempDir.h"
#include "support/app/EndToEnd.h"
#include "support/app/TestClient.h"
#include "support/net/CoordinatorProcess.h"
#include "voice/VoicePayload.h"

namespace {

using namespace std::chrono_literals;
using kxo::test::TestClient;

// Milliseconds since the epoch on the system clock; join-to-direct subtracts a stamp parsed from
// the signaling log from one taken here, so both must be wall-clock milliseconds.
int64_t wallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Summary of one sample set; every field stays zero for an empty set, which the printers show as 0
// with n=0.
struct Spread {
    double median = 0, min = 0, max = 0;
    std::size_t n = 0;
};

// Takes the vector by value so sorting leaves the caller's samples alone; with an even count the
// median averages the two middle values, e.g. {4, 1, 3, 2} sorts to 1 2 3 4 and gives 2.5.
Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    s.n = values.size();
    s.min = values.front();
    s.max = values.back();
    s.median = values.size() % 2 ? values[values.size() / 2]
                                 : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    return s;
}

// Nearest-rank pick without interpolation: index floor(p * n), clamped to the last element, e.g.
// 200 samples at p = 0.99 take index 198, while 10 samples at p = 0.99 take index 9, the maximum;
// p = 0.5 takes the upper middle of an even count. No samples give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Wall time of the first direct voice packet from one UDP port to another on lo.
class DirectVoiceWatch {
public:
    // A raw packet socket on lo sees the traffic between the two clients' UDP ports without being
    // either endpoint; if the socket can't be opened no thread starts and firstVoiceMs stays 0,
    // which mouthToEar treats as no sample.
    DirectVoiceWatch(uint16_t fromPort, uint16_t toPort) : from(fromPort), to(toPort)
    {
        // SOCK_DGRAM on AF_PACKET strips the link-layer header, so each buffer that run reads
        // starts at the IPv4 header.
        fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (fd < 0) {
            return;
        }
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Started last, once fd is open and bound; the thread reaches the members through this, so
        // the object must stay where it is while the thread runs.
        thread = std::thread([this] { run(); });
    }
    // Sets stopping and joins before closing fd, so the thread never polls a closed descriptor;
    // the join waits at most about one 50 ms poll timeout plus one packet's handling.
    ~DirectVoiceWatch()
    {
        stopping = true;
        if (thread.joinable()) {
            thread.join();
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // 0 until the first matching voice packet is seen, then that packet's wall-clock arrival in
    // ms; run exits after the first hit, so the value is set once.
    int64_t firstVoiceMs() const { return first.load(); }

private:
    void run()
    {
        std::vector<uint8_t> buffer(65536);
        // Ends on shutdown or after the first hit, so only the earliest voice packet is recorded.
        while (!stopping && first.load() == 0) {
            pollfd p{fd, POLLIN, 0};
            // The 50 ms timeout lets the loop recheck stopping while lo is idle; errors and
            // timeouts alike just go round again.
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            sockaddr_ll source{};
            socklen_t length = sizeof source;
            const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source), &length);
            // Stamped right after recvfrom, before any parsing, so decoding time stays out of the
            // figure.
            const int64_t now = wallMs();
            // Anything too short to hold IP and UDP headers is dropped; on loopback a packet
            // socket sees each packet once as outgoing and once as incoming, and skipping the
            // outgoing copy keeps one stamp per packet.
            if (n < static_cast<ssize_t>(sizeof(iphdr) + sizeof(udphdr)) || source.sll_pkttype == PACKET_OUTGOING) {
                continue;
            }
            const auto* ip = reinterpret_cast<const iphdr*>(buffer.data());
            if (ip->protocol != IPPROTO_UDP) {
                continue;
            }
            // ihl counts 32-bit words, so a header without options (ihl 5) is 20 bytes and the UDP
            // header follows at offset 20.
            const std::size_t ipBytes = static_cast<std::size_t>(ip->ihl) * 4;
            const auto* udp = reinterpret_cast<const udphdr*>(buffer.data() + ipBytes);
            if (ntohs(udp->source) != from || ntohs(udp->dest) != to) {
                continue;
            }
            const std::size_t at = ipBytes + sizeof(udphdr);
            // The UDP payload is decoded as a direct packet; anything that fails to decode or
            // isn't a voice packet is passed over and the watch keeps looking.
            const auto packet = kxo::direct::decodePacket(
                std::span<const uint8_t>(buffer.data() + at, static_cast<std::size_t>(n) - at));
            if (packet && packet->type == kxo::direct::kPacketTypeVoice) {
                first = now;
            }
        }
    }

    // Host-order ports, compared against the ntohs of the UDP header fields.
    uint16_t from, to;
    int fd = -1;
    std::atomic<bool> stopping{false};
    // Written by the watch thread and read by the main thread, hence atomic; 0 means nothing seen
    // yet.
    std::atomic<int64_t> first{0};
    std::thread thread;
};

// The wall-clock stamp of the first signaling-log line containing `text`, or 0.
int64_t logStamp(const std::string& log, const std::string& text)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(text) != std::string::npos) {
            // Each line is expected to begin with its stamp: atoll parses the leading integer and
            // stops at the first non-digit, so a line starting "5000 joined room" yields 5000, and
            // a matching line with no leading digits yields 0, the same as no match.
            return std::atoll(line.c_str());
        }
    }
    return 0;
}

// The "Buffer Latency" and "Sink/Source Latency" figures (ms) that pactl gives for the
// client's streams on one audio server: its playback (sink-inputs) or its capture
// (source-outputs), skipping the fixture's own loopback and recorder.
std::string streamLatencies(const std::string& server, const char* kind)
{
    // stderr is discarded; a failed popen or a missing pactl leaves the text empty, so the result
    // is an empty string.
    const std::string command = "PULSE_SERVER='" + server + "' pactl list " + kind + " 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        pclose(pipe);
    }
    std::string out;
    std::size_t at = 0;
    const std::string head = std::string(kind) == "sink-inputs" ? "Sink Input #" : "Source Output #";
    // Cuts the listing into one block per stream at each header; the last block runs to the end of
    // the text because find returns npos there and min clamps it to size.
    while ((at = text.find(head, at)) != std::string::npos) {
        const std::size_t end = std::min(text.find(head, at + 1), text.size());
        const std::string block = text.substr(at, end - at);
        at = end;
        // Streams from the loopback module or the parec recorder belong to the fixture, not the
        // client, so their latencies are left out.
        if (block.find("module-loopback") != std::string::npos || block.find("parec") != std::string::npos
            || block.find("Loopback") != std::string::npos) {
            continue;
        }
        for (const char* label : {"Buffer Latency: ", "Sink Latency: ", "Source Latency: "}) {
            const std::size_t l = block.find(label);
            if (l != std::string::npos) {
                // The label loses its trailing ": " and pactl's microsecond figure is divided by
                // 1000, e.g. "Sink Latency: 45310 usec" becomes "Sink Latency 45 ms  "; a stream
                // without a given label adds nothing for it.
                out += std::string(label).substr(0, std::strlen(label) - 2) + " "
                    + std::to_string(std::atol(block.c_str() + l + std::strlen(label)) / 1000) + " ms  ";
            }
        }
    }
    return out;
}

struct Pair {
    std::unique_ptr<TestClient> a, b;
};

// Resolved once at static initialization and shared by both benchmarks.
const std::string clientPath = kxo::test::clientProgram();

bool startPair(Pair& pair, kxo::test::TempDir& root, kxo::test::CoordinatorProcess& coordinator,
    const std::string& transport)
{
    // a gets direct UDP port 41001 and b 41002, and the name is picked from the port; the
    // DirectVoiceWatch in mouthToEar watches 41002 to 41001, that is b to a.
    int port = 41001;
    for (auto* slot : {&pair.a, &pair.b}) {
        *slot = std::make_unique<TestClient>(root.path(), port == 41001 ? "a" : "b");
        TestClient& c = **slot;
        c.env["KXO_DIRECT_UDP_PORT"] = std::to_string(port);
        c.env["KXO_VOICE_TRANSPORT"] = transport;
        c.env["KXO_COORDINATOR_URL"] = coordinator.url() + "/ws";
        // The audio side is prepared before the client starts: an empty sample feed now, with
        // speech fed later, and recording already running.
        c.audio().startSamples({});
        c.audio().startRecording();
        // A client counts as up once " room " shows in its signaling log within 15 s; on failure
        // the function returns at once, and clients already made are destroyed with the Pair.
        if (!c.start(clientPath) || !c.waitForLog("signaling.log", " room ", 15s)) {
            std::fprintf(stderr, "client %s did not get into a room\n%s", c.name().c_str(), c.describe().c_str());
            return false;
        }
        ++port;
    }
    return true;
}

void mouthToEar(int runs)
{
    std::printf("mouth to ear on loopback (A's microphone feed to B's speaker and back), %d runs each\n", runs);
    std::vector<double> joinToDirect;
    // relay runs first, then udp; each run builds its own temp dir, coordinator and pair, so
    // nothing carries from one run to the next.
    for (const std::string transport : {"relay", "udp"}) {
        std::vector<double> delays;
        std::vector<double> correlations;
        for (int run = 0; run < runs; ++run) {
            kxo::test::TempDir root;
            kxo::test::CoordinatorProcess coordinator;
            // If anything fails to start, the function returns without printing any summary line.
            if (!coordinator.start(KXO_COORDINATOR_PATH)) {
                std::fprintf(stderr, "the coordinator did not start\n");
                return;
            }
            // Made before the clients start so b's first direct packet to a can't slip by; relay
            // runs create it too, but only udp runs read it.
            auto watch = std::make_unique<DirectVoiceWatch>(41002, 41001);
            Pair pair;
            if (!startPair(pair, root, coordinator, transport)) {
                return;
            }
            // Let the routes form and the playout settle before speaking.
            std::this_thread::sleep_for(2500ms);
            // Both talk at once, each with its own sentence, so each direction's delay is found
            // against the sentence the other side was fed.
            const auto aSaid = pair.a->audio().startSamples(kxo::test::firstSentence());
            const auto bSaid = pair.b->audio().startSamples(kxo::test::secondSentence());
            // While both speak: what the audio servers hold of the clients' playback.
            std::this_thread::sleep_for(2s);
            const std::string bPlayback = streamLatencies(pair.b->audio().serverAddress(), "sink-inputs");
            const std::string aPlayback = streamLatencies(pair.a->audio().serverAddress(), "sink-inputs");
            const auto bHeard = kxo::test::findSpeech(*pair.b, kxo::test::firstSentence(), aSaid, kxo::test::kMaxMouthToEar);
            const auto aHeard = kxo::test::findSpeech(*pair.a, kxo::test::secondSentence(), bSaid, kxo::test::kMaxMouthToEar);
            // Each run adds two delays and two correlations, one per direction, so n in the
            // summary is twice the run count.
            for (const auto& heard : {bHeard, aHeard}) {
                delays.push_back(heard.delayMs);
                correlations.push_back(heard.segmentedCorrelation);
            }
            std::printf("  [%s run %d] A->B %.0f ms (B's playback: %s), B->A %.0f ms (A's playback: %s)\n",
                transport.c_str(), run + 1, bHeard.delayMs, bPlayback.c_str(), aHeard.delayMs, aPlayback.c_str());
            // Both clients exit before b's signaling log is read for its join stamp.
            pair.a->exitAndWait();
            pair.b->exitAndWait();
            if (transport == "udp") {
                const int64_t joined = logStamp(pair.b->log("signaling.log"), "joined room ");
                // A sample is added only when both the log line and a watched packet were found;
                // e.g. joined at 5000 and first packet at 5180 gives 180 ms.
                if (joined > 0 && watch->firstVoiceMs() > 0) {
                    joinToDirect.push_back(static_cast<double>(watch->firstVoiceMs() - joined));
                }
            }
            // Setting KXO_BENCH_VOICE_LOG to any value dumps b's voice log after each run.
            if (std::getenv("KXO_BENCH_VOICE_LOG")) {
                std::printf("%s", pair.b->log("voice.log").c_str());
            }
        }
        const Spread d = spreadOf(delays);
        const Spread c = spreadOf(correlations);
        std::printf("  %-6s median %6.1f ms  min %6.1f  max %6.1f  (n=%zu; correlation median %.2f, min %.2f)\n",
            transport.c_str(), d.median, d.min, d.max, d.n, c.median, c.min);
    }
    // Only udp runs add samples, so n is at most the run count.
    const Spread j = spreadOf(joinToDirect);
    std::printf("join to first direct voice frame (B's \"joined room\" to A's first direct packet from B):\n"
                "  median %.0f ms  min %.0f  max %.0f  (n=%zu)\n",
        j.median, j.min, j.max, j.n);
}

// Nine members that talk through the relay: Opus frames of speech every 20 ms each.
class SimulatedTalkers {
public:
    // Encodes the sentence once into 320-sample Opus frames with a single encoder carried from
    // frame to frame, dropping a tail shorter than 320 samples; then connects count members and
    // joins them to roomId, returning false on the first failure while keeping members already
    // joined for the destructor to disconnect.
    bool start(const std::string& url, const std::string& roomId, int count)
    {
        const std::vector<int16_t>& speech = kxo::test::firstSentence();
        kxo::OpusEncoderPtr encoder;
        for (std::size_t at = 0; at + 320 <= speech.size(); at += 320) {
            frames.push_back(kxo::encodeOpusPayload(std::span(speech.data() + at, 320), 320, encoder));
        }
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<kxo::SignalingClient>();
            const std::string nick = "talker" + std::to_string(i);
            if (!client->connect(url, nick, "user_" + nick, i % 10)
                || !client->joinRoom({roomId, nick, "", ""}).has_value()) {
                return false;
            }
            clients.push_back(std::move(client));
        }
        // One thread drives all members; sleep_until on a running deadline holds a 20 ms cadence
        // however long the sends take, and every member sends once per tick with the shared
        // sequence number.
        thread = std::thread([this, roomId] {
            auto next = std::chrono::steady_clock::now();
            uint32_t sequence = 0;
            while (!stopping) {
                next += 20ms;
                std::this_thread::sleep_until(next);
                for (std::size_t i = 0; i < clients.size(); ++i) {
                    kxo::EncodedVoiceFrame frame;
                    frame.sequence = sequence;
                    frame.timestampMs = wallMs();
                    // Each member reads the frame list 37 frames further on per index, modulo its
                    // length, e.g. member 2 at sequence 5 sends frame (5 + 74) % frames.size().
                    frame.payload = frames[(sequence + i * 37) % frames.size()];
                    clients[i]->sendVoiceFrame(roomId, frame);
                    clients[i]->pump(); // what the others relay to it is dropped
                }
                ++sequence;
            }
        });
        return true;
    }
    // The thread is joined before disconnecting, since it uses clients until it stops.
    ~SimulatedTalkers()
    {
        stopping = true;
        if (thread.joinable()) {
            thread.join();
        }
        for (auto& client : clients) {
            client->disconnect();
        }
    }

private:
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::unique_ptr<kxo::SignalingClient>> clients;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

double cpuSeconds(pid_t pid)
{
    // The command name in parentheses may hold spaces or ')', so parsing starts after the last
    // ')', where field 3 (state) begins; fields 14 and 15 are user and system time in clock ticks
    // for the whole process, and dividing by _SC_CLK_TCK gives seconds. An unreadable file gives
    // 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::atof(field.c_str());
        } else if (i == 15) {
            stime = std::atof(field.c_str());
            break;
        }
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The main thread's 10 ms sleeps as strace saw them: the work of a pass is the time from
// the end of one sleep to the start of the next.
void passTimes(const std::string& trace, std::vector<double>& workMs, std::vector<double>& periodMs)
{
    // The main thread is the one with the most 10 ms sleeps.
    std::map<long, std::vector<std::pair<double, double>>> sleeps; // pid -> (start, took)
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        // Only sleeps whose request is exactly 10 ms are kept; with -f each line starts with the
        // thread id, with -ttt the start time in epoch seconds, and -T appends the time spent in
        // the call inside <...>.
        if (line.find("tv_nsec=10000000}") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        long pid = 0;
        double start = 0;
        fields >> pid >> start;
        const auto open = line.rfind('<');
        sleeps[pid].emplace_back(start, open == std::string::npos ? 0.0 : std::atof(line.c_str() + open + 1));
    }
    // The thread with the most such sleeps is taken as the main thread; a tie keeps the lowest
    // pid, since the map iterates in pid order.
    const std::vector<std::pair<double, double>>* main = nullptr;
    for (const auto& [pid, list] : sleeps) {
        if (!main || list.size() > main->size()) {
            main = &list;
        }
    }
    // Example: a sleep starting at 100.000 s and taking 0.0101 s, followed by one starting at
    // 100.0125 s, gives work 2.4 ms and period 12.5 ms; fewer than two sleeps give no samples.
    for (std::size_t i = 1; main && i < main->size(); ++i) {
        const auto& [lastStart, lastTook] = (*main)[i - 1];
        workMs.push_back(((*main)[i].first - (lastStart + lastTook)) * 1000.0);
        periodMs.push_back(((*main)[i].first - lastStart) * 1000.0);
    }
}

void nineTalkers()
{
    std::printf("one client in a room where nine simulated members talk (relayed Opus, 50 frames/s each)\n");
    // Two passes, each with its own coordinator and client: the first measures CPU untraced, the
    // second runs under strace for pass times, so strace's cost stays out of the CPU figure.
    for (const bool traced : {false, true}) {
        kxo::test::TempDir root;
        kxo::test::CoordinatorProcess coordinator;
        if (!coordinator.start(KXO_COORDINATOR_PATH)) {
            std::fprintf(stderr, "the coordinator did not start\n");
            return;
        }
        TestClient x(root.path(), "x");
        x.env["KXO_COORDINATOR_URL"] = coordinator.url() + "/ws";
        x.env["KXO_DIRECT_UDP_PORT"] = "41001";
        x.audio().startSamples(kxo::test::secondSentence());
        const std::string tracePath = (root.path() / "trace.txt").string();
        std::vector<std::string> launcher;
        if (traced) {
            // -f follows the client's threads, --seccomp-bpf stops only on the traced calls, and
            // -ttt with -T give the absolute start and duration of each call that passTimes
            // parses.
            launcher = {"strace", "-f", "--seccomp-bpf", "-e", "trace=clock_nanosleep,nanosleep", "-ttt", "-T", "-o",
                tracePath};
        }
        if (!x.start(clientPath, launcher) || !x.waitForLog("signaling.log", " room ", 15s)) {
            std::fprintf(stderr, "the client did not get into a room\n%s", x.describe().c_str());
            return;
        }
        // The probe lists rooms to learn the id of the client's room; on this fresh coordinator
        // only the client has been before it, so the first listed room is used.
        kxo::SignalingClient probe;
        probe.connect(coordinator.url() + "/ws", "probe", "user_probe", 0);
        const std::vector<kxo::RoomInfo> rooms = probe.listRooms();
        probe.disconnect();
        SimulatedTalkers talkers;
        if (rooms.empty() || !talkers.start(coordinator.url() + "/ws", rooms[0].id, 9)) {
            std::fprintf(stderr, "the simulated members could not join\n");
            return;
        }
        // 3 s lets the talkers' stream settle before measuring.
        std::this_thread::sleep_for(3s);
        if (!traced) {
            const pid_t pid = x.process().pid();
            const double before = cpuSeconds(pid);
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(10s);
            // CPU of all client threads over a 10 s window, e.g. 0.85 s used in 10.0 s prints 8.5
            // %.
            const double used = cpuSeconds(pid) - before;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("  CPU %.1f %% of one core (%.2f s in %.1f s, all threads of the client)\n",
                100.0 * used / wall, used, wall);
        } else {
            std::this_thread::sleep_for(6s);
        }
        // The trace is read only after the traced client has ended.
        x.exitAndWait(15s);
        if (traced) {
            std::vector<double> work, period;
            passTimes(kxo::test::readTextFile(tracePath), work, period);
            std::printf("  main-loop pass, work between sleeps: median %.2f ms, p99 %.2f ms, max %.2f ms (n=%zu, under strace)\n",
                percentile(work, 0.5), percentile(work, 0.99), work.empty() ? 0.0 : *std::max_element(work.begin(), work.end()),
                work.size());
            std::printf("  main-loop pass, whole period:       median %.2f ms, p99 %.2f ms\n", percentile(period, 0.5),
                percentile(period, 0.99));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 4;
    std::string only;
    // Options come as flag-value pairs: a trailing flag without a value is ignored, an unknown
    // flag skips its value, and --runs below 1 becomes 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--only") == 0) {
            only = argv[i + 1];
        }
    }
    // Ends with exit code 1 and the reason when the end-to-end setup can't run here.
    if (const kxo::test::Unavailable unavailable = kxo::test::endToEndUnavailable(false)) {
        std::fprintf(stderr, "%s\n", unavailable.why.c_str());
        return 1;
    }
    // --only with any other value runs neither benchmark.
    if (only.empty() || only == "mouth") {
        mouthToEar(runs);
    }
    if (only.empty() || only == "cpu") {
        nineTalkers();
    }
    return 0;
}
