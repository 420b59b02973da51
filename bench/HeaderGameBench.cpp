// bench-deps: kxo_setup
// The lobby's header game with every mark list at its limit: one game tick (cursor on the
// hero, so the aim's hit test runs) and one paint of the lobby onto its back buffer, whole and
// clipped to the header that the 42 ms timer repaints. Prints median and worst per call.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "setup/SetupPainter.h"
#include "setup/StickFigurePoses.h"
#include "support/ManualClock.h"
#include "ui/QtCanvas.h"

namespace {

using namespace kxo;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 1044;
constexpr int kHeight = 661;
constexpr double kTickMs = 42.0;

struct Figures {
    double medianUs = 0;
    double worstUs = 0;
};

template <class Body>
Figures measure(int runs, Body body)
{
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = SteadyClock::now();
        body(i);
        us.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return Figures { us[us.size() / 2], us.back() };
}

// Every list full: shots all over the strip (many over the title), blood marks at full age.
void fillMarks(HeaderGame& game, test::ManualClock& clock)
{
    game.bossMode = true;
    game.armALost = game.armBLost = game.legALost = game.legBLost = true;
    game.actorState = HeaderGame::kLying;
    game.fallTicks = 10;
    game.actorDir = 1;
    for (int i = 0; game.shotMarks.size() < HeaderGame::kMaxMarks || game.titleMarks.size() < HeaderGame::kMaxMarks
         || game.hitMarks.size() < HeaderGame::kMaxMarks;
         ++i) {
        game.actorX = 120 + (i * 37) % 800;
        const BossPose p = bossPose(game);
        const IntPoint torso { p.neck.x + (p.hip.x - p.neck.x) / 4, p.neck.y + (p.hip.y - p.neck.y) / 4 };
        game.impactTicks = 0;
        clock.advance(std::chrono::milliseconds(13));
        game.handleHeroImpact(kWidth, torso.x, torso.y);
        game.impactTicks = 0;
        game.handleHeroImpact(kWidth, 110 + (i * 53) % 130, 36 + (i * 7) % 30);
    }
    for (HitMark& m : game.hitMarks) {
        m.age = 180;
    }
    game.corpseMarkers = { { 150, -1 }, { 330, 1 }, { 620, 1 }, { 800, -1 } };
    // Back to a walking hero for the figures.
    game.bossMode = false;
    game.actorState = HeaderGame::kWalking;
    game.actorX = 500;
    game.impactTicks = 6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::ManualClock clock;
    SilentHeaderGameSounds sounds;
    HeaderGame game { clock, sounds };
    fillMarks(game, clock);
    std::printf("marks: %zu holes, %zu title holes, %zu blood marks, %zu corpse markers\n", game.shotMarks.size(),
        game.titleMarks.size(), game.hitMarks.size(), game.corpseMarkers.size());

    const Figures tick = measure(20000, [&](int) {
        const HeroPose p = heroPose(game);
        game.step(kWidth, p.hip);
        clock.advance(std::chrono::milliseconds(42));
        game.impactTicks = 6;
        if (game.actorState != HeaderGame::kWalking) {
            game.actorState = HeaderGame::kWalking;
        }
    });

    QImage buffer(kWidth, kHeight, QImage::Format_RGB32);
    SetupPaintState state;
    state.width = kWidth;
    state.height = kHeight;
    state.game = &game;
    state.titleHover = true;
    const auto paint = [&](bool headerOnly) {
        return measure(300, [&](int i) {
            state.shakePhase = i & 7;
            QPainter painter(&buffer);
            if (headerOnly) {
                const IntRect box = arenaRepaintBox(kWidth);
                painter.setClipRect(box.left, box.top, box.width(), box.height());
            }
            QtCanvas canvas(painter);
            paintWindow(canvas, state);
        });
    };
    paint(false); // warm the font and glyph caches
    const Figures whole = paint(false);
    const Figures header = paint(true);

    // The same lobby with no marks at all, for comparison.
    HeaderGame bare { clock, sounds };
    bare.actorX = 500;
    state.game = &bare;
    const Figures bareHeader = paint(true);
    // Only the strip's holes, for the share of the blood marks and title holes.
    HeaderGame holes { clock, sounds };
    holes.actorX = 500;
    holes.shotMarks = game.shotMarks;
    state.game = &holes;
    const Figures holesHeader = paint(true);
    state.game = &game;

    std::printf("one game tick             median %8.2f us  worst %8.2f us  (%.4f %% of the %.0f ms tick)\n",
        tick.medianUs, tick.worstUs, 100.0 * tick.medianUs / (kTickMs * 1000.0), kTickMs);
    std::printf("whole paint, back buffer  median %8.2f us  worst %8.2f us  (%.1f %% of the tick)\n", whole.medianUs,
        whole.worstUs, 100.0 * whole.medianUs / (kTickMs * 1000.0));
    std::printf("header repaint (clipped)  median %8.2f us  worst %8.2f us  (%.1f %% of the tick)\n", header.medianUs,
        header.worstUs, 100.0 * header.medianUs / (kTickMs * 1000.0));
    std::printf("header repaint, 300 holes median %8.2f us  worst %8.2f us\n", holesHeader.medianUs, holesHeader.worstUs);
    std::printf("header repaint, no marks  median %8.2f us  worst %8.2f us\n", bareHeader.medianUs, bareHeader.worstUs);
    return 0;
}
