#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/Candidate.h"
#include "net/DirectPeerRoute.h"
#include "net/PublicAddressLookup.h"
#include "voice/VoiceTypes.h"

namespace kxo {

class Clock;
class UdpNetwork;

// What the transport takes from its surroundings; every part left empty is the real one.
struct DirectTransportOptions {
    const Clock* clock = nullptr;
    UdpNetwork* network = nullptr;
    // Reads an environment variable; getenv when empty.
    std::function<std::optional<std::string>(const char* name)> environment;
    // The public STUN servers and address services asked after the configured ones.
    std::optional<std::vector<std::string>> builtInStunServers;
    std::optional<std::vector<PublicAddressService>> publicAddressServices;
    std::string httpsExtraCaFile;
};

// The peer-to-peer voice path: one non-blocking IPv4 UDP socket shared by all members of
// the room, a route per member with its candidates, guessed endpoints and the endpoint
// learned from its packets. Everything runs on the caller's thread.
class DirectVoiceTransport : public VoiceTransport {
public:
    using SignalCallback
        = std::function<void(const std::string& peerId, const std::string& type, const std::string& payloadJson)>;
    using FrameCallback = std::function<void(const EncodedVoiceFrame& frame)>;

    DirectVoiceTransport();
    explicit DirectVoiceTransport(DirectTransportOptions options);
    ~DirectVoiceTransport() override;

    DirectVoiceTransport(const DirectVoiceTransport&) = delete;
    DirectVoiceTransport& operator=(const DirectVoiceTransport&) = delete;

    void sendVoiceFrame(const EncodedVoiceFrame& frame) override;

    void setSignalCallback(SignalCallback callback);
    void setFrameCallback(FrameCallback callback);
    // Opens the socket and gathers the local candidates; blocks while STUN servers and
    // address services are asked. False leaves the transport stopped.
    bool start(std::string roomId, std::string localPeerId);
    void stop();
    void ensurePeer(const std::string& peerId, bool sendOffer);
    void handleSignal(const std::string& peerId, const std::string& type, const std::string& payloadJson);
    void removePeer(const std::string& peerId);
    bool hasPeerConnection(const std::string& peerId) const;
    void pump();

    // For diagnostics and tests.
    bool isRunning() const;
    const std::vector<Candidate>& localCandidates() const;
    const DirectPeerRoute* route(const std::string& peerId) const;
    std::vector<std::string> configuredStunServers() const;
    std::string makeLocalPayloadJson() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace kxo
