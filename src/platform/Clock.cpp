/*
 * Supplies the real clocks: one shared steady clock behind the Clock interface, and wall-clock
 * milliseconds read from the system clock.
 */
#include "platform/Clock.h"

namespace kxo {
namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

long long wallClockUnixMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace kxo
