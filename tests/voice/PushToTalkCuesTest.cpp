/*
 * Checks the synthesised push-to-talk cues. Each cue has the fixed length kPushToTalkCueSamples
 * and holds two tones, each starting at zero, at offsets 0 and 560. The edges are faded and the
 * gaps between tones are silent. pushToTalkCue must return exactly what makePushToTalkCue builds.
 */
#include "voice/PushToTalkCues.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

// Pairs a cue kind with one tone's start offset and the exact samples expected at the offsets
// listed in the test.
struct CueCase {
    PushToTalkCue cue;
    size_t toneStart;
    // Samples 1, 2, 47, 100, 215, 430 and 431 of the tone.
    std::array<int16_t, 7> samples;
};

TEST(PushToTalkCues, TwoTonesWithFadedEdgesAndSilences)
{
    constexpr std::array<size_t, 7> offsets = { 1, 2, 47, 100, 215, 430, 431 };
    // The small values near offsets 1–2 and 430–431 against thousands in the middle show the faded
    // edges. Any change to the synthesis must update these exact numbers.
    const CueCase cases[] = {
        { PushToTalkCue::Activation, 0, { 148, 384, 3972, -1199, 3404, 248, 149 } },
        { PushToTalkCue::Activation, 560, { 181, 430, -6024, 6999, -6297, 81, -10 } },
        { PushToTalkCue::Deactivation, 0, { 113, 313, 5823, -5092, -1032, 157, 120 } },
        { PushToTalkCue::Deactivation, 560, { 86, 246, -6460, -5118, -5401, -299, -147 } },
    };
    for (const auto& c : cases) {
        const std::vector<int16_t> cue = makePushToTalkCue(c.cue);
        ASSERT_EQ(cue.size(), kPushToTalkCueSamples);
        EXPECT_EQ(cue[c.toneStart], 0) << "each tone starts at zero";
        for (size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(cue[c.toneStart + offsets[i]], c.samples[i])
                << "tone at " << c.toneStart << " sample " << offsets[i];
        }
    }
    for (PushToTalkCue kind : { PushToTalkCue::Activation, PushToTalkCue::Deactivation }) {
        const std::vector<int16_t> cue = makePushToTalkCue(kind);
        // Samples 432–559 follow the first tone; 992 = 560 + 432 is the same gap after the second
        // tone.
        for (size_t i = 432; i < 560; ++i) {
            ASSERT_EQ(cue[i], 0) << i;
        }
        for (size_t i = 992; i < 1072; ++i) {
            ASSERT_EQ(cue[i], 0) << i;
        }
        EXPECT_EQ(pushToTalkCue(kind), cue);
    }
}

} // namespace
} // namespace kxo
