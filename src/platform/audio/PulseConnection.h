#pragma once

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace kxo {

struct PulseMainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct PulseContextDeleter {
    void operator()(pa_context* context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct PulseStreamDeleter {
    void operator()(pa_stream* stream) const
    {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
struct PulseOperationDeleter {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using PulseMainloopPtr = std::unique_ptr<pa_mainloop, PulseMainloopDeleter>;
using PulseContextPtr = std::unique_ptr<pa_context, PulseContextDeleter>;
using PulseStreamPtr = std::unique_ptr<pa_stream, PulseStreamDeleter>;
using PulseOperationPtr = std::unique_ptr<pa_operation, PulseOperationDeleter>;

// One connection to the audio server with a plain main loop of its own, driven on the
// caller's thread: iterated without blocking, or run until something is done, each such
// wait bounded by a time limit and by an optional deadline. The server is the one libpulse
// finds (PULSE_SERVER and the usual runtime paths); it is never spawned.
class PulseConnection {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Connects and waits, within `waitLimit` (and the deadline), until the context is ready.
    // Returns PA_OK, or the libpulse error (PA_ERR_TIMEOUT when the server did not answer
    // in time or gave no reason).
    static int open(std::shared_ptr<PulseConnection>& connection, const char* clientName,
        std::chrono::milliseconds waitLimit, TimePoint deadline = TimePoint::max());

    pa_context* get() const { return context.get(); }
    bool ready() const { return pa_context_get_state(context.get()) == PA_CONTEXT_READY; }
    int error() const { return pa_context_errno(context.get()); }

    // Dispatches whatever the server has sent, without waiting.
    void iterate();

    // Runs the loop until done() holds; false when the connection fails or the wait limit
    // or the deadline passes first.
    template <typename Done> bool waitUntil(Done done)
    {
        const TimePoint end = std::min(std::chrono::steady_clock::now() + waitLimit, deadline);
        while (!done()) {
            if (!waitOnce(end)) {
                return false;
            }
        }
        return true;
    }

    // Waits for the operation (taking ownership); true when it completed.
    bool finish(pa_operation* operation);

private:
    PulseConnection() = default;
    // One poll of the loop that ends by `end`; false on failure or when `end` has passed.
    bool waitOnce(TimePoint end);

    std::chrono::milliseconds waitLimit{0};
    TimePoint deadline = TimePoint::max();
    // The context goes before its loop.
    PulseMainloopPtr loop;
    PulseContextPtr context;
};

} // namespace kxo
