/*
 * Table tests for the two plain helpers behind other-sessions volume: reading a process id from a
 * stream property, and clamping a requested volume. An id counts only when the whole string parses
 * as a decimal long that differs from the own id. Volume is clamped to 0..1, with NaN taken as 0.
 * A recording subclass shows that setVolume keeps the raw request but applies the clamped value.
 */
#include "platform/audio/OtherAudioSessions.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "support/platform/RecordingOtherAudioSessions.h"

namespace kxo {
namespace {

TEST(OtherAudioSessions, OnlyStreamsOfAnotherProcessAreTaken)
{
    constexpr long own = 4242;
    const struct {
        const char* property;
        std::optional<long> id;
    } cases[] = {
        { nullptr, std::nullopt },
        { "", std::nullopt },
        { "0", std::nullopt },
        { "4242", std::nullopt },
        { "4243", 4243 },
        { "1", 1 },
        { "17x", std::nullopt },
        { " 17", std::nullopt },
        { "-5", -5 },
        { "99999999999999999999", std::nullopt },
    };
    for (const auto& c : cases) {
        // Null, empty, "0", the own id, leading or trailing junk and overflow give no id, while
        // "-5" is accepted as it stands.
        EXPECT_EQ(otherProcessId(c.property, own), c.id) << (c.property ? c.property : "<unset>");
    }
}

TEST(OtherAudioSessions, VolumeIsClampedToTheUnitRange)
{
    const struct {
        float in;
        float out;
    } cases[] = {
        { 0.5f, 0.5f },
        { 0.0f, 0.0f },
        { 1.0f, 1.0f },
        { 1.7f, 1.0f },
        { -0.3f, 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
        { std::nanf(""), 0.0f },
    };
    for (const auto& c : cases) {
        // Exact equality holds because each result is either a bound or the input passed through
        // unchanged.
        EXPECT_EQ(sessionVolume(c.in), c.out) << c.in;
    }
    test::RecordingOtherAudioSessions sessions;
    sessions.setVolume(1.7f);
    EXPECT_EQ(sessions.requested, std::vector<float> { 1.7f });
    EXPECT_EQ(sessions.applied, 1.0f);
}

} // namespace
} // namespace kxo
