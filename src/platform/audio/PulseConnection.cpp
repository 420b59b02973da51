/*
 * Opens a libpulse context on a private main loop and drives that loop on the caller's thread.
 * open builds the loop and then the context, connects without spawning a server, and pumps through
 * waitUntil until the context is ready or has failed; only a ready connection is handed out.
 * iterate drains pending events without blocking, while waitUntil and finish repeat waitOnce, each
 * poll bounded by an end time taken from the wait limit and the deadline.
 */
#include "platform/audio/PulseConnection.h"

namespace kxo {
namespace {

// Bound on the dispatches of one non-blocking pass, so a flood of events cannot hold up
// the caller's pump.
constexpr int kMaxDispatchesPerPass = 64;

} // namespace

int PulseConnection::open(std::shared_ptr<PulseConnection>& connection, const char* clientName,
    std::chrono::milliseconds waitLimit, TimePoint deadline)
{
    // The constructor is private, so std::make_shared cannot reach it.
    auto made = std::shared_ptr<PulseConnection>(new PulseConnection());
    made->waitLimit = waitLimit;
    made->deadline = deadline;
    made->loop.reset(pa_mainloop_new());
    if (!made->loop) {
        return PA_ERR_INTERNAL;
    }
    made->context.reset(pa_context_new(pa_mainloop_get_api(made->loop.get()), clientName));
    if (!made->context) {
        return PA_ERR_INTERNAL;
    }
    pa_context* context = made->context.get();
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int error = pa_context_errno(context);
        // A failed connect that leaves no error code is reported as a timeout, so a failure never
        // comes back as PA_OK.
        return error == PA_OK ? PA_ERR_TIMEOUT : error;
    }
    const bool settled = made->waitUntil([context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // settled is false when the wait ran out; a settled state other than ready means the context
    // failed or terminated.
    if (!settled || pa_context_get_state(context) != PA_CONTEXT_READY) {
        const int error = pa_context_errno(context);
        return error == PA_OK ? PA_ERR_TIMEOUT : error;
    }
    connection = std::move(made);
    return PA_OK;
}

void PulseConnection::iterate()
{
    for (int i = 0; i < kMaxDispatchesPerPass; ++i) {
        // With a zero timeout, a result of zero or less means nothing was dispatched or the loop
        // failed, so the pass stops early.
        if (pa_mainloop_iterate(loop.get(), 0, nullptr) <= 0) {
            break;
        }
    }
}

bool PulseConnection::waitOnce(TimePoint end)
{
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
        return false;
    }
    const auto remaining
        = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
        return false;
    }
    // The poll timeout is the time left in microseconds; 2.5 ms left gives 2500.
    return pa_mainloop_prepare(loop.get(), static_cast<int>(remaining.count())) >= 0
        && pa_mainloop_poll(loop.get()) >= 0 && pa_mainloop_dispatch(loop.get()) >= 0;
}

bool PulseConnection::finish(pa_operation* raw)
{
    if (!raw) {
        return false;
    }
    PulseOperationPtr operation(raw);
    return waitUntil([&operation] { return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING; })
        && pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
}

} // namespace kxo
