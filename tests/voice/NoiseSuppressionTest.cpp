#include "voice/NoiseSuppression.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/NotRun.h"
#include "support/TempDir.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

// A square wave alternating between +amplitude and -amplitude: its rms is the amplitude.
std::vector<int16_t> square(size_t n, int16_t amplitude)
{
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = i % 2 == 0 ? amplitude : static_cast<int16_t>(-amplitude);
    }
    return out;
}

std::vector<int16_t> whiteNoise(size_t n, double amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, amplitude);
    std::vector<int16_t> out(n);
    for (auto& sample : out) {
        sample = static_cast<int16_t>(std::clamp(normal(random), -32000.0, 32000.0));
    }
    return out;
}

double energy(const std::vector<int16_t>& samples, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < samples.size(); ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return sum;
}

TEST(NoiseExpander, ScalesQuietFramesToTheFloorAndPassesLoudOnes)
{
    struct Case {
        NoiseSuppressionLevel level;
        int16_t amplitude;
        int16_t expected;
    };
    // Medium: threshold 0.0075 (246 of full scale), floor 0.24, knee 4.5; a square wave of
    // amplitude 655 has rms 0.02 and frame gain 0.24 + 0.370 * 0.76 = 0.5212.
    const Case cases[] = {
        { NoiseSuppressionLevel::Medium, 200, 48 }, // below the threshold: floor throughout
        { NoiseSuppressionLevel::Medium, 655, 341 }, // loud samples get the frame gain
        { NoiseSuppressionLevel::Medium, 1400, 1400 }, // rms 0.043: frame gain >= 0.995
        { NoiseSuppressionLevel::Low, 100, 42 }, // Low floor 0.42
        { NoiseSuppressionLevel::High, 300, 36 }, // High floor 0.12
        { NoiseSuppressionLevel::Off, 100, 100 },
    };
    for (const auto& c : cases) {
        std::vector<int16_t> frame = square(320, c.amplitude);
        applyNoiseExpander(frame, c.level);
        EXPECT_EQ(frame[0], c.expected)
            << "level " << static_cast<int>(c.level) << " amplitude " << c.amplitude;
        EXPECT_EQ(frame[1], -c.expected);
    }
}

TEST(NoiseExpander, QuietSamplesOfAMiddleFrameGetTheFloor)
{
    // rms about 0.02 from a few loud samples; the zero-crossing neighbours stay near the floor.
    std::vector<int16_t> frame(320, 30);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = 1300;
    }
    applyNoiseExpander(frame, NoiseSuppressionLevel::Medium);
    // a = 30 / (0.0075 * 32768 * 1.35) = 0.09 of the way from the floor to the frame gain.
    EXPECT_NEAR(frame[1], 30 * 0.27, 1.0);
    EXPECT_LT(frame[0], 1300 * 0.8);
    EXPECT_GT(frame[0], 1300 * 0.4);
}

class RnnoiseSuppression : public ::testing::Test {
protected:
    void SetUp() override { reopenVoiceLogForTesting(); }
    void TearDown() override { reopenVoiceLogForTesting(); }
    test::TempDir dir { test::TempDir::Enter::Yes };
};

TEST_F(RnnoiseSuppression, LeavesShortFramesAndLevelOffToTheCaller)
{
    RnnoiseState slot;
    std::vector<int16_t> shortFrame = whiteNoise(159, 3000.0, 1);
    const auto original = shortFrame;
    EXPECT_FALSE(applyRnnoiseSuppression(shortFrame, NoiseSuppressionLevel::High, slot));
    EXPECT_EQ(shortFrame, original);
    std::vector<int16_t> frame = whiteNoise(320, 3000.0, 2);
    const auto untouched = frame;
    EXPECT_FALSE(applyRnnoiseSuppression(frame, NoiseSuppressionLevel::Off, slot));
    EXPECT_EQ(frame, untouched);
    EXPECT_FALSE(slot);
}

TEST_F(RnnoiseSuppression, SuppressesNoiseByStrengthAndLeavesTheRemainder)
{
    KXO_REQUIRE_INSTALLED(rnnoiseAvailable(), "built without RNNoise (scripts/fetch-rnnoise did not fetch its source)");
    // 170 samples: one whole block plus 10 that are left as they were.
    const std::vector<int16_t> noise = whiteNoise(170 * 300, 2000.0, 3);
    double kept[4] = {};
    for (auto level : { NoiseSuppressionLevel::Low, NoiseSuppressionLevel::High }) {
        RnnoiseState slot;
        std::vector<int16_t> processed;
        for (size_t at = 0; at + 170 <= noise.size(); at += 170) {
            std::vector<int16_t> frame(noise.begin() + at, noise.begin() + at + 170);
            ASSERT_TRUE(applyRnnoiseSuppression(frame, level, slot));
            EXPECT_TRUE(std::equal(frame.begin() + 160, frame.end(), noise.begin() + at + 160));
            processed.insert(processed.end(), frame.begin(), frame.begin() + 160);
        }
        std::vector<int16_t> reference;
        for (size_t at = 0; at + 170 <= noise.size(); at += 170) {
            reference.insert(reference.end(), noise.begin() + at, noise.begin() + at + 160);
        }
        kept[static_cast<int>(level)] = energy(processed, 160 * 150) / energy(reference, 160 * 150);
    }
    // Once the model has settled, Low keeps 55 % of the input (about 0.3 of its energy);
    // High keeps only the model's output, which removes steady noise almost entirely.
    EXPECT_GT(kept[1], 0.25);
    EXPECT_LT(kept[1], 0.4);
    EXPECT_LT(kept[3], 0.01);
    reopenVoiceLogForTesting();
    const std::string log = dir.readFile("logs/voice.log");
    EXPECT_NE(log.find("rnnoise enabled frame_size=480\n"), std::string::npos) << log;
}

} // namespace
} // namespace kxo
