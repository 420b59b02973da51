/*
 * Test doubles for each link of VoiceCore, all appending to one shared CallLog, so a test can
 * check the order of calls across links. The session double also forwards to a real VoiceSession,
 * so reads after a logged write see its effect. RecordingVoiceCore owns the log, a ManualClock,
 * one double of each kind, audio settings and an error stream, and core() hands them to a
 * VoiceCore.
 */
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/VoiceCore.h"
#include "app/VoiceSession.h"
#include "support/ManualClock.h"

namespace kxo::test {

using CallLog = std::vector<std::string>;

// Only logs; it plays nothing and keeps no state.
class RecordingEngine final : public VoiceEngineLink {
public:
    explicit RecordingEngine(CallLog& log)
        : log(log)
    {
    }
    void playRemoteFrame(const EncodedVoiceFrame& frame) override
    {
        // Entries look like "engine.play peer_a #7".
        log.push_back("engine.play " + frame.peerId + " #" + std::to_string(frame.sequence));
    }
    void clearRemotePeerMixSettings() override { log.push_back("engine.clearMix"); }
    void removeRemotePeerMixSettings(const std::string& peerId) override
    {
        log.push_back("engine.removeMix " + peerId);
    }

private:
    // Held by reference, so the log must outlive the double.
    CallLog& log;
};

// A real VoiceSession whose writers are also logged.
class RecordingSession final : public SessionLink {
public:
    // The real session runs on the given clock, which must outlive it.
    RecordingSession(CallLog& log, const Clock& clock)
        : log(log)
        , session(clock)
    {
    }
    // Reads are forwarded without being logged.
    const std::optional<RoomInfo>& currentRoom() const override { return session.currentRoom(); }
    const PeerStatus& localPeer() const override { return session.localPeer(); }
    std::vector<PeerStatus> peers() const override { return session.peers(); }
    void addOrUpdatePeer(PeerStatus status) override
    {
        // The status is logged and copied into given before it is moved into the session, so the
        // move comes last.
        log.push_back("session.addOrUpdatePeer " + status.peerId);
        given.push_back(status);
        session.addOrUpdatePeer(std::move(status));
    }
    void removePeer(const std::string& peerId) override
    {
        log.push_back("session.removePeer " + peerId);
        session.removePeer(peerId);
    }
    void markPeerSpeaking(const std::string& peerId, float level) override
    {
        std::ostringstream line;
        // The level is printed with the stream's default format, for example "0.5".
        line << "session.markSpeaking " << peerId << ' ' << level;
        log.push_back(line.str());
        session.markPeerSpeaking(peerId, level);
    }
    void leaveRoom() override
    {
        log.push_back("session.leaveRoom");
        session.leaveRoom();
    }

    // Gives direct access to the session, bypassing the log.
    VoiceSession& model() { return session; }
    // Every record handed to addOrUpdatePeer, as given.
    std::vector<PeerStatus> given;

private:
    CallLog& log;
    VoiceSession session;
};

// Live routes are a set the test fills.
class RecordingDirect final : public DirectLink {
public:
    explicit RecordingDirect(CallLog& log)
        : log(log)
    {
    }
    void sendVoiceFrame(const EncodedVoiceFrame& frame) override
    {
        log.push_back("direct.send #" + std::to_string(frame.sequence));
    }
    // True only for ids the test put into liveRoutes; ensurePeer does not add any.
    bool hasPeerConnection(const std::string& peerId) const override { return liveRoutes.count(peerId) > 0; }
    void ensurePeer(const std::string& peerId, bool sendOffer) override
    {
        // The suffix is " offer" when this side sends the offer and " wait" otherwise.
        log.push_back("direct.ensurePeer " + peerId + (sendOffer ? " offer" : " wait"));
    }
    void removePeer(const std::string& peerId) override { log.push_back("direct.removePeer " + peerId); }
    void handleSignal(
        const std::string& fromPeerId, const std::string& type, const std::string& payload) override
    {
        log.push_back("direct.handleSignal " + fromPeerId + " " + type + " " + payload);
    }
    void stop() override { log.push_back("direct.stop"); }

    std::set<std::string> liveRoutes;

private:
    CallLog& log;
};

class RecordingCoordinator final : public CoordinatorLink {
public:
    explicit RecordingCoordinator(CallLog& log)
        : log(log)
    {
    }
    void sendVoiceFrame(const std::string& roomId, const EncodedVoiceFrame& frame) override
    {
        // "relay.send" marks frames sent through the coordinator, apart from "direct.send".
        log.push_back("relay.send " + roomId + " #" + std::to_string(frame.sequence));
    }
    void sendIce(const IceMessage& message) override
    {
        log.push_back("coordinator.sendIce " + message.roomId + " from=" + message.fromPeerId
            + " to=" + message.targetPeerId + " " + message.type + " " + message.payload);
    }

private:
    CallLog& log;
};

// Every link of the voice core as doubles that write one ordered log of calls
// ("engine.play peer_a #7", "direct.ensurePeer peer_b offer", ...).
struct RecordingVoiceCore {
    RecordingVoiceCore() = default;
    // Copying is deleted because the doubles hold references to this object's log and clock.
    RecordingVoiceCore(const RecordingVoiceCore&) = delete;
    RecordingVoiceCore& operator=(const RecordingVoiceCore&) = delete;

    // Each call builds a new VoiceCore over the same doubles and log.
    VoiceCore core() { return VoiceCore { engine, session, direct, coordinator, audio, errors }; }

    // log and clock are declared before the doubles, so they exist before the doubles are built
    // with references to them.
    CallLog log;
    ManualClock clock;
    RecordingEngine engine { log };
    RecordingSession session { log, clock };
    RecordingDirect direct { log };
    RecordingCoordinator coordinator { log };
    AudioSettings audio;
    std::ostringstream errors;
};

} // namespace kxo::test
