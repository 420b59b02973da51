#pragma once

#include <chrono>

namespace kxo {

// The steady clock as components read it; tests hand a manual clock to the component
// under test so that every timed rule can be driven step by step.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// The process's real steady clock.
const Clock& systemClock();

// Wall-clock milliseconds since the Unix epoch (log prefixes, file names, room times).
long long wallClockUnixMs();

} // namespace kxo
