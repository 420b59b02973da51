#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kxo {

namespace {

int centredStart(int screenExtent, int windowExtent)
{
    const int spare = screenExtent - windowExtent;
    return spare < 2 ? 0 : spare >> 1;
}

} // namespace

void centreOnPrimaryScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    const QSize outer = window.frameGeometry().size();
    window.move(area.left() + centredStart(area.width(), outer.width()),
        area.top() + centredStart(area.height(), outer.height()));
}

void raiseWindow(QWidget& window)
{
    // Windowless platforms have no stacking order and complain on the terminal when asked
    // for one.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        window.raise();
    }
}

void showInFront(QWidget& window)
{
    window.show();
    raiseWindow(window);
    window.activateWindow();
    window.update();
}

} // namespace kxo
