/*
 * Builds DirectVoiceTransports that share the harness's manual clock and scripted network, each
 * reading its environment from a per-member map. Also reads back the p2p log, whose file is
 * reopened at construction, at destruction and on each read.
 */
#include "support/net/TransportHarness.h"

#include "net/P2PLog.h"
#include "platform/LogFile.h"

namespace kxo::test {

TransportHarness::TransportHarness()
{
    p2pLogFile().reopen();
}

TransportHarness::~TransportHarness()
{
    // dir is declared last and so is destroyed first; clearing here removes the transports before
    // it goes and before the log is reopened.
    members.clear();
    p2pLogFile().reopen();
}

TransportHarness::Member& TransportHarness::add(const std::string& name, uint16_t port, bool withCallbacks)
{
    // A repeated name reuses the entry, replacing its transport but keeping earlier signals,
    // frames and environment.
    auto& member = members[name];
    member.environment["KXO_DIRECT_UDP_PORT"] = std::to_string(port);
    DirectTransportOptions options;
    options.clock = &clock;
    options.network = &network;
    // Captures the map entry by reference; std::map keeps that reference valid across later
    // inserts.
    options.environment = [&member](const char* variable) -> std::optional<std::string> {
        const auto found = member.environment.find(variable);
        if (found == member.environment.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    options.builtInStunServers = std::vector<std::string>{};
    options.publicAddressServices = addressServices;
    member.transport = std::make_unique<DirectVoiceTransport>(std::move(options));
    if (withCallbacks) {
        member.transport->setSignalCallback([&member](const std::string& peer, const std::string& type,
                                                const std::string& payload) {
            member.signals.push_back({peer, type, payload});
        });
        member.transport->setFrameCallback([&member](const EncodedVoiceFrame& frame) { member.frames.push_back(frame); });
    }
    return member;
}

bool TransportHarness::start(const std::string& name, const std::string& room)
{
    return members.at(name).transport->start(room, name);
}

std::string TransportHarness::log()
{
    p2pLogFile().reopen();
    return dir.readFile("logs/p2p-voice.log");
}

std::size_t TransportHarness::logCount(const std::string& text)
{
    const std::string all = log();
    std::size_t count = 0;
    // The search resumes one past each hit, so overlapping matches count: "aa" in "aaa" gives 2.
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace kxo::test
