/*
 * Runs a voice session on the caller's thread. Start resets per-call state and opens capture
 * through a chain of fallbacks, a voice output and, in push-to-talk, a cue output; any device that
 * fails is left null. Each pump lets the remote playout play due frames, then polls the
 * microphone, cleans the frames and asks the transmit gate. It then either sends the frames
 * through the transport or keeps the newest as pre-roll. setSettings resets only the codec,
 * denoiser, echo and redundancy state that a change makes stale, and stop, also run by the
 * destructor, releases every device.
 */
#include "voice/VoiceEngine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "voice/PushToTalkCues.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

// Used when no legacy capture device name equals the chosen input name.
constexpr int kWaveInDefaultMapper = -1;
// The legacy capture path tries the engine's own rate first, then the common device rates.
constexpr int kWaveInFallbackRates[] = { 48000, 44100, 16000 };
constexpr float kMaxOutputVolume = 2.0f;
constexpr float kMaxPeerGain = 2.0f;
// Sent-frame lines for the first few frames and then every 500th.
constexpr uint32_t kSentLogFirstFrames = 3;
constexpr uint32_t kSentLogEvery = 500;

// Copies the samples' bytes unchanged into the payload, which play reads as raw 16-bit samples.
EncodedVoiceFrame rawSamplesFrame(std::span<const int16_t> samples)
{
    EncodedVoiceFrame frame;
    frame.payload.resize(samples.size_bytes());
    std::memcpy(frame.payload.data(), samples.data(), samples.size_bytes());
    return frame;
}

// Stops the stream before releasing the device; a null pointer is left alone.
void releaseRender(std::unique_ptr<VoiceRenderDevice>& device)
{
    if (device) {
        device->stop();
        device.reset();
    }
}

} // namespace

VoiceEngine::VoiceEngine(const VoiceDeviceFactory& devices, const Clock& clock)
    : devices(devices)
    , clock(clock)
    , startTime(clock.now())
{
    // Built once so that every playout context can point at it without a new function object.
    recordReceived = [this](std::span<const int16_t> samples) { diagnostics.writeReceived(samples); };
}

VoiceEngine::~VoiceEngine()
{
    stop();
}

int32_t VoiceEngine::voicePacketMs() const
{
    return clampVoicePacketMs(settings.voicePacketMs);
}

int32_t VoiceEngine::receiveBufferMs() const
{
    return clampReceiveBufferMs(settings.receiveBufferMs);
}

size_t VoiceEngine::voiceSamplesPerFrame() const
{
    return kxo::voiceSamplesPerFrame(settings.voicePacketMs);
}

void VoiceEngine::setSettings(AudioSettings newSettings)
{
    newSettings.receiveBufferMs = clampReceiveBufferMs(newSettings.receiveBufferMs);
    newSettings.voicePacketMs = clampVoicePacketMs(newSettings.voicePacketMs);
    const AudioSettings old = std::exchange(settings, std::move(newSettings));

    // The redundancy copy is dropped so that a frame of another codec or length is never resent.
    const bool codecChanged = old.codec != settings.codec;
    if (codecChanged || old.voicePacketMs != settings.voicePacketMs) {
        lastSentFrame.reset();
    }
    if (codecChanged) {
        encoder.reset();
    }
    // Resetting also while the feature is disabled means that re-enabling the denoiser or echo
    // cancellation starts from fresh state.
    if (old.noiseSuppression != settings.noiseSuppression
        || settings.noiseSuppression == NoiseSuppressionLevel::Off) {
        denoiser.reset();
    }
    if (old.echoCancellation != settings.echoCancellation || !settings.echoCancellation) {
        echoState.reset();
    }
    const bool modeChanged = old.pushToTalk != settings.pushToTalk;
    if (modeChanged) {
        // After a mode change, the next setPushToTalkActive only records the key and plays no cue.
        pushToTalkKnown = false;
    }
    if (capture) {
        capture->setInputGain(settings.inputGain);
        capture->setFrameSamples(voiceSamplesPerFrame());
    }
    const float volume = std::clamp(settings.outputGain, 0.0f, kMaxOutputVolume);
    if (voiceOutput) {
        voiceOutput->setVolume(volume);
    }
    if (cueOutput) {
        cueOutput->setVolume(volume);
    }
    // Only a running engine opens or releases the cue output here; a stopped one waits for start.
    if (isRunning && modeChanged) {
        if (settings.pushToTalk) {
            ensurePushToTalkCuePlayback();
        } else {
            releaseRender(cueOutput);
        }
    }
}

// Per-call state is reset before any device opens, so a restart carries no gate counters, pre-roll
// or codec state.
bool VoiceEngine::start()
{
    isRunning = true;
    startTime = clock.now();
    sendSequence = 0;
    gate.reset();
    pushToTalkActive = false;
    pushToTalkKnown = false;
    transmitting = false;

    preRoll.clear();
    lastSentFrame.reset();
    encoder.reset();
    denoiser.reset();
    echoState.reset();
    playout.start();
    micLevelLog.resetTicks();
    metrics = VoiceMetrics {};

    micLevelLog.open();
    openCapture();

    releaseRender(voiceOutput);
    // A voice output that fails to start is dropped, and remote frames are then ignored until the
    // next start.
    voiceOutput = devices.createRender(1.0f);
    if (!voiceOutput->start(settings.outputGain, settings.outputDeviceName, kVoiceOutputBufferMs, true)) {
        voiceOutput.reset();
    }

    releaseRender(cueOutput);
    if (settings.pushToTalk) {
        ensurePushToTalkCuePlayback();
    }
    return true;
}

// Tries, in order: the named shared-mode endpoint, the legacy path at the engine rate, then 48000,
// 44100 and 16000 Hz, and finally the default shared-mode endpoint when a name was given. If all
// of these fail, capture stays null.
void VoiceEngine::openCapture()
{
    if (capture) {
        capture->stop();
        capture.reset();
    }
    const std::string& name = settings.inputDeviceName;
    int waveInDevice = kWaveInDefaultMapper;
    // The legacy device number is the index of the first product name equal to the input name.
    if (!name.empty()) {
        const std::vector<std::string> names = devices.waveInDeviceNames();
        const auto match = std::find(names.begin(), names.end(), name);
        if (match != names.end()) {
            waveInDevice = static_cast<int>(match - names.begin());
        }
    }
    capture
        = devices.createCapture(kVoiceSampleRate, settings.inputGain, voiceSamplesPerFrame(), waveInDevice);

    bool opened = capture->openWasapiCapture(name);
    if (!opened) {
        capture->stop();
        opened = capture->openWaveIn(kVoiceSampleRate);
    }
    // Each rate is tried only while nothing has opened yet.
    for (int rate : kWaveInFallbackRates) {
        if (opened) {
            break;
        }
        opened = capture->openWaveIn(rate);
    }
    if (!opened && !name.empty()) {
        opened = capture->openWasapiCapture("");
    }
    if (!opened) {
        capture->stop();
        capture.reset();
    }
}

// Diagnostics are finalized before the devices go; the zeroed metrics make currentMetrics read
// silence after stop.
void VoiceEngine::stop()
{
    isRunning = false;
    finalizeDiagnosticRecording();
    releaseDevices();

    encoder.reset();
    denoiser.reset();
    echoState.reset();

    pushToTalkKnown = false;
    transmitting = false;
    metrics.level = 0.0f;
    metrics.spectrum.fill(0.0f);
    metrics.speaking = false;
    gate.reset();

    preRoll.clear();
    lastSentFrame.reset();
    playout.stop();
    micLevelLog.close();
}

void VoiceEngine::releaseDevices()
{
    if (capture) {
        capture->stop();
        capture.reset();
    }
    releaseRender(voiceOutput);
    releaseRender(cueOutput);
}

RemotePlayout::Context VoiceEngine::playoutContext(TimePoint now)
{
    return RemotePlayout::Context { settings, voiceOutput.get(), mixSettings, echoState,
        metrics.framesDropped, &recordReceived, now, isRunning };
}

void VoiceEngine::playRemoteFrame(const EncodedVoiceFrame& frame)
{
    if (!isRunning || !voiceOutput) {
        return;
    }
    playout.playRemoteFrame(frame, playoutContext(clock.now()));
}

void VoiceEngine::pumpRemotePlayback()
{
    if (!voiceOutput) {
        return;
    }
    playout.pumpRemotePlayback(playoutContext(clock.now()));
}

// Remote playback runs first, even when muted. The gate then decides from this pass's level, and
// the frames taken this pass are cleaned and either sent or kept.
void VoiceEngine::pump()
{
    if (!isRunning) {
        return;
    }
    pumpRemotePlayback();

    // While muted, the capture device is not polled and the gate and pre-roll are cleared, but a
    // silent report still goes out.
    if (metrics.muted) {
        metrics.level = 0.0f;
        metrics.spectrum.fill(0.0f);
        metrics.speaking = false;
        gate.reset();
        transmitting = false;
        preRoll.clear();
        lastSentFrame.reset();
        reportMetrics();
        return;
    }

    const TimePoint now = clock.now();
    // Milliseconds since start; every frame sent this pass, pre-roll included, carries this same
    // timestamp.
    const int64_t timestampMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(now - startTime).count();

    if (capture) {
        metrics.level = capture->pumpLevel(metrics.spectrum);
    } else {
        metrics.level = 0.0f;
        metrics.spectrum.fill(0.0f);
    }

    // The environment switch is read on every pass and matters only in voice activation.
    const bool transmitByVad = !settings.pushToTalk && transmitByVadFromEnvironment();
    const TransmitGate::Pass pass = gate.pass(
        settings.pushToTalk, pushToTalkActive, metrics.level, settings.vadThreshold, transmitByVad);
    metrics.speaking = pass.speaking;

    micLevelLog.pass(metrics.level, metrics.speaking);

    if (capture) {
        // The swap takes the device's queued frames and hands back this vector, which was cleared
        // last pass, so its capacity is reused.
        std::swap(captureFrames, capture->frames());
    }
    for (auto& frame : captureFrames) {
        processCaptureFrame(frame);
    }

    // A closed gate or missing transport keeps only the newest kPreRollFrames frames, so a seventh
    // frame pushes out the oldest. Clearing lastSentFrame means the first packet after reopening
    // carries no resent copy.
    if (!pass.transmit || transport == nullptr) {
        if (capture) {
            transmitting = false;
            lastSentFrame.reset();
            for (auto& frame : captureFrames) {
                preRoll.push_back(std::move(frame));
                if (preRoll.size() > kPreRollFrames) {
                    preRoll.pop_front();
                }
            }
        }
    } else {
        // On the pass where the gate opens, pre-roll goes out first, oldest first, before this
        // pass's frames.
        if (!transmitting) {
            for (const auto& frame : preRoll) {
                sendFrame(frame, timestampMs);
            }
            preRoll.clear();
        }
        for (const auto& frame : captureFrames) {
            sendFrame(frame, timestampMs);
        }
        transmitting = true;
    }
    captureFrames.clear();
    reportMetrics();
}

// Echo cancellation runs first; the expander is used only when RNNoise suppression returns false.
void VoiceEngine::processCaptureFrame(std::vector<int16_t>& frame)
{
    if (settings.echoCancellation) {
        echoState.processCapture(frame);
    }
    if (settings.noiseSuppression != NoiseSuppressionLevel::Off
        && !applyRnnoiseSuppression(frame, settings.noiseSuppression, denoiser)) {
        applyNoiseExpander(frame, settings.noiseSuppression);
    }
}

void VoiceEngine::sendFrame(const std::vector<int16_t>& frame, int64_t timestampMs)
{
    if (transport == nullptr || frame.empty()) {
        return;
    }
    // The sequence advances before encoding, so a frame that fails to encode still uses up its
    // number.
    const uint32_t sequence = sendSequence++;
    std::vector<uint8_t> payload = encodeVoicePayload(settings.codec, frame, voiceSamplesPerFrame(), encoder);
    if (payload.empty()) {
        ++metrics.framesDropped;
        return;
    }
    diagnostics.writeOutgoing(frame);
    // A long packet carries the previous frame again so a receiver can fill a single loss.
    if (voicePacketMs() >= kRedundantResendMinPacketMs && lastSentFrame) {
        transport->sendVoiceFrame(*lastSentFrame);
    }
    if (!lastSentFrame) {
        lastSentFrame.emplace();
    }
    // lastSentFrame is overwritten in place, and its peerId is cleared before sending.
    EncodedVoiceFrame& sent = *lastSentFrame;
    sent.peerId.clear();
    sent.sequence = sequence;
    sent.timestampMs = timestampMs;
    sent.payload = std::move(payload);
    transport->sendVoiceFrame(sent);

    ++metrics.framesSent;
    // Logs sent frames 1, 2 and 3, then 500, 1000 and so on.
    if (metrics.framesSent <= kSentLogFirstFrames || metrics.framesSent % kSentLogEvery == 0) {
        appendVoiceLog("sent voice frame seq=" + std::to_string(sequence)
            + " bytes=" + std::to_string(sent.payload.size()));
    }
}

void VoiceEngine::reportMetrics()
{
    if (metricsCallback) {
        metricsCallback(metrics);
    }
}

void VoiceEngine::setPushToTalkActive(bool down)
{
    // The first report after start or a mode change only records the key. Later reports act only
    // on a change, and a cue plays only while running in push-to-talk with a working cue output.
    if (!pushToTalkKnown) {
        pushToTalkActive = down;
        pushToTalkKnown = true;
        return;
    }
    if (down == pushToTalkActive) {
        return;
    }
    pushToTalkActive = down;
    if (isRunning && settings.pushToTalk && ensurePushToTalkCuePlayback()) {
        const auto& cue = pushToTalkCue(down ? PushToTalkCue::Activation : PushToTalkCue::Deactivation);
        cueOutput->play(rawSamplesFrame(cue));
    }
}

// Creates the cue output lazily with an 80 ms buffer and no prefill; a failed start is released so
// that the next key change retries.
bool VoiceEngine::ensurePushToTalkCuePlayback()
{
    if (cueOutput) {
        return true;
    }
    cueOutput = devices.createRender(1.0f);
    if (!cueOutput->start(settings.outputGain, settings.outputDeviceName, kCueOutputBufferMs, false)) {
        releaseRender(cueOutput);
        return false;
    }
    return true;
}

// Gate and pre-roll are cleared by the next pump, not here.
void VoiceEngine::setMuted(bool muted)
{
    metrics.muted = muted;
    if (muted) {
        metrics.level = 0.0f;
        metrics.spectrum.fill(0.0f);
        metrics.speaking = false;
    }
}

// An empty peer id is ignored; an unknown id gets a new entry, and the gain is clamped to 0..2.
void VoiceEngine::setRemotePeerMixSettings(const std::string& peerId, float gain, bool muted)
{
    if (peerId.empty()) {
        return;
    }
    RemotePeerMixSettings& entry = mixSettings[peerId];
    entry.muted = muted;
    entry.gain = std::clamp(gain, 0.0f, kMaxPeerGain);
}

RemotePeerMixSettings VoiceEngine::remotePeerMixSettings(const std::string& peerId) const
{
    const auto it = mixSettings.find(peerId);
    return it == mixSettings.end() ? RemotePeerMixSettings {} : it->second;
}

void VoiceEngine::removeRemotePeerMixSettings(const std::string& peerId)
{
    mixSettings.erase(peerId);
}

void VoiceEngine::clearRemotePeerMixSettings()
{
    mixSettings.clear();
}

bool VoiceEngine::startDiagnosticRecording()
{
    return diagnostics.start(wallClockUnixMs());
}

std::vector<std::filesystem::path> VoiceEngine::stopDiagnosticRecording()
{
    return diagnostics.stop();
}

} // namespace kxo
