/*
 * Wraps one Speex echo state that cancels the played voice out of the captured voice. The state is
 * built lazily by whichever side first brings a frame of at least one block, is set to the voice
 * sample rate, and lasts until reset. feedPlayback and processCapture both walk a frame in whole
 * 160-sample blocks from its start, so a 400-sample frame is handled as two blocks with its last
 * 80 samples skipped.
 */
#include "voice/EchoCanceller.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <string>

#include "voice/VoiceLog.h"
#include "voice/VoiceTypes.h"

namespace kxo {

void SpeexEchoStateDeleter::operator()(SpeexEchoState_* echoState) const
{
    speex_echo_state_destroy(echoState);
}

SpeexEchoState_* EchoCanceller::ensureSpeexEchoState()
{
    if (state) {
        return state.get();
    }
    // The first argument is the block size every later playback and capture call must supply; the
    // second is the echo tail length the filter adapts over.
    state.reset(speex_echo_state_init(static_cast<int>(kBlockSamples), static_cast<int>(kFilterSamples)));
    if (!state) {
        appendVoiceLog("speex echo create failed");
        return nullptr;
    }
    int rate = kVoiceSampleRate;
    // Without this, Speex would assume its own default rate rather than the engine's.
    speex_echo_ctl(state.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    appendVoiceLog("speex echo enabled frame_samples=" + std::to_string(kBlockSamples) +
                   " filter_samples=" + std::to_string(kFilterSamples));
    return state.get();
}

void EchoCanceller::reset()
{
    // The next frame builds a fresh state, so all adaptation to the room starts over.
    state.reset();
}

SpeexEchoState_* EchoCanceller::stateForFrame(size_t samples)
{
    // A frame shorter than one block is never fed, so it does not make the state either.
    return samples < kBlockSamples ? nullptr : ensureSpeexEchoState();
}

bool EchoCanceller::feedPlayback(std::span<const int16_t> frame)
{
    SpeexEchoState_* echo = stateForFrame(frame.size());
    if (echo == nullptr) {
        return false;
    }
    for (size_t b = 0; b + kBlockSamples <= frame.size(); b += kBlockSamples) {
        speex_echo_playback(echo, frame.data() + b);
    }
    return true;
}

bool EchoCanceller::processCapture(std::span<int16_t> frame)
{
    SpeexEchoState_* echo = stateForFrame(frame.size());
    if (echo == nullptr) {
        return false;
    }
    for (size_t b = 0; b + kBlockSamples <= frame.size(); b += kBlockSamples) {
        // Speex writes the cleaned block to a separate buffer, and it is copied back over the same
        // samples of the frame.
        speex_echo_capture(echo, frame.data() + b, block.data());
        std::copy(block.begin(), block.end(), frame.begin() + static_cast<std::ptrdiff_t>(b));
    }
    return true;
}

} // namespace kxo
