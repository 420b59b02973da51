#include "voice/EchoCanceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/voice/VoiceLogCapture.h"

namespace kxo {
namespace {

using Samples = std::vector<int16_t>;

class EchoCancellerTest : public ::testing::Test {
protected:
    test::VoiceLogCapture log;
    EchoCanceller echo;
};

TEST_F(EchoCancellerTest, MakesTheStateOnceOnFirstUse)
{
    EXPECT_FALSE(echo.hasState());
    ASSERT_NE(echo.ensureSpeexEchoState(), nullptr);
    SpeexEchoState_* first = echo.ensureSpeexEchoState();
    EXPECT_EQ(echo.ensureSpeexEchoState(), first);
    echo.reset();
    EXPECT_FALSE(echo.hasState());
    ASSERT_NE(echo.ensureSpeexEchoState(), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<std::string>(2, "speex echo enabled frame_samples=160 filter_samples=5120")));
}

TEST_F(EchoCancellerTest, WorksOnWholeBlocksOnly)
{
    Samples shortFrame(159, 1000);
    EXPECT_FALSE(echo.feedPlayback(shortFrame));
    EXPECT_FALSE(echo.processCapture(shortFrame));
    EXPECT_FALSE(echo.hasState()); // too short to need the canceller
    EXPECT_EQ(shortFrame, Samples(159, 1000));

    Samples frame(170, 1000);
    EXPECT_TRUE(echo.feedPlayback(frame));
    EXPECT_TRUE(echo.processCapture(frame));
    EXPECT_EQ(Samples(frame.begin() + 160, frame.end()), Samples(10, 1000)); // the remainder is left
}

TEST_F(EchoCancellerTest, RemovesAnEchoOfThePlayedSignal)
{
    // Far end: deterministic noise; near end: the same, halved and heard 25 ms after it was
    // fed (the canceller holds two blocks of reference itself, so the echo must come later).
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 8000 - 4000);
    };
    constexpr size_t kDelay = 400;
    constexpr size_t kFrames = 400; // 4 s of 10 ms blocks
    Samples far(kFrames * EchoCanceller::kBlockSamples + kDelay, 0);
    for (size_t i = kDelay; i < far.size(); ++i) {
        far[i] = noise();
    }
    double inEnergy = 0.0;
    double outEnergy = 0.0;
    for (size_t f = 0; f < kFrames; ++f) {
        const size_t at = kDelay + f * EchoCanceller::kBlockSamples;
        ASSERT_TRUE(echo.feedPlayback(std::span(far).subspan(at, EchoCanceller::kBlockSamples)));
        Samples near(EchoCanceller::kBlockSamples);
        for (size_t i = 0; i < near.size(); ++i) {
            near[i] = static_cast<int16_t>(far[at + i - kDelay] / 2);
        }
        const Samples before = near;
        ASSERT_TRUE(echo.processCapture(near));
        if (f >= kFrames - 100) { // the last second, after the filter has adapted
            for (size_t i = 0; i < near.size(); ++i) {
                inEnergy += static_cast<double>(before[i]) * before[i];
                outEnergy += static_cast<double>(near[i]) * near[i];
            }
        }
    }
    EXPECT_GT(10.0 * std::log10(inEnergy / std::max(outEnergy, 1.0)), 10.0); // at least 10 dB less echo
}

} // namespace
} // namespace kxo
