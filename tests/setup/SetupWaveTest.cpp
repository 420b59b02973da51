/*
 * Builds WAVE files byte by byte with the test helpers and reads them back through readSetupWave
 * from an istringstream. Only 16-bit PCM (tag 1) with at least one channel is accepted. Chunks are
 * walked in order, skipping odd-sized ones with their pad byte and fmt extras. The first non-empty
 * data chunk of at most 8 MiB is kept, even when it comes before fmt. Empty, truncated or
 * non-RIFF/WAVE input gives no value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "setup/SetupWave.h"
#include "support/setup/WaveBytes.h"

namespace kxo {
namespace {

    using test::riffFile;

    std::string chunk(const char* id, const std::string& body) { return test::waveChunk(id, body); }
    std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, std::size_t extra = 0)
    {
        return test::waveFormatBody(tag, channels, rate, bits, extra);
    }
    std::string riff(const std::string& chunks, const char* form = "WAVE") { return riffFile(chunks, form); }

    std::optional<SetupWave> read(const std::string& bytes)
    {
        std::istringstream in(bytes);
        return readSetupWave(in);
    }

    // Four bytes, which make two 16-bit mono samples.
    const std::string kSamples("\x01\x02\x03\x04", 4);

    TEST(SetupWave, ReadsTheFilesItShould)
    {
        struct Case {
            const char* name;
            std::string file;
            bool accepted;
            // Counts bytes, not samples.
            std::size_t dataBytes;
        };
        const std::string pcm16 = chunk("fmt ", fmtBody(1, 1, 44100, 16));
        // 8388608 bytes is exactly 8 MiB and is accepted. One byte more is skipped, and reading
        // then continues to the next data chunk.
        const std::string bigData(8388608, '\0');
        const std::string tooBig(8388609, '\0');
        // In the "truncated data" case the file is cut after 12 RIFF bytes + 24 fmt bytes + 8 data
        // header bytes + 2 of the 4 samples = 46 bytes, so it is rejected.
        const Case cases[] = {
            { "16-bit PCM", riff(pcm16 + chunk("data", kSamples)), true, 4 },
            { "stereo 48 kHz", riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", kSamples)), true, 4 },
            { "8-bit", riff(chunk("fmt ", fmtBody(1, 1, 22050, 8)) + chunk("data", kSamples)), false, 0 },
            { "float", riff(chunk("fmt ", fmtBody(3, 1, 44100, 32)) + chunk("data", kSamples)), false, 0 },
            { "no fmt", riff(chunk("data", kSamples)), false, 0 },
            { "fmt too short", riff(chunk("fmt ", fmtBody(1, 1, 44100, 16).substr(0, 14)) + chunk("data", kSamples)),
                false, 0 },
            { "40-byte fmt", riff(chunk("fmt ", fmtBody(1, 1, 44100, 16, 24)) + chunk("data", kSamples)), true, 4 },
            { "odd LIST with its pad byte", riff(pcm16 + chunk("LIST", "INFOabc") + chunk("data", kSamples)), true, 4 },
            { "odd data", riff(pcm16 + chunk("data", "\x05\x06\x07")), true, 3 },
            { "data after the sample", riff(chunk("data", kSamples) + pcm16), true, 4 },
            { "empty data skipped", riff(pcm16 + chunk("data", "") + chunk("data", kSamples)), true, 4 },
            { "8 MiB of data", riff(pcm16 + chunk("data", bigData)), true, 8388608 },
            { "over 8 MiB skipped", riff(pcm16 + chunk("data", tooBig)), false, 0 },
            { "over 8 MiB then a good one", riff(pcm16 + chunk("data", tooBig) + chunk("data", kSamples)), true, 4 },
            { "truncated data", riff(pcm16 + chunk("data", kSamples)).substr(0, 12 + 24 + 8 + 2), false, 0 },
            { "truncated fmt", riff(pcm16).substr(0, 30), false, 0 },
            { "not RIFF", "RIFX" + riff(pcm16 + chunk("data", kSamples)).substr(4), false, 0 },
            { "not WAVE", riff(pcm16 + chunk("data", kSamples), "AVI "), false, 0 },
            { "empty", "", false, 0 },
            { "zero channels", riff(chunk("fmt ", fmtBody(1, 0, 44100, 16)) + chunk("data", kSamples)), false, 0 },
        };
        // ASSERT stops at the first row whose acceptance is wrong, before its fields are read.
        for (const Case& c : cases) {
            const std::optional<SetupWave> wave = read(c.file);
            ASSERT_EQ(wave.has_value(), c.accepted) << c.name;
            if (wave) {
                EXPECT_EQ(wave->samples.size(), c.dataBytes) << c.name;
                EXPECT_EQ(wave->format.formatTag, 1) << c.name;
                EXPECT_EQ(wave->format.bitsPerSample, 16) << c.name;
            }
        }
    }

    TEST(SetupWave, KeepsTheFormatAndTheSampleBytes)
    {
        const std::optional<SetupWave> wave
            = read(riff(chunk("fmt ", fmtBody(1, 2, 48000, 16, 24)) + chunk("LIST", "odd") + chunk("data", kSamples)));
        ASSERT_TRUE(wave);
        // The byte rate of 192000 is 48000 × 2 channels × 2 bytes, and the block align is 4. The
        // 24 fmt extra bytes and the odd LIST chunk leave no trace in the result.
        EXPECT_EQ(wave->format, (SetupWaveFormat { 1, 2, 48000, 192000, 4, 16 }));
        EXPECT_EQ(std::string(wave->samples.begin(), wave->samples.end()), kSamples);
    }

} // namespace
} // namespace kxo
