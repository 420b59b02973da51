#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/DirectVoiceTransport.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/net/FakeUdpNetwork.h"

namespace kxo::test {

// Transports on a scripted network with a manual clock and a private working directory
// for the log. Signals and frames the transports hand out are recorded per transport.
class TransportHarness {
public:
    struct Signal {
        std::string peerId;
        std::string type;
        std::string payload;
    };
    struct Member {
        std::unique_ptr<DirectVoiceTransport> transport;
        std::map<std::string, std::string> environment;
        std::vector<Signal> signals;
        std::vector<EncodedVoiceFrame> frames;
    };

    TransportHarness();
    ~TransportHarness();

    // A transport whose UDP port is `port` (through KXO_DIRECT_UDP_PORT), with no public
    // STUN servers or address services unless the environment or the script adds some.
    Member& add(const std::string& name, uint16_t port, bool withCallbacks = true);
    bool start(const std::string& name, const std::string& room = "room-1");

    // The log so far (flushes it).
    std::string log();
    std::size_t logCount(const std::string& text);

    // The address services of transports added from now on.
    std::vector<PublicAddressService> addressServices;
    ManualClock clock;
    FakeUdpNetwork network{&clock};
    std::map<std::string, Member> members;

private:
    TempDir dir{TempDir::Enter::Yes};
};

} // namespace kxo::test
