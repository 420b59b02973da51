// bench-deps: kxo_net
// Figures of the direct voice transport on loopback: the time from the first signal to a
// fresh route between two members, and the voice packets per second one member sends to
// nine fresh routes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/DirectVoiceTransport.h"

namespace {

using Clock = std::chrono::steady_clock;
using kxo::DirectVoiceTransport;

// Binds port 0 on loopback so the kernel picks a free port, reads it back and closes the socket;
// the port is free when returned but not held.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A signaling message waiting in the queue that deliver drains; from holds the sender's id.
struct Signal {
    std::string to;
    std::string from;
    std::string type;
    std::string payload;
};

struct Member {
    std::string id;
    std::unique_ptr<DirectVoiceTransport> transport;
    std::size_t framesReceived = 0;
};

std::unique_ptr<Member> makeMember(const std::string& id, std::deque<Signal>& coordinator)
{
    // Each member gets its own free UDP port through the environment hook, which answers only
    // KXO_DIRECT_UDP_PORT, and no built-in STUN servers or public address services; its signals go
    // into the shared queue, which must outlive the member because the callback keeps a reference
    // to it. A failed start ends the process.
    auto member = std::make_unique<Member>();
    member->id = id;
    kxo::DirectTransportOptions options;
    const std::string port = std::to_string(freePort());
    options.environment = [port](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "KXO_DIRECT_UDP_PORT") {
            return port;
        }
        return std::nullopt;
    };
    options.builtInStunServers = std::vector<std::string>{};
    options.publicAddressServices = std::vector<kxo::PublicAddressService>{};
    member->transport = std::make_unique<DirectVoiceTransport>(std::move(options));
    // The Member lives on the heap, so self stays valid for the callbacks after the unique_ptr is
    // returned.
    Member* self = member.get();
    member->transport->setSignalCallback(
        [&coordinator, self](const std::string& to, const std::string& type, const std::string& payload) {
            coordinator.push_back({to, self->id, type, payload});
        });
    member->transport->setFrameCallback([self](const kxo::EncodedVoiceFrame&) { ++self->framesReceived; });
    if (!member->transport->start("bench-room", id)) {
        std::fprintf(stderr, "cannot start %s\n", id.c_str());
        std::exit(1);
    }
    return member;
}

// Drains the queue, handing each signal to the member whose id matches; signals emitted while
// handling are appended and delivered in the same call, and signals for unknown ids are dropped.
void deliver(std::deque<Signal>& coordinator, std::vector<Member*> members)
{
    while (!coordinator.empty()) {
        const Signal s = coordinator.front();
        coordinator.pop_front();
        for (Member* m : members) {
            if (m->id == s.to) {
                m->transport->handleSignal(s.from, s.type, s.payload);
            }
        }
    }
}

// Times from the first ensurePeer until both sides report a peer connection, delivering signals
// and pumping in a busy loop; more than 10 s ends the process.
double routeSetupMicroseconds()
{
    std::deque<Signal> coordinator;
    auto a = makeMember("a", coordinator);
    auto b = makeMember("b", coordinator);
    const auto begin = Clock::now();
    // The two sides of the pair get opposite flags.
    a->transport->ensurePeer("b", true);
    b->transport->ensurePeer("a", false);
    while (!(a->transport->hasPeerConnection("b") && b->transport->hasPeerConnection("a"))) {
        deliver(coordinator, {a.get(), b.get()});
        a->transport->pump();
        b->transport->pump();
        if (Clock::now() - begin > std::chrono::seconds(10)) {
            std::fprintf(stderr, "route did not turn fresh\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

void sendRate()
{
    // Nine routes are set up with the same busy loop, then for 2 s the sender sends bursts of 100
    // frames; only the sends are timed, and receivers pump between bursts outside the timed part.
    constexpr int kRoutes = 9;
    constexpr std::size_t kPayloadBytes = 80; // about one 20 ms voice frame
    std::deque<Signal> coordinator;
    auto sender = makeMember("sender", coordinator);
    std::vector<std::unique_ptr<Member>> receivers;
    std::vector<Member*> all = {sender.get()};
    for (int i = 0; i < kRoutes; ++i) {
        receivers.push_back(makeMember("r" + std::to_string(i), coordinator));
        all.push_back(receivers.back().get());
        sender->transport->ensurePeer(receivers.back()->id, true);
        receivers.back()->transport->ensurePeer("sender", false);
    }
    const auto setupDeadline = Clock::now() + std::chrono::seconds(10);
    auto allFresh = [&] {
        for (const auto& r : receivers) {
            if (!sender->transport->hasPeerConnection(r->id) || !r->transport->hasPeerConnection("sender")) {
                return false;
            }
        }
        return true;
    };
    while (!allFresh() && Clock::now() < setupDeadline) {
        deliver(coordinator, all);
        for (Member* m : all) {
            m->transport->pump();
        }
    }
    if (!allFresh()) {
        std::fprintf(stderr, "routes did not turn fresh\n");
        std::exit(1);
    }

    kxo::EncodedVoiceFrame frame;
    frame.payload.assign(kPayloadBytes, 0x5A);
    Clock::duration sending{};
    const auto begin = Clock::now();
    uint32_t frames = 0;
    while (Clock::now() - begin < std::chrono::seconds(2)) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 100; ++i) {
            frame.sequence = ++frames;
            // Synthetic timestamps, 20 ms apart per frame.
            frame.timestampMs = frames * 20;
            sender->transport->sendVoiceFrame(frame);
        }
        sending += Clock::now() - t0;
        for (const auto& r : receivers) {
            r->transport->pump();
        }
    }
    for (const auto& r : receivers) {
        r->transport->pump();
    }
    std::size_t received = 0;
    for (const auto& r : receivers) {
        received += r->framesReceived;
    }
    const double seconds = std::chrono::duration<double>(sending).count();
    // Counts one packet per route per frame, e.g. 50000 frames over 0.5 s of sending give 900000
    // packets/s; the percentage is frames the receivers counted over those packets.
    const double packets = static_cast<double>(frames) * kRoutes;
    std::printf("voice packets to %d fresh routes: %.0f packets/s from one transport (%u frames, %.0f%% taken "
                "by the receivers while they pumped between bursts)\n",
        kRoutes, packets / seconds, frames, 100.0 * static_cast<double>(received) / packets);
}

} // namespace

int main()
{
    // The transport writes logs/ under the working directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "kxo-bench-XXXXXX").string();
    // mkdtemp fills in the name in place; failure exits with 1 before anything runs.
    if (mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    std::filesystem::current_path(pattern);

    std::vector<double> setups;
    // 20 runs, each with fresh members and ports; the printed median is element 10 of the sorted
    // 20, the upper middle.
    for (int run = 0; run < 20; ++run) {
        setups.push_back(routeSetupMicroseconds());
    }
    std::sort(setups.begin(), setups.end());
    std::printf("first signal to a fresh route both ways (loopback, 20 runs): median %.0f us, min %.0f us, max %.0f us\n",
        setups[setups.size() / 2], setups.front(), setups.back());
    sendRate();

    std::error_code ignored;
    // Moves out of the scratch directory before removing it.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
