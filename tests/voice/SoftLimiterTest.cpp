/*
 * Pins softLimitSample's curve: inputs up to 16384 pass unchanged, full scale 32767 comes out as
 * 30597, and very large inputs of either sign saturate at ±32112. A sweep in steps of 37 up to
 * 60000 checks that the output never falls as the input rises across the knee.
 */
#include "voice/SoftLimiter.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

TEST(SoftLimiter, KnownPoints)
{
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},          {16384.0f, 16384},  {32767.0f, 30597},   {-32768.0f, -30597},
        {40000.0f, 32112},  {1.0e9f, 32112},    {-40000.0f, -32112}, {-1.0e9f, -32112},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(softLimitSample(c.in), c.out) << "input " << c.in;
    }
}

TEST(SoftLimiter, MonotonicAcrossTheKnee)
{
    int16_t previous = softLimitSample(0.0f);
    for (float x = 0.0f; x <= 60000.0f; x += 37.0f) {
        const int16_t y = softLimitSample(x);
        EXPECT_GE(y, previous) << "input " << x;
        previous = y;
    }
}

} // namespace
} // namespace kxo
