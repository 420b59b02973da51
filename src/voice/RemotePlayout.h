#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "voice/EchoCanceller.h"
#include "voice/VoiceDevices.h"
#include "voice/VoicePayload.h"
#include "voice/VoiceTypes.h"

namespace kxo {

using RemotePeerMixMap = std::map<std::string, RemotePeerMixSettings>;
// Receives every rendered playout period (or N zeros for a silent one) for the diagnostic
// recording; the engine's writer ignores it while no recording runs.
using ReceivedSamplesSink = std::function<void(std::span<const int16_t>)>;

// Jitter policy from the clamped receive buffer and packet lengths: T, the queue length at
// which a sender starts; C, the length a queue is cut to before each period; the cap a
// queue is held to at each receive.
int32_t remoteJitterTargetFrames(int32_t receiveBufferMs, int32_t voicePacketMs);
int32_t remoteJitterCatchUpFrames(int32_t receiveBufferMs, int32_t voicePacketMs);
int32_t maxRemoteFramesPerPeer(int32_t receiveBufferMs, int32_t voicePacketMs);

// The receive side of the engine: one jitter buffer per sender, a playout clock that turns
// elapsed time into frame periods, concealment of missing frames, and the mix of all
// senders written to the voice output and fed to the echo canceller. It never reads a
// clock; every call carries the engine's `now`.
class RemotePlayout {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct RemoteAudioState {
        std::map<uint32_t, std::vector<int16_t>> queue; // by sequence; first = oldest
        TimePoint lastPacketTime{};                      // last frame past the late/duplicate checks
        uint32_t nextSequence = 0;
        bool nextSequenceValid = false;
        bool playing = false;
        std::vector<int16_t> lastFrame; // last contribution before gain (also concealment)
        int32_t concealCount = 0;
        uint32_t lastSequence = 0;
        bool hasLastSequence = false;
        std::optional<TimePoint> lastArrival;
        size_t lastSamples = 0;
        OpusDecoderPtr decoder;
        bool lastWasOpus = false;
    };

    // What one call needs of the engine.
    struct Context {
        const AudioSettings& settings;  // voicePacketMs, receiveBufferMs, echoCancellation
        VoiceRenderDevice* voiceOutput; // null: nothing is accepted or played
        const RemotePeerMixMap& mixSettings;
        EchoCanceller& echoCanceller;
        uint32_t& framesDropped;
        const ReceivedSamplesSink* recordReceived; // null or empty: no recording hook
        TimePoint now;
        bool running = true; // frames are accepted only while the engine runs
    };

    // Accepts one received frame; bad payloads are counted and dropped, nothing throws.
    void playRemoteFrame(const EncodedVoiceFrame& frame, const Context& context);
    // Plays the frame periods that are due (at most 4).
    void pumpRemotePlayback(const Context& context);

    // Engine start: forgets every sender (freeing decoders), the playout clock and the mix
    // gain, and restarts the received-frame count.
    void start();
    // Engine stop: as start, but keeps the received-frame count.
    void stop();

    const std::map<std::string, RemoteAudioState>& remoteStates() const { return states; }
    std::optional<TimePoint> playoutClock() const { return clock; }
    float mixGain() const { return gain; }
    uint32_t receivedFrameCount() const { return receivedFrames; }

private:
    enum class Contribution { Real, Concealed };

    void mixContribution(const std::string& id, RemoteAudioState& state, std::vector<int16_t> samples,
                         Contribution kind, const RemotePeerMixSettings& mixEntry, int& audible);
    void renderPeriod(std::span<const int16_t> samples, const Context& context);
    static std::vector<int16_t> concealmentFrame(RemoteAudioState& state, size_t n);

    std::map<std::string, RemoteAudioState> states;
    std::optional<TimePoint> clock;
    float gain = 1.0f;
    uint32_t receivedFrames = 0;

    // Reused per period so the pump does not allocate its mix and output buffers.
    std::vector<int32_t> mix;
    std::vector<int16_t> out;
    EncodedVoiceFrame rendered;
};

} // namespace kxo
