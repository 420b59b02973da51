#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Shared-mode audio endpoints and streams: what the voice devices need of the system's
// audio service, in its own terms (results, failure points and order of effects), with a
// real backend on the audio server and scripted doubles for tests.
namespace kxo {

// Call results: 0 and positive values are success, negative values failures. A failure
// code is logged by callers in signed decimal.
using AudioResult = int32_t;
inline constexpr AudioResult kAudioOk = 0;
// Success, nothing new to do (the thread was already set up).
inline constexpr AudioResult kAudioAlready = 1;
// The thread was set up in another mode; usable, but not ours to undo.
inline constexpr AudioResult kAudioChangedMode = static_cast<AudioResult>(0x80010106u);
inline constexpr AudioResult kAudioFail = static_cast<AudioResult>(0x80004005u);
inline constexpr AudioResult kAudioNotFound = static_cast<AudioResult>(0x80070490u);
inline constexpr AudioResult kAudioNotInitialized = static_cast<AudioResult>(0x88890001u);
inline constexpr AudioResult kAudioAlreadyInitialized = static_cast<AudioResult>(0x88890002u);
inline constexpr AudioResult kAudioBufferTooLarge = static_cast<AudioResult>(0x88890006u);
inline constexpr AudioResult kAudioDeviceInvalidated = static_cast<AudioResult>(0x88890004u);
inline constexpr AudioResult kAudioServiceNotRunning = static_cast<AudioResult>(0x88890010u);
inline constexpr AudioResult kAudioUnsupportedFormat = static_cast<AudioResult>(0x88890008u);

inline bool audioSucceeded(AudioResult result) { return result >= 0; }

enum class AudioFlow { Capture, Render };
enum class AudioRole { Console, Communications };

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr uint16_t kWaveFormatAlaw = 6;
inline constexpr uint16_t kWaveFormatMulaw = 7;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// Size of the extension that an extensible format carries after the base record.
inline constexpr uint16_t kWaveFormatExtensibleSize = 22;

enum class WaveSubFormat { None, Pcm, IeeeFloat, Other };

// A stream format: the base record and, for the extensible tag, its extension.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0; // container width of one sample
    uint16_t extensionSize = 0;
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
    WaveSubFormat subFormat = WaveSubFormat::None;
};

// Flag of a capture packet that holds no signal (a hole in the stream); its data is not
// to be read.
inline constexpr uint32_t kAudioBufferSilent = 0x2;

class AudioCaptureClient {
public:
    virtual ~AudioCaptureClient() = default;
    // Frames in the next packet, 0 when none waits.
    virtual AudioResult nextPacketSize(uint32_t& frames) = 0;
    // The next packet; data stays valid until releaseBuffer.
    virtual AudioResult getBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) = 0;
    virtual AudioResult releaseBuffer(uint32_t frames) = 0;
};

class AudioRenderClient {
public:
    virtual ~AudioRenderClient() = default;
    // Room for the given frames; data stays valid until releaseBuffer.
    virtual AudioResult getBuffer(uint32_t frames, uint8_t*& data) = 0;
    // Queues the frames written; kAudioBufferSilent plays silence instead.
    virtual AudioResult releaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

// A shared-mode stream on one endpoint.
class AudioClient {
public:
    virtual ~AudioClient() = default;
    virtual AudioResult mixFormat(WaveFormat& format) = 0;
    // bufferDuration in 100 ns units; the stream runs in the given format.
    virtual AudioResult initialize(int64_t bufferDuration, const WaveFormat& format) = 0;
    virtual AudioResult bufferSize(uint32_t& frames) = 0;
    // Render: frames queued and not yet played. Capture: frames waiting to be read.
    virtual AudioResult currentPadding(uint32_t& frames) = 0;
    virtual AudioResult captureService(std::unique_ptr<AudioCaptureClient>& client) = 0;
    virtual AudioResult renderService(std::unique_ptr<AudioRenderClient>& client) = 0;
    virtual AudioResult start() = 0;
    virtual AudioResult stop() = 0;
};

class AudioEndpoint {
public:
    virtual ~AudioEndpoint() = default;
    // Reads the friendly name; an empty optional when the property is not a string.
    virtual AudioResult friendlyName(std::optional<std::string>& name) = 0;
    // The endpoint's identifier on the audio service (stable while the device exists).
    virtual AudioResult deviceId(std::string& id) = 0;
    virtual AudioResult activate(std::unique_ptr<AudioClient>& client) = 0;
};

class AudioEnumerator {
public:
    virtual ~AudioEnumerator() = default;
    // endpoint stays null when there is no default for the role.
    virtual AudioResult defaultEndpoint(AudioFlow flow, AudioRole role,
                                        std::unique_ptr<AudioEndpoint>& endpoint) = 0;
    // The active endpoints of the flow, in the system's order.
    virtual AudioResult activeEndpoints(AudioFlow flow, std::vector<std::unique_ptr<AudioEndpoint>>& endpoints) = 0;
};

// Entry point: per-thread set-up and the enumerator (each enumerator holds its own
// connection to the audio service).
class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // kAudioOk or kAudioAlready when this caller must undo it with uninitializeThread;
    // kAudioChangedMode when usable but not to be undone.
    virtual AudioResult initializeThread() = 0;
    virtual void uninitializeThread() = 0;
    virtual AudioResult createEnumerator(std::unique_ptr<AudioEnumerator>& enumerator) = 0;
};

} // namespace kxo
