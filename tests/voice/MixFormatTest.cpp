/*
 * Checks how mixSampleType classifies a device mix format. 16-, 24- and 32-bit PCM and 32-bit
 * float are accepted, whether plain or extensible (read through the sub-format); every other
 * format yields Unsupported. with copies a valid format and applies one change, so each case
 * differs from a working format in a single field.
 */
#include "voice/MixFormat.h"

#include <gtest/gtest.h>

#include "support/voice/ScriptedAudioSystem.h"

namespace kxo {
namespace {

// The format is taken by value, so the change applies to a copy and the helpers' formats are left
// as built.
WaveFormat with(WaveFormat format, void (*change)(WaveFormat&))
{
    change(format);
    return format;
}

TEST(MixFormat, AcceptsPcmAndFloatPlainOrExtensible)
{
    struct Case {
        const char* name;
        WaveFormat format;
        MixSampleType type;
    };
    // The type follows the container size in bitsPerSample, not validBitsPerSample. A 2-channel
    // 16-bit format needs a block of at least 4 bytes, so a block of 8 is accepted as padding and
    // a block of 2 is rejected. A zero rate, channel count or block size, a 64-bit float, a
    // 21-byte extension or an A-law tag is rejected.
    const Case cases[] = {
        {"pcm 16", test::pcmFormat(48000, 2, 16), MixSampleType::Pcm16},
        {"pcm 24", test::pcmFormat(48000, 2, 24), MixSampleType::Pcm24},
        {"pcm 32", test::pcmFormat(48000, 2, 32), MixSampleType::Pcm32},
        {"pcm 8", test::pcmFormat(48000, 2, 8), MixSampleType::Unsupported},
        {"float 32", test::floatFormat(48000, 2, false), MixSampleType::Float32},
        {"float 64", with(test::floatFormat(48000, 1, false), [](WaveFormat& f) { f.bitsPerSample = 64; f.blockAlign = 8; }),
         MixSampleType::Unsupported},
        {"extensible float", test::floatFormat(44100, 6), MixSampleType::Float32},
        {"extensible pcm 24", test::pcmFormat(44100, 2, 24, true), MixSampleType::Pcm24},
        {"extensible, short extension", with(test::floatFormat(48000, 2), [](WaveFormat& f) { f.extensionSize = 21; }),
         MixSampleType::Unsupported},
        {"extensible, other sub-format", with(test::floatFormat(48000, 2), [](WaveFormat& f) { f.subFormat = WaveSubFormat::Other; }),
         MixSampleType::Unsupported},
        // 24 valid bits in a 32-bit container are read as 32-bit samples.
        {"container width", with(test::pcmFormat(48000, 2, 32, true), [](WaveFormat& f) { f.validBitsPerSample = 24; }),
         MixSampleType::Pcm32},
        // Frames wider than their samples are read with the block size as stride.
        {"padded block", with(test::pcmFormat(48000, 2, 16), [](WaveFormat& f) { f.blockAlign = 8; }), MixSampleType::Pcm16},
        {"block too small", with(test::pcmFormat(48000, 2, 16), [](WaveFormat& f) { f.blockAlign = 2; }),
         MixSampleType::Unsupported},
        {"no rate", with(test::pcmFormat(48000, 2, 16), [](WaveFormat& f) { f.samplesPerSec = 0; }), MixSampleType::Unsupported},
        {"no channels", with(test::pcmFormat(48000, 2, 16), [](WaveFormat& f) { f.channels = 0; }), MixSampleType::Unsupported},
        {"no block", with(test::pcmFormat(48000, 2, 16), [](WaveFormat& f) { f.blockAlign = 0; }), MixSampleType::Unsupported},
        {"a-law", with(test::pcmFormat(8000, 1, 8), [](WaveFormat& f) { f.formatTag = kWaveFormatAlaw; }),
         MixSampleType::Unsupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixSampleType(c.format), c.type) << c.name;
    }
}

} // namespace
} // namespace kxo
