/*
 * Implements the voice device interfaces (enumerator, endpoint, client and the capture and render
 * services) on one PulseAudio server connection. createEnumerator opens the connection, and every
 * object made from it holds that connection through a shared_ptr, so it stays open while any of
 * them lives. An endpoint's activate makes a Client for a device name; initialize creates the
 * stream corked and waits until it is ready, and only then do bufferSize, currentPadding, the
 * services, start and stop work (before it they give kAudioNotInitialized). No thread drives the
 * connection: each call pumps it itself through iterate, finish or waitUntil.
 */
#include "platform/audio/PulseAudioSystem.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/audio/PulseConnection.h"

namespace kxo {
namespace {

// Durations in these interfaces count 100 ns units, so one second is ten million of them.
constexpr int64_t kHundredNsPerSecond = 10'000'000;
// The device period: capture packets arrive in fragments of this length, and a render
// stream is refilled in steps of it.
constexpr int64_t kDevicePeriod = 100'000; // 100 ns units: 10 ms

using StreamPtr = PulseStreamPtr;

// Failures of the connection itself all read as a service that is not running, a missing entity as
// a device that went away, and a rejected or unsupported request as a bad format; every other code
// is kAudioFail.
AudioResult resultFromPulse(int error)
{
    switch (error) {
    case PA_OK:
        return kAudioOk;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_TIMEOUT:
        return kAudioServiceNotRunning;
    case PA_ERR_NOENTITY:
        return kAudioDeviceInvalidated;
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_INVALID:
        return kAudioUnsupportedFormat;
    default:
        return kAudioFail;
    }
}

// What a failed call on the connection means for the caller.
AudioResult lastError(const PulseConnection& connection)
{
    // A failed call can leave the connection's error at PA_OK, which would map to success; it is
    // turned into kAudioFail so that a failure never reads as kAudioOk.
    const AudioResult result = resultFromPulse(connection.error());
    return result == kAudioOk ? kAudioFail : result;
}

// The mix format of a device: always the extensible record, as the server's sample spec
// gives it. Layouts the voice devices do not read keep their own tag and width so that
// callers can report them.
WaveFormat formatFromSpec(const pa_sample_spec& spec)
{
    // Starts as extensible PCM and narrows in the switch. Example: a float32 stereo spec at 48000
    // Hz gives 32 bits, an IeeeFloat sub-format, blockAlign 2 × 4 = 8 and avgBytesPerSec 384000.
    WaveFormat format;
    format.formatTag = kWaveFormatExtensible;
    format.extensionSize = kWaveFormatExtensibleSize;
    format.subFormat = WaveSubFormat::Pcm;
    format.channels = spec.channels;
    format.samplesPerSec = spec.rate;
    switch (spec.format) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        format.bitsPerSample = 32;
        format.subFormat = WaveSubFormat::IeeeFloat;
        break;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        format.bitsPerSample = 16;
        break;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
        format.bitsPerSample = 24;
        break;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24_32LE: // read as 32-bit samples; the server converts
    case PA_SAMPLE_S24_32BE:
        format.bitsPerSample = 32;
        break;
    case PA_SAMPLE_ALAW:
        // The a-law record is a plain one: the reset clears the extensible tag, the extension size
        // and the sub-format, and channels and rate are put back after the switch.
        format = WaveFormat{};
        format.formatTag = kWaveFormatAlaw;
        format.bitsPerSample = 8;
        break;
    case PA_SAMPLE_ULAW:
        format = WaveFormat{};
        format.formatTag = kWaveFormatMulaw;
        format.bitsPerSample = 8;
        break;
    default: // unsigned 8-bit and anything newer
        format.bitsPerSample = 8;
        break;
    }
    // Set again because the a-law and µ-law branches reset the whole record.
    format.channels = spec.channels;
    format.samplesPerSec = spec.rate;
    format.validBitsPerSample = format.bitsPerSample;
    // Integer division by 8, so 24-bit stereo gives blockAlign 2 × 3 = 6 bytes.
    format.blockAlign = static_cast<uint16_t>(format.channels * (format.bitsPerSample / 8));
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    return format;
}

// The little-endian stream spec for a format; false for what the server cannot carry.
bool specFromFormat(const WaveFormat& format, pa_sample_spec& spec)
{
    // Float is taken from a plain IEEE tag or from an extensible record with a float sub-format,
    // and PCM likewise; any other tag matches neither branch below.
    const bool isFloat = format.formatTag == kWaveFormatIeeeFloat ||
                         (format.formatTag == kWaveFormatExtensible && format.subFormat == WaveSubFormat::IeeeFloat);
    const bool isPcm = format.formatTag == kWaveFormatPcm ||
                       (format.formatTag == kWaveFormatExtensible && format.subFormat == WaveSubFormat::Pcm);
    // Only 32-bit float and 16-, 24- and 32-bit PCM are carried, always as little-endian; 8-bit
    // and the law formats return false.
    if (isFloat && format.bitsPerSample == 32) {
        spec.format = PA_SAMPLE_FLOAT32LE;
    } else if (isPcm && format.bitsPerSample == 16) {
        spec.format = PA_SAMPLE_S16LE;
    } else if (isPcm && format.bitsPerSample == 24) {
        spec.format = PA_SAMPLE_S24LE;
    } else if (isPcm && format.bitsPerSample == 32) {
        spec.format = PA_SAMPLE_S32LE;
    } else {
        return false;
    }
    spec.rate = format.samplesPerSec;
    spec.channels = static_cast<uint8_t>(format.channels);
    // The channel test reads the unconverted count, so 300 channels are refused even though the
    // 8-bit cast above turns them into 44; pa_sample_spec_valid also refuses a rate of 0.
    return format.channels <= PA_CHANNELS_MAX && pa_sample_spec_valid(&spec) != 0;
}

} // namespace

// Holds the PulseAudio types that stand behind the public audio interfaces, with the listing
// helpers they share.
struct PulseAudioSystem::Native {
    using Connection = PulseConnection;

    // name is the server's name, used as the device id and to connect streams; description becomes
    // the friendly name; spec answers mixFormat.
    struct DeviceInfo {
        std::string name;
        std::optional<std::string> description;
        pa_sample_spec spec{};
    };

    // Filled by addDevice for one listing. failed records an error reported to the callback;
    // monitors says whether sink monitors are kept among the sources.
    struct Listing {
        std::vector<DeviceInfo> devices;
        bool failed = false;
        bool monitors = false;
    };

    // One callback for both sink and source listings. A positive eol marks the end of the list and
    // a negative one an error; only source records carry monitor_of_sink, hence the compile-time
    // branch.
    template <typename Info> static void addDevice(pa_context*, const Info* info, int eol, void* userdata)
    {
        auto* listing = static_cast<Listing*>(userdata);
        // An error also ends the listing: eol is nonzero, so the next test returns.
        if (eol < 0) {
            listing->failed = true;
        }
        if (eol != 0 || !info || !info->name) {
            return;
        }
        if constexpr (std::is_same_v<Info, pa_source_info>) {
            // A sink's monitor is no capture endpoint of its own.
            if (info->monitor_of_sink != PA_INVALID_INDEX && !listing->monitors) {
                return;
            }
        }
        listing->devices.push_back(DeviceInfo{
            info->name, info->description ? std::optional<std::string>(info->description) : std::nullopt,
            info->sample_spec});
    }

    // One device by its server name; empty when it is gone.
    static std::optional<DeviceInfo> lookUp(Connection& connection, AudioFlow flow, const std::string& name)
    {
        Listing listing;
        listing.monitors = true; // the server's default source may be a monitor
        pa_operation* operation =
            flow == AudioFlow::Render
                ? pa_context_get_sink_info_by_name(connection.get(), name.c_str(), addDevice<pa_sink_info>, &listing)
                : pa_context_get_source_info_by_name(connection.get(), name.c_str(), addDevice<pa_source_info>,
                                                     &listing);
        // finish is false when the operation could not be made or did not complete; an empty
        // listing means the server no longer knows the name.
        if (!connection.finish(operation) || listing.devices.empty()) {
            return std::nullopt;
        }
        return listing.devices.front();
    }

    // One connected stream, shared through shared_ptr by its Client and by every capture or render
    // wrapper made from it, so it stays connected while any of them lives. It holds the connection
    // too, so the connection outlives it.
    class Stream {
    public:
        Stream(std::shared_ptr<Connection> connection, StreamPtr stream, AudioFlow flow, size_t frameBytes)
            : flow(flow), frameBytes(frameBytes), connection(std::move(connection)), stream(std::move(stream))
        {
        }
        // A fragment still peeked at destruction is dropped before the stream itself is released.
        ~Stream()
        {
            if (peeked) {
                pa_stream_drop(stream.get());
            }
        }

        Connection& link() { return *connection; }
        pa_stream* get() const { return stream.get(); }
        bool ready() const { return pa_stream_get_state(stream.get()) == PA_STREAM_READY; }

        // Render streams report their target length and capture streams their maximum length, in
        // whole frames; 0 when the server gives no attributes. Example: a target of 19200 bytes
        // with 8-byte frames gives 2400 frames.
        uint32_t bufferFrames() const
        {
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream.get());
            if (!attr) {
                return 0;
            }
            return static_cast<uint32_t>((flow == AudioFlow::Render ? attr->tlength : attr->maxlength) / frameBytes);
        }

        const AudioFlow flow;
        const size_t frameBytes;

        // Capture: the fragment taken from the server and not yet dropped.
        bool peeked = false;
        // Null with a nonzero byte count marks a hole in the stream.
        const void* peekData = nullptr;
        size_t peekBytes = 0;
        // Render: the buffer handed out by getBuffer.
        std::vector<uint8_t> writeBuffer;

    private:
        // Declared before stream, so members are destroyed in reverse order: the stream is freed
        // first and the connection last.
        std::shared_ptr<Connection> connection;
        StreamPtr stream;
    };

    // Hands out one server fragment at a time: nextPacketSize peeks it, getBuffer lends it,
    // releaseBuffer drops it. Until the release, every call reports the same fragment.
    class CaptureClient final : public AudioCaptureClient {
    public:
        explicit CaptureClient(std::shared_ptr<Stream> stream) : stream(std::move(stream)) {}

        AudioResult nextPacketSize(uint32_t& frames) override
        {
            // Only pumps the connection when no fragment is held; a held one is reported again as
            // is.
            frames = 0;
            if (!stream->peeked) {
                stream->link().iterate();
                if (!stream->ready()) {
                    return kAudioDeviceInvalidated;
                }
                // Skip fragments shorter than one frame; they carry nothing to read.
                while (pa_stream_readable_size(stream->get()) > 0) {
                    const void* data = nullptr;
                    size_t bytes = 0;
                    if (pa_stream_peek(stream->get(), &data, &bytes) < 0) {
                        return lastError(stream->link());
                    }
                    // No fragment is buffered; there is nothing to drop here, so the loop simply
                    // stops.
                    if (bytes == 0) {
                        break;
                    }
                    // Example: with 8-byte frames a 5-byte fragment is dropped and skipped, while
                    // a 4800-byte one is kept as 600 frames.
                    if (bytes >= stream->frameBytes) {
                        stream->peeked = true;
                        stream->peekData = data;
                        stream->peekBytes = bytes;
                        break;
                    }
                    pa_stream_drop(stream->get());
                }
            }
            if (stream->peeked) {
                // Rounded down to whole frames; bytes past the last whole frame go with the drop
                // at release.
                frames = static_cast<uint32_t>(stream->peekBytes / stream->frameBytes);
            }
            return kAudioOk;
        }

        // Peeks when nothing is held. Nothing readable is no error: kAudioOk with no data and zero
        // frames.
        AudioResult getBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override
        {
            if (!stream->peeked) {
                uint32_t waiting = 0;
                const AudioResult result = nextPacketSize(waiting);
                if (!audioSucceeded(result)) {
                    return result;
                }
            }
            if (!stream->peeked) {
                data = nullptr;
                frames = 0;
                flags = 0;
                return kAudioOk;
            }
            frames = static_cast<uint32_t>(stream->peekBytes / stream->frameBytes);
            // A hole in the stream comes without data: a packet of silence of its length.
            data = static_cast<const uint8_t*>(stream->peekData);
            flags = data ? 0 : kAudioBufferSilent;
            return kAudioOk;
        }

        // The frame count is ignored: the whole fragment is dropped at once. Without a held
        // fragment this does nothing.
        AudioResult releaseBuffer(uint32_t) override
        {
            if (stream->peeked) {
                stream->peeked = false;
                stream->peekData = nullptr;
                stream->peekBytes = 0;
                if (pa_stream_drop(stream->get()) < 0) {
                    return lastError(stream->link());
                }
            }
            return kAudioOk;
        }

    private:
        std::shared_ptr<Stream> stream;
    };

    // Writes go through writeBuffer: getBuffer sizes and lends it, releaseBuffer passes its bytes
    // to the server.
    class RenderClient final : public AudioRenderClient {
    public:
        explicit RenderClient(std::shared_ptr<Stream> stream) : stream(std::move(stream)) {}

        AudioResult getBuffer(uint32_t frames, uint8_t*& data) override
        {
            data = nullptr;
            if (!stream->ready()) {
                return kAudioDeviceInvalidated;
            }
            // A request larger than the stream's target length is refused, as a device refuses
            // more than its buffer.
            if (frames > stream->bufferFrames()) {
                return kAudioBufferTooLarge;
            }
            // Resized on each call, so a pointer from an earlier call must not be used after this
            // one.
            stream->writeBuffer.resize(static_cast<size_t>(frames) * stream->frameBytes);
            data = stream->writeBuffer.data();
            return kAudioOk;
        }

        AudioResult releaseBuffer(uint32_t frames, uint32_t flags) override
        {
            // Limited to what getBuffer lent: releasing more frames writes only the lent bytes,
            // and a release before any getBuffer writes nothing.
            const size_t bytes = std::min(static_cast<size_t>(frames) * stream->frameBytes, stream->writeBuffer.size());
            if (bytes == 0) {
                return kAudioOk;
            }
            if (flags & kAudioBufferSilent) {
                std::memset(stream->writeBuffer.data(), 0, bytes);
            }
            // With no free callback, the data is copied before the call returns; PA_SEEK_RELATIVE
            // puts it after what is already queued.
            if (pa_stream_write(stream->get(), stream->writeBuffer.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return lastError(stream->link());
            }
            // Hand the data to the server now rather than at the next pump.
            stream->link().iterate();
            return kAudioOk;
        }

    private:
        std::shared_ptr<Stream> stream;
    };

    // One client per activate, for one device name and direction. It holds no stream until
    // initialize succeeds, and mixFormat looks the device up afresh on each call.
    class Client final : public AudioClient {
    public:
        Client(std::shared_ptr<Connection> connection, AudioFlow flow, std::string name)
            : connection(std::move(connection)), flow(flow), name(std::move(name))
        {
        }

        AudioResult mixFormat(WaveFormat& format) override
        {
            const std::optional<DeviceInfo> info = lookUp(*connection, flow, name);
            if (!info) {
                // A device gone while the connection is up reads as invalidated; otherwise the
                // connection's own error is reported.
                return connection->ready() ? kAudioDeviceInvalidated : lastError(*connection);
            }
            format = formatFromSpec(info->spec);
            return kAudioOk;
        }

        // bufferDuration is in 100 ns units and must be positive; a second initialize is refused
        // while a stream exists.
        AudioResult initialize(int64_t bufferDuration, const WaveFormat& format) override
        {
            if (stream) {
                return kAudioAlreadyInitialized;
            }
            pa_sample_spec spec{};
            if (bufferDuration <= 0 || !specFromFormat(format, spec)) {
                return kAudioUnsupportedFormat;
            }
            pa_channel_map map;
            if (!pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
                return kAudioUnsupportedFormat;
            }
            StreamPtr made(pa_stream_new(connection->get(), flow == AudioFlow::Render ? "kxo playback" : "kxo capture",
                                         &spec, &map));
            if (!made) {
                return lastError(*connection);
            }
            const size_t frameBytes = pa_frame_size(&spec);
            const auto bytesFor = [&](int64_t duration) {
                // Rounds up to whole frames, at least one. Example: 10 ms (100000 units) at 48000
                // Hz gives (100000 × 48000 + 9999999) / 10000000 = 480 frames, 3840 bytes with
                // 8-byte frames.
                const int64_t frames = (duration * spec.rate + kHundredNsPerSecond - 1) / kHundredNsPerSecond;
                return static_cast<uint32_t>(std::max<int64_t>(1, frames) * static_cast<int64_t>(frameBytes));
            };
            pa_buffer_attr attr;
            // All -1 leaves each field to the server; only the ones set below per direction are
            // asked for.
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(-1);
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(-1);
            // Both directions start paused, as a client does until it is started.
            int connected;
            if (flow == AudioFlow::Render) {
                // The buffer is the whole requested duration; the device takes from it in
                // short periods, asking early for more, so what is queued is the padding.
                attr.tlength = bytesFor(bufferDuration);
                // For a buffer shorter than one period the request step is the whole buffer.
                attr.minreq = std::min(attr.tlength, bytesFor(kDevicePeriod));
                // Play as soon as anything is queued, and again at once after running dry.
                attr.prebuf = static_cast<uint32_t>(frameBytes);
                const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS);
                connected = pa_stream_connect_playback(made.get(), name.c_str(), &attr, flags, nullptr, nullptr);
            } else {
                // A full buffer drops the oldest audio, as a device buffer overruns.
                attr.maxlength = bytesFor(bufferDuration);
                // Packets of one period, capped by the buffer; with ADJUST_LATENCY the server
                // sizes the source's latency from fragsize.
                attr.fragsize = std::min(attr.maxlength, bytesFor(kDevicePeriod));
                const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
                connected = pa_stream_connect_record(made.get(), name.c_str(), &attr, flags);
            }
            if (connected < 0) {
                return lastError(*connection);
            }
            pa_stream* raw = made.get();
            // Ends once the stream is ready or has failed or terminated; waitUntil gives false
            // when its wait runs out first.
            const bool settled = connection->waitUntil([raw] {
                const pa_stream_state_t state = pa_stream_get_state(raw);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            });
            if (!settled || pa_stream_get_state(raw) != PA_STREAM_READY) {
                return connection->ready() ? kAudioDeviceInvalidated : lastError(*connection);
            }
            // Shared so that the service wrappers made later use this same stream.
            stream = std::make_shared<Stream>(connection, std::move(made), flow, frameBytes);
            return kAudioOk;
        }

        AudioResult bufferSize(uint32_t& frames) override
        {
            if (!stream) {
                return kAudioNotInitialized;
            }
            frames = stream->bufferFrames();
            return kAudioOk;
        }

        // Pumps the connection first so that the sizes read are current.
        AudioResult currentPadding(uint32_t& frames) override
        {
            frames = 0;
            if (!stream) {
                return kAudioNotInitialized;
            }
            connection->iterate();
            if (!stream->ready()) {
                return kAudioDeviceInvalidated;
            }
            if (flow == AudioFlow::Capture) {
                const size_t readable = pa_stream_readable_size(stream->get());
                // (size_t)-1 is the library's error value.
                if (readable == static_cast<size_t>(-1)) {
                    return lastError(*connection);
                }
                frames = static_cast<uint32_t>(readable / stream->frameBytes);
                return kAudioOk;
            }
            // What is queued is the buffer less what the server asks for.
            const size_t writable = pa_stream_writable_size(stream->get());
            if (writable == static_cast<size_t>(-1)) {
                return lastError(*connection);
            }
            const uint32_t buffer = stream->bufferFrames();
            // Capped at the buffer, so a writable size above the target gives padding 0 instead of
            // wrapping below zero.
            const auto room = static_cast<uint32_t>(std::min<size_t>(writable / stream->frameBytes, buffer));
            frames = buffer - room;
            return kAudioOk;
        }

        AudioResult captureService(std::unique_ptr<AudioCaptureClient>& client) override
        {
            return service<CaptureClient>(AudioFlow::Capture, client);
        }

        AudioResult renderService(std::unique_ptr<AudioRenderClient>& client) override
        {
            return service<RenderClient>(AudioFlow::Render, client);
        }

        AudioResult start() override { return cork(false); }
        AudioResult stop() override { return cork(true); }

    private:
        // Each call makes a new wrapper on the same stream; asking for the service of the other
        // direction fails.
        template <typename Service, typename Interface>
        AudioResult service(AudioFlow wanted, std::unique_ptr<Interface>& client)
        {
            if (!stream) {
                return kAudioNotInitialized;
            }
            if (flow != wanted) {
                return kAudioFail;
            }
            client = std::make_unique<Service>(stream);
            return kAudioOk;
        }

        // Waits for the server to complete the cork, so after start or stop returns kAudioOk the
        // stream is running or paused.
        AudioResult cork(bool paused)
        {
            if (!stream) {
                return kAudioNotInitialized;
            }
            if (!connection->finish(pa_stream_cork(stream->get(), paused ? 1 : 0, nullptr, nullptr))) {
                return lastError(*connection);
            }
            return kAudioOk;
        }

        std::shared_ptr<Connection> connection;
        AudioFlow flow;
        std::string name;
        std::shared_ptr<Stream> stream;
    };

    // A snapshot taken when it was enumerated: friendlyName and deviceId ask the server nothing
    // and stay as listed.
    class Endpoint final : public AudioEndpoint {
    public:
        Endpoint(std::shared_ptr<Connection> connection, AudioFlow flow, DeviceInfo info)
            : connection(std::move(connection)), flow(flow), info(std::move(info))
        {
        }
        AudioResult friendlyName(std::optional<std::string>& name) override
        {
            name = info.description;
            return kAudioOk;
        }
        AudioResult deviceId(std::string& id) override
        {
            id = info.name;
            return kAudioOk;
        }
        AudioResult activate(std::unique_ptr<AudioClient>& client) override
        {
            // Activating needs a live connection; the device itself is checked only when the
            // client uses it.
            if (!connection->ready()) {
                return lastError(*connection);
            }
            client = std::make_unique<Client>(connection, flow, info.name);
            return kAudioOk;
        }

    private:
        std::shared_ptr<Connection> connection;
        AudioFlow flow;
        DeviceInfo info;
    };

    // monitors decides whether sink monitors are listed as capture endpoints; default lookups keep
    // them regardless.
    class Enumerator final : public AudioEnumerator {
    public:
        Enumerator(std::shared_ptr<Connection> connection, bool monitors)
            : connection(std::move(connection)), monitors(monitors)
        {
        }

        AudioResult defaultEndpoint(AudioFlow flow, AudioRole, std::unique_ptr<AudioEndpoint>& endpoint) override
        {
            // The server keeps one default per direction, for every role.
            struct Defaults {
                std::string sink;
                std::string source;
            } defaults;
            // The callback captures nothing, so it converts to the plain function pointer the C
            // interface takes.
            pa_operation* operation = pa_context_get_server_info(
                connection->get(),
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    auto* out = static_cast<Defaults*>(userdata);
                    if (info && info->default_sink_name) {
                        out->sink = info->default_sink_name;
                    }
                    if (info && info->default_source_name) {
                        out->source = info->default_source_name;
                    }
                },
                &defaults);
            if (!connection->finish(operation)) {
                return lastError(*connection);
            }
            const std::string& name = flow == AudioFlow::Render ? defaults.sink : defaults.source;
            // A server without a default in this direction has no endpoint to give.
            if (name.empty()) {
                return kAudioNotFound;
            }
            // Looked up again for the description and spec; a default that vanished in between
            // gives kAudioNotFound.
            std::optional<DeviceInfo> info = lookUp(*connection, flow, name);
            if (!info) {
                return kAudioNotFound;
            }
            endpoint = std::make_unique<Endpoint>(connection, flow, std::move(*info));
            return kAudioOk;
        }

        AudioResult activeEndpoints(AudioFlow flow, std::vector<std::unique_ptr<AudioEndpoint>>& endpoints) override
        {
            Listing listing;
            listing.monitors = monitors;
            pa_operation* operation = flow == AudioFlow::Render
                                          ? pa_context_get_sink_info_list(connection->get(), addDevice<pa_sink_info>, &listing)
                                          : pa_context_get_source_info_list(connection->get(), addDevice<pa_source_info>,
                                                                            &listing);
            // failed also catches an error passed to the callback while the operation itself still
            // completed.
            if (!connection->finish(operation) || listing.failed) {
                return lastError(*connection);
            }
            // Appended after whatever the vector already holds.
            for (DeviceInfo& info : listing.devices) {
                endpoints.push_back(std::make_unique<Endpoint>(connection, flow, std::move(info)));
            }
            return kAudioOk;
        }

    private:
        std::shared_ptr<Connection> connection;
        bool monitors;
    };
};

AudioResult PulseAudioSystem::initializeThread()
{
    // The server connection needs no per-thread set-up.
    return kAudioOk;
}

void PulseAudioSystem::uninitializeThread() {}

// Each enumerator opens its own connection, waiting at most kOpenTimeout; everything made from
// that enumerator shares it.
AudioResult PulseAudioSystem::createEnumerator(std::unique_ptr<AudioEnumerator>& enumerator)
{
    std::shared_ptr<Native::Connection> connection;
    const AudioResult result = resultFromPulse(PulseConnection::open(connection, "kxo voice", kOpenTimeout));
    if (!audioSucceeded(result)) {
        return result;
    }
    enumerator = std::make_unique<Native::Enumerator>(std::move(connection), monitors == Monitors::Listed);
    return kAudioOk;
}

// Made on the first call; a function-local static is initialised once even when threads race.
PulseAudioSystem& pulseAudioSystem()
{
    static PulseAudioSystem system;
    return system;
}

} // namespace kxo
