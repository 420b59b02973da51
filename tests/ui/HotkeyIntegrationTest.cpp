// The mute hotkey, the key state, the overlay's click-through and its shape on a real X server:
// each test process starts its own Xvfb (display number chosen by the server, no TCP, no window
// manager and no compositor), runs Qt on it with the xcb platform, fakes input with xdotool
// (XTest) and stops the server at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "platform/desktop/X11Display.h"
#include "support/ui/OverlayRows.h"
#include "ui/HotkeyManager.h"
#include "ui/OverlayWindow.h"

namespace kxo {
namespace {

    // Starts an Xvfb child process and a QApplication connected to it; the destructor deletes the
    // application, then stops and reaps the server.
    class XvfbSession {
    public:
        XvfbSession()
        {
            // Xvfb writes its display number into the write end of this pipe, because of
            // -displayfd.
            int fds[2];
            if (::pipe(fds) != 0) {
                // Without a pipe no server starts and app stays null, so ready() reports false.
                return;
            }
            const std::string displayFd = std::to_string(fds[1]);
            pid = ::fork();
            // In the child: close the read end, move to a new process group and exec Xvfb; exit
            // code 127 is used only when exec fails.
            if (pid == 0) {
                ::close(fds[0]);
                ::setpgid(0, 0);
                ::execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-nolisten", "tcp", "-screen", "0",
                    "1024x768x24", "-noreset", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(fds[1]);
            // The server writes its display number once it accepts connections.
            std::string number;
            char c = 0;
            // Reads up to the newline. The parent has closed its write end, so a child that dies
            // without writing gives EOF and leaves number empty. pid > 0 skips the read when fork
            // failed.
            while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
                number += c;
            }
            ::close(fds[0]);
            // No display number: app stays null, and the destructor still terminates any child
            // that was started.
            if (number.empty()) {
                return;
            }
            // A server that writes "1\n" gives the display ":1".
            display = ":" + number;
            // mkdtemp replaces the XXXXXX in place; when it fails, XDG_RUNTIME_DIR is left as it
            // was.
            char runtime[] = "/tmp/kxo-xdg-XXXXXX";
            if (::mkdtemp(runtime) != nullptr) {
                runtimeDir = runtime;
                ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            }
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            // Qt requires argc and argv to stay valid for the application's lifetime, so they are
            // static.
            static int argc = 1;
            static char name[] = "kxo_ui_integration_tests";
            static char* argv[] = { name, nullptr };
            app = new QApplication(argc, argv);
        }

        ~XvfbSession()
        {
            // The application is deleted first, so its X connection closes while the server is
            // still running.
            delete app;
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                // waitpid reaps the terminated server so no zombie process is left.
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
            // rmdir removes the runtime directory only when it is empty.
            if (!runtimeDir.empty()) {
                ::rmdir(runtimeDir.c_str());
            }
        }

        // True only once the display number was read and the QApplication exists.
        bool ready() const { return app != nullptr; }

    private:
        pid_t pid = -1;
        std::string display;
        std::string runtimeDir;
        QApplication* app = nullptr;
    };

    XvfbSession& session()
    {
        // A function-local static: one server per test process, started on first use and torn down
        // at exit.
        static XvfbSession s;
        return s;
    }

    bool xdotool(const std::string& args)
    {
        // Output is discarded; only the exit status tells success.
        const std::string command = "xdotool " + args + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // X events arrive asynchronously; pump until the condition holds, giving up after a
    // generous bound so a broken setup fails instead of hanging.
    bool pumpUntil(HotkeyManager& pump, const std::function<bool()>& condition)
    {
        // Polls every 5 ms for at most 10 seconds.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            pump.poll();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Lets every event already sent by the server reach the pump.
    void drain(HotkeyManager& pump)
    {
        // About 200 ms of polling, used before asserting a count must not have grown.
        for (int i = 0; i < 20; ++i) {
            pump.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    class DesktopTest : public ::testing::Test {
    protected:
        // A fatal failure in SetUp stops the test body from running.
        void SetUp() override
        {
            if (!session().ready()) {
                GTEST_FAIL() << "Xvfb could not be started";
            }
        }
    };

    TEST_F(DesktopTest, MuteHotkeyFiresOncePerPress)
    {
        HotkeyManager manager;
        int mutes = 0;
        // Default HotkeySettings are Ctrl+Shift+M, virtual key 77, as HotkeyManagerTest checks.
        ASSERT_TRUE(manager.registerMuteHotkey(HotkeySettings {}, [&] { ++mutes; }));

        // Pressed, then held: the second press of M comes as an auto-repeat.
        ASSERT_TRUE(xdotool("keydown ctrl+shift+m"));
        // A second press of M while it is still held.
        ASSERT_TRUE(xdotool("keydown m"));
        ASSERT_TRUE(pumpUntil(manager, [&] { return mutes >= 1; }));
        ASSERT_TRUE(xdotool("keyup m keyup shift keyup ctrl"));
        // Lets any repeats arrive before the count is checked.
        drain(manager);
        EXPECT_EQ(mutes, 1);

        ASSERT_TRUE(xdotool("key ctrl+shift+m"));
        ASSERT_TRUE(pumpUntil(manager, [&] { return mutes >= 2; }));
        // Without the modifiers M is an ordinary key.
        ASSERT_TRUE(xdotool("key m key ctrl+m"));
        drain(manager);
        EXPECT_EQ(mutes, 2);

        // With the hotkey registered, this runs the callback at once, without polling.
        manager.triggerMuteForSmokeTest();
        EXPECT_EQ(mutes, 3);

        // After unregistering, a full press no longer reaches the callback.
        manager.unregisterAll();
        ASSERT_TRUE(xdotool("key ctrl+shift+m"));
        drain(manager);
        EXPECT_EQ(mutes, 3);
    }

    TEST_F(DesktopTest, HeldKeyRepeatsCountOnlyWithoutNoRepeat)
    {
        // The same hold as above, seen by a grab that lets repeats through: the server does
        // repeat the key, so the hotkey's single call comes from its filter.
        HotkeyManager pump;
        GlobalHotkey repeating;
        // A GlobalHotkey registered on its own, bypassing HotkeyManager's single-call handling of
        // a held key.
        ASSERT_TRUE(repeating.registerHotkey(GlobalHotkey::kModControl | GlobalHotkey::kModShift, 'M'));
        int presses = 0;
        ASSERT_TRUE(xdotool("keydown ctrl+shift+m"));
        ASSERT_TRUE(xdotool("keydown m"));
        // takePresses is summed on every poll; two or more from one hold show the server repeats
        // the key.
        EXPECT_TRUE(pumpUntil(pump, [&] { return (presses += repeating.takePresses()) >= 2; }));
        // Releases the keys so later tests start with nothing held.
        ASSERT_TRUE(xdotool("keyup m keyup shift keyup ctrl"));
    }

    TEST_F(DesktopTest, HeldKeysAndButtonsReadDown)
    {
        HotkeyManager manager;
        struct Case {
            int virtualKey;
            const char* down;
            const char* up;
        };
        // Each virtual key is paired with the xdotool action that presses it: 4 with button 2, 5
        // with button 8, 6 with button 9.
        const Case cases[] = {
            { 'A', "keydown a", "keyup a" },
            { 0x10, "keydown shift", "keyup shift" },
            { 0x77, "keydown F8", "keyup F8" },
            { 4, "mousedown 2", "mouseup 2" },
            { 5, "mousedown 8", "mouseup 8" },
            { 6, "mousedown 9", "mouseup 9" },
        };
        for (const Case& c : cases) {
            // The key must read up first, so one left held by an earlier step fails here.
            EXPECT_FALSE(manager.isKeyDown(c.virtualKey)) << c.virtualKey;
            ASSERT_TRUE(xdotool(c.down));
            EXPECT_TRUE(pumpUntil(manager, [&] { return manager.isKeyDown(c.virtualKey); })) << c.virtualKey;
            ASSERT_TRUE(xdotool(c.up));
            EXPECT_TRUE(pumpUntil(manager, [&] { return !manager.isKeyDown(c.virtualKey); })) << c.virtualKey;
        }
    }

    // Counts mouse presses that reach the window beneath the overlay.
    class ClickCounter final : public QWidget {
    public:
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent* event) override
        {
            ++presses;
            event->accept();
        }
    };

    // Position of a window among the root's children, bottom first; -1 when not found.
    int stackingIndex(xcb_connection_t* connection, xcb_window_t window)
    {
        // QueryTree lists the root's children bottom to top; the reply is allocated by xcb and
        // released with free.
        xcb_query_tree_reply_t* tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, x11RootWindow(connection)), nullptr);
        int index = -1;
        if (tree != nullptr) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                // The loop keeps the last index at which the window appears.
                if (children[i] == window) {
                    index = i;
                }
            }
            std::free(tree);
        }
        return index;
    }

    TEST_F(DesktopTest, ClicksOnTheOverlayReachTheWindowBeneath)
    {
        HotkeyManager pump;
        ClickCounter beneath;
        // The window beneath covers x 0 to 400 and y 200 to 600.
        beneath.setGeometry(0, 200, 400, 400);
        beneath.show();
        ASSERT_TRUE(pumpUntil(pump, [&] { return beneath.isVisible(); }));

        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        OverlayRow row;
        row.name = "Ann";
        overlay.setRows({ row });
        overlay.show();
        overlay.render();
        // Polls a while, so the overlay is mapped and painted before its geometry is read.
        drain(pump);

        const QRect panel = overlay.hwnd->geometry();
        ASSERT_TRUE(QRect(0, 200, 400, 400).contains(panel)) << "the overlay lies inside the window beneath";
        xcb_connection_t* connection = x11Connection();
        ASSERT_NE(connection, nullptr);
        // A higher index is higher in the stack.
        ASSERT_GT(stackingIndex(connection, static_cast<xcb_window_t>(overlay.hwnd->winId())),
            stackingIndex(connection, static_cast<xcb_window_t>(beneath.winId())))
            << "the overlay is above";

        // The length is in 32-bit units, so up to 256 bytes of WM_CLASS are read.
        xcb_get_property_reply_t* windowClass = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, static_cast<xcb_window_t>(overlay.hwnd->winId()), XCB_ATOM_WM_CLASS,
                XCB_ATOM_STRING, 0, 64),
            nullptr);
        ASSERT_NE(windowClass, nullptr);
        const std::string classValue(static_cast<const char*>(xcb_get_property_value(windowClass)),
            static_cast<std::size_t>(xcb_get_property_value_length(windowClass)));
        std::free(windowClass);
        // WM_CLASS holds an instance name and a class name, each followed by a NUL: 19 characters
        // plus a NUL, twice, for 40 bytes.
        EXPECT_EQ(classValue, std::string("MirvelOverlayWindow\0MirvelOverlayWindow\0", 40));

        const QPoint target = panel.center();
        // A click at the panel's centre must land on the window beneath, not on the overlay.
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(target.x()) + " " + std::to_string(target.y()) + " click 1"));
        EXPECT_TRUE(pumpUntil(pump, [&] { return beneath.presses == 1; }));
    }

    // A window of one colour, standing in for the game beneath the overlay.
    class SolidWindow final : public QWidget {
    public:
        explicit SolidWindow(QColor colour)
            : colour(colour)
        {
        }

    protected:
        // Fills the whole window with its one colour.
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }

    private:
        QColor colour;
    };

    // Window 0 grabs the root window, which is the whole screen.
    QImage grabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    TEST_F(DesktopTest, WithoutACompositorOnlyTheOverlaysRowsShow)
    {
        HotkeyManager pump;
        const QRgb game = qRgb(40, 160, 60);
        SolidWindow beneath { QColor(game) };
        beneath.setGeometry(0, 0, 400, 768);
        beneath.show();
        // Waits until the window beneath has been painted on the screen.
        ASSERT_TRUE(pumpUntil(pump, [&] { return grabScreen().pixel(200, 10) == game; }));

        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        overlay.setRows({ test::overlayRow("Ann", 0, 1.0f, true), test::overlayRow("Bob", 3) });
        overlay.show();
        overlay.render();
        const QRect panel = overlay.hwnd->geometry();
        ASSERT_TRUE(QRect(0, 0, 400, 768).contains(panel)) << "the overlay lies over the window beneath";
        const QPoint bar = panel.topLeft() + QPoint(9, 40); // the first row's full level bar
        const QPoint track = panel.topLeft() + QPoint(9, 34 + 52 + 4); // the second row's level track
        // Exact equality means the bar was drawn opaque, with no blending into the colour beneath.
        ASSERT_TRUE(pumpUntil(pump, [&] { return grabScreen().pixel(bar) == qRgb(210, 108, 101); }))
            << "the rows show, drawn opaque without a compositor";
        const QImage shot = grabScreen();
        // Saves the top of the screen when KXO_SCREENSHOT_DIR is set, to look at by eye.
        if (const char* dir = std::getenv("KXO_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') {
            const QString file = QDir(QString::fromLocal8Bit(dir)).filePath("overlay-uncomposited.png");
            EXPECT_TRUE(shot.copy(0, 0, 400, panel.bottom() + 40).save(file));
        }
        EXPECT_EQ(shot.pixel(track), qRgb(37, 48, 54));
        struct Empty {
            const char* what;
            QPoint at;
        };
        // Offsets from the panel's top left that fall outside its rows and must show the window
        // beneath.
        const Empty empties[] = {
            { "the corner above the first row", QPoint(150, 2) },
            { "left of the level bars", QPoint(3, 50) },
            { "between the rows", QPoint(100, 34 + 45) },
            { "below the last row", QPoint(80, panel.height() - 3) },
        };
        for (const Empty& e : empties) {
            EXPECT_EQ(shot.pixel(panel.topLeft() + e.at), game) << e.what << " shows the window beneath";
        }

        // Everyone left: nothing of the panel shows.
        overlay.setRows({});
        overlay.render();
        const QRect emptyPanel = overlay.hwnd->geometry();
        // Waits for the panel's centre to clear, then checks every pixel of its rectangle.
        EXPECT_TRUE(pumpUntil(pump, [&] { return grabScreen().pixel(emptyPanel.center()) == game; }));
        const QImage after = grabScreen();
        for (int y = emptyPanel.top(); y <= emptyPanel.bottom(); ++y) {
            for (int x = emptyPanel.left(); x <= emptyPanel.right(); ++x) {
                ASSERT_EQ(after.pixel(x, y), game) << x << "," << y;
            }
        }
    }

} // namespace
} // namespace kxo
