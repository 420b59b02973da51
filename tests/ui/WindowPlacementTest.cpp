/*
 * Checks that showToolWindow and raiseWindow on the offscreen platform hold back only the
 * platform's complaint about raise(), while the window's own warnings still reach the recorder. A
 * plain show afterwards must still produce that complaint, which shows the previous message
 * handler is back in place.
 */
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ui/MessageRecorder.h"
#include "support/ui/QtTestApp.h"

namespace kxo {
namespace {

using test::MessageRecorder;

// A native tool window that says something of its own while it is shown.
class TalkativeTool final : public QWidget {
public:
    // A frameless tool window with no parent, so it is a top-level window of its own.
    TalkativeTool()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    {
        winId(); // Qt raises only a window that exists natively
    }

protected:
    // Warns from inside showEvent, so a message that arises during the show has to get through the
    // filter.
    void showEvent(QShowEvent*) override { qWarning("tool window shown"); }
    };

    TEST(WindowPlacement, OffScreenToolWindowsShowWithoutTheStackingComplaint)
    {
        test::qtTestApp();
        // The behaviour under test applies only when the platform shows no windows.
        ASSERT_FALSE(platformShowsWindows()) << "the unit tests run off screen";
        MessageRecorder recorder;
        TalkativeTool tool;
        showToolWindow(tool);
        EXPECT_TRUE(tool.isVisible());
        raiseWindow(tool);
        EXPECT_EQ(recorder.messages, std::vector<std::string> { "tool window shown" })
            << "only the platform's answer to the raise is held back";

        TalkativeTool shownByQt;
        // A plain show bypasses showToolWindow, so the platform's raise complaint is expected in
        // the recorder.
        shownByQt.show();
        EXPECT_NE(std::find(recorder.messages.begin(), recorder.messages.end(), "This plugin does not support raise()"),
            recorder.messages.end())
            << "a plain show does complain, and the handler is back in place";
    }

} // namespace
} // namespace kxo
