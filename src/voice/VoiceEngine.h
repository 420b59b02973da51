#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "voice/DiagnosticRecorder.h"
#include "voice/EchoCanceller.h"
#include "voice/MicLevelLog.h"
#include "voice/NoiseSuppression.h"
#include "voice/RemotePlayout.h"
#include "voice/TransmitGate.h"
#include "voice/VoiceDevices.h"
#include "voice/VoicePayload.h"
#include "voice/VoiceTypes.h"

namespace kxo {

// The voice engine: captures, cleans and gates the microphone, encodes and sends its frames,
// and plays the other members' frames through a jitter buffer and mixer. Everything runs on
// the caller's thread; the application core calls `pump` once per main-loop pass.
class VoiceEngine {
public:
    using MetricsCallback = std::function<void(const VoiceMetrics&)>;
    using RemoteAudioState = RemotePlayout::RemoteAudioState;

    // Frames kept while the gate is closed, sent first when it opens.
    static constexpr size_t kPreRollFrames = 6;
    // Packets this long or longer carry a second copy of the previous frame.
    static constexpr int32_t kRedundantResendMinPacketMs = 40;
    static constexpr int kVoiceOutputBufferMs = 300;
    static constexpr int kCueOutputBufferMs = 80;

    explicit VoiceEngine(
        const VoiceDeviceFactory& devices = nativeVoiceDevices(), const Clock& clock = systemClock());
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    // Clamped packet length (1..500 ms), receive buffer (5..1000 ms) and samples per frame.
    int32_t voicePacketMs() const;
    int32_t receiveBufferMs() const;
    size_t voiceSamplesPerFrame() const;

    void setSettings(AudioSettings newSettings);
    const AudioSettings& audioSettings() const { return settings; }
    void setTransport(VoiceTransport* newTransport) { transport = newTransport; }
    void setMetricsCallback(MetricsCallback callback) { metricsCallback = std::move(callback); }
    const VoiceMetrics& currentMetrics() const { return metrics; }

    // Opens the devices (running without those that fail) and resets all per-call state.
    // Always true.
    bool start();
    void stop();
    bool running() const { return isRunning; }

    // The real-time step: plays due remote frames, then captures, gates and sends.
    void pump();
    void playRemoteFrame(const EncodedVoiceFrame& frame);

    void setPushToTalkActive(bool down);
    void setMuted(bool muted);

    void setRemotePeerMixSettings(const std::string& peerId, float gain, bool muted);
    RemotePeerMixSettings remotePeerMixSettings(const std::string& peerId) const;
    void removeRemotePeerMixSettings(const std::string& peerId);
    void clearRemotePeerMixSettings();

    bool startDiagnosticRecording();
    std::vector<std::filesystem::path> stopDiagnosticRecording();
    bool diagnosticRecordingActive() const { return diagnostics.active(); }

private:
    using TimePoint = Clock::TimePoint;

    void pumpRemotePlayback();
    RemotePlayout::Context playoutContext(TimePoint now);
    void openCapture();
    void processCaptureFrame(std::vector<int16_t>& frame);
    void sendFrame(const std::vector<int16_t>& frame, int64_t timestampMs);
    void reportMetrics();
    bool ensurePushToTalkCuePlayback();
    void finalizeDiagnosticRecording() { diagnostics.finalize(); }
    void releaseDevices();

    const VoiceDeviceFactory& devices;
    const Clock& clock;

    AudioSettings settings;
    VoiceTransport* transport = nullptr;
    MetricsCallback metricsCallback;
    VoiceMetrics metrics;
    MicLevelLog micLevelLog;
    std::unique_ptr<VoiceCaptureDevice> capture;
    std::unique_ptr<VoiceRenderDevice> voiceOutput;
    std::unique_ptr<VoiceRenderDevice> cueOutput;
    OpusEncoderPtr encoder;
    RnnoiseState denoiser;
    EchoCanceller echoState;
    bool isRunning = false;
    uint32_t sendSequence = 0;
    TransmitGate gate; // vadHangover, pushToTalkHold
    bool pushToTalkActive = false;
    bool pushToTalkKnown = false;
    bool transmitting = false;
    std::deque<std::vector<int16_t>> preRoll;
    std::optional<EncodedVoiceFrame> lastSentFrame;
    RemotePlayout playout; // remoteStates, playoutClock, mixGain, receivedFrameCount
    RemotePeerMixMap mixSettings;
    TimePoint startTime;
    DiagnosticRecorder diagnostics;

    // Reused by every pump so the real-time path does not allocate for them.
    std::vector<std::vector<int16_t>> captureFrames;
    ReceivedSamplesSink recordReceived;
};

} // namespace kxo
