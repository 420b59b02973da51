// The tray icon's menu as a user meets it: the client program on an X server of the test's own
// (Xvfb) with trayer holding the notification area, inside a network namespace where only
// loopback exists, driven with xdotool.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/app/ChildProcess.h"
#include "support/app/EndToEnd.h"
#include "support/app/PrivateNetwork.h"
#include "support/app/TestClient.h"

namespace kxo {
namespace {

    using namespace std::chrono_literals;

    bool installed(const std::string& program)
    {
        return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
    }

    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // xdotool on one display, and the one question it cannot answer.
    class Desktop {
    public:
        explicit Desktop(std::string display)
            : display(std::move(display))
        {
        }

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

        // Whether a tray host owns the notification area of screen 0.
        bool trayHostPresent() const
        {
            xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
            bool owned = false;
            if (xcb_connection_has_error(connection) == 0) {
                const char name[] = "_NET_SYSTEM_TRAY_S0";
                std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
                    xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr),
                    &std::free);
                if (atom) {
                    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
                        xcb_get_selection_owner_reply(
                            connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
                        &std::free);
                    owned = owner && owner->owner != XCB_NONE;
                }
            }
            xcb_disconnect(connection);
            return owned;
        }

    private:
        std::string xdotool(const std::string& arguments) const
        {
            const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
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
    };

    // One run does all three: a right-click opens the menu, its first entry opens the
    // participants window, and its last one, from a menu opened again, ends the client with 0.
    TEST(TrayMenu, RightClickOpensTheMenuWhoseEntriesOpenTheParticipantsWindowAndExit)
    {
        for (const char* program : { "Xvfb", "trayer", "xdotool" }) {
            if (!installed(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        if (test::clientProgram().empty()) {
            GTEST_SKIP() << "the client program is not built";
        }
        std::string why;
        if (!test::enterLoopbackOnlyNetwork(why)) {
            GTEST_SKIP() << "no network namespace: " << why;
        }

        test::TempDir root;
        // Large enough that the participants window, centred, leaves the tray's corner free.
        const test::VirtualDisplay display(root.path() / "x11", "1280x1024x24");
        ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
        const Desktop desktop(display.display());

        test::ChildProcess::Environment trayerEnv = test::currentEnvironment();
        trayerEnv["DISPLAY"] = display.display();
        test::ChildProcess trayer;
        ASSERT_TRUE(trayer.start({ "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                     "100", "--heighttype", "pixel", "--height", "24" },
            trayerEnv, root.path(), {}, root.path() / "trayer.log"));
        // The client looks for the notification area once, at start-up.
        ASSERT_TRUE(test::waitUntil(10s, [&] { return desktop.trayHostPresent(); }))
            << test::readTextFile(root.path() / "trayer.log");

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
        EXPECT_TRUE(test::waitUntil(10s, [&] { return desktop.visibleWindows("MirvelRoomSettingsWindow").size() == 1; }))
            << "\"Комната и участники\" opened no participants window\n"
            << client.describe();

        const std::optional<Geometry> second = openMenu();
        ASSERT_TRUE(second) << "the menu did not open again\n" << client.describe();
        choose(*second, true);
        EXPECT_EQ(client.process().waitForExit(10s), 0) << "\"Выход\" did not end the client\n" << client.describe();
    }

} // namespace
} // namespace kxo
