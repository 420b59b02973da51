#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "net/SignalingTypes.h"
#include "voice/VoiceTypes.h"

// What the voice routing and the coordinator event reactions touch of the voice engine, the
// room session, the direct transport and the coordinator client, one small interface each,
// so that tests can drive the rules with doubles.
//
// Wiring in the application: one VoiceCoreAdapter over its engine, session, direct transport,
// coordinator client and audio settings; core = adapter.core() goes to a HybridVoiceTransport
// (the engine's transport) and into the callbacks: the direct transport's frame callback calls
// handleDirectFrame(core, frame), its signal callback forwardDirectSignal(core, ...), the
// coordinator client's event callback handleSignalingEvent(core, event).
namespace kxo {

class DirectVoiceTransport;
class SignalingClient;
class VoiceEngine;
class VoiceSession;

class VoiceEngineLink {
public:
    virtual ~VoiceEngineLink() = default;
    virtual void playRemoteFrame(const EncodedVoiceFrame& frame) = 0;
    virtual void clearRemotePeerMixSettings() = 0;
    virtual void removeRemotePeerMixSettings(const std::string& peerId) = 0;
};

class SessionLink {
public:
    virtual ~SessionLink() = default;
    virtual const std::optional<RoomInfo>& currentRoom() const = 0;
    virtual const PeerStatus& localPeer() const = 0;
    virtual std::vector<PeerStatus> peers() const = 0;
    virtual void addOrUpdatePeer(PeerStatus status) = 0;
    virtual void removePeer(const std::string& peerId) = 0;
    virtual void markPeerSpeaking(const std::string& peerId, float level) = 0;
    virtual void leaveRoom() = 0;
};

class DirectLink {
public:
    virtual ~DirectLink() = default;
    virtual void sendVoiceFrame(const EncodedVoiceFrame& frame) = 0;
    virtual bool hasPeerConnection(const std::string& peerId) const = 0;
    virtual void ensurePeer(const std::string& peerId, bool sendOffer) = 0;
    virtual void removePeer(const std::string& peerId) = 0;
    virtual void handleSignal(
        const std::string& fromPeerId, const std::string& type, const std::string& payload)
        = 0;
    virtual void stop() = 0;
};

class CoordinatorLink {
public:
    virtual ~CoordinatorLink() = default;
    virtual void sendVoiceFrame(const std::string& roomId, const EncodedVoiceFrame& frame) = 0;
    virtual void sendIce(const IceMessage& message) = 0;
};

// The parts together, with the application's audio settings (the transport mode is read from
// them at every use) and the stream that takes the coordinator's error lines.
struct VoiceCore {
    VoiceEngineLink& engine;
    SessionLink& session;
    DirectLink& direct;
    CoordinatorLink& coordinator;
    const AudioSettings& audio;
    std::ostream& errors;
};

// The links over the real components; standard error takes the error lines. It must outlive
// every user of core().
class VoiceCoreAdapter {
public:
    VoiceCoreAdapter(VoiceEngine& engine, VoiceSession& session, DirectVoiceTransport& direct,
        SignalingClient& signaling, const AudioSettings& audio);
    ~VoiceCoreAdapter();
    VoiceCoreAdapter(const VoiceCoreAdapter&) = delete;
    VoiceCoreAdapter& operator=(const VoiceCoreAdapter&) = delete;

    VoiceCore core() const;

private:
    struct Links;
    std::unique_ptr<Links> links;
    const AudioSettings& audio;
};

} // namespace kxo
