/*
 * Reads microphone audio through WASAPI, opened by openWasapiCapture, or through the waveIn
 * fallback, opened by openWaveIn. Each pumpLevel call drains whatever has arrived from the open
 * back end and does two things with it. First, the samples become mono 16-bit audio that
 * enqueueVoiceFrames resamples to kVoiceSampleRate, scales by inputGain and limits, and that
 * cutFrames slices into frameSamples-long frames in queuedFrames. Second, a display level and
 * per-band spectrum from captureSpectrum go back to the caller. When nothing new has arrived,
 * decay fades the last level and bands. stop releases either back end and is also run by the
 * destructor.
 */
#include "voice/CaptureDevice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "voice/EndpointSelection.h"
#include "voice/SoftLimiter.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

// Silence thresholds are RMS values at unit scale; anything at or below them shows as level 0. The
// WASAPI level follows a square-root curve and the waveIn level a linear one, so each back end has
// its own pair.
constexpr double kWasapiSilenceRms = 0.0025;
constexpr double kWasapiLevelScale = 5.0;
constexpr double kWaveInSilenceRms = 0.008;
constexpr double kWaveInLevelScale = 8.0;
constexpr float kDecayPerPump = 0.7f;
constexpr float kDecayFloor = 0.01f;
// captureSpectrum looks at up to 1024 samples and is only run with at least 32; band centres run
// from 90 Hz to 5200 Hz.
constexpr size_t kSpectrumMinSamples = 32;
constexpr size_t kSpectrumMaxSamples = 1024;
constexpr double kSpectrumLowHz = 90.0;
constexpr double kSpectrumHighHz = 5200.0;
constexpr double kSpectrumNoiseFloor = 0.0006;
constexpr double kSpectrumExponent = 0.35;
constexpr double kSpectrumScale = 6.2;
// Full-scale positive values of signed 16, 24 and 32-bit samples, used to bring integer samples to
// about -1..1.
constexpr double kInt16Unit = 32767.0;
constexpr double kInt24Unit = 8388607.0;
constexpr double kInt32Unit = 2147483647.0;

// Little-endian 24-bit value, sign-extended from bit 23: bytes FF FF FF give 0xFFFFFF, bit 23 is
// set, the upper byte fills with ones, and the result is -1.
int32_t readInt24(const uint8_t* p)
{
    int32_t value = static_cast<int32_t>(p[0]) | (static_cast<int32_t>(p[1]) << 8) | (static_cast<int32_t>(p[2]) << 16);
    if (value & 0x800000) {
        value |= ~0xFFFFFF;
    }
    return value;
}

// memcpy reads from a byte buffer of any alignment; the value comes in the host's byte order.
int16_t readInt16(const uint8_t* p)
{
    int16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

int32_t readInt32(const uint8_t* p)
{
    int32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

float readFloat(const uint8_t* p)
{
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// One channel's sample as stored: float clamped to -1..1, integers as they are.
float channelValue(const uint8_t* p, MixSampleType type)
{
    switch (type) {
    case MixSampleType::Float32:
        return std::clamp(readFloat(p), -1.0f, 1.0f);
    case MixSampleType::Pcm16:
        return static_cast<float>(readInt16(p));
    case MixSampleType::Pcm24:
        return static_cast<float>(readInt24(p));
    case MixSampleType::Pcm32:
        return static_cast<float>(readInt32(p));
    case MixSampleType::Unsupported:
        break;
    }
    return 0.0f;
}

// Divisors from a stored sample to unit scale (display) and to 16-bit scale (frames).
double unitScale(MixSampleType type)
{
    switch (type) {
    case MixSampleType::Pcm16:
        return kInt16Unit;
    case MixSampleType::Pcm24:
        return kInt24Unit;
    case MixSampleType::Pcm32:
        return kInt32Unit;
    default:
        return 1.0;
    }
}

// Brings 24 and 32-bit integers down to 16-bit range: 8388607 / 256 and 2147483647 / 65536 are
// both about 32768. Float samples stay at unit scale here and are raised to 32767 by the caller.
float int16Scale(MixSampleType type)
{
    switch (type) {
    case MixSampleType::Pcm24:
        return 256.0f;
    case MixSampleType::Pcm32:
        return 65536.0f;
    default:
        return 1.0f;
    }
}

// Keeps, per band, the loudest value seen over the several packets or buffers of one pump.
void mergeMaxima(std::array<float, kSpectrumBands>& maxima, const std::array<float, kSpectrumBands>& bands)
{
    for (size_t i = 0; i < maxima.size(); ++i) {
        maxima[i] = std::max(maxima[i], bands[i]);
    }
}

float clampUnit(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

} // namespace

// For each band, takes a Hann-windowed single-frequency Fourier sum over the first n samples, at a
// frequency spaced evenly on a log scale: band 0 sits at 90 Hz and the last band at 5200 Hz. Fewer
// than 2 samples or a non-positive rate gives all zeros.
void captureSpectrum(const double* samples, size_t count, int sampleRate, float inputGain,
                     std::array<float, kSpectrumBands>& bands)
{
    // Longer inputs are cut to the first 1024 samples, the size of the scratch arrays the callers
    // fill.
    const size_t n = std::min(count, kSpectrumMaxSamples);
    if (n < 2 || sampleRate <= 0) {
        bands.fill(0.0f);
        return;
    }
    const double twoPi = 2.0 * std::numbers::pi;
    for (size_t band = 0; band < kSpectrumBands; ++band) {
        const double frequency = kSpectrumLowHz * std::pow(kSpectrumHighHz / kSpectrumLowHz,
                                                            static_cast<double>(band) / (kSpectrumBands - 1));
        const double omega = twoPi * frequency / sampleRate;
        std::complex<double> sum{};
        for (size_t j = 0; j < n; ++j) {
            // The Hann window is zero at both ends, so the cut edges of the block spread less
            // energy into neighbouring bands.
            const double window = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(j) / static_cast<double>(n - 1));
            const double angle = -omega * static_cast<double>(j);
            sum += window * samples[j] * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        // The magnitude is averaged per sample and the noise floor subtracted; the 0.35 power
        // lifts quiet bands. Example: a magnitude of 0.0016 leaves 0.001, and 0.001^0.35 is about
        // 0.089, which times 6.2 gives about 0.55 at gain 1.
        const double magnitude = std::max(std::abs(sum) / static_cast<double>(n) - kSpectrumNoiseFloor, 0.0);
        bands[band] = clampUnit(std::pow(magnitude, kSpectrumExponent) * kSpectrumScale * inputGain);
    }
}

// captureRate starts at the requested rate; each open replaces it with the rate the device
// actually delivers.
NativeAudioCapture::NativeAudioCapture(AudioSystem& audioSystem, LegacyCaptureSystem& legacySystem, int sampleRate,
                                       float gain, size_t samples, int legacyDevice)
    : audio(audioSystem), legacy(legacySystem), captureRate(sampleRate), waveInDevice(legacyDevice),
      frameSamples(samples), inputGain(gain)
{
}

NativeAudioCapture::~NativeAudioCapture() { stop(); }

// The steps run in order: thread init, enumerator, device choice, activation, mix format, then
// initialize, capture service and start. Any failure returns false and leaves whatever was
// acquired for stop to release.
bool NativeAudioCapture::openWasapiCapture(const std::string& deviceName)
{
    if (!audioSucceeded(initializeAudioThread(audio, comInitialized))) {
        return false;
    }
    if (!audioSucceeded(audio.createEnumerator(enumerator)) || !enumerator) {
        return false;
    }
    if (!selectWasapiCaptureDevice(deviceName)) {
        return false;
    }
    if (!audioSucceeded(device->activate(audioClient)) || !audioClient) {
        return false;
    }
    auto format = std::make_unique<WaveFormat>();
    if (!audioSucceeded(audioClient->mixFormat(*format))) {
        return false;
    }
    mixFormat = std::move(format);
    // The mix format is kept even when its sample type is unsupported, so the log line can name
    // it; stop clears it.
    sampleType = mixSampleType(*mixFormat);
    if (sampleType == MixSampleType::Unsupported) {
        appendVoiceLog("wasapi capture unsupported mix format " + mixFormatTagAndBits(*mixFormat));
        return false;
    }
    // Capture runs at the device's mix rate. The previous session's buffers are emptied so that
    // samples at an old rate are not resampled as if they were new.
    captureRate = static_cast<int32_t>(mixFormat->samplesPerSec);
    accumulator.clear();
    resampleInput.clear();
    queuedFrames.clear();
    resamplePosition = 0.0;
    if (!audioSucceeded(audioClient->initialize(kCaptureBufferDuration, *mixFormat)) ||
        !audioSucceeded(audioClient->captureService(captureClient)) || !captureClient ||
        !audioSucceeded(audioClient->start())) {
        return false;
    }
    appendVoiceLog("wasapi capture ready sample_rate=" + std::to_string(mixFormat->samplesPerSec) +
                   " channels=" + std::to_string(mixFormat->channels) + " bits=" +
                   std::to_string(mixFormat->bitsPerSample) +
                   (deviceName.empty() ? " device=default" : " device=selected"));
    return true;
}

// An empty name takes the default capture endpoint. Any other name must be found by
// findAudioEndpoint, and a miss fails rather than falling back.
bool NativeAudioCapture::selectWasapiCaptureDevice(const std::string& deviceName)
{
    if (deviceName.empty()) {
        device = defaultAudioEndpoint(*enumerator, AudioFlow::Capture);
        return device != nullptr;
    }
    std::string friendlyName;
    device = findAudioEndpoint(*enumerator, AudioFlow::Capture, deviceName, friendlyName);
    if (device) {
        appendVoiceLog("wasapi capture selected device: " + friendlyName);
        return true;
    }
    appendVoiceLog("wasapi capture selected device not found: " + deviceName);
    return false;
}

// Opens the fallback device at the given rate and queues all kWaveInBufferCount buffers before
// starting, so the device has somewhere to record from the first moment.
bool NativeAudioCapture::openWaveIn(int sampleRate)
{
    captureRate = sampleRate;
    resampleInput.clear();
    resamplePosition = 0.0;
    if (sampleRate <= 0 || !audioSucceeded(legacy.open(waveInDevice, sampleRate, waveIn)) || !waveIn) {
        waveIn.reset();
        return false;
    }
    appendVoiceLog("waveIn capture fallback ready sample_rate=" + std::to_string(sampleRate) +
                   " buffers=" + std::to_string(kWaveInBufferCount));
    // One frame's duration at the device rate per buffer.
    const size_t bufferSamples =
        std::max<size_t>(1, static_cast<size_t>(static_cast<int64_t>(sampleRate) * static_cast<int64_t>(frameSamples) /
                                                kVoiceSampleRate));
    // Each buffer holds sampleRate × frameSamples / kVoiceSampleRate samples, at least 1, with the
    // product taken in 64 bits. The index ring starts empty and queueWaveInBuffer fills it in
    // hand-over order.
    waveInQueueHead = 0;
    waveInQueuedCount = 0;
    for (size_t i = 0; i < kWaveInBufferCount; ++i) {
        waveInBuffers[i].assign(bufferSamples, 0);
        waveInHeaders[i] = WaveHeader{};
        waveInHeaders[i].data = waveInBuffers[i].data();
        waveInHeaders[i].bufferLength = static_cast<uint32_t>(bufferSamples * sizeof(int16_t));
        // A failed prepare or queue tears everything down through stop, which unprepares only the
        // headers marked as prepared.
        if (!audioSucceeded(waveIn->prepareHeader(waveInHeaders[i])) || !queueWaveInBuffer(i)) {
            stop();
            return false;
        }
    }
    if (!audioSucceeded(waveIn->start())) {
        stop();
        return false;
    }
    return true;
}

// Releases whichever back end is open and may run more than once; the destructor calls it too.
void NativeAudioCapture::stop()
{
    if (waveIn) {
        // reset hands every queued buffer back first, so the headers can be unprepared before
        // close.
        waveIn->reset();
        for (auto& header : waveInHeaders) {
            if (header.flags & kWaveHeaderPrepared) {
                waveIn->unprepareHeader(header);
            }
        }
        waveIn->close();
        waveIn.reset();
        waveInQueueHead = 0;
        waveInQueuedCount = 0;
    }
    if (audioClient) {
        audioClient->stop();
    }
    captureClient.reset();
    audioClient.reset();
    device.reset();
    mixFormat.reset();
    sampleType = MixSampleType::Unsupported;
    enumerator.reset();
    uninitializeAudioThread(audio, comInitialized);
    lastLevel = 0.0f;
}

// WASAPI takes precedence when both are open; with neither, the display is zero and no frames are
// queued.
float NativeAudioCapture::pumpLevel(std::array<float, kSpectrumBands>& bands)
{
    if (captureClient) {
        return pumpWasapi(bands);
    }
    if (waveIn) {
        return pumpWaveIn(bands);
    }
    bands.fill(0.0f);
    return 0.0f;
}

// Used when a pump brings nothing new: the level and each kept band shrink by 0.7 and snap to 0
// below 0.01, and the faded bands are both stored and returned.
float NativeAudioCapture::decay(std::array<float, kSpectrumBands>& bands)
{
    lastLevel *= kDecayPerPump;
    if (lastLevel < kDecayFloor) {
        lastLevel = 0.0f;
    }
    for (float& band : previousBands) {
        band *= kDecayPerPump;
        if (band < kDecayFloor) {
            band = 0.0f;
        }
    }
    bands = previousBands;
    return lastLevel;
}

// Drains every packet waiting in the capture client in one call, so a late pump catches up at
// once. Every packet goes to the voice stream, silent ones as zeros to keep timing. Only packets
// without the silent flag count toward the level and bands, which are the maxima over the packets.
float NativeAudioCapture::pumpWasapi(std::array<float, kSpectrumBands>& bands)
{
    uint32_t packetFrames = 0;
    if (!audioSucceeded(captureClient->nextPacketSize(packetFrames))) {
        bands.fill(0.0f);
        return 0.0f;
    }
    // With nothing waiting, the display fades instead of dropping straight to zero.
    if (packetFrames == 0) {
        return decay(bands);
    }
    std::array<float, kSpectrumBands> bandMaxima{};
    float levelMaximum = 0.0f;
    while (packetFrames > 0) {
        const uint8_t* data = nullptr;
        uint32_t frameCount = 0;
        uint32_t flags = 0;
        // A failed read returns zero without storing anything, so previousBands and lastLevel keep
        // their last values.
        if (!audioSucceeded(captureClient->getBuffer(data, frameCount, flags))) {
            bands.fill(0.0f);
            return 0.0f;
        }
        if (frameCount > 0) {
            wasapiSamplesToMono16(data, frameCount, flags, monoScratch);
            enqueueVoiceFrames(monoScratch.data(), monoScratch.size() * sizeof(int16_t));
            if (!(flags & kAudioBufferSilent)) {
                std::array<float, kSpectrumBands> packetBands{};
                levelMaximum = std::max(levelMaximum, samplesToDisplayLevel(data, frameCount, packetBands));
                mergeMaxima(bandMaxima, packetBands);
            }
        }
        // Each buffer obtained is released, even one with no frames, before the next packet size
        // is asked for.
        captureClient->releaseBuffer(frameCount);
        // An error here only ends the drain; what was read so far still counts.
        if (!audioSucceeded(captureClient->nextPacketSize(packetFrames))) {
            packetFrames = 0;
        }
    }
    // If every packet was silent, the level and bands go straight to zero rather than decaying.
    previousBands = bandMaxima;
    bands = bandMaxima;
    lastLevel = levelMaximum;
    return lastLevel;
}

// Appends the index at the tail of the ring, (head + count) mod kWaveInBufferCount; the ring
// records only buffers the device accepted.
bool NativeAudioCapture::queueWaveInBuffer(size_t index)
{
    if (!audioSucceeded(waveIn->addBuffer(waveInHeaders[index]))) {
        return false;
    }
    waveInQueue[(waveInQueueHead + waveInQueuedCount) % kWaveInBufferCount] = index;
    ++waveInQueuedCount;
    return true;
}

float NativeAudioCapture::pumpWaveIn(std::array<float, kSpectrumBands>& bands)
{
    // poll lets the device update the done flags before they are read below.
    waveIn->poll();
    std::array<float, kSpectrumBands> bandMaxima{};
    float levelMaximum = 0.0f;
    bool anyDone = false;
    std::array<double, kSpectrumMaxSamples> unit{};
    // Oldest queued buffer first: the device fills them in queue order, so the first one
    // still recording ends the pass, and a pass across the wrap of the indices keeps the
    // audio in order. Each buffer taken goes back to the end of the queue.
    for (size_t pass = waveInQueuedCount; pass > 0; --pass) {
        const size_t i = waveInQueue[waveInQueueHead];
        WaveHeader& header = waveInHeaders[i];
        if (!(header.flags & kWaveHeaderDone)) {
            break;
        }
        waveInQueueHead = (waveInQueueHead + 1) % kWaveInBufferCount;
        --waveInQueuedCount;
        if (header.bytesRecorded == 0) {
            continue;
        }
        anyDone = true;
        // The recorded byte count is halved to 16-bit samples and capped at the buffer's size. All
        // count samples go into the RMS, but only the first 1024 go into the spectrum scratch.
        const size_t count = std::min<size_t>(header.bytesRecorded / 2, waveInBuffers[i].size());
        const int16_t* samples = waveInBuffers[i].data();
        double sumSquares = 0.0;
        for (size_t j = 0; j < count; ++j) {
            const double x = samples[j] / kInt16Unit;
            sumSquares += x * x;
            if (j < unit.size()) {
                unit[j] = x;
            }
        }
        std::array<float, kSpectrumBands> bufferBands{};
        // Buffers shorter than 32 samples get no spectrum.
        if (count >= kSpectrumMinSamples && captureRate > 0) {
            captureSpectrum(unit.data(), count, captureRate, inputGain, bufferBands);
        }
        const double rms = count > 0 ? std::sqrt(sumSquares / static_cast<double>(count)) : 0.0;
        float level = 0.0f;
        // Quiet buffers still reach the voice stream below; they only show as silence. Above the
        // threshold the level is linear: an RMS of 0.058 gives (0.058 − 0.008) × 8 = 0.4 at gain
        // 1.
        if (rms <= kWaveInSilenceRms) {
            bufferBands.fill(0.0f);
        } else {
            level = clampUnit((rms - kWaveInSilenceRms) * kWaveInLevelScale * inputGain);
        }
        enqueueVoiceFrames(samples, header.bytesRecorded);
        mergeMaxima(bandMaxima, bufferBands);
        levelMaximum = std::max(levelMaximum, level);
        // The byte count is cleared before the buffer goes back to the tail of the queue, so a
        // stale count is never read again.
        header.bytesRecorded = 0;
        queueWaveInBuffer(i);
    }
    if (!anyDone) {
        return decay(bands);
    }
    previousBands = bandMaxima;
    bands = bandMaxima;
    lastLevel = levelMaximum;
    return lastLevel;
}

// Averages the channels of each frame at unit scale into one mono value, then takes the RMS over
// all frames and the spectrum over the first 1024. Frames step by blockAlign, and channels step by
// the sample width inside a frame.
float NativeAudioCapture::samplesToDisplayLevel(const uint8_t* data, uint32_t frameCount,
                                                std::array<float, kSpectrumBands>& bands) const
{
    bands.fill(0.0f);
    if (!mixFormat || sampleType == MixSampleType::Unsupported || !data || frameCount == 0) {
        return 0.0f;
    }
    const size_t channels = mixFormat->channels;
    const size_t stride = mixFormat->blockAlign;
    const size_t width = mixSampleBytes(sampleType);
    std::array<double, kSpectrumMaxSamples> unit{};
    double sumSquares = 0.0;
    for (size_t frame = 0; frame < frameCount; ++frame) {
        const uint8_t* p = data + frame * stride;
        double sum = 0.0;
        for (size_t c = 0; c < channels; ++c, p += width) {
            sum += static_cast<double>(channelValue(p, sampleType)) / unitScale(sampleType);
        }
        const double x = sum / static_cast<double>(channels);
        sumSquares += x * x;
        if (frame < unit.size()) {
            unit[frame] = x;
        }
    }
    const double rms = std::sqrt(sumSquares / static_cast<double>(frameCount));
    // At or below the silence RMS, the bands stay zero and the spectrum is not computed.
    if (rms <= kWasapiSilenceRms) {
        return 0.0f;
    }
    if (frameCount >= kSpectrumMinSamples && mixFormat->samplesPerSec > 0) {
        captureSpectrum(unit.data(), frameCount, static_cast<int>(mixFormat->samplesPerSec), inputGain, bands);
    }
    // Square-root curve: an RMS of 0.0125 leaves 0.01 above the threshold, whose square root of
    // 0.1 times 5 gives 0.5 at gain 1.
    return clampUnit(std::sqrt(std::min(1.0, rms - kWasapiSilenceRms)) * kWasapiLevelScale * inputGain);
}

// Produces exactly frameCount mono samples. A silent packet or a missing format gives that many
// zeros, so the voice stream keeps its timing.
void NativeAudioCapture::wasapiSamplesToMono16(const uint8_t* data, uint32_t frameCount, uint32_t flags,
                                               std::vector<int16_t>& mono) const
{
    mono.assign(frameCount, 0);
    if ((flags & kAudioBufferSilent) || !data || !mixFormat || sampleType == MixSampleType::Unsupported) {
        return;
    }
    const size_t channels = mixFormat->channels;
    const size_t stride = mixFormat->blockAlign;
    const size_t width = mixSampleBytes(sampleType);
    const float channelCount = static_cast<float>(channels);
    for (size_t frame = 0; frame < frameCount; ++frame) {
        const uint8_t* p = data + frame * stride;
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c, p += width) {
            sum += channelValue(p, sampleType) / int16Scale(sampleType);
        }
        // Float sums stay within -1..1 per channel, so only they are raised to 16-bit range;
        // integers were brought there by int16Scale. inputGain is applied later, in
        // enqueueVoiceFrames.
        const float scale = sampleType == MixSampleType::Float32 ? 32767.0f : 1.0f;
        mono[frame] = softLimitSample(sum / channelCount * scale);
    }
}

// Appends 16-bit mono at captureRate to the voice stream at kVoiceSampleRate, applying inputGain
// and softLimitSample to each output sample, then cuts whole frames.
void NativeAudioCapture::enqueueVoiceFrames(const int16_t* samples, size_t byteCount)
{
    if (!samples) {
        return;
    }
    const size_t n = byteCount / sizeof(int16_t);
    if (n == 0) {
        return;
    }
    // At the same rate there is no resampling: each sample is scaled and limited directly.
    if (captureRate == kVoiceSampleRate) {
        for (size_t i = 0; i < n; ++i) {
            accumulator.push_back(softLimitSample(static_cast<float>(samples[i]) * inputGain));
        }
    } else {
        // At other rates, linear interpolation runs over resampleInput. Unconsumed samples and the
        // fractional read position, resamplePosition, carry over from call to call.
        resampleInput.insert(resampleInput.end(), samples, samples + n);
        double p = resamplePosition;
        const size_t length = resampleInput.size();
        const double step = static_cast<double>(captureRate) / kVoiceSampleRate;
        if (step <= 0.0) {
            return;
        }
        // The loop runs only while a right-hand neighbour exists. Example with step 0.5 and 4
        // samples: outputs at positions 0, 0.5, 1, 1.5, 2 and 2.5; p ends at 3, three samples are
        // erased, and the fourth waits with position 0.
        while (static_cast<double>(length) > p + 1.0) {
            const size_t j = static_cast<size_t>(p);
            const double f = p - static_cast<double>(j);
            const double value = resampleInput[j] * (1.0 - f) + resampleInput[std::min(j + 1, length - 1)] * f;
            accumulator.push_back(softLimitSample(static_cast<float>(value * inputGain)));
            p += step;
        }
        const size_t consumed = std::min(static_cast<size_t>(p), length);
        resampleInput.erase(resampleInput.begin(), resampleInput.begin() + static_cast<std::ptrdiff_t>(consumed));
        resamplePosition = p - static_cast<double>(consumed);
    }
    cutFrames();
}

// A new frame size applies at once to what is still in the accumulator; frames already queued keep
// their old length.
void NativeAudioCapture::setFrameSamples(size_t samples)
{
    frameSamples = samples;
    cutFrames();
}

// Slices whole frames off the front of the accumulator and keeps the rest. Example: 2500 samples
// at 960 per frame give two frames and leave 580. A frame size of 0 cuts nothing.
void NativeAudioCapture::cutFrames()
{
    if (frameSamples == 0) {
        return;
    }
    size_t offset = 0;
    while (accumulator.size() - offset >= frameSamples) {
        queuedFrames.emplace_back(accumulator.begin() + static_cast<std::ptrdiff_t>(offset),
                                  accumulator.begin() + static_cast<std::ptrdiff_t>(offset + frameSamples));
        offset += frameSamples;
    }
    accumulator.erase(accumulator.begin(), accumulator.begin() + static_cast<std::ptrdiff_t>(offset));
    // Past kMaxQueuedFrames the oldest frames are dropped, so an unread queue stays bounded and
    // keeps the newest audio.
    if (queuedFrames.size() > kMaxQueuedFrames) {
        queuedFrames.erase(queuedFrames.begin(),
                           queuedFrames.begin() + static_cast<std::ptrdiff_t>(queuedFrames.size() - kMaxQueuedFrames));
    }
}

} // namespace kxo
