// bench-deps: kxo_ui
// The overlay's refresh, which the main loop runs every 33 ms with ten members: a refresh of
// unchanged rows, one where a speaker's level moved (paint, shape and key-out of the whole
// panel, then the window's repaint), and the shape cut from a painted panel on its own.
// Off screen unless QT_QPA_PLATFORM names another platform (on xcb the shape also goes to
// the X server).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "ui/OverlayWindow.h"
#include "ui/QtCanvas.h"

namespace {

using namespace kxo;

constexpr int kMembers = 10;

std::vector<OverlayRow> members(float firstLevel)
{
    std::vector<OverlayRow> rows;
    for (int i = 0; i < kMembers; ++i) {
        OverlayRow row;
        row.name = "Member " + std::to_string(i);
        row.iconIndex = i;
        row.speaking = i % 3 == 0;
        row.level = i == 0 ? firstLevel : 0.3f;
        row.muted = i == 7;
        rows.push_back(row);
    }
    return rows;
}

OverlayWindow& shownOverlay()
{
    static OverlayWindow overlay;
    if (!overlay.created) {
        overlay.create();
        overlay.setRows(members(0.5f));
        overlay.show();
        overlay.render();
        QCoreApplication::processEvents();
    }
    return overlay;
}

void unchangedRefresh(benchmark::State& state)
{
    OverlayWindow& overlay = shownOverlay();
    const std::vector<OverlayRow> rows = members(0.5f);
    overlay.setRows(rows);
    overlay.render();
    for (auto _ : state) {
        overlay.setRows(rows);
        overlay.render();
    }
}
BENCHMARK(unchangedRefresh);

void levelChangeRefresh(benchmark::State& state)
{
    OverlayWindow& overlay = shownOverlay();
    const std::vector<OverlayRow> a = members(0.5f);
    const std::vector<OverlayRow> b = members(0.6f);
    bool flip = false;
    for (auto _ : state) {
        overlay.setRows(flip ? a : b);
        overlay.render();
        flip = !flip;
    }
    state.counters["shapes"] = overlay.hwnd->shapeCount();
}
BENCHMARK(levelChangeRefresh)->Unit(benchmark::kMicrosecond);

void shapeOfPaintedPanel(benchmark::State& state)
{
    const IntRect box = OverlayWindow::placement(kMembers, 1080);
    QImage painted(box.width(), box.height(), QImage::Format_ARGB32);
    {
        QPainter painter(&painted);
        QtCanvas canvas(painter);
        OverlayWindow::paint(canvas, members(0.5f), box.width(), box.height());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(OverlayWindow::shapeOf(painted));
    }
    state.counters["rects"] = OverlayWindow::shapeOf(painted).rectCount();
}
BENCHMARK(shapeOfPaintedPanel)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
