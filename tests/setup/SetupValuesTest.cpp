/*
 * Checks the conversions between stored setup values and their controls: slider positions derived
 * from a threshold or gain, the initial result copied from settings, and how typed text, slider
 * positions, icon and push-to-talk key are captured into a SetupResult. Each table row is traced,
 * so a failure names its input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "setup/SetupValues.h"

namespace kxo {
namespace {

    TEST(SetupValues, SliderPositionsOfThresholdAndGain)
    {
        struct Case {
            float value;
            int sensitivity;
            int volume;
        };
        // Sensitivity runs backwards over thresholds from 0.085 (position 0) down to 0.005
        // (position 100). For example, 0.01 gives (0.085 - 0.01) / 0.0008 = 93.75, which rounds to
        // 94. Volume is the gain times 100, clamped to 0..200. NaN gives 0 for both.
        const Case cases[] = {
            { 0.01f, 94, 1 },
            { 1.0f, 0, 100 },
            { 0.085f, 0, 9 },
            { 0.005f, 100, 1 },
            { 0.0f, 100, 0 },
            { 2.0f, 0, 200 },
            { 50.0f, 0, 200 },
            { -1.0f, 100, 0 },
            { std::numeric_limits<float>::quiet_NaN(), 0, 0 },
            { std::numeric_limits<float>::infinity(), 0, 200 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            EXPECT_EQ(sensitivityPositionOf(c.value), c.sensitivity);
            EXPECT_EQ(volumePositionOf(c.value), c.volume);
        }
    }

    // Every field is copied from the settings, with accepted false, room action 0, and an empty
    // room id and PIN.
    TEST(SetupValues, TheInitialResultIsTheSettingsNotAccepted)
    {
        AppSettings settings;
        settings.nick = "Вася";
        settings.iconIndex = 6;
        settings.audio.vadThreshold = 0.03f;
        settings.audio.inputGain = 1.5f;
        settings.audio.pushToTalk = true;
        settings.audio.pushToTalkVirtualKey = 5;
        const SetupResult result = initialSetupResult(settings);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.nick, "Вася");
        EXPECT_EQ(result.iconIndex, 6);
        EXPECT_EQ(result.vadThreshold, 0.03f);
        EXPECT_EQ(result.inputGain, 1.5f);
        EXPECT_TRUE(result.pushToTalk);
        EXPECT_EQ(result.pushToTalkVirtualKey, 5);
        EXPECT_EQ(result.roomAction, 0);
        EXPECT_TRUE(result.roomId.empty());
        EXPECT_TRUE(result.roomPin.empty());
    }

    // The nick trimmed of bytes 0..32 and cut to 24 bytes without breaking UTF-8.
    TEST(SetupValues, CapturedNicks)
    {
        struct Case {
            std::u16string typed;
            std::string nick;
        };
        // The typed UTF-16 is compared as UTF-8. Empty or blank input falls back to "Player".
        // Thirteen Ж take 26 bytes, so twelve of them (24 bytes) remain.
        const Case cases[] = {
            { u"", "Player" },
            { u" \t\r\n ", "Player" },
            { u" \tВася  ", "Вася" },
            { u"a b", "a b" },
            { u"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwx" },
            // 23 ASCII bytes and a two-byte letter: the letter would be cut in half, so it goes.
            { u"abcdefghijklmnopqrstuvwЖ", "abcdefghijklmnopqrstuvw" },
            { u"ЖЖЖЖЖЖЖЖЖЖЖЖЖ", "ЖЖЖЖЖЖЖЖЖЖЖЖ" },
            // A four-byte character across the cut goes whole.
            { u"abcdefghijklmnopqrstu\U0001F600", "abcdefghijklmnopqrstu" },
            // Spaces inside the cut stay; the trim comes first.
            { u"   abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.nick);
            SetupResult result;
            // Only the nick is set; every other capture field keeps its default.
            captureSetupValues(result, { .nick = c.typed });
            EXPECT_EQ(result.nick, c.nick);
        }
    }

    TEST(SetupValues, CapturedAudioValuesIconAndKey)
    {
        // heldIcon is the icon expected after capture. Icons are clamped to 0..9, so 10 becomes 9
        // and -1 becomes 0.
        struct Case {
            int sensitivity;
            int volume;
            int icon;
            float threshold;
            float gain;
            int heldIcon;
        };
        // Slider positions are clamped before conversion: 150 and 300 give the same values as 100
        // and 200, and -5 gives the same values as 0. The gain is volume / 100.
        const Case cases[] = {
            { 0, 0, 0, 0.085f, 0.0f, 0 },
            { 94, 100, 9, 0.0098f, 1.0f, 9 },
            { 100, 200, 10, 0.005f, 2.0f, 9 },
            { 150, 300, -1, 0.005f, 2.0f, 0 },
            { -5, -5, 4, 0.085f, 0.0f, 4 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sensitivity);
            SetupResult result;
            result.iconIndex = c.icon;
            // Fields in order: nick, sensitivity, volume, push-to-talk, key.
            captureSetupValues(result, { u"n", c.sensitivity, c.volume, true, 6 });
            EXPECT_NEAR(result.vadThreshold, c.threshold, 1e-6);
            EXPECT_NEAR(result.inputGain, c.gain, 1e-6);
            EXPECT_EQ(result.iconIndex, c.heldIcon);
            EXPECT_TRUE(result.pushToTalk);
            EXPECT_EQ(result.pushToTalkVirtualKey, 6);
        }
        SetupResult result;
        // The key is kept even when push-to-talk is off.
        captureSetupValues(result, { u"n", 0, 0, false, 86 });
        EXPECT_FALSE(result.pushToTalk);
        EXPECT_EQ(result.pushToTalkVirtualKey, 86);
    }

} // namespace
} // namespace kxo
