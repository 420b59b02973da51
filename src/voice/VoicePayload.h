#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "voice/VoiceTypes.h"

struct OpusEncoder;
struct OpusDecoder;

namespace kxo {

// Every payload starts with one of these four-byte magics.
inline constexpr std::array<uint8_t, 4> kOpusMagic{'K', 'X', 'O', '1'};       // one Opus packet
inline constexpr std::array<uint8_t, 4> kOpusBundleMagic{'K', 'X', 'O', '2'}; // a bundle of Opus packets
inline constexpr std::array<uint8_t, 4> kAdpcmMagic{'K', 'X', 'A', '1'};      // IMA ADPCM
inline constexpr std::array<uint8_t, 4> kPcmMagic{'K', 'X', 'P', '1'};        // raw PCM

// The largest sample count a payload may carry (16-bit count field) and the largest frame
// a reader accepts from an Opus payload (500 ms).
inline constexpr size_t kMaxPayloadSamples = 65535;
inline constexpr size_t kMaxOpusFrameSamples = 8000;
// One encoded Opus packet is at most this many bytes.
inline constexpr size_t kMaxOpusPacketBytes = 512;

struct OpusEncoderDeleter {
    void operator()(OpusEncoder* encoder) const;
};
struct OpusDecoderDeleter {
    void operator()(OpusDecoder* decoder) const;
};
using OpusEncoderPtr = std::unique_ptr<OpusEncoder, OpusEncoderDeleter>;
using OpusDecoderPtr = std::unique_ptr<OpusDecoder, OpusDecoderDeleter>;

// Frame length: clamp(voicePacketMs, 1, 500); the jitter target clamp(receiveBufferMs, 5, 1000);
// samples per frame 16 x the clamped packet length.
int32_t clampVoicePacketMs(int32_t voicePacketMs);
int32_t clampReceiveBufferMs(int32_t receiveBufferMs);
size_t voiceSamplesPerFrame(int32_t voicePacketMs);

// Appends a 16-bit value, low byte first.
void appendLeU16(std::vector<uint8_t>& out, uint16_t value);

// Linear resampling to exactly n samples; every interpolated sample passes the soft
// limiter. Empty in gives empty out; n = 0 or n = input length gives a copy.
std::vector<int16_t> normalizeFrameSamples(std::span<const int16_t> samples, size_t n);

// Payload builders; each returns an empty vector when no payload can be made.
std::vector<uint8_t> encodePcmPayload(std::span<const int16_t> frame, size_t n);
std::vector<uint8_t> encodeAdpcmPayload(std::span<const int16_t> frame, size_t n);
// Creates the encoder in the slot on first use (and again after a failed creation).
std::vector<uint8_t> encodeOpusPayload(std::span<const int16_t> frame, size_t n, OpusEncoderPtr& encoder);

// The payload of one outgoing frame for the codec setting: ADPCM and PCM as they are,
// anything else Opus with PCM standing in when Opus gives nothing. Empty: no payload
// (the caller counts the frame as dropped).
std::vector<uint8_t> encodeVoicePayload(AudioCodec codec, std::span<const int16_t> frame, size_t n,
                                        OpusEncoderPtr& encoder);

// Decodes one received payload with the sender's decoder slot. On success lastWasOpus says
// whether it was an Opus payload, and a non-Opus payload frees the sender's decoder.
// A payload that is not recognised is, with KXO_ALLOW_LEGACY_RAW_PCM=1, taken as raw
// samples; otherwise it is logged (the first three and every hundredth) and nullopt is
// returned: the caller counts it in framesDropped and discards the frame.
std::optional<std::vector<int16_t>> decodeVoicePayload(std::span<const uint8_t> payload, OpusDecoderPtr& decoder,
                                                       bool& lastWasOpus);

// Unknown payloads seen by this process so far (never reset).
uint32_t unknownVoicePayloadCount();

} // namespace kxo
