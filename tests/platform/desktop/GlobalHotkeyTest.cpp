/*
 * Checks that the hotkey press filter reports one press per physical hold under both forms of X
 * auto-repeat. In detectable repeat, presses arrive with no releases between them. In classic
 * repeat, each release is matched by a press carrying the same timestamp. A filter built with
 * false must pass every press through.
 */
#include "platform/desktop/GlobalHotkey.h"

#include <gtest/gtest.h>

#include <vector>

namespace kxo {
namespace {

    TEST(HotkeyPressFilter, OnePressPerHoldWhicheverWayXRepeats)
    {
        struct Event {
            bool press;
            std::uint32_t time;
        };
        struct Case {
            const char* what;
            std::vector<Event> events;
            int presses;
        };
        const Case cases[] = {
            { "press and release", { { true, 10 }, { false, 20 } }, 1 },
            { "detectable repeat: presses without release", { { true, 10 }, { true, 50 }, { true, 90 }, { false, 95 } },
                1 },
            { "classic repeat: release and press at the same time",
                { { true, 10 }, { false, 50 }, { true, 50 }, { false, 90 }, { true, 90 }, { false, 99 } }, 1 },
            { "two real presses", { { true, 10 }, { false, 20 }, { true, 30 }, { false, 40 } }, 2 },
        };
        // In the classic case a release at 50 is followed by a press at 50, which the filter must
        // treat as repeat and not as a new press.
        for (const Case& c : cases) {
            HotkeyPressFilter filter;
            // Constructed with false, this filter is expected to count every press event.
            HotkeyPressFilter repeating(false);
            int presses = 0;
            int allPresses = 0;
            for (const Event& e : c.events) {
                if (e.press) {
                    // Only onPress's return value counts as a press; releases just give the filter
                    // their timing.
                    presses += filter.onPress(e.time) ? 1 : 0;
                    allPresses += repeating.onPress(e.time) ? 1 : 0;
                } else {
                    filter.onRelease(e.time);
                    repeating.onRelease(e.time);
                }
            }
            EXPECT_EQ(presses, c.presses) << c.what;
            int rawPresses = 0;
            for (const Event& e : c.events) {
                rawPresses += e.press ? 1 : 0;
            }
            // rawPresses is the number of press events in the script, for example 3 in the
            // detectable-repeat case.
            EXPECT_EQ(allPresses, rawPresses) << c.what << ": without no-repeat every press counts";
        }
    }

} // namespace
} // namespace kxo
