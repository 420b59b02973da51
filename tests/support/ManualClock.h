#pragma once

#include <chrono>

#include "platform/Clock.h"

namespace kxo::test {

// A steady clock that moves only when the test says so.
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return current; }
    void advance(std::chrono::steady_clock::duration step) { current += step; }
    void set(TimePoint t) { current = t; }

private:
    TimePoint current = TimePoint{} + std::chrono::hours(1);
};

} // namespace kxo::test
