/*
 * Plays 16-bit voice frames on a WASAPI render endpoint. start opens the endpoint through
 * openWasapiRender, whose steps run in a fixed order: COM init, enumerator, device, activation,
 * mix format, initialise, buffer size, render service, optional silent prefill, then start. Any
 * failed step makes start call stop, which releases whatever was obtained. Each play call
 * resamples a frame to the device rate with volume applied, appends it to the pending float queue
 * capped at one device buffer, and then drains as much as the device has room for into every
 * channel.
 */
#include "voice/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "voice/EndpointSelection.h"
#include "voice/SoftLimiter.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

constexpr uint32_t kTrimLogEvery = 50;
constexpr uint32_t kTrimLogFirst = 3;

// Writes one mono sample, nominally in [-1, 1], into one channel slot of the device format.
void writeSample(uint8_t* p, MixSampleType type, float v)
{
    const double unit = std::clamp(static_cast<double>(v), -1.0, 1.0);
    switch (type) {
    case MixSampleType::Pcm16: {
        // Pcm16 passes the unclamped value through softLimitSample; every other format uses the
        // clamped one.
        const int16_t value = softLimitSample(32767.0f * v);
        std::memcpy(p, &value, sizeof value);
        break;
    }
    case MixSampleType::Pcm24: {
        // Written as 24-bit little-endian, low byte first; the masking keeps negative values in
        // two's complement.
        const int32_t value = static_cast<int32_t>(std::lround(unit * 8388607.0));
        p[0] = static_cast<uint8_t>(value & 0xFF);
        p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
        p[2] = static_cast<uint8_t>((value >> 16) & 0xFF);
        break;
    }
    case MixSampleType::Float32: {
        const float value = static_cast<float>(unit);
        std::memcpy(p, &value, sizeof value);
        break;
    }
    case MixSampleType::Pcm32: {
        // +1.0 scales to 2147483648, one past the int32 maximum, so the clamp maps it to
        // 2147483647.
        const long long wide = std::llround(unit * 2147483648.0);
        const int32_t value = static_cast<int32_t>(std::clamp<long long>(
            wide, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        std::memcpy(p, &value, sizeof value);
        break;
    }
    // Unsupported leaves the bytes untouched; openWasapiRender refuses such formats before any
    // write.
    case MixSampleType::Unsupported:
        break;
    }
}

} // namespace

NativeAudioPlayback::NativeAudioPlayback(AudioSystem& audioSystem, float initialVolume)
    : audio(audioSystem), volume(initialVolume)
{
}

NativeAudioPlayback::~NativeAudioPlayback() { stop(); }

bool NativeAudioPlayback::start(float newVolume, const std::string& deviceName, int bufferMs, bool prefill)
{
    volume = newVolume;
    // The system timer already runs at a fine resolution here: nothing to raise.
    timerRaised = false;
    if (!openWasapiRender(deviceName, bufferMs, prefill)) {
        appendVoiceLog("wasapi render start failed");
        // stop releases whatever openWasapiRender acquired before it failed.
        stop();
        return false;
    }
    appendVoiceLog("wasapi render ready sample_rate=" + std::to_string(mixFormat->samplesPerSec) +
                   " channels=" + std::to_string(mixFormat->channels) + " bits=" +
                   std::to_string(mixFormat->bitsPerSample) + " buffer_frames=" + std::to_string(bufferFrames) +
                   (deviceName.empty() ? " device=default" : " device=selected"));
    return true;
}

bool NativeAudioPlayback::openWasapiRender(const std::string& deviceName, int bufferMs, bool prefill)
{
    AudioResult result = initializeAudioThread(audio, comInitialized);
    if (!audioSucceeded(result)) {
        appendVoiceLog("wasapi render COM init failed: " + std::to_string(result));
        return false;
    }
    result = audio.createEnumerator(enumerator);
    if (!audioSucceeded(result) || !enumerator) {
        appendVoiceLog("wasapi render enumerator failed: " + std::to_string(result));
        return false;
    }
    if (!selectWasapiRenderDevice(deviceName)) {
        appendVoiceLog("wasapi render endpoint failed");
        return false;
    }
    result = device->activate(audioClient);
    if (!audioSucceeded(result) || !audioClient) {
        appendVoiceLog("wasapi render activate failed: " + std::to_string(result));
        return false;
    }
    auto format = std::make_unique<WaveFormat>();
    result = audioClient->mixFormat(*format);
    if (!audioSucceeded(result)) {
        appendVoiceLog("wasapi render mix format failed: " + std::to_string(result));
        return false;
    }
    mixFormat = std::move(format);
    sampleType = mixSampleType(*mixFormat);
    if (sampleType == MixSampleType::Unsupported) {
        appendVoiceLog("wasapi render unsupported mix format " + mixFormatTagAndBits(*mixFormat));
        return false;
    }
    // The duration is in 100-nanosecond units, with bufferMs raised to at least kMinBufferMs.
    const int64_t duration = static_cast<int64_t>(std::max(bufferMs, kMinBufferMs)) * kHundredNsPerMs;
    result = audioClient->initialize(duration, *mixFormat);
    if (!audioSucceeded(result)) {
        appendVoiceLog("wasapi render initialize failed: " + std::to_string(result));
        return false;
    }
    result = audioClient->bufferSize(bufferFrames);
    // A zero-sized buffer is refused, because play caps its queue by this size and drain sizes its
    // writes from it.
    if (!audioSucceeded(result) || bufferFrames == 0) {
        appendVoiceLog("wasapi render buffer size failed: " + std::to_string(result));
        return false;
    }
    result = audioClient->renderService(renderClient);
    if (!audioSucceeded(result) || !renderClient) {
        appendVoiceLog("wasapi render service failed: " + std::to_string(result));
        return false;
    }
    // A full buffer of silence goes in front of the first frames; if getBuffer fails, the prefill
    // is skipped.
    if (prefill) {
        // One buffer of silence ahead of the first frame.
        uint8_t* data = nullptr;
        if (audioSucceeded(renderClient->getBuffer(bufferFrames, data))) {
            renderClient->releaseBuffer(bufferFrames, kAudioBufferSilent);
        }
    }
    result = audioClient->start();
    if (!audioSucceeded(result)) {
        appendVoiceLog("wasapi render start failed: " + std::to_string(result));
        return false;
    }
    // After each play, pending holds at most bufferFrames samples before new ones are appended.
    pending.reserve(bufferFrames + 1);
    return true;
}

bool NativeAudioPlayback::selectWasapiRenderDevice(const std::string& deviceName)
{
    if (!deviceName.empty()) {
        std::string friendlyName;
        device = findAudioEndpoint(*enumerator, AudioFlow::Render, deviceName, friendlyName);
        if (device) {
            appendVoiceLog("wasapi render selected device: " + friendlyName);
            return true;
        }
        appendVoiceLog("wasapi render selected device not found: " + deviceName);
    }
    // An empty name or no match falls back to the default endpoint.
    device = defaultAudioEndpoint(*enumerator, AudioFlow::Render);
    return device != nullptr;
}

void NativeAudioPlayback::play(const EncodedVoiceFrame& frame)
{
    // Frames are ignored silently while the device is not open or when they hold less than one
    // sample.
    if (!audioClient || !renderClient || !mixFormat || frame.payload.size() < 2 || mixFormat->samplesPerSec == 0) {
        return;
    }
    // The payload is mono 16-bit little-endian; an odd trailing byte is ignored.
    const size_t c = frame.payload.size() / 2;
    const auto input = [&frame](size_t i) {
        return static_cast<int16_t>(static_cast<uint16_t>(frame.payload[2 * i]) |
                                    (static_cast<uint16_t>(frame.payload[2 * i + 1]) << 8));
    };
    const double rate = mixFormat->samplesPerSec;
    // Computes the output length at the device rate, at least 1: 320 samples at 16 kHz become 960
    // for a 48 kHz device.
    const size_t n = std::max<size_t>(1, static_cast<size_t>(std::llround(static_cast<double>(c) * rate / kVoiceSampleRate)));
    resampled.resize(n);
    // The step maps output 0 to input 0 and output n-1 to input c-1; for 320 to 960 it is 319/959
    // ≈ 0.333.
    const double step = (c > 1 && n > 1) ? static_cast<double>(c - 1) / static_cast<double>(n - 1) : 0.0;
    for (size_t i = 0; i < n; ++i) {
        double value;
        if (c == 1 || n == 1) {
            value = input(0);
        } else {
            const double position = static_cast<double>(i) * step;
            const size_t j = static_cast<size_t>(position);
            const double f = position - static_cast<double>(j);
            // Linear interpolation between neighbours; the min keeps j + 1 inside the input at the
            // last position.
            value = input(std::min(c - 1, j + 1)) * f + input(j) * (1.0 - f);
        }
        // Each value is divided by 32768, multiplied by volume and clamped to [-1, 1], so a volume
        // above 1 cannot exceed full scale.
        resampled[i] = std::clamp(static_cast<float>(value / 32768.0 * volume), -1.0f, 1.0f);
    }
    pending.insert(pending.end(), resampled.begin(), resampled.end());
    const size_t limit = std::max<size_t>(bufferFrames, 1);
    // A backlog beyond one device buffer drops the oldest samples, which keeps queued latency at
    // one buffer at most.
    if (pending.size() > limit) {
        const size_t dropped = pending.size() - limit;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(dropped));
        ++trimCount;
        if (trimCount <= kTrimLogFirst || trimCount % kTrimLogEvery == 0) {
            appendVoiceLog("wasapi render backlog trimmed=" + std::to_string(trimCount) +
                           " dropped_frames=" + std::to_string(dropped));
        }
    }
    drainPendingRenderFrames();
}

void NativeAudioPlayback::drainPendingRenderFrames()
{
    if (!audioClient || !renderClient || !mixFormat || pending.empty()) {
        return;
    }
    uint32_t padding = 0;
    // padding counts the frames the device has yet to play. A failed query or a full buffer leaves
    // pending for the next play call.
    if (!audioSucceeded(audioClient->currentPadding(padding)) || padding >= bufferFrames) {
        return;
    }
    // Writes either the free space or the whole queue, whichever is smaller.
    const uint32_t k = static_cast<uint32_t>(std::min<size_t>(bufferFrames - padding, pending.size()));
    uint8_t* data = nullptr;
    if (!audioSucceeded(renderClient->getBuffer(k, data)) || !data) {
        return;
    }
    const size_t channels = mixFormat->channels;
    const size_t stride = mixFormat->blockAlign;
    const size_t width = mixSampleBytes(sampleType);
    for (uint32_t i = 0; i < k; ++i) {
        uint8_t* p = data + static_cast<size_t>(i) * stride;
        // Each mono sample is copied into every channel of the frame; the stride is the device
        // frame size in bytes.
        for (size_t channel = 0; channel < channels; ++channel, p += width) {
            writeSample(p, sampleType, pending[i]);
        }
    }
    renderClient->releaseBuffer(k, 0);
    // Only the written samples are removed; the rest wait for a later drain.
    pending.erase(pending.begin(), pending.begin() + k);
}

void NativeAudioPlayback::stop()
{
    // The stream is stopped first, then the render client, client, device, format and enumerator
    // are released, and finally COM for this thread.
    if (audioClient) {
        audioClient->stop();
    }
    renderClient.reset();
    audioClient.reset();
    device.reset();
    mixFormat.reset();
    sampleType = MixSampleType::Unsupported;
    enumerator.reset();
    uninitializeAudioThread(audio, comInitialized);
    timerRaised = false;
    // Clearing pending and bufferFrames leaves nothing queued; play does nothing until the next
    // start opens the client again.
    pending.clear();
    bufferFrames = 0;
}

} // namespace kxo
