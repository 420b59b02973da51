/*
 * Implements the legacy capture interface for tests. `open` logs each request and, unless it is
 * failed, starts a new ScriptedLegacyState seeded with `nextCaptured`. The returned stream shares
 * that state and runs the header cycle: prepare sets the prepared flag, `addBuffer` queues the
 * header, `poll` fills queued headers in order from the captured samples and marks full ones done,
 * and `reset` marks every queued header done.
 */
#include "support/voice/ScriptedLegacyCapture.h"

#include <algorithm>

namespace kxo::test {
namespace {

class ScriptedLegacyStream final : public LegacyCaptureStream {
public:
    ScriptedLegacyStream(ScriptedLegacyCapture& system, std::shared_ptr<ScriptedLegacyState> state)
        : system(system), state(std::move(state))
    {
    }
    AudioResult prepareHeader(WaveHeader& header) override
    {
        if (const AudioResult r = system.failure(LegacyStep::PrepareHeader); r != kAudioOk) {
            return r;
        }
        header.flags |= kWaveHeaderPrepared;
        ++state->prepared;
        return kAudioOk;
    }
    AudioResult unprepareHeader(WaveHeader& header) override
    {
        header.flags &= ~kWaveHeaderPrepared;
        ++state->unprepared;
        return kAudioOk;
    }
    AudioResult addBuffer(WaveHeader& header) override
    {
        if (const AudioResult r = system.failure(LegacyStep::AddBuffer); r != kAudioOk) {
            return r;
        }
        // Only a pointer is kept. The caller's header must stay alive until `poll` or `reset`
        // takes it off the queue.
        header.flags = (header.flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
        state->queued.push_back(&header);
        return kAudioOk;
    }
    AudioResult start() override
    {
        if (const AudioResult r = system.failure(LegacyStep::Start); r != kAudioOk) {
            return r;
        }
        state->started = true;
        return kAudioOk;
    }
    AudioResult reset() override
    {
        // `reset` leaves `bytesRecorded` as it is, so a partly filled header comes back done with
        // only what it got.
        ++state->resets;
        for (WaveHeader* header : state->queued) {
            header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        }
        state->queued.clear();
        return kAudioOk;
    }
    void poll() override
    {
        while (!state->queued.empty() && !state->captured.empty()) {
            WaveHeader* header = state->queued.front();
            // Capacity and progress are counted in 16-bit samples. With bufferLength 960 (480
            // samples), 300 captured samples leave bytesRecorded at 600 and the header stays
            // queued. A later poll with 200 more samples fills the remaining 180, marks the header
            // done and moves the other 20 into the next header.
            const uint32_t capacity = header->bufferLength / 2;
            uint32_t filled = header->bytesRecorded / 2;
            while (filled < capacity && !state->captured.empty()) {
                header->data[filled++] = state->captured.front();
                state->captured.pop_front();
            }
            header->bytesRecorded = filled * 2;
            if (filled < capacity) {
                break;
            }
            header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
            state->queued.pop_front();
        }
    }
    AudioResult close() override
    {
        state->closed = true;
        return kAudioOk;
    }

private:
    ScriptedLegacyCapture& system;
    std::shared_ptr<ScriptedLegacyState> state;
};

} // namespace

AudioResult ScriptedLegacyCapture::failure(LegacyStep step) const
{
    const auto found = failures.find(step);
    return found == failures.end() ? kAudioOk : found->second;
}

AudioResult ScriptedLegacyCapture::open(int device, int sampleRate, std::unique_ptr<LegacyCaptureStream>& stream)
{
    // The request is logged before the failure check, so failed opens appear in `opens` too.
    // `nextCaptured` is copied, not consumed, so every open starts with the same samples.
    opens.emplace_back(device, sampleRate);
    if (const AudioResult r = failure(LegacyStep::Open); r != kAudioOk) {
        return r;
    }
    state = std::make_shared<ScriptedLegacyState>();
    state->device = device;
    state->sampleRate = sampleRate;
    state->captured.assign(nextCaptured.begin(), nextCaptured.end());
    stream = std::make_unique<ScriptedLegacyStream>(*this, state);
    return kAudioOk;
}

} // namespace kxo::test
