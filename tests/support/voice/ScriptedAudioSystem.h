#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoints.h"

namespace kxo::test {

// Every call of the audio layer that a device can see fail.
enum class AudioStep {
    InitializeThread,
    CreateEnumerator,
    DefaultCommunications,
    DefaultConsole,
    ActiveEndpoints,
    FriendlyName,
    Activate,
    MixFormat,
    Initialize,
    BufferSize,
    CurrentPadding,
    CaptureService,
    RenderService,
    Start,
    NextPacketSize,
    CaptureGetBuffer,
    RenderGetBuffer,
};

struct ScriptedEndpoint {
    std::string id;
    std::optional<std::string> friendlyName; // empty: the property is not a string
    AudioFlow flow = AudioFlow::Capture;
    WaveFormat format;
};

struct ScriptedPacket {
    std::vector<uint8_t> data;
    uint32_t frames = 0;
    uint32_t flags = 0;
};

// What one opened stream saw and holds.
struct ScriptedStream {
    std::string endpointId;
    WaveFormat format;
    int64_t bufferDuration = 0;
    uint32_t bufferFrames = 0;
    bool started = false;
    bool stopped = false;
    // Capture: packets waiting, oldest first.
    std::deque<ScriptedPacket> packets;
    // Render: every frame written, in order; silent releases add zeros.
    std::vector<uint8_t> rendered;
    uint32_t padding = 0;
    uint32_t silentFramesReleased = 0;

    // The device plays frames: the padding falls.
    void consume(uint32_t frames) { padding -= std::min(padding, frames); }
};

class ScriptedAudioSystem final : public AudioSystem {
public:
    std::vector<ScriptedEndpoint> endpoints;
    // Endpoint ids of the defaults per flow and role; empty means no default.
    std::map<std::pair<AudioFlow, AudioRole>, std::string> defaults;
    std::map<AudioStep, AudioResult> failures;
    AudioResult initializeResult = kAudioOk;
    // Overrides the buffer size a stream reports (otherwise derived from the duration).
    std::optional<uint32_t> reportedBufferFrames;

    std::vector<std::shared_ptr<ScriptedStream>> streams;
    int uninitializeCount = 0;

    void failAt(AudioStep step, AudioResult code = kAudioFail) { failures[step] = code; }
    std::shared_ptr<ScriptedStream> lastStream() const { return streams.empty() ? nullptr : streams.back(); }
    AudioResult failure(AudioStep step) const;

    AudioResult initializeThread() override;
    void uninitializeThread() override { ++uninitializeCount; }
    AudioResult createEnumerator(std::unique_ptr<AudioEnumerator>& enumerator) override;
};

// Formats as a device reports them.
WaveFormat floatFormat(uint32_t rate, uint16_t channels, bool extensible = true);
WaveFormat pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits, bool extensible = false);

} // namespace kxo::test
