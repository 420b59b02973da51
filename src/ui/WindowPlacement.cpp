#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace kxo {

namespace {

int centredStart(int screenExtent, int windowExtent)
{
    const int spare = screenExtent - windowExtent;
    return spare < 2 ? 0 : spare >> 1;
}

// The windowless platforms' answer to a raise; nothing else is held back.
constexpr char kNoStackingWarning[] = "This plugin does not support raise()";

QtMessageHandler outerMessageHandler = nullptr;

void withoutStackingWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String(kNoStackingWarning)) {
        return;
    }
    outerMessageHandler(type, context, message);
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

bool platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void raiseWindow(QWidget& window)
{
    // Windowless platforms have no stacking order and complain on the terminal when asked
    // for one.
    if (platformShowsWindows()) {
        window.raise();
    }
}

void showToolWindow(QWidget& window)
{
    if (platformShowsWindows()) {
        window.show();
        return;
    }
    // Main thread only, and only for the length of the show.
    outerMessageHandler = qInstallMessageHandler(withoutStackingWarning);
    window.show();
    qInstallMessageHandler(outerMessageHandler);
}

void showInFront(QWidget& window)
{
    window.show();
    raiseWindow(window);
    window.activateWindow();
    window.update();
}

} // namespace kxo
