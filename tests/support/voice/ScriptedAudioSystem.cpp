/*
 * Implements the audio layer for tests on top of the endpoints, defaults and failures scripted in
 * a ScriptedAudioSystem. The path runs enumerator, then endpoint handle, then client, then capture
 * or render client. Each call that has an AudioStep first asks `failure`, and an injected code is
 * returned before anything else happens. A successful `initialize` creates a ScriptedStream. That
 * stream is shared by the client, the services it hands out, and `system.streams`, so a test can
 * read what was captured or rendered after the device is gone. Capture clients take packets from
 * the stream's deque. Render clients append bytes to `rendered` and raise `padding`, which only
 * the test lowers, through `consume`.
 */
#include "support/voice/ScriptedAudioSystem.h"

#include <algorithm>

namespace kxo::test {
namespace {

// `getBuffer` leaves the front packet in place and `releaseBuffer` removes it. So two `getBuffer`
// calls without a release return the same packet.
class ScriptedCaptureClient final : public AudioCaptureClient {
public:
    ScriptedCaptureClient(ScriptedAudioSystem& system, std::shared_ptr<ScriptedStream> stream)
        : system(system), stream(std::move(stream))
    {
    }
    AudioResult nextPacketSize(uint32_t& frames) override
    {
        if (const AudioResult r = system.failure(AudioStep::NextPacketSize); r != kAudioOk) {
            return r;
        }
        // An empty queue reports 0 frames, not an error, so a caller polling for the next packet
        // sees that none is waiting.
        frames = stream->packets.empty() ? 0 : stream->packets.front().frames;
        return kAudioOk;
    }
    AudioResult getBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override
    {
        if (const AudioResult r = system.failure(AudioStep::CaptureGetBuffer); r != kAudioOk) {
            return r;
        }
        // Asking for a buffer with nothing queued fails, unlike `nextPacketSize`.
        if (stream->packets.empty()) {
            return kAudioFail;
        }
        const ScriptedPacket& packet = stream->packets.front();
        // A packet scripted with frames but no bytes hands out a null pointer. Its flags still say
        // how to treat it.
        data = packet.data.empty() ? nullptr : packet.data.data();
        frames = packet.frames;
        flags = packet.flags;
        return kAudioOk;
    }
    // The frame count is ignored. Each release pops exactly one packet, and nothing happens when
    // the queue is already empty. No failure can be injected here.
    AudioResult releaseBuffer(uint32_t) override
    {
        if (!stream->packets.empty()) {
            stream->packets.pop_front();
        }
        return kAudioOk;
    }

private:
    ScriptedAudioSystem& system;
    std::shared_ptr<ScriptedStream> stream;
};

// Each `getBuffer` refills a private buffer with 0xEE bytes. Any byte the caller leaves unwritten
// therefore shows up as 0xEE in `rendered`.
class ScriptedRenderClient final : public AudioRenderClient {
public:
    ScriptedRenderClient(ScriptedAudioSystem& system, std::shared_ptr<ScriptedStream> stream)
        : system(system), stream(std::move(stream))
    {
    }
    AudioResult getBuffer(uint32_t frames, uint8_t*& data) override
    {
        if (const AudioResult r = system.failure(AudioStep::RenderGetBuffer); r != kAudioOk) {
            return r;
        }
        // Free space is `bufferFrames - padding`. With 480 buffer frames and 400 of padding,
        // asking for 81 frames fails and asking for 80 succeeds.
        if (frames > stream->bufferFrames - stream->padding) {
            return kAudioBufferTooLarge;
        }
        buffer.assign(static_cast<size_t>(frames) * stream->format.blockAlign, 0xEE);
        data = buffer.data();
        return kAudioOk;
    }
    AudioResult releaseBuffer(uint32_t frames, uint32_t flags) override
    {
        // A silent release appends zeros and counts the frames, whatever the buffer holds.
        // Otherwise the first `bytes` bytes of the last buffer handed out are copied. Both cases
        // raise padding by `frames`.
        const size_t bytes = static_cast<size_t>(frames) * stream->format.blockAlign;
        if (flags & kAudioBufferSilent) {
            stream->rendered.insert(stream->rendered.end(), bytes, 0);
            stream->silentFramesReleased += frames;
        } else {
            stream->rendered.insert(stream->rendered.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bytes));
        }
        stream->padding += frames;
        return kAudioOk;
    }

private:
    ScriptedAudioSystem& system;
    std::shared_ptr<ScriptedStream> stream;
    std::vector<uint8_t> buffer;
};

// `stream` stays null until `initialize` succeeds. Before that, `bufferSize`, `currentPadding` and
// both services return kAudioNotInitialized.
class ScriptedClient final : public AudioClient {
public:
    ScriptedClient(ScriptedAudioSystem& system, const ScriptedEndpoint& endpoint) : system(system), endpoint(endpoint) {}

    AudioResult mixFormat(WaveFormat& format) override
    {
        if (const AudioResult r = system.failure(AudioStep::MixFormat); r != kAudioOk) {
            return r;
        }
        format = endpoint.format;
        return kAudioOk;
    }
    AudioResult initialize(int64_t bufferDuration, const WaveFormat& format) override
    {
        if (const AudioResult r = system.failure(AudioStep::Initialize); r != kAudioOk) {
            return r;
        }
        // Each `initialize` replaces this client's stream with a new one. Earlier streams stay in
        // `system.streams`.
        stream = std::make_shared<ScriptedStream>();
        stream->endpointId = endpoint.id;
        stream->format = format;
        stream->bufferDuration = bufferDuration;
        // The duration is in 100-ns units and the result is rounded up. For example, 200000 at
        // 48000 Hz gives exactly 960 frames, and 10000 at 44100 Hz gives 44.1, which rounds up to
        // 45. A set `reportedBufferFrames` replaces this result.
        stream->bufferFrames = system.reportedBufferFrames
                                   ? *system.reportedBufferFrames
                                   : static_cast<uint32_t>((bufferDuration * format.samplesPerSec + 9'999'999) / 10'000'000);
        system.streams.push_back(stream);
        return kAudioOk;
    }
    AudioResult bufferSize(uint32_t& frames) override
    {
        if (const AudioResult r = system.failure(AudioStep::BufferSize); r != kAudioOk) {
            return r;
        }
        // Without a stream, the output is still written as 0 so that the caller never reads an
        // unset value.
        frames = stream ? stream->bufferFrames : 0;
        return stream ? kAudioOk : kAudioNotInitialized;
    }
    AudioResult currentPadding(uint32_t& frames) override
    {
        if (const AudioResult r = system.failure(AudioStep::CurrentPadding); r != kAudioOk) {
            return r;
        }
        frames = stream ? stream->padding : 0;
        return stream ? kAudioOk : kAudioNotInitialized;
    }
    AudioResult captureService(std::unique_ptr<AudioCaptureClient>& client) override
    {
        if (const AudioResult r = system.failure(AudioStep::CaptureService); r != kAudioOk) {
            return r;
        }
        if (!stream) {
            return kAudioNotInitialized;
        }
        client = std::make_unique<ScriptedCaptureClient>(system, stream);
        return kAudioOk;
    }
    AudioResult renderService(std::unique_ptr<AudioRenderClient>& client) override
    {
        if (const AudioResult r = system.failure(AudioStep::RenderService); r != kAudioOk) {
            return r;
        }
        if (!stream) {
            return kAudioNotInitialized;
        }
        client = std::make_unique<ScriptedRenderClient>(system, stream);
        return kAudioOk;
    }
    // `start` succeeds even without a stream and then marks nothing. `stop` has no failure step
    // and always succeeds.
    AudioResult start() override
    {
        if (const AudioResult r = system.failure(AudioStep::Start); r != kAudioOk) {
            return r;
        }
        if (stream) {
            stream->started = true;
        }
        return kAudioOk;
    }
    AudioResult stop() override
    {
        if (stream) {
            stream->stopped = true;
        }
        return kAudioOk;
    }

private:
    ScriptedAudioSystem& system;
    ScriptedEndpoint endpoint;
    std::shared_ptr<ScriptedStream> stream;
};

// `deviceId` has no failure step and always returns the scripted id. `friendlyName` passes through
// an empty optional as it is.
class ScriptedEndpointHandle final : public AudioEndpoint {
public:
    ScriptedEndpointHandle(ScriptedAudioSystem& system, const ScriptedEndpoint& endpoint)
        : system(system), endpoint(endpoint)
    {
    }
    AudioResult friendlyName(std::optional<std::string>& name) override
    {
        if (const AudioResult r = system.failure(AudioStep::FriendlyName); r != kAudioOk) {
            return r;
        }
        name = endpoint.friendlyName;
        return kAudioOk;
    }
    AudioResult deviceId(std::string& id) override
    {
        id = endpoint.id;
        return kAudioOk;
    }
    AudioResult activate(std::unique_ptr<AudioClient>& client) override
    {
        if (const AudioResult r = system.failure(AudioStep::Activate); r != kAudioOk) {
            return r;
        }
        // The client gets its own copy of the endpoint, so later edits to `system.endpoints` do
        // not reach it.
        client = std::make_unique<ScriptedClient>(system, endpoint);
        return kAudioOk;
    }

private:
    ScriptedAudioSystem& system;
    ScriptedEndpoint endpoint;
};

class ScriptedEnumerator final : public AudioEnumerator {
public:
    explicit ScriptedEnumerator(ScriptedAudioSystem& system) : system(system) {}

    AudioResult defaultEndpoint(AudioFlow flow, AudioRole role, std::unique_ptr<AudioEndpoint>& endpoint) override
    {
        // The Communications role checks the DefaultCommunications step. Every other role checks
        // DefaultConsole.
        const AudioStep step = role == AudioRole::Communications ? AudioStep::DefaultCommunications
                                                                 : AudioStep::DefaultConsole;
        if (const AudioResult r = system.failure(step); r != kAudioOk) {
            return r;
        }
        const auto found = system.defaults.find({flow, role});
        // A default that is missing or empty gives kAudioNotFound. So does an id that matches no
        // endpoint of the same flow. Among duplicate ids, the first in list order wins.
        if (found == system.defaults.end() || found->second.empty()) {
            return kAudioNotFound;
        }
        for (const auto& candidate : system.endpoints) {
            if (candidate.id == found->second && candidate.flow == flow) {
                endpoint = std::make_unique<ScriptedEndpointHandle>(system, candidate);
                return kAudioOk;
            }
        }
        return kAudioNotFound;
    }
    // Handles are appended to `list` without clearing it, in `endpoints` order. The call succeeds
    // even when no endpoint has this flow.
    AudioResult activeEndpoints(AudioFlow flow, std::vector<std::unique_ptr<AudioEndpoint>>& list) override
    {
        if (const AudioResult r = system.failure(AudioStep::ActiveEndpoints); r != kAudioOk) {
            return r;
        }
        for (const auto& candidate : system.endpoints) {
            if (candidate.flow == flow) {
                list.push_back(std::make_unique<ScriptedEndpointHandle>(system, candidate));
            }
        }
        return kAudioOk;
    }

private:
    ScriptedAudioSystem& system;
};

} // namespace

// The failures map is never changed by a lookup. An injected failure therefore hits every later
// call at that step until the test removes it.
AudioResult ScriptedAudioSystem::failure(AudioStep step) const
{
    const auto found = failures.find(step);
    return found == failures.end() ? kAudioOk : found->second;
}

AudioResult ScriptedAudioSystem::initializeThread()
{
    // An injected InitializeThread failure takes precedence over `initializeResult`.
    if (const AudioResult r = failure(AudioStep::InitializeThread); r != kAudioOk) {
        return r;
    }
    return initializeResult;
}

AudioResult ScriptedAudioSystem::createEnumerator(std::unique_ptr<AudioEnumerator>& enumerator)
{
    if (const AudioResult r = failure(AudioStep::CreateEnumerator); r != kAudioOk) {
        return r;
    }
    enumerator = std::make_unique<ScriptedEnumerator>(*this);
    return kAudioOk;
}

// A frame holds 4 bytes per channel. For 48000 Hz stereo, blockAlign is 8 and avgBytesPerSec is
// 384000. Only the extensible form fills the extension fields.
WaveFormat floatFormat(uint32_t rate, uint16_t channels, bool extensible)
{
    WaveFormat format;
    format.formatTag = extensible ? kWaveFormatExtensible : kWaveFormatIeeeFloat;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = 32;
    format.blockAlign = static_cast<uint16_t>(channels * 4);
    format.avgBytesPerSec = rate * format.blockAlign;
    if (extensible) {
        format.extensionSize = kWaveFormatExtensibleSize;
        format.validBitsPerSample = 32;
        format.subFormat = WaveSubFormat::IeeeFloat;
    }
    return format;
}

WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits, bool extensible)
{
    WaveFormat format;
    format.formatTag = extensible ? kWaveFormatExtensible : kWaveFormatPcm;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    // For 16-bit stereo at 44100 Hz, blockAlign is 4 and avgBytesPerSec is 176400. With 24 bits,
    // each sample takes 3 bytes.
    format.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    format.avgBytesPerSec = rate * format.blockAlign;
    if (extensible) {
        format.extensionSize = kWaveFormatExtensibleSize;
        format.validBitsPerSample = bits;
        format.subFormat = WaveSubFormat::Pcm;
    }
    return format;
}

} // namespace kxo::test
