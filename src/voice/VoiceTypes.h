/*
 * Shared voice-engine vocabulary: the internal sample format, the codec, transport and
 * noise-suppression selectors, the user's audio settings with their defaults, the engine's
 * published metrics, one encoded outgoing frame and the abstract sink that frames are handed to.
 * The enums carry explicit int32_t values, and the settings, metrics and frame structs are plain
 * aggregates that other code fills and copies.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kxo {

// Audio inside the engine: mono, signed 16-bit, 16 kHz.
inline constexpr int kVoiceSampleRate = 16000;
// 16 samples per millisecond, so a 20 ms packet is 320 samples.
inline constexpr int kSamplesPerMs = kVoiceSampleRate / 1000;
// Number of entries in VoiceMetrics::spectrum.
inline constexpr int kSpectrumBands = 20;

enum class AudioCodec : int32_t { Opus = 0, Adpcm = 1, Pcm = 2 };
enum class VoiceTransportMode : int32_t { Auto = 0, Udp = 1, Relay = 2 };
enum class NoiseSuppressionLevel : int32_t { Off = 0, Low = 1, Medium = 2, High = 3 };

struct AudioSettings {
    std::string inputDeviceName;
    std::string outputDeviceName;
    float vadThreshold = 0.01f;
    float inputGain = 1.0f;
    float outputGain = 1.0f;
    float gameVolume = 1.0f;
    bool pushToTalk = false;
    int32_t pushToTalkVirtualKey = 86; // the V key
    int32_t receiveBufferMs = 60;
    int32_t voicePacketMs = 20;
    AudioCodec codec = AudioCodec::Opus;
    VoiceTransportMode transport = VoiceTransportMode::Auto;
    NoiseSuppressionLevel noiseSuppression = NoiseSuppressionLevel::Off;
    bool echoCancellation = false;
};

struct VoiceMetrics {
    float level = 0.0f;
    // One level per band, zero-initialised by the empty braces.
    std::array<float, kSpectrumBands> spectrum{};
    bool speaking = false;
    bool muted = false;
    uint32_t framesSent = 0;
    uint32_t framesDropped = 0;
};

struct EncodedVoiceFrame {
    std::string peerId;
    // Position of the frame in its sender's stream.
    uint32_t sequence = 0;
    int64_t timestampMs = 0;
    std::vector<uint8_t> payload;
};

// The sink for encoded frames; the engine never learns whether a send succeeded.
class VoiceTransport {
public:
    virtual ~VoiceTransport() = default;
    virtual void sendVoiceFrame(const EncodedVoiceFrame& frame) = 0;
};

struct RemotePeerMixSettings {
    float gain = 1.0f; // kept within 0..2
    bool muted = false;
};

} // namespace kxo
