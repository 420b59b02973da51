#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxo {

// The two short two-tone cues played when the push-to-talk key goes down (rising) and up
// (falling), 1072 samples (67 ms) at 16 kHz each.
enum class PushToTalkCue { Activation, Deactivation };

inline constexpr size_t kPushToTalkCueSamples = 1072;

std::vector<int16_t> makePushToTalkCue(PushToTalkCue cue);

// The cue built once per process on first use.
const std::vector<int16_t>& pushToTalkCue(PushToTalkCue cue);

} // namespace kxo
