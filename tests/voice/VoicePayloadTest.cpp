/*
 * Tests the voice payload layer. It covers frame-length clamps, resampling of a frame to a target
 * length, and the tagged byte forms: PCM, IMA ADPCM, single Opus packets and multi-packet Opus
 * bundles. It also covers how the decoder refuses malformed input and how it keeps its state. The
 * payload functions create an Opus encoder or decoder in the caller's owning pointer when it is
 * empty, and a lastWasOpus flag records what kind of payload was last decoded. Each case captures
 * the voice log so it can compare the exact lines written, and helpers build payloads by hand from
 * magic tags and little-endian 16-bit fields.
 */
#include "voice/VoicePayload.h"

#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "support/voice/VoiceLogCapture.h"
#include "voice/ImaAdpcm.h"
#include "voice/SoftLimiter.h"

namespace kxo {
namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// Raw bytes of the text, used here for the four-byte magic tags.
Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Two bytes written with the library's own appender, low byte first, so hand-built headers match
// what the encoders produce.
Bytes le16(uint16_t value)
{
    Bytes out;
    appendLeU16(out, value);
    return out;
}

// A sine sampled at 16 kHz, rounded to int16. The offset continues the phase, so consecutive
// frames built with offsets f*n join without a jump.
Samples sine(size_t count, double hz, double amplitude, size_t offset = 0)
{
    Samples out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i + offset) / 16000.0)));
    }
    return out;
}

// Chunk sample counts of a bundle payload, or {n} for a single packet.
std::vector<size_t> opusChunks(const Bytes& payload)
{
    // Reads a 16-bit field at a byte offset, low byte first.
    auto u16 = [&](size_t at) { return static_cast<size_t>(payload[at] | (payload[at + 1] << 8)); };
    // A single-packet payload keeps its sample count in bytes 4–5, right after the magic.
    if (std::equal(kOpusMagic.begin(), kOpusMagic.end(), payload.begin())) {
        return {u16(4)};
    }
    std::vector<size_t> chunks;
    // After the magic, a bundle holds the total sample count at 4, the entry count at 6, and
    // entries from 8. Each entry is a sample count, a packet length and the packet bytes. For
    // example, packets of 60 and 15 bytes end at 8 + 64 + 19 = 91.
    size_t pos = 8;
    for (size_t e = 0; e < u16(6); ++e) {
        chunks.push_back(u16(pos));
        pos += 4 + u16(pos + 2);
    }
    // The entries must account for every byte, with nothing left trailing.
    EXPECT_EQ(pos, payload.size());
    return chunks;
}

// Every case logs into a private directory.
class VoicePayloadTest : public ::testing::Test {
protected:
    // Collects the voice log lines written during the case; lines() returns them in order.
    test::VoiceLogCapture log;
};

TEST_F(VoicePayloadTest, FrameLengthClamps)
{
    // At 16 samples per ms, 20 ms gives 320 samples. Anything under 1 ms clamps to 16 samples and
    // anything over 500 ms clamps to 8000.
    EXPECT_EQ(voiceSamplesPerFrame(20), 320u);
    EXPECT_EQ(voiceSamplesPerFrame(0), 16u);
    EXPECT_EQ(voiceSamplesPerFrame(-5), 16u);
    EXPECT_EQ(voiceSamplesPerFrame(600), 8000u);
    // The receive buffer clamps to the range 5..1000 ms.
    EXPECT_EQ(clampReceiveBufferMs(1), 5);
    EXPECT_EQ(clampReceiveBufferMs(5000), 1000);
}

TEST_F(VoicePayloadTest, NormalizeFrameSamples)
{
    // Expected value for every computed sample: full scale passed through the soft limiter. Copied
    // and repeated samples skip the limiter.
    const int16_t limitedFull = softLimitSample(32767.0f);
    struct Case {
        const char* name;
        Samples in;
        size_t n;
        Samples expected;
    };
    // Worked example for "stretch by a quarter": 2 inputs spread over 5 outputs step by 400/4 =
    // 100, giving 0, 100, 200, 300, 400.
    const Case cases[] = {
        {"empty stays empty", {}, 5, {}},
        {"zero target copies", {1, 2, 3}, 0, {1, 2, 3}},
        {"same length copies unlimited", {32767, -32768}, 2, {32767, -32768}},
        {"one sample repeats unlimited", {32767}, 3, {32767, 32767, 32767}},
        {"upsampling interpolates", {0, 1000}, 3, {0, 500, 1000}},
        {"downsampling keeps the ends", {0, 100, 200, 300}, 2, {0, 300}},
        {"stretch by a quarter", {0, 400}, 5, {0, 100, 200, 300, 400}},
        {"computed samples pass the limiter", {32767, 32767}, 3, {limitedFull, limitedFull, limitedFull}},
        {"a single output takes the first input", {1000, 2000, 3000}, 1, {1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeFrameSamples(c.in, c.n), c.expected) << c.name;
    }
}

TEST_F(VoicePayloadTest, PcmAndAdpcmByteForms)
{
    // The PCM form is "KXP1", a 2-byte count, then the samples little-endian, so -2 becomes FE FF.
    EXPECT_EQ(encodePcmPayload(Samples{1, -2}, 2), concat({bytesOf("KXP1"), {2, 0, 1, 0, 0xFE, 0xFF}}));
    // 0 -> 7 sets the step bit (code 4); the next 7 is one eighth step short (code 0).
    EXPECT_EQ(encodeAdpcmPayload(Samples{0, 7, 7}, 3), concat({bytesOf("KXA1"), {0, 0, 0, 3, 0, 0x04}}));
    // Four codes fill two bytes, low nibble first; an even code count has no padding nibble.
    EXPECT_EQ(encodeAdpcmPayload(Samples{-5, -5, -5, -5, -5}, 5).size(), 9u + 2u);
    EXPECT_EQ(encodeAdpcmPayload(Samples{-5, -5, -5, -5}, 4).size(), 9u + 2u);
    // The ADPCM header is 9 bytes: magic, first sample (-5 is FB FF), an index byte, and the
    // count. With one sample there are no codes, because the first sample rides in the header.
    EXPECT_EQ(encodeAdpcmPayload(Samples{-5}, 1), concat({bytesOf("KXA1"), {0xFB, 0xFF, 0, 1, 0}}));

    EXPECT_TRUE(encodePcmPayload(Samples{}, 320).empty());
    EXPECT_TRUE(encodeAdpcmPayload(Samples{}, 320).empty());
    // A zero target copies all 70000 samples, and that count does not fit the 16-bit field, so
    // there is no payload.
    EXPECT_TRUE(encodePcmPayload(Samples(70000, 1), 0).empty()); // over the 16-bit count
    // The frame is resampled to the target length first.
    EXPECT_EQ(encodePcmPayload(Samples(640, 9), 320).size(), 6u + 640u);
}

TEST_F(VoicePayloadTest, ImaAdpcmRoundTripStaysClose)
{
    // Two summed tones with peaks of at most 6000 + 3000 = 9000, so the sum cannot wrap int16.
    const Samples speechLike = [] {
        Samples a = sine(3200, 300.0, 6000.0);
        const Samples b = sine(3200, 1250.0, 3000.0);
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<int16_t>(a[i] + b[i]);
        }
        return a;
    }();
    const Bytes payload = encodeAdpcmPayload(speechLike, speechLike.size());
    // Nine header bytes plus one nibble per sample after the first, rounded up: 3199 codes need
    // 1600 bytes.
    ASSERT_EQ(payload.size(), 9u + (speechLike.size() - 1 + 1) / 2);
    OpusDecoderPtr decoder;
    // Starts as true to show that decoding ADPCM clears it.
    bool lastWasOpus = true;
    const auto decoded = decodeVoicePayload(payload, decoder, lastWasOpus);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), speechLike.size());
    EXPECT_FALSE(lastWasOpus);
    double error = 0.0;
    double signal = 0.0;
    for (size_t i = 0; i < speechLike.size(); ++i) {
        const double d = (*decoded)[i] - speechLike[i];
        error += d * d;
        signal += static_cast<double>(speechLike[i]) * speechLike[i];
    }
    // The first sample travels in the header, so it comes back exact.
    EXPECT_EQ((*decoded)[0], speechLike[0]);
    // Above 20 dB means the error energy is under 1% of the signal energy.
    EXPECT_GT(10.0 * std::log10(signal / error), 20.0); // SNR in dB
}

TEST_F(VoicePayloadTest, OpusFrameShapes)
{
    struct Case {
        int packetMs;
        std::vector<size_t> chunks; // empty: no Opus payload
    };
    // Lengths of 5, 10, 20, 40 and 60 ms go out as one packet; other multiples of 5 ms become
    // bundles. In each split here the largest length that fits comes first: 100 = 60 + 40 and 500
    // = 8×60 + 20. Both 33 ms and 1 ms give no Opus payload.
    const Case cases[] = {
        {5, {80}},     {10, {160}},          {20, {320}},           {40, {640}},
        {60, {960}},   {25, {320, 80}},      {30, {320, 160}},      {100, {960, 640}},
        {45, {640, 80}}, {65, {960, 80}},    {15, {160, 80}},       {33, {}},
        {1, {}},       {500, {960, 960, 960, 960, 960, 960, 960, 960, 320}},
    };
    OpusEncoderPtr encoder;
    for (const Case& c : cases) {
        const size_t n = voiceSamplesPerFrame(c.packetMs);
        const Bytes payload = encodeOpusPayload(sine(n, 440.0, 8000.0), n, encoder);
        if (c.chunks.empty()) {
            EXPECT_TRUE(payload.empty()) << c.packetMs;
            continue;
        }
        ASSERT_FALSE(payload.empty()) << c.packetMs;
        EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), c.chunks.size() == 1 ? "KXO1" : "KXO2");
        // Bytes 4–5 hold the whole frame's sample count, in both the single-packet and bundle
        // forms.
        EXPECT_EQ(payload[4] | (payload[5] << 8), static_cast<int>(n)) << c.packetMs;
        EXPECT_EQ(opusChunks(payload), c.chunks) << c.packetMs;
    }
}

TEST_F(VoicePayloadTest, OpusEncoderUsesTheVoiceSettings)
{
    OpusEncoderPtr encoder;
    const Bytes payload = encodeOpusPayload(sine(320, 440.0, 8000.0), 320, encoder);
    ASSERT_TRUE(encoder);
    opus_int32 value = 0;
    const std::pair<int, opus_int32> expected[] = {
        {OPUS_GET_BITRATE_REQUEST, 24000},
        {OPUS_GET_COMPLEXITY_REQUEST, 5},
        {OPUS_GET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE},
        {OPUS_GET_BANDWIDTH_REQUEST, OPUS_BANDWIDTH_WIDEBAND},
        {OPUS_GET_VBR_REQUEST, 0},
        {OPUS_GET_PACKET_LOSS_PERC_REQUEST, 5},
        {OPUS_GET_INBAND_FEC_REQUEST, 0},
        {OPUS_GET_APPLICATION_REQUEST, OPUS_APPLICATION_VOIP},
    };
    for (const auto& [request, want] : expected) {
        ASSERT_EQ(opus_encoder_ctl(encoder.get(), request, &value), OPUS_OK) << request;
        EXPECT_EQ(value, want) << request;
    }
    // Constant bit rate: 24 kbit/s over 20 ms is 60 bytes.
    EXPECT_EQ(payload.size(), 6u + 60u);
    // The encoder is made once.
    encodeOpusPayload(sine(320, 440.0, 8000.0), 320, encoder);
    // Only one ready line appears after two encodes, so the second call reused the encoder.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"opus silk encoder ready bitrate=24000 complexity=5 sample_rate=16000"});
}

TEST_F(VoicePayloadTest, OpusRoundTripKeepsTheSignal)
{
    // 20 ms goes out as one packet, 25 ms as a bundle that includes a 5 ms packet, and 100 ms as a
    // two-packet bundle.
    for (int packetMs : {20, 25, 100}) {
        const size_t n = voiceSamplesPerFrame(packetMs);
        OpusEncoderPtr encoder;
        OpusDecoderPtr decoder;
        bool lastWasOpus = false;
        Samples in;
        Samples out;
        // At least 2000 samples plus five frames. For 320-sample frames that is 2000/320 + 5 = 11
        // frames.
        for (size_t f = 0; f < 2000 / n + 5; ++f) {
            const Samples frame = sine(n, 440.0, 8000.0, f * n);
            const auto decoded = decodeVoicePayload(encodeOpusPayload(frame, n, encoder), decoder, lastWasOpus);
            ASSERT_TRUE(decoded) << packetMs;
            ASSERT_EQ(decoded->size(), n) << packetMs;
            EXPECT_TRUE(lastWasOpus);
            in.insert(in.end(), frame.begin(), frame.end());
            out.insert(out.end(), decoded->begin(), decoded->end());
        }
        // The codec delays its output by a few ms; take the best-matching lag. Bundles that
        // mix 5 ms packets switch coding modes every frame and correlate less well.
        double best = 0.0;
        for (size_t lag = 0; lag < 400; ++lag) {
            double xy = 0.0, xx = 0.0, yy = 0.0;
            // The first 800 samples (50 ms) are left out of the sums, so the codec's start-up
            // output does not weigh on the match.
            for (size_t i = 800; i + lag < in.size(); ++i) {
                xy += static_cast<double>(in[i]) * out[i + lag];
                xx += static_cast<double>(in[i]) * in[i];
                yy += static_cast<double>(out[i + lag]) * out[i + lag];
            }
            // Normalised cross-correlation: 1.0 means the same shape up to scale.
            best = std::max(best, xy / std::sqrt(xx * yy));
        }
        EXPECT_GT(best, 0.8) << packetMs;
    }
}

TEST_F(VoicePayloadTest, OutgoingPayloadChoice)
{
    OpusEncoderPtr encoder;
    auto magic = [](const Bytes& p) { return p.size() < 4 ? std::string() : std::string(p.begin(), p.begin() + 4); };
    const Samples frame = sine(320, 440.0, 8000.0);
    EXPECT_EQ(magic(encodeVoicePayload(AudioCodec::Opus, frame, 320, encoder)), "KXO1");
    // A codec value outside the enum falls back to Opus.
    EXPECT_EQ(magic(encodeVoicePayload(static_cast<AudioCodec>(7), frame, 320, encoder)), "KXO1");
    EXPECT_EQ(magic(encodeVoicePayload(AudioCodec::Adpcm, frame, 320, encoder)), "KXA1");
    EXPECT_EQ(magic(encodeVoicePayload(AudioCodec::Pcm, frame, 320, encoder)), "KXP1");
    // Lengths Opus cannot split go out as PCM.
    const Bytes oneMs = encodeVoicePayload(AudioCodec::Opus, sine(16, 440.0, 8000.0), 16, encoder);
    EXPECT_EQ(magic(oneMs), "KXP1");
    // Six header bytes plus 16 samples at two bytes each.
    EXPECT_EQ(oneMs.size(), 6u + 32u);
    // The 320-sample frame is resampled to 528 samples (33 ms). That length cannot be split into
    // Opus packet lengths, so it goes out as PCM.
    EXPECT_EQ(magic(encodeVoicePayload(AudioCodec::Opus, frame, 528, encoder)), "KXP1");
    // An empty frame has no payload in any codec.
    for (AudioCodec codec : {AudioCodec::Opus, AudioCodec::Adpcm, AudioCodec::Pcm}) {
        EXPECT_TRUE(encodeVoicePayload(codec, Samples{}, 320, encoder).empty());
    }
}

// A bare Opus packet, made by a fresh encoder, with the six-byte single-packet header stripped. It
// only works for lengths that fit in one packet.
Bytes opusPacket(size_t samples)
{
    OpusEncoderPtr encoder;
    const Bytes payload = encodeOpusPayload(sine(samples, 440.0, 8000.0), samples, encoder);
    return Bytes(payload.begin() + 6, payload.end());
}

// One bundle entry: sample count, packet length, packet bytes.
Bytes bundleEntry(uint16_t samples, const Bytes& packet)
{
    return concat({le16(samples), le16(static_cast<uint16_t>(packet.size())), packet});
}

TEST_F(VoicePayloadTest, DecodesGoodAndRejectsMalformedPayloads)
{
    const Bytes p320 = opusPacket(320);
    const Bytes p80 = opusPacket(80);
    const Bytes p960 = opusPacket(960);
    const Bytes badPacket{0x03}; // frame-count code without its count byte
    // The header claims 8000, but the nine 960-sample entries sum to 8640, over the cap. The
    // header total itself is not compared with the sum, as the "bundle total not compared" case
    // shows.
    Bytes nineLongEntries = concat({bytesOf("KXO2"), le16(8000), le16(9)});
    for (int i = 0; i < 9; ++i) {
        nineLongEntries = concat({nineLongEntries, bundleEntry(960, p960)});
    }
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<size_t> samples; // nullopt: not recognised
        bool opus = false;
    };
    const Case cases[] = {
        {"two bytes", bytesOf("KX"), std::nullopt},
        {"three bytes", bytesOf("KXP"), std::nullopt},
        {"unknown magic", concat({bytesOf("ABCD"), le16(1), le16(5)}), std::nullopt},
        {"pcm one sample", concat({bytesOf("KXP1"), le16(1), le16(0x1234)}), 1},
        {"pcm seven bytes", concat({bytesOf("KXP1"), le16(1), {0}}), std::nullopt},
        {"pcm zero count", concat({bytesOf("KXP1"), le16(0)}), std::nullopt},
        {"pcm short", concat({bytesOf("KXP1"), le16(2), le16(1)}), std::nullopt},
        {"pcm trailing byte", concat({bytesOf("KXP1"), le16(1), le16(1), {0}}), std::nullopt},
        {"pcm header only", bytesOf("KXP1"), std::nullopt},
        {"adpcm one sample", concat({bytesOf("KXA1"), le16(100), {0}, le16(1)}), 1},
        {"adpcm three samples need a code byte", concat({bytesOf("KXA1"), le16(100), {0}, le16(3)}), std::nullopt},
        {"adpcm three samples", concat({bytesOf("KXA1"), le16(100), {0}, le16(3), {0x21}}), 3},
        {"adpcm extra bytes ignored", concat({bytesOf("KXA1"), le16(100), {0}, le16(2), {0x21, 0x77}}), 2},
        {"adpcm zero count", concat({bytesOf("KXA1"), le16(100), {0}, le16(0), {0}}), std::nullopt},
        {"adpcm eight bytes", concat({bytesOf("KXA1"), le16(100), {0}, {1}}), std::nullopt},
        {"opus single", concat({bytesOf("KXO1"), le16(320), p320}), 320, true},
        {"opus six bytes", concat({bytesOf("KXO1"), le16(320)}), std::nullopt},
        {"opus zero count", concat({bytesOf("KXO1"), le16(0), p320}), std::nullopt},
        {"opus over 8000", concat({bytesOf("KXO1"), le16(8001), p320}), std::nullopt},
        {"opus buffer too small", concat({bytesOf("KXO1"), le16(80), p320}), std::nullopt},
        {"opus invalid packet", concat({bytesOf("KXO1"), le16(320), badPacket}), std::nullopt},
        {"bundle two entries", concat({bytesOf("KXO2"), le16(400), le16(2), bundleEntry(320, p320), bundleEntry(80, p80)}),
         400, true},
        {"bundle total not compared", concat({bytesOf("KXO2"), le16(1), le16(1), bundleEntry(320, p320)}), 320, true},
        {"bundle trailing byte", concat({bytesOf("KXO2"), le16(320), le16(1), bundleEntry(320, p320), {0}}),
         std::nullopt},
        {"bundle missing entry", concat({bytesOf("KXO2"), le16(640), le16(2), bundleEntry(320, p320)}), std::nullopt},
        {"bundle zero entries", concat({bytesOf("KXO2"), le16(320), le16(0)}), std::nullopt},
        {"bundle zero total", concat({bytesOf("KXO2"), le16(0), le16(1), bundleEntry(320, p320)}), std::nullopt},
        {"bundle odd entry size", concat({bytesOf("KXO2"), le16(320), le16(1), bundleEntry(300, p320)}), std::nullopt},
        {"bundle empty packet", concat({bytesOf("KXO2"), le16(320), le16(1), le16(320), le16(0)}), std::nullopt},
        {"bundle packet overruns", concat({bytesOf("KXO2"), le16(320), le16(1), le16(320), le16(500), p320}),
         std::nullopt},
        {"bundle truncated entry header", concat({bytesOf("KXO2"), le16(320), le16(1), le16(320)}), std::nullopt},
        {"bundle invalid packet", concat({bytesOf("KXO2"), le16(320), le16(1), bundleEntry(320, badPacket)}),
         std::nullopt},
        {"bundle over 8000 samples", nineLongEntries, std::nullopt},
        {"bundle seven bytes", concat({bytesOf("KXO2"), le16(320), {1}}), std::nullopt},
    };
    for (const Case& c : cases) {
        OpusDecoderPtr decoder;
        // Starts opposite to the expected outcome, so a successful decode must actually set the
        // flag.
        bool lastWasOpus = !c.opus;
        const uint32_t unknownBefore = unknownVoicePayloadCount();
        const auto decoded = decodeVoicePayload(c.payload, decoder, lastWasOpus);
        ASSERT_EQ(decoded.has_value(), c.samples.has_value()) << c.name;
        if (decoded) {
            EXPECT_EQ(decoded->size(), *c.samples) << c.name;
            EXPECT_EQ(lastWasOpus, c.opus) << c.name;
            EXPECT_EQ(decoder != nullptr, c.opus) << c.name;
        }
        // Every refused payload raises the process-wide unknown count by exactly one; accepted
        // payloads leave it as it is.
        EXPECT_EQ(unknownVoicePayloadCount() - unknownBefore, decoded ? 0u : 1u) << c.name;
    }
}

TEST_F(VoicePayloadTest, AdpcmReaderDecodesTheCodes)
{
    OpusDecoderPtr decoder;
    bool lastWasOpus = false;
    // Codes 4 then 0 from predictor 0 at index 0: +7 (index 2, step 9), then +1.
    EXPECT_EQ(decodeVoicePayload(concat({bytesOf("KXA1"), le16(0), {0}, le16(3), {0x04}}), decoder, lastWasOpus),
              Samples({0, 7, 8}));
    // An index above 88 reads as 88 (step 32767); the predictor is clamped.
    EXPECT_EQ(decodeVoicePayload(concat({bytesOf("KXA1"), le16(0), {200}, le16(3), {0xC4}}), decoder, lastWasOpus),
              Samples({0, 32767, -4095}));
}

TEST_F(VoicePayloadTest, PcmReaderIsLittleEndian)
{
    OpusDecoderPtr decoder;
    bool lastWasOpus = false;
    // 0x80FF read as int16 is negative: the high byte 0x80 sets the sign bit.
    EXPECT_EQ(decodeVoicePayload(concat({bytesOf("KXP1"), le16(2), {0x34, 0x12, 0xFF, 0x80}}), decoder, lastWasOpus),
              Samples({0x1234, static_cast<int16_t>(0x80FF)}));
}

TEST_F(VoicePayloadTest, NonOpusPayloadFreesTheDecoder)
{
    OpusDecoderPtr decoder;
    bool lastWasOpus = false;
    const Bytes opus = concat({bytesOf("KXO1"), le16(320), opusPacket(320)});
    ASSERT_TRUE(decodeVoicePayload(opus, decoder, lastWasOpus));
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(lastWasOpus);
    // A failed payload keeps the decoder and the flag.
    EXPECT_FALSE(decodeVoicePayload(bytesOf("KXP1"), decoder, lastWasOpus));
    EXPECT_TRUE(decoder);
    EXPECT_TRUE(lastWasOpus);
    // A valid non-Opus payload drops the decoder and clears the flag. The next Opus payload
    // creates a new decoder.
    ASSERT_TRUE(decodeVoicePayload(concat({bytesOf("KXP1"), le16(1), le16(5)}), decoder, lastWasOpus));
    EXPECT_FALSE(decoder);
    EXPECT_FALSE(lastWasOpus);
    ASSERT_TRUE(decodeVoicePayload(opus, decoder, lastWasOpus));
    EXPECT_TRUE(decoder);
}

TEST_F(VoicePayloadTest, UnknownPayloadsAreLoggedSparsely)
{
    OpusDecoderPtr decoder;
    bool lastWasOpus = false;
    const uint32_t start = unknownVoicePayloadCount();
    std::vector<std::string> expected;
    // The counter is shared across cases, so the expected lines are computed from wherever it
    // starts. Counts 1 to 3 and every hundredth are logged, and the loop reaches at least 201 to
    // pass the 100 and 200 marks.
    for (uint32_t count = start + 1; count <= std::max<uint32_t>(start + 1, 201); ++count) {
        EXPECT_FALSE(decodeVoicePayload(bytesOf("XYZ"), decoder, lastWasOpus));
        if (count < 4 || count % 100 == 0) {
            expected.push_back("unknown voice payload dropped count=" + std::to_string(count) + " bytes=3");
        }
    }
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(VoicePayloadTest, LegacyRawPcmWhenAllowed)
{
    OpusDecoderPtr decoder;
    bool lastWasOpus = true;
    // The value "1" enables legacy raw PCM; the "yes" set below does not.
    ASSERT_EQ(setenv("KXO_ALLOW_LEGACY_RAW_PCM", "1", 1), 0);
    // Five raw bytes read as two little-endian samples, and the odd last byte is dropped.
    const auto raw = decodeVoicePayload(Bytes{0x01, 0x02, 0x03, 0x04, 0x05}, decoder, lastWasOpus);
    ASSERT_EQ(setenv("KXO_ALLOW_LEGACY_RAW_PCM", "yes", 1), 0);
    const uint32_t before = unknownVoicePayloadCount();
    const auto refused = decodeVoicePayload(Bytes{0x01, 0x02, 0x03, 0x04, 0x05}, decoder, lastWasOpus);
    // Unset before the assertions, because a failing ASSERT returns early and would otherwise
    // leave the variable set for later cases.
    unsetenv("KXO_ALLOW_LEGACY_RAW_PCM");
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, Samples({0x0201, 0x0403}));
    EXPECT_FALSE(lastWasOpus);
    EXPECT_FALSE(refused);
    EXPECT_EQ(unknownVoicePayloadCount(), before + 1);
}

} // namespace
} // namespace kxo
