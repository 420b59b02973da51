/*
 * Implements the four link interfaces over the real engine, session, direct transport and
 * coordinator client. Each adapter forwards every call unchanged to the object it holds by
 * reference. VoiceCoreAdapter owns the four adapters in one heap block. Every VoiceCore that
 * core() returns refers into that block, to the audio settings the adapter was given, and to
 * standard error, so it is only usable while the adapter lives.
 */
#include "app/VoiceCore.h"

#include <iostream>

#include "app/VoiceSession.h"
#include "net/DirectVoiceTransport.h"
#include "net/SignalingClient.h"
#include "voice/VoiceEngine.h"

namespace kxo {
namespace {

// The engine is held by reference, so it must outlive this adapter.
class EngineAdapter final : public VoiceEngineLink {
public:
    explicit EngineAdapter(VoiceEngine& engine)
        : engine(engine)
    {
    }
    void playRemoteFrame(const EncodedVoiceFrame& frame) override { engine.playRemoteFrame(frame); }
    void clearRemotePeerMixSettings() override { engine.clearRemotePeerMixSettings(); }
    void removeRemotePeerMixSettings(const std::string& peerId) override
    {
        engine.removeRemotePeerMixSettings(peerId);
    }

private:
    VoiceEngine& engine;
};

class SessionAdapter final : public SessionLink {
public:
    explicit SessionAdapter(VoiceSession& session)
        : session(session)
    {
    }
    const std::optional<RoomInfo>& currentRoom() const override { return session.currentRoom(); }
    const PeerStatus& localPeer() const override { return session.localPeer(); }
    // The list is returned by value, built by the session with the local member first once it has
    // an id.
    std::vector<PeerStatus> peers() const override { return session.peers(); }
    void addOrUpdatePeer(PeerStatus status) override { session.addOrUpdatePeer(std::move(status)); }
    void removePeer(const std::string& peerId) override { session.removePeer(peerId); }
    void markPeerSpeaking(const std::string& peerId, float level) override
    {
        session.markPeerSpeaking(peerId, level);
    }
    void leaveRoom() override { session.leaveRoom(); }

private:
    VoiceSession& session;
};

class DirectAdapter final : public DirectLink {
public:
    explicit DirectAdapter(DirectVoiceTransport& direct)
        : direct(direct)
    {
    }
    void sendVoiceFrame(const EncodedVoiceFrame& frame) override { direct.sendVoiceFrame(frame); }
    bool hasPeerConnection(const std::string& peerId) const override
    {
        return direct.hasPeerConnection(peerId);
    }
    void ensurePeer(const std::string& peerId, bool sendOffer) override
    {
        direct.ensurePeer(peerId, sendOffer);
    }
    void removePeer(const std::string& peerId) override { direct.removePeer(peerId); }
    void handleSignal(
        const std::string& fromPeerId, const std::string& type, const std::string& payload) override
    {
        direct.handleSignal(fromPeerId, type, payload);
    }
    void stop() override { direct.stop(); }

private:
    DirectVoiceTransport& direct;
};

class CoordinatorAdapter final : public CoordinatorLink {
public:
    explicit CoordinatorAdapter(SignalingClient& signaling)
        : signaling(signaling)
    {
    }
    void sendVoiceFrame(const std::string& roomId, const EncodedVoiceFrame& frame) override
    {
        signaling.sendVoiceFrame(roomId, frame);
    }
    void sendIce(const IceMessage& message) override { signaling.sendIce(message); }

private:
    SignalingClient& signaling;
};

} // namespace

// The adapters are defined only in this file, so the header needs nothing but forward declarations
// of the real components.
struct VoiceCoreAdapter::Links {
    EngineAdapter engine;
    SessionAdapter session;
    DirectAdapter direct;
    CoordinatorAdapter coordinator;
};

VoiceCoreAdapter::VoiceCoreAdapter(VoiceEngine& engine, VoiceSession& session, DirectVoiceTransport& direct,
    SignalingClient& signaling, const AudioSettings& audio)
    : links(std::make_unique<Links>(Links { EngineAdapter(engine), SessionAdapter(session),
        DirectAdapter(direct), CoordinatorAdapter(signaling) }))
    , audio(audio)
{
}

// The destructor is defaulted here, where Links is a complete type, which unique_ptr needs to
// delete it.
VoiceCoreAdapter::~VoiceCoreAdapter() = default;

VoiceCore VoiceCoreAdapter::core() const
{
    // Each call builds a fresh set of references to the same adapters, so any number of copies may
    // exist, all tied to this adapter's lifetime.
    return VoiceCore { links->engine, links->session, links->direct, links->coordinator, audio, std::cerr };
}

} // namespace kxo
