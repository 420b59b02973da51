/*
 * Plays queued wave buffers on demand for tests. Open creates a fresh shared state record and a
 * stream that writes into it. Each poll moves samples from the queued headers into `played` and
 * marks the headers done in the order they were written. Prepare, write and open first look up the
 * scripted failure map, so a test can make any one of those steps fail. Every stream call and open
 * take the system's mutex, which a test also takes to read or change the state.
 */
#include "support/voice/ScriptedLegacyPlayback.h"

namespace kxo::test {
namespace {

class ScriptedPlaybackStream final : public LegacyPlaybackStream {
public:
    ScriptedPlaybackStream(ScriptedLegacyPlayback& system, std::shared_ptr<ScriptedPlaybackState> state)
        : system(system), state(std::move(state))
    {
    }
    AudioResult prepareHeader(WaveHeader& header) override
    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        // The scripted failure returns before the flag is set, so a failed prepare leaves the
        // header unmarked and uncounted.
        if (const AudioResult r = system.failure(PlaybackStep::PrepareHeader); r != kAudioOk) {
            return r;
        }
        header.flags |= kWaveHeaderPrepared;
        ++state->prepared;
        return kAudioOk;
    }
    AudioResult unprepareHeader(WaveHeader& header) override
    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        // A header still queued cannot be unprepared; poll or reset must take it off the queue
        // first.
        if (header.flags & kWaveHeaderInQueue) {
            return kAudioFail;
        }
        header.flags &= ~kWaveHeaderPrepared;
        ++state->unprepared;
        return kAudioOk;
    }
    AudioResult write(WaveHeader& header) override
    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        if (const AudioResult r = system.failure(PlaybackStep::Write); r != kAudioOk) {
            return r;
        }
        if (!(header.flags & kWaveHeaderPrepared)) {
            return kAudioFail;
        }
        header.flags = (header.flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
        // Only the pointer is queued, so the caller's header and its data must stay alive until
        // poll or reset removes it.
        state->queued.push_back(&header);
        ++state->writes;
        return kAudioOk;
    }
    void poll() override
    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        ++state->polls;
        if (system.stalled || state->stalled) {
            return;
        }
        // Zero means no limit. Example with 3 per poll and two 4-sample buffers: the first poll
        // plays 3 samples and breaks with playedOfFront at 3. The next poll plays the fourth
        // sample, marks the first header done and plays 2 samples of the second.
        size_t budget = system.samplesPerPoll == 0 ? SIZE_MAX : system.samplesPerPoll;
        while (budget > 0 && !state->queued.empty()) {
            WaveHeader* header = state->queued.front();
            const size_t total = header->bufferLength / sizeof(int16_t);
            while (budget > 0 && state->playedOfFront < total) {
                state->played.push_back(header->data[state->playedOfFront++]);
                --budget;
            }
            if (state->playedOfFront < total) {
                break;
            }
            header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
            state->queued.pop_front();
            state->playedOfFront = 0;
        }
    }
    AudioResult reset() override
    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        ++state->resets;
        // Every queued header is marked done without playing the rest of it, and the front
        // buffer's partial progress is dropped.
        for (WaveHeader* header : state->queued) {
            header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        }
        state->queued.clear();
        state->playedOfFront = 0;
        return kAudioOk;
    }
    AudioResult close() override
    {
        const std::lock_guard<std::mutex> lock(system.mutex);
        state->closed = true;
        return kAudioOk;
    }

private:
    ScriptedLegacyPlayback& system;
    std::shared_ptr<ScriptedPlaybackState> state;
};

} // namespace

AudioResult ScriptedLegacyPlayback::failure(PlaybackStep step) const
{
    const auto found = failures.find(step);
    return found == failures.end() ? kAudioOk : found->second;
}

AudioResult ScriptedLegacyPlayback::open(
    int device, int sampleRate, int channels, std::unique_ptr<LegacyPlaybackStream>& stream)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Counted before the scripted failure, so failed attempts are counted too.
    ++openAttempts;
    if (const AudioResult r = failure(PlaybackStep::Open); r != kAudioOk) {
        return r;
    }
    state = std::make_shared<ScriptedPlaybackState>();
    state->device = device;
    state->sampleRate = sampleRate;
    state->channels = channels;
    streams.push_back(state);
    // The stream shares the state, and `streams` keeps it, so a test can still read it after the
    // stream is destroyed.
    stream = std::make_unique<ScriptedPlaybackStream>(*this, state);
    return kAudioOk;
}

} // namespace kxo::test
