#pragma once

#include <chrono>
#include <functional>

#include <QTimer>

#include "setup/SetupWindow.h"

namespace kxo {

// The lobby's animation timer on a precise Qt timer of the window's thread.
class QtSetupTimer final : public SetupTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override;
    void stop() override;

private:
    QTimer timer;
};

} // namespace kxo
