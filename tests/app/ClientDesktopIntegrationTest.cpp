// The client program on a desktop as a user meets it: an X server of the test's own (Xvfb) with
// a window manager (openbox) and trayer holding the notification area, the client inside a
// network namespace where only loopback exists, driven with xdotool. One client run checks the
// tray menu, the overlay's standing among the windows and the mute hotkey, as starting the
// client is what takes the time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWindow>
#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/X11Display.h"
#include "support/NotRun.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/app/ChildProcess.h"
#include "support/app/EndToEnd.h"
#include "support/app/PrivateNetwork.h"
#include "support/app/TestClient.h"
#include "ui/OverlayWindow.h"

namespace kxo {
namespace {

    using namespace std::chrono_literals;

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // xdotool on one display, and what the test asks the X server itself: properties, the
    // window manager's lists, a window of its own.
    class Desktop {
    public:
        explicit Desktop(std::string display)
            : display(std::move(display))
            , connection(xcb_connect(this->display.c_str(), nullptr), &xcb_disconnect)
        {
            if (xcb_connection_has_error(connection.get()) == 0) {
                const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
                root = screen->root;
                // Never mapped; it goes with the connection.
                probe = xcb_generate_id(connection.get());
                xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
            }
        }

        bool connected() const { return root != XCB_WINDOW_NONE; }
        xcb_connection_t* x() const { return connection.get(); }
        xcb_window_t rootWindow() const { return root; }

        // Mapped windows whose class name is exactly `className`.
        std::vector<unsigned long> visibleWindows(const std::string& className) const
        {
            std::istringstream ids(xdotool("search --onlyvisible --classname '^" + className + "$'"));
            std::vector<unsigned long> windows;
            for (unsigned long id = 0; ids >> id;) {
                windows.push_back(id);
            }
            return windows;
        }

        Geometry geometry(unsigned long window) const
        {
            Geometry g;
            std::istringstream lines(xdotool("getwindowgeometry --shell " + std::to_string(window)));
            for (std::string line; std::getline(lines, line);) {
                const std::size_t equals = line.find('=');
                if (equals == std::string::npos) {
                    continue;
                }
                const std::string key = line.substr(0, equals);
                const int value = std::atoi(line.c_str() + equals + 1);
                if (key == "X") {
                    g.x = value;
                } else if (key == "Y") {
                    g.y = value;
                } else if (key == "WIDTH") {
                    g.width = value;
                } else if (key == "HEIGHT") {
                    g.height = value;
                }
            }
            return g;
        }

        void click(int x, int y, int button) const
        {
            xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button));
        }

        // The keys as XTest presses them, as a keyboard would.
        void keys(const std::string& action, const std::string& combination) const
        {
            xdotool(action + " " + combination);
        }

        // Asks the window manager to activate the window and waits until it did; then the
        // window holding the keyboard focus.
        unsigned long activate(unsigned long window) const
        {
            xdotool("windowactivate --sync " + std::to_string(window));
            return std::strtoul(xdotool("getwindowfocus").c_str(), nullptr, 10);
        }

        xcb_atom_t atom(const std::string& name) const { return x11Atom(connection.get(), name); }

        // The atoms or windows a property of the window lists.
        std::vector<std::uint32_t> listProperty(xcb_window_t window, const std::string& name, xcb_atom_t type) const
        {
            return x11ListProperty(connection.get(), window, atom(name), type);
        }

        // The window's _NET_WM_STATE by name, for the failure messages too.
        std::string states(xcb_window_t window) const
        {
            std::string names;
            for (const std::uint32_t state : listProperty(window, "_NET_WM_STATE", XCB_ATOM_ATOM)) {
                const X11Reply<xcb_get_atom_name_reply_t> name(
                    xcb_get_atom_name_reply(connection.get(), xcb_get_atom_name(connection.get(), state), nullptr));
                if (name) {
                    names.append(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
                    names += ' ';
                }
            }
            return names;
        }

        // The windows the window manager looks after, bottom first: what a taskbar or a pager
        // goes through.
        std::vector<std::uint32_t> managedWindows() const
        {
            return listProperty(root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        }

        bool managed(xcb_window_t window) const
        {
            const std::vector<std::uint32_t> windows = managedWindows();
            return std::find(windows.begin(), windows.end(), window) != windows.end();
        }

        // Whether the window manager answers from its event loop: asked for the frame it would
        // give a window of the test's own. Naming itself on the root is no sign of that:
        // openbox does it first thing in its start-up, takes the events that come meanwhile
        // into a queue of its own, and its loop waits on the X connection alone; a map request
        // taken in then lies there until another event arrives. So each call asks again, and
        // a question that came in during the start-up is followed by one that wakes the loop.
        bool windowManagerAnswers() const
        {
            if (!listProperty(probe, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).empty()) {
                return true;
            }
            xcb_client_message_event_t request{};
            request.response_type = XCB_CLIENT_MESSAGE;
            request.format = 32;
            request.window = probe;
            request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
            xcb_send_event(connection.get(), 0, root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&request));
            xcb_flush(connection.get());
            return false;
        }

        // Whether a tray host owns the notification area of screen 0.
        bool trayHostPresent() const
        {
            const X11Reply<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(
                    connection.get(), xcb_get_selection_owner(connection.get(), atom("_NET_SYSTEM_TRAY_S0")), nullptr));
            return owner && owner->owner != XCB_NONE;
        }

        // The whole screen as a picture, where a test run names a directory for them.
        void saveScreenshot(const std::string& name) const
        {
            const char* dir = std::getenv("KXO_SCREENSHOT_DIR");
            if (dir == nullptr || *dir == '\0') {
                return;
            }
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
            const X11Reply<xcb_get_image_reply_t> image(
                xcb_get_image_reply(connection.get(),
                    xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, screen->width_in_pixels,
                        screen->height_in_pixels, ~0u),
                    nullptr));
            ASSERT_TRUE(image && image->depth == 24) << "no picture of the screen";
            const QImage picture(xcb_get_image_data(image.get()), screen->width_in_pixels, screen->height_in_pixels,
                QImage::Format_RGB32);
            EXPECT_TRUE(picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromStdString(name))));
        }

    private:
        std::string xdotool(const std::string& arguments) const
        {
            // A window manager that never grants an activation would leave --sync waiting.
            const std::string command = "DISPLAY=" + display + " timeout 10 xdotool " + arguments + " 2>/dev/null";
            std::string text;
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
                char buffer[256];
                for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
                    text.append(buffer, n);
                }
                ::pclose(pipe);
            }
            return text;
        }

        std::string display;
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection;
        xcb_window_t root = XCB_WINDOW_NONE;
        xcb_window_t probe = XCB_WINDOW_NONE;
    };

    // Another program's window, standing in for the game the overlay lies on: placed where
    // asked, and it tells when it is clicked.
    class OtherWindow {
    public:
        OtherWindow(const Desktop& desktop, const Geometry& place)
            : desktop(desktop)
            , window(xcb_generate_id(desktop.x()))
        {
            xcb_connection_t* x = desktop.x();
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
            const std::uint32_t values[] = { screen->black_pixel, XCB_EVENT_MASK_BUTTON_PRESS };
            xcb_create_window(x, XCB_COPY_FROM_PARENT, window, desktop.rootWindow(), static_cast<std::int16_t>(place.x),
                static_cast<std::int16_t>(place.y), static_cast<std::uint16_t>(place.width),
                static_cast<std::uint16_t>(place.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
            const char className[] = "kxo_game\0kxo_game";
            xcb_change_property(
                x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof className, className);
            const char title[] = "kxo_game";
            xcb_change_property(
                x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
            // The place is the user's choice: the window manager keeps it.
            constexpr std::uint32_t kUserPosition = 1;
            constexpr std::uint32_t kUserSize = 2;
            std::uint32_t hints[18] = { kUserPosition | kUserSize, static_cast<std::uint32_t>(place.x),
                static_cast<std::uint32_t>(place.y), static_cast<std::uint32_t>(place.width),
                static_cast<std::uint32_t>(place.height) };
            xcb_change_property(
                x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
            xcb_map_window(x, window);
            xcb_flush(x);
        }

        ~OtherWindow()
        {
            xcb_destroy_window(desktop.x(), window);
            xcb_flush(desktop.x());
        }

        OtherWindow(const OtherWindow&) = delete;
        OtherWindow& operator=(const OtherWindow&) = delete;

        xcb_window_t id() const { return window; }

        // Mouse presses that reached the window since the last call.
        int takeClicks()
        {
            while (xcb_generic_event_t* event = xcb_poll_for_event(desktop.x())) {
                if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS
                    && reinterpret_cast<const xcb_button_press_event_t*>(event)->event == window) {
                    ++clicks;
                }
                std::free(event);
            }
            return std::exchange(clicks, 0);
        }

    private:
        const Desktop& desktop;
        xcb_window_t window;
        int clicks = 0;
    };

    // Nothing for a taskbar or a pager to list, and above the other windows.
    void expectOverlayStates(const Desktop& desktop, xcb_window_t overlay, const char* when)
    {
        const std::string states = desktop.states(overlay);
        for (const char* state : { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE" }) {
            EXPECT_TRUE(states.find(std::string(state) + ' ') != std::string::npos)
                << "the overlay lacks " << state << ' ' << when << "; it has: " << states;
        }
    }

    // A click on the first row's avatar, which the overlay paints, reaches the window beneath.
    // The window manager follows a window's input shape in its own time: the click is tried
    // again until a deadline.
    bool clickReaches(const Desktop& desktop, xcb_window_t overlay, OtherWindow& beneath)
    {
        constexpr int kAvatarX = 32;
        constexpr int kAvatarY = 51;
        const Geometry panel = desktop.geometry(overlay);
        static_cast<void>(beneath.takeClicks());
        return test::waitUntil(5s, [&] {
            desktop.click(panel.x + kAvatarX, panel.y + kAvatarY, 1);
            return test::waitUntil(500ms, [&] { return beneath.takeClicks() > 0; });
        });
    }

    // How often the overlay went from showing the member muted to not muted or back, by the
    // client's record of what it showed.
    int shownMuteChanges(const std::string& shown, const std::string& memberId)
    {
        const std::string prefix = "member " + memberId + " shown ";
        std::istringstream lines(shown);
        std::optional<bool> muted;
        int changes = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) != 0) {
                continue;
            }
            const bool now = line.substr(prefix.size()) == "muted";
            changes += muted && *muted != now ? 1 : 0;
            muted = now;
        }
        return changes;
    }

    // The id of the first member the overlay showed: alone in a room, the client itself.
    std::string firstShownMember(const std::string& shown)
    {
        std::istringstream words(shown);
        std::string member;
        std::string id;
        words >> member >> id;
        return member == "member" ? id : std::string();
    }

    // The overlay hidden and shown again by a program of the test's own on the same desktop:
    // the window manager forgets a window's states when it is hidden, and the overlay asks for
    // them again; its frame lets the mouse through again.
    void expectOverlayStaysAsItWasWhenShownAgain(const Desktop& desktop, const std::string& display, OtherWindow& beneath)
    {
        std::string arguments[] = { "kxo_app_integration_tests", "-platform", "xcb", "-display", display };
        char* argv[] = { arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
            arguments[4].data(), nullptr };
        int argc = 5;
        QApplication app(argc, argv);
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        OverlayRow row;
        row.name = "Ann";
        overlay.setRows({ row });
        const auto window = static_cast<xcb_window_t>(overlay.hwnd->winId());
        // Shown once the window manager has it and Qt has seen it mapped and exposed.
        const auto settled = [&](bool shown) {
            return test::waitUntil(10s, [&] {
                QCoreApplication::processEvents();
                return desktop.managed(window) == shown && overlay.hwnd->windowHandle()->isExposed() == shown;
            });
        };
        overlay.show();
        ASSERT_TRUE(settled(true)) << "the window manager did not take the overlay on";
        overlay.hwnd->hide();
        ASSERT_TRUE(settled(false)) << "the window manager kept the hidden overlay";
        overlay.show();
        ASSERT_TRUE(settled(true)) << "the window manager did not take the overlay on again";
        expectOverlayStates(desktop, window, "shown again");
        EXPECT_TRUE(clickReaches(desktop, window, beneath))
            << "a click on the overlay shown again did not reach the window beneath";
    }

    // Held this long, a key has repeated on X's defaults (660 ms before the first repeat).
    constexpr auto kHeldPastRepeats = 1000ms;
    // A press shows in the overlay's next refresh; this leaves room for a loaded machine.
    constexpr auto kPressShows = 5s;

    TEST(ClientDesktop, TrayMenuOverlayAndMuteHotkeyWorkAsTheUserMeetsThem)
    {
        for (const char* program : { "Xvfb", "openbox", "trayer", "xdotool", "timeout" }) {
            KXO_REQUIRE_INSTALLED(test::programInstalled(program), std::string(program) + " is not installed");
        }
        KXO_REQUIRE_INSTALLED(!test::clientProgram().empty(), "the client program is not built");
        std::string why;
        if (!test::enterLoopbackOnlyNetwork(why)) {
            GTEST_SKIP() << "no network namespace: " << why;
        }

        test::TempDir root;
        // In the namespace this process and the desktop's programs run as root: Qt's fallback
        // runtime directory in the shared temporary folder may be another run's.
        for (const char* own : { "tmp", "runtime" }) {
            std::filesystem::create_directory(root.path() / own);
            std::filesystem::permissions(root.path() / own, std::filesystem::perms::owner_all);
        }
        const test::ScopedEnvironment privateTemporary("TMPDIR", (root.path() / "tmp").string());
        const test::ScopedEnvironment privateRuntime("XDG_RUNTIME_DIR", (root.path() / "runtime").string());
        // Large enough that the participants window, centred, leaves the tray's corner and
        // the overlay at the left edge free.
        const test::VirtualDisplay display(root.path() / "x11", "1280x1024x24");
        ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
        const Desktop desktop(display.display());
        ASSERT_TRUE(desktop.connected());

        test::ChildProcess::Environment desktopEnv = test::currentEnvironment();
        desktopEnv["DISPLAY"] = display.display();
        desktopEnv["HOME"] = root.path().string(); // no configuration of the caller's
        test::ChildProcess windowManager;
        ASSERT_TRUE(windowManager.start({ "openbox" }, desktopEnv, root.path(), {}, root.path() / "openbox.log"));
        // Everything mapped from here on comes after its start-up.
        ASSERT_TRUE(test::waitUntil(10s, [&] { return desktop.windowManagerAnswers(); }))
            << test::readTextFile(root.path() / "openbox.log");
        test::ChildProcess trayer;
        ASSERT_TRUE(trayer.start({ "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                     "100", "--heighttype", "pixel", "--height", "24" },
            desktopEnv, root.path(), {}, root.path() / "trayer.log"));
        // The client looks for the notification area once, at start-up.
        ASSERT_TRUE(test::waitUntil(10s, [&] { return desktop.trayHostPresent(); }))
            << test::readTextFile(root.path() / "trayer.log");
        // Beneath the overlay's place at the left edge.
        OtherWindow game(desktop, { 0, 280, 420, 600 });
        ASSERT_TRUE(test::waitUntil(10s, [&] { return desktop.managed(game.id()); }))
            << "the window manager did not take the other window on\n"
            << test::readTextFile(root.path() / "openbox.log");

        test::TestClient client(root.path(), "tray");
        client.env["QT_QPA_PLATFORM"] = "xcb";
        client.env["DISPLAY"] = display.display();
        ASSERT_TRUE(client.start(test::clientProgram()));

        // The icon is the client's only mapped window of the application's class until the
        // menu opens; the overlay and the participants window have classes of their own.
        std::vector<unsigned long> windows;
        ASSERT_TRUE(test::waitUntil(15s, [&] {
            windows = desktop.visibleWindows("kxo_client");
            return windows.size() == 1;
        })) << "no tray icon appeared\n"
            << client.describe();
        const unsigned long icon = windows.front();
        const Geometry iconPlace = desktop.geometry(icon);

        // The overlay: looked after by the window manager like any window, but nothing for a
        // taskbar or a pager to list; above the others.
        ASSERT_TRUE(test::waitUntil(10s, [&] {
            windows = desktop.visibleWindows("MirvelOverlayWindow");
            return windows.size() == 1 && desktop.managed(windows.front());
        })) << "the overlay did not show\n"
            << client.describe();
        const auto overlay = static_cast<xcb_window_t>(windows.front());
        expectOverlayStates(desktop, overlay, "once shown");

        const auto openMenu = [&]() -> std::optional<Geometry> {
            desktop.click(iconPlace.x + iconPlace.width / 2, iconPlace.y + iconPlace.height / 2, 3);
            std::optional<Geometry> menu;
            test::waitUntil(5s, [&] {
                for (unsigned long window : desktop.visibleWindows("kxo_client")) {
                    if (window != icon) {
                        menu = desktop.geometry(window);
                    }
                }
                return menu && menu->height > 0;
            });
            return menu;
        };
        // The entries, from the top: the participants window, the audio settings, the test
        // recording, a separator, exit; a tenth of the menu's height from either end lies
        // inside the first and the last.
        const auto choose = [&](const Geometry& menu, bool last) {
            const int margin = menu.height / 10;
            desktop.click(menu.x + menu.width / 2, last ? menu.y + menu.height - margin : menu.y + margin, 1);
        };

        const std::optional<Geometry> first = openMenu();
        ASSERT_TRUE(first) << "a right-click on the tray icon opened no menu\n" << client.describe();
        choose(*first, false);
        EXPECT_TRUE(test::waitUntil(10s, [&] {
            windows = desktop.visibleWindows("MirvelRoomSettingsWindow");
            return windows.size() == 1;
        })) << "\"Комната и участники\" opened no participants window\n"
            << client.describe();
        const std::optional<unsigned long> participants
            = windows.size() == 1 ? std::optional(windows.front()) : std::nullopt;

        // The mute hotkey toggles the client's own microphone, which the overlay shows,
        // whichever window has the keyboard focus. Each press must show before the next.
        const std::string self = firstShownMember(client.shownMembers());
        ASSERT_FALSE(self.empty()) << "the overlay showed no member\n" << client.describe();
        int changes = shownMuteChanges(client.shownMembers(), self);
        const auto pressShows = [&](const std::function<void()>& press) {
            press();
            const bool shown = test::waitUntil(
                kPressShows, [&] { return shownMuteChanges(client.shownMembers(), self) > changes; });
            changes = shownMuteChanges(client.shownMembers(), self);
            return shown;
        };
        const auto pressTenTimes = [&](const char* focused) {
            for (int press = 1; press <= 10; ++press) {
                if (!pressShows([&] { desktop.keys("key", "ctrl+shift+m"); })) {
                    ADD_FAILURE() << "press " << press << " of ten with " << focused
                                  << " focused did not toggle the microphone\n"
                                  << client.shownMembers();
                    return;
                }
            }
        };

        if (participants) {
            SCOPED_TRACE("the participants window focused");
            ASSERT_EQ(desktop.activate(*participants), *participants) << "the participants window took no focus";
            pressTenTimes("the participants window");
            // Held: one toggle, however often the key repeats; a press after the release
            // marks the end of what the hold did.
            const int beforeHold = changes;
            EXPECT_TRUE(pressShows([&] { desktop.keys("keydown", "ctrl+shift+m"); })) << "a held hotkey did nothing";
            std::this_thread::sleep_for(kHeldPastRepeats);
            desktop.keys("keyup", "ctrl+shift+m");
            EXPECT_TRUE(pressShows([&] { desktop.keys("key", "ctrl+shift+m"); }));
            EXPECT_EQ(changes - beforeHold, 2) << "a hold and a press did not toggle twice\n" << client.shownMembers();
        }
        {
            SCOPED_TRACE("another program's window focused");
            ASSERT_EQ(desktop.activate(game.id()), game.id()) << "the other window took no focus";
            pressTenTimes("another program's window");
        }

        // The other window, just raised by its activation, stays beneath the overlay, and a
        // click on the overlay reaches it.
        const std::vector<std::uint32_t> stacking = desktop.managedWindows();
        const auto overlayAt = std::find(stacking.begin(), stacking.end(), overlay);
        const auto gameAt = std::find(stacking.begin(), stacking.end(), game.id());
        EXPECT_TRUE(overlayAt != stacking.end() && gameAt < overlayAt) << "the overlay is not above the other window";
        EXPECT_TRUE(clickReaches(desktop, overlay, game)) << "a click on the overlay did not reach the window beneath";
        expectOverlayStates(desktop, overlay, "after the focus went round");
        desktop.saveScreenshot("client-desktop.png");

        const std::optional<Geometry> second = openMenu();
        ASSERT_TRUE(second) << "the menu did not open again\n" << client.describe();
        choose(*second, true);
        EXPECT_EQ(client.process().waitForExit(10s), 0) << "\"Выход\" did not end the client\n" << client.describe();

        expectOverlayStaysAsItWasWhenShownAgain(desktop, display.display(), game);
    }

} // namespace
} // namespace kxo
