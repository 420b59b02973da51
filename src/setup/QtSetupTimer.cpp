/*
 * Runs the lobby's tick callback on a precise QTimer, dropping any earlier callback at each start.
 */
#include "setup/QtSetupTimer.h"

#include <utility>

namespace kxo {

void QtSetupTimer::start(std::chrono::milliseconds interval, std::function<void()> tick)
{
    timer.disconnect();
    QObject::connect(&timer, &QTimer::timeout, std::move(tick));
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(interval);
}

void QtSetupTimer::stop() { timer.stop(); }

} // namespace kxo
