#pragma once

#include <chrono>

namespace kxo::coordinator {

// Allows bursts of up to `capacity` events and, on average, one per `interval`. The
// caller passes the time, so tests run it on a clock of their own.
class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    TokenBucket(int capacity, Clock::duration interval) : capacity_(capacity), interval_(interval), tokens_(capacity) {}

    bool empty(Clock::time_point now) const { return available(now) == 0; }
    bool full(Clock::time_point now) const { return available(now) == capacity_; }

    // Takes one token; false (nothing taken) when there is none.
    bool take(Clock::time_point now)
    {
        const int tokens = available(now);
        if (tokens == 0) {
            return false;
        }
        if (tokens == capacity_) {
            refilledAt_ = now; // a full bucket's clock starts with the first token taken
        } else {
            refilledAt_ += earnedSince(now) * interval_;
        }
        tokens_ = tokens - 1;
        return true;
    }

private:
    Clock::duration::rep earnedSince(Clock::time_point now) const
    {
        return now > refilledAt_ ? (now - refilledAt_) / interval_ : 0;
    }

    int available(Clock::time_point now) const
    {
        const auto earned = earnedSince(now);
        return earned >= capacity_ - tokens_ ? capacity_ : tokens_ + static_cast<int>(earned);
    }

    int capacity_;
    Clock::duration interval_;
    int tokens_;
    Clock::time_point refilledAt_{}; // meaningless while full
};

} // namespace kxo::coordinator
