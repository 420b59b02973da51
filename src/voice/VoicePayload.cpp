/*
 * Converts 16-bit voice frames to and from wire payloads that begin with a four-byte magic, which
 * selects PCM, IMA ADPCM, one Opus packet or a bundle of Opus packets; little-endian counts and
 * data follow. Each encoder first resamples the frame to the requested length, then writes its
 * header and body, and a frame that Opus cannot encode is encoded as PCM instead. Decoding tests
 * the known magics in turn and can read untagged raw samples when an environment switch allows; it
 * counts and logs anything left over as unknown. The Opus encoder and decoder live in caller-owned
 * pointers, are created on first use and are kept across frames; the decoder is dropped whenever a
 * non-Opus payload decodes.
 */
#include "voice/VoicePayload.h"

#include <opus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "voice/ImaAdpcm.h"
#include "voice/SoftLimiter.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

// A packet length of 0 becomes 1, and a receive buffer of 2000 becomes 1000.
constexpr int32_t kMinPacketMs = 1;
constexpr int32_t kMaxPacketMs = 500;
constexpr int32_t kMinReceiveBufferMs = 5;
constexpr int32_t kMaxReceiveBufferMs = 1000;

// All fields after the magic are little-endian. A single Opus payload has a count, then one
// packet; a bundle has a total and an entry count, then each entry's samples and length before its
// packet.
constexpr size_t kMagicBytes = 4;
constexpr size_t kOpusHeaderBytes = 6;       // magic + sample count
constexpr size_t kBundleHeaderBytes = 8;     // magic + sample count + entry count
constexpr size_t kBundleEntryHeaderBytes = 4; // sample count + byte length
constexpr size_t kAdpcmHeaderBytes = 9;      // magic + first sample + index + count
constexpr size_t kPcmHeaderBytes = 6;        // magic + count
constexpr size_t kMaxBundlePacketBytes = 65535;

constexpr int32_t kOpusBitrate = 24000;
constexpr int32_t kOpusComplexity = 5;
constexpr int32_t kOpusPacketLossPercent = 5;

// Opus frame sizes at 16 kHz: 5, 10, 20, 40 and 60 ms.
constexpr std::array<size_t, 5> kOpusFrameSizes{80, 160, 320, 640, 960};

// Counts payloads that no decoder accepted, shared by every decodeVoicePayload call.
std::atomic<uint32_t> unknownPayloadLogCounter{0};

// A frame a payload can carry: at least one sample, at most what the 16-bit count holds.
bool fitsPayload(const std::vector<int16_t>& samples)
{
    return !samples.empty() && samples.size() <= kMaxPayloadSamples;
}

bool isOpusFrameSize(size_t n)
{
    return std::find(kOpusFrameSizes.begin(), kOpusFrameSizes.end(), n) != kOpusFrameSizes.end();
}

bool hasMagic(std::span<const uint8_t> payload, const std::array<uint8_t, 4>& magic)
{
    return payload.size() >= kMagicBytes && std::equal(magic.begin(), magic.end(), payload.begin());
}

uint16_t readLeU16(std::span<const uint8_t> bytes, size_t offset)
{
    // Callers must have checked that offset and offset + 1 lie inside bytes.
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void appendMagic(std::vector<uint8_t>& out, const std::array<uint8_t, 4>& magic)
{
    out.insert(out.end(), magic.begin(), magic.end());
}

void appendSamples(std::vector<uint8_t>& out, std::span<const int16_t> samples)
{
    for (int16_t s : samples) {
        appendLeU16(out, static_cast<uint16_t>(s));
    }
}

// Chunk length for the remaining count r of a frame that is no single Opus frame size;
// 0 when the rest cannot be split.
size_t nextOpusChunk(size_t r)
{
    constexpr size_t kMinTail = 80;
    for (size_t i = kOpusFrameSizes.size() - 1; i > 0; --i) {
        const size_t size = kOpusFrameSizes[i];
        if (r >= size) {
            return (r == size || r - size >= kMinTail) ? size : kOpusFrameSizes[i - 1];
        }
    }
    return r == kOpusFrameSizes[0] ? r : 0;
}

// One chunk to one packet of at most 512 bytes; empty on failure.
std::vector<uint8_t> encodeOpusPacket(OpusEncoder& encoder, std::span<const int16_t> chunk)
{
    std::array<unsigned char, kMaxOpusPacketBytes> buffer{};
    const opus_int32 result = opus_encode(&encoder, chunk.data(), static_cast<int>(chunk.size()), buffer.data(),
                                          static_cast<opus_int32>(buffer.size()));
    if (result <= 0) {
        appendVoiceLog("opus encode failed: " + std::to_string(result));
        return {};
    }
    return {buffer.begin(), buffer.begin() + result};
}

bool ensureOpusEncoder(OpusEncoderPtr& encoder)
{
    if (encoder) {
        return true;
    }
    int error = 0;
    // Each encoder is configured once: mono at kVoiceSampleRate, VOIP mode, fixed 24 kbit/s,
    // wideband, 5% expected loss. The engine drops the pointer on codec change or start, so the
    // encoder is rebuilt here.
    OpusEncoderPtr created(opus_encoder_create(kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error));
    if (!created || error != 0) {
        appendVoiceLog("opus encoder create failed: " + std::to_string(error));
        return false;
    }
    opus_encoder_ctl(created.get(), OPUS_SET_BITRATE(kOpusBitrate));
    opus_encoder_ctl(created.get(), OPUS_SET_COMPLEXITY(kOpusComplexity));
    opus_encoder_ctl(created.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(created.get(), OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    opus_encoder_ctl(created.get(), OPUS_SET_VBR(0));
    opus_encoder_ctl(created.get(), OPUS_SET_PACKET_LOSS_PERC(kOpusPacketLossPercent));
    appendVoiceLog("opus silk encoder ready bitrate=24000 complexity=5 sample_rate=16000");
    encoder = std::move(created);
    return true;
}

bool ensureOpusDecoder(OpusDecoderPtr& decoder)
{
    if (decoder) {
        return true;
    }
    int error = 0;
    OpusDecoderPtr created(opus_decoder_create(kVoiceSampleRate, 1, &error));
    if (!created || error != 0) {
        appendVoiceLog("opus decoder create failed: " + std::to_string(error));
        return false;
    }
    decoder = std::move(created);
    return true;
}

// Decodes one packet into samples appended to out; the result of opus_decode.
int decodeOpusPacket(OpusDecoder& decoder, std::span<const uint8_t> packet, size_t frameSamples,
                     std::vector<int16_t>& out)
{
    // The output grows by frameSamples zeros for the decoder to fill. It then shrinks to the
    // decoded count, or back to its old size when opus_decode returns an error.
    const size_t start = out.size();
    out.resize(start + frameSamples, 0);
    const int result = opus_decode(&decoder, packet.data(), static_cast<opus_int32>(packet.size()), out.data() + start,
                                   static_cast<int>(frameSamples), 0);
    out.resize(start + static_cast<size_t>(std::max(result, 0)));
    return result;
}

std::optional<std::vector<int16_t>> decodeOpusBundle(std::span<const uint8_t> payload, OpusDecoderPtr& decoder)
{
    if (!ensureOpusDecoder(decoder)) {
        return std::nullopt;
    }
    // The declared total only has to lie in 1..kMaxOpusFrameSamples; the returned length is what
    // the entries decode to.
    const size_t total = readLeU16(payload, 4);
    const size_t entries = readLeU16(payload, 6);
    if (total < 1 || total > kMaxOpusFrameSamples || entries < 1) {
        return std::nullopt;
    }
    std::vector<int16_t> out;
    size_t pos = kBundleHeaderBytes;
    for (size_t e = 0; e < entries; ++e) {
        // pos never passes payload.size(), so these unsigned subtractions cannot wrap; a short
        // entry header or packet rejects the whole bundle.
        if (payload.size() - pos < kBundleEntryHeaderBytes) {
            return std::nullopt;
        }
        const size_t samples = readLeU16(payload, pos);
        const size_t length = readLeU16(payload, pos + 2);
        pos += kBundleEntryHeaderBytes;
        // Each entry must carry a standard Opus frame size and a non-empty packet.
        if (!isOpusFrameSize(samples) || length < 1 || payload.size() - pos < length) {
            return std::nullopt;
        }
        const int result = decodeOpusPacket(*decoder, payload.subspan(pos, length), samples, out);
        if (result < 1) {
            appendVoiceLog("opus bundle decode failed: " + std::to_string(result));
            return std::nullopt;
        }
        pos += length;
        // Already too long to be accepted: stop decoding the rest.
        if (out.size() > kMaxOpusFrameSamples) {
            return std::nullopt;
        }
    }
    // Trailing bytes after the last entry reject the payload.
    if (pos != payload.size() || out.empty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<int16_t>> decodeOpusSingle(std::span<const uint8_t> payload, OpusDecoderPtr& decoder)
{
    if (!ensureOpusDecoder(decoder)) {
        return std::nullopt;
    }
    // The packet is every byte after the six-byte header; n is the most samples opus_decode may
    // write.
    const size_t n = readLeU16(payload, 4);
    if (n < 1 || n > kMaxOpusFrameSamples) {
        return std::nullopt;
    }
    std::vector<int16_t> out;
    const int result = decodeOpusPacket(*decoder, payload.subspan(kOpusHeaderBytes), n, out);
    if (result < 1) {
        appendVoiceLog("opus decode failed: " + std::to_string(result));
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<int16_t>> decodePcm(std::span<const uint8_t> payload)
{
    if (payload.size() < kPcmHeaderBytes) {
        return std::nullopt;
    }
    const size_t n = readLeU16(payload, 4);
    // The length must match exactly: 6 + 2n bytes, so 320 samples need 646 bytes.
    if (n < 1 || payload.size() != kPcmHeaderBytes + 2 * n) {
        return std::nullopt;
    }
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<int16_t>(readLeU16(payload, kPcmHeaderBytes + 2 * i));
    }
    return out;
}

// The first sample sits at bytes 4..5, the step index at byte 6 (clamped to kImaMaxIndex) and the
// count at 7..8. The first sample is output as it is and seeds the predictor; each later byte
// gives a low-nibble sample, then a high-nibble one. Extra bytes are ignored, and too few bytes
// yield nullopt.
std::optional<std::vector<int16_t>> decodeAdpcm(std::span<const uint8_t> payload)
{
    if (payload.size() < kAdpcmHeaderBytes) {
        return std::nullopt;
    }
    const size_t n = readLeU16(payload, 7);
    if (n < 1) {
        return std::nullopt;
    }
    ImaAdpcmState state;
    state.predictor = static_cast<int16_t>(readLeU16(payload, 4));
    state.index = std::min<int32_t>(payload[6], kImaMaxIndex);
    std::vector<int16_t> out;
    out.reserve(n);
    out.push_back(static_cast<int16_t>(state.predictor));
    // For n = 5, the first sample plus two bytes give exactly five samples.
    for (size_t pos = kAdpcmHeaderBytes; pos < payload.size() && out.size() < n; ++pos) {
        out.push_back(imaDecodeSample(state, payload[pos] & 0x0F));
        if (out.size() < n) {
            out.push_back(imaDecodeSample(state, payload[pos] >> 4));
        }
    }
    if (out.size() < n) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<int16_t>> decodeKnownPayload(std::span<const uint8_t> payload, OpusDecoderPtr& decoder)
{
    if (payload.size() < kMagicBytes) {
        return std::nullopt;
    }
    // The bundle magic is tested before the single one; a payload too short for its header falls
    // through to the remaining magic checks.
    if (hasMagic(payload, kOpusBundleMagic) && payload.size() >= kBundleHeaderBytes) {
        return decodeOpusBundle(payload, decoder);
    }
    if (hasMagic(payload, kOpusMagic) && payload.size() >= kOpusHeaderBytes + 1) {
        return decodeOpusSingle(payload, decoder);
    }
    if (hasMagic(payload, kPcmMagic)) {
        return decodePcm(payload);
    }
    if (hasMagic(payload, kAdpcmMagic)) {
        return decodeAdpcm(payload);
    }
    return std::nullopt;
}

// Read on every failed decode; only the exact value "1" enables it.
bool legacyRawPcmAllowed()
{
    const char* value = std::getenv("KXO_ALLOW_LEGACY_RAW_PCM");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace

void OpusEncoderDeleter::operator()(OpusEncoder* encoder) const
{
    opus_encoder_destroy(encoder);
}

void OpusDecoderDeleter::operator()(OpusDecoder* decoder) const
{
    opus_decoder_destroy(decoder);
}

int32_t clampVoicePacketMs(int32_t voicePacketMs)
{
    return std::clamp(voicePacketMs, kMinPacketMs, kMaxPacketMs);
}

int32_t clampReceiveBufferMs(int32_t receiveBufferMs)
{
    return std::clamp(receiveBufferMs, kMinReceiveBufferMs, kMaxReceiveBufferMs);
}

size_t voiceSamplesPerFrame(int32_t voicePacketMs)
{
    return static_cast<size_t>(kSamplesPerMs * clampVoicePacketMs(voicePacketMs));
}

// Low byte first, matching readLeU16.
void appendLeU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Resamples to n samples by linear interpolation spanning the first to the last sample. For 4 → 7,
// step = 3/6 = 0.5, so output 1 averages inputs 0 and 1. Only resampled output passes the soft
// limiter: n of 0 or equal to the input length returns an unchanged copy, and a single input
// sample is repeated n times.
std::vector<int16_t> normalizeFrameSamples(std::span<const int16_t> samples, size_t n)
{
    if (samples.empty()) {
        return {};
    }
    if (n == 0 || n == samples.size()) {
        return {samples.begin(), samples.end()};
    }
    if (samples.size() == 1) {
        return std::vector<int16_t>(n, samples[0]);
    }
    const size_t last = samples.size() - 1;
    // A single output sample takes the first input (no step to divide by).
    const double step = n > 1 ? static_cast<double>(last) / static_cast<double>(n - 1) : 0.0;
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(i) * step;
        const size_t j = std::min(static_cast<size_t>(p), last);
        const float f = static_cast<float>(p - static_cast<double>(j));
        const float next = static_cast<float>(samples[std::min(j + 1, last)]);
        const float here = static_cast<float>(samples[j]);
        out[i] = softLimitSample(next * f + here * (1.0f - f));
    }
    return out;
}

// Writes the magic, the count, then each sample little-endian, so 160 samples make 326 bytes.
std::vector<uint8_t> encodePcmPayload(std::span<const int16_t> frame, size_t n)
{
    const std::vector<int16_t> y = normalizeFrameSamples(frame, n);
    if (!fitsPayload(y)) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(kPcmHeaderBytes + 2 * y.size());
    appendMagic(out, kPcmMagic);
    appendLeU16(out, static_cast<uint16_t>(y.size()));
    appendSamples(out, y);
    return out;
}

// The first sample is stored raw with step index 0, and the rest are packed two per byte, low
// nibble first. So 320 samples make 9 + 160 = 169 bytes, with the last byte holding one nibble.
std::vector<uint8_t> encodeAdpcmPayload(std::span<const int16_t> frame, size_t n)
{
    const std::vector<int16_t> y = normalizeFrameSamples(frame, n);
    if (!fitsPayload(y)) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(kAdpcmHeaderBytes + y.size() / 2);
    appendMagic(out, kAdpcmMagic);
    appendLeU16(out, static_cast<uint16_t>(y[0]));
    out.push_back(0); // initial step index
    appendLeU16(out, static_cast<uint16_t>(y.size()));
    ImaAdpcmState state;
    state.predictor = y[0];
    for (size_t i = 1; i < y.size(); i += 2) {
        uint8_t byte = imaEncodeSample(state, y[i]);
        if (i + 1 < y.size()) {
            byte = static_cast<uint8_t>(byte | (imaEncodeSample(state, y[i + 1]) << 4));
        }
        out.push_back(byte);
    }
    return out;
}

// Standard frame sizes go out as one packet; any other length becomes a bundle of chunks from
// nextOpusChunk, and a length that cannot be split returns empty.
std::vector<uint8_t> encodeOpusPayload(std::span<const int16_t> frame, size_t n, OpusEncoderPtr& encoder)
{
    if (!ensureOpusEncoder(encoder)) {
        return {};
    }
    const std::vector<int16_t> y = normalizeFrameSamples(frame, n);
    if (!fitsPayload(y)) {
        return {};
    }
    std::vector<uint8_t> out;
    if (isOpusFrameSize(y.size())) {
        const std::vector<uint8_t> packet = encodeOpusPacket(*encoder, y);
        if (packet.empty()) {
            return {};
        }
        appendMagic(out, kOpusMagic);
        appendLeU16(out, static_cast<uint16_t>(y.size()));
        out.insert(out.end(), packet.begin(), packet.end());
        return out;
    }

    std::vector<size_t> chunks;
    for (size_t r = y.size(); r > 0;) {
        const size_t chunk = nextOpusChunk(r);
        if (chunk == 0) {
            return {};
        }
        chunks.push_back(chunk);
        r -= chunk;
    }
    // The entry count must fit the 16-bit field written below.
    if (chunks.size() > kMaxPayloadSamples) {
        return {};
    }
    appendMagic(out, kOpusBundleMagic);
    appendLeU16(out, static_cast<uint16_t>(y.size()));
    appendLeU16(out, static_cast<uint16_t>(chunks.size()));
    size_t offset = 0;
    for (size_t chunk : chunks) {
        const std::vector<uint8_t> packet = encodeOpusPacket(*encoder, std::span(y).subspan(offset, chunk));
        // Each packet's length must fit its 16-bit field; any failed chunk discards the whole
        // payload.
        if (packet.empty() || packet.size() > kMaxBundlePacketBytes) {
            return {};
        }
        appendLeU16(out, static_cast<uint16_t>(chunk));
        appendLeU16(out, static_cast<uint16_t>(packet.size()));
        out.insert(out.end(), packet.begin(), packet.end());
        offset += chunk;
    }
    return out;
}

std::vector<uint8_t> encodeVoicePayload(AudioCodec codec, std::span<const int16_t> frame, size_t n,
                                        OpusEncoderPtr& encoder)
{
    switch (codec) {
    case AudioCodec::Adpcm:
        return encodeAdpcmPayload(frame, n);
    case AudioCodec::Pcm:
        return encodePcmPayload(frame, n);
    // Opus, and any codec value not listed, falls back to PCM when Opus yields nothing, so only a
    // PCM failure returns empty.
    default: {
        std::vector<uint8_t> payload = encodeOpusPayload(frame, n, encoder);
        return payload.empty() ? encodePcmPayload(frame, n) : payload;
    }
    }
}

std::optional<std::vector<int16_t>> decodeVoicePayload(std::span<const uint8_t> payload, OpusDecoderPtr& decoder,
                                                       bool& lastWasOpus)
{
    std::optional<std::vector<int16_t>> samples = decodeKnownPayload(payload, decoder);
    // With the legacy switch set, an unrecognized payload is read as bare little-endian samples;
    // an odd trailing byte is dropped.
    if (!samples && legacyRawPcmAllowed()) {
        std::vector<int16_t> raw(payload.size() / 2);
        for (size_t i = 0; i < raw.size(); ++i) {
            raw[i] = static_cast<int16_t>(readLeU16(payload, 2 * i));
        }
        samples = std::move(raw);
    }
    if (!samples) {
        // Logs unknown payloads 1, 2 and 3, then every 100th.
        const uint32_t count = ++unknownPayloadLogCounter;
        if (count < 4 || count % 100 == 0) {
            appendVoiceLog("unknown voice payload dropped count=" + std::to_string(count) +
                           " bytes=" + std::to_string(payload.size()));
        }
        return std::nullopt;
    }
    // Any non-Opus payload drops the decoder, so the next Opus payload starts from fresh decoder
    // state.
    lastWasOpus = hasMagic(payload, kOpusMagic) || hasMagic(payload, kOpusBundleMagic);
    if (!lastWasOpus) {
        decoder.reset();
    }
    return samples;
}

uint32_t unknownVoicePayloadCount()
{
    return unknownPayloadLogCounter.load();
}

} // namespace kxo
