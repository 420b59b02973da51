#include "platform/desktop/ExitSignals.h"

#include <atomic>
#include <csignal>

namespace kxo {
namespace {

    std::atomic<bool> exitSignalFlag { false };
    static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

    extern "C" void onExitSignal(int) { exitSignalFlag.store(true, std::memory_order_relaxed); }

} // namespace

void installExitSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls resume; the default comes back after one signal, so a stuck exit can
    // still be forced with a second Ctrl+C.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
        sigaction(signal, &action, nullptr);
    }
}

bool exitSignalReceived() { return exitSignalFlag.load(std::memory_order_relaxed); }

void clearExitSignal() { exitSignalFlag.store(false, std::memory_order_relaxed); }

} // namespace kxo
