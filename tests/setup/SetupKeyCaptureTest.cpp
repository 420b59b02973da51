/*
 * Checks SetupKeyCapture, which, once armed, takes one key press or mouse button, passes its code
 * to onCaptured and disarms. Unarmed, it takes nothing. While armed, it accepts a key's
 * ShortcutOverride, which claims the key ahead of the window's shortcuts without ending the
 * capture; the KeyPress that follows delivers the code. Key releases, keys with no code and the
 * left and right buttons are left to the window and keep the capture armed.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <vector>

#include "setup/SetupKeyCapture.h"

namespace kxo {
namespace {

    class SetupKeyCaptureTest : public ::testing::Test {
    protected:
        SetupKeyCaptureTest()
        {
            // Every captured code is appended here, so a test sees exactly which codes came out
            // and in what order.
            capture.onCaptured = [this](int code) { taken.push_back(code); };
        }

        SetupKeyCapture capture;
        std::vector<int> taken;
    };

    TEST_F(SetupKeyCaptureTest, NothingIsTakenUnarmed)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        EXPECT_FALSE(capture.takeKeyEvent(press));
        EXPECT_FALSE(capture.takeMouseButton(Qt::MiddleButton));
        // The direct take by code also refuses while unarmed.
        EXPECT_FALSE(capture.take(86));
        EXPECT_TRUE(taken.empty());
    }

    // The dialog and navigation keys are the capture's while it is armed: the shortcut
    // override only claims the key, its press takes it.
    TEST_F(SetupKeyCaptureTest, KeysAreClaimedAheadOfTheWindowAndTakenOnTheirPress)
    {
        struct Case {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int code;
        };
        // Alt with F5 still gives that key's code, so the modifier does not change what is passed
        // on.
        const Case cases[] = {
            { Qt::Key_Tab, Qt::NoModifier, 0x09 },
            { Qt::Key_Return, Qt::NoModifier, 0x0D },
            { Qt::Key_Escape, Qt::NoModifier, 0x1B },
            { Qt::Key_F5, Qt::AltModifier, 0x74 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            taken.clear();
            capture.arm();
            QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
            // The override starts out ignored, so its later accepted state shows that the capture
            // accepted it.
            override.ignore();
            EXPECT_TRUE(capture.takeKeyEvent(override));
            EXPECT_TRUE(override.isAccepted());
            EXPECT_TRUE(capture.armed());
            QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
            EXPECT_TRUE(capture.takeKeyEvent(press));
            EXPECT_FALSE(capture.armed());
            EXPECT_EQ(taken, std::vector<int> { c.code });
            // The same press is refused the second time, because taking the first one disarmed the
            // capture.
            EXPECT_FALSE(capture.takeKeyEvent(press)) << "the capture is over";
        }
    }

    TEST_F(SetupKeyCaptureTest, OtherEventsAndKeysWithoutACodeStayTheWindows)
    {
        capture.arm();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
        EXPECT_FALSE(capture.takeKeyEvent(release));
        QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        EXPECT_FALSE(capture.takeKeyEvent(unknown));
        EXPECT_TRUE(capture.armed());
        EXPECT_TRUE(taken.empty());
    }

    TEST_F(SetupKeyCaptureTest, MiddleAndSideButtonsAreKeysFourToSix)
    {
        struct Case {
            Qt::MouseButton button;
            int code;
        };
        // A code of 0 marks a button that is not taken: the capture stays armed and nothing
        // reaches onCaptured.
        const Case cases[] = {
            { Qt::MiddleButton, 4 },
            { Qt::XButton1, 5 },
            { Qt::XButton2, 6 },
            { Qt::LeftButton, 0 },
            { Qt::RightButton, 0 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            taken.clear();
            capture.arm();
            EXPECT_EQ(capture.takeMouseButton(c.button), c.code != 0);
            EXPECT_EQ(taken, c.code != 0 ? std::vector<int> { c.code } : std::vector<int> {});
            EXPECT_EQ(capture.armed(), c.code == 0);
        }
    }

} // namespace
} // namespace kxo
