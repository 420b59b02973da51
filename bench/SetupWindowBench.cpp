// bench-deps: kxo_setup
// One paint of the whole lobby at its full size, with rooms and members listed: the header game
// idle, then after 200 shots (their holes and marks are all painted). Prints median and worst.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "setup/HeaderGame.h"
#include "setup/SetupWindow.h"
#include "support/setup/ManualSetupTimer.h"

namespace {

using namespace kxo;
using Clock = std::chrono::steady_clock;

// With 200 samples, report reads the median at index 100, the 95th percentile at index 190 (200 *
// 95 / 100) and the worst at index 199.
constexpr int kPaints = 200;
constexpr int kShots = 200;

// Builds one listed room: for i = 4, peerCount is 1 + 4 % 9 = 5 and it is unlocked since 4 % 3 is
// 1; for i = 0, one peer and locked. Each room gets four members, with only the first flagged true
// in the last field, and p0 as host.
RoomInfo room(int i)
{
    RoomInfo r;
    r.id = "room-" + std::to_string(i);
    r.name = "Raid room " + std::to_string(i);
    r.peerCount = static_cast<uint64_t>(1 + i % 9);
    r.locked = i % 3 == 0;
    for (int m = 0; m < 4; ++m) {
        r.members.push_back({ "p" + std::to_string(m), "Member " + std::to_string(m), m, m == 0 });
    }
    r.hostPeerId = "p0";
    r.hostNick = "Member 0";
    return r;
}

// Renders the window into one reused image; the first, untimed render keeps glyph caches and first
// layout out of the samples.
void report(const char* what, QWidget& window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&image); // warm-up: glyph caches and the first layout
    std::vector<double> ms;
    for (int i = 0; i < kPaints; ++i) {
        const auto start = Clock::now();
        window.render(&image);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("lobby paint %dx%d, %s: median %.3f ms, 95th percentile %.3f ms, worst %.3f ms (%d paints)\n",
        window.width(), window.height(), what, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), kPaints);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    test::ManualSetupTimer timer;
    SilentHeaderGameSounds sounds;
    std::vector<RoomInfo> rooms;
    for (int i = 0; i < 8; ++i) {
        rooms.push_back(room(i));
    }
    SetupRoomSource source;
    source.connected = [] { return true; };
    source.listRooms = [&rooms] { return rooms; };
    SetupWindowServices services;
    services.timer = &timer;
    services.sounds = &sounds;
    // All measuring happens in this callback on the shown window, and it closes the window once
    // both reports are printed.
    services.onShown = [&timer](QWidget& window) {
        report("header game idle", window);
        // Shots across the strip, a tick between each so the game moves on.
        for (int shot = 0; shot < kShots; ++shot) {
            // x steps by 37 within 40 to width - 41 and y by 13 within 30 to 104; shot 3 lands at
            // (151, 69).
            const QPointF at(40 + (shot * 37) % (window.width() - 80), 30 + (shot * 13) % 75);
            QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &release);
            // One timer tick after each click moves the game on before the next shot.
            timer.fire();
        }
        report("after 200 shots", window);
        window.close();
    };
    SetupWindow::showModal(AppSettings {}, source, services);
    return 0;
}
