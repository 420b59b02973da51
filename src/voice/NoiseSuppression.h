#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "voice/VoiceTypes.h"

struct DenoiseState;

namespace kxo {

struct RnnoiseDeleter {
    void operator()(DenoiseState* state) const;
};
// The engine's RNNoise slot: created on first use, freed when the level changes.
using RnnoiseState = std::unique_ptr<DenoiseState, RnnoiseDeleter>;

// Samples per suppressor block at 16 kHz; each block is upsampled x3 to the model's 48 kHz frame.
inline constexpr size_t kNoiseBlockSamples = 160;
inline constexpr size_t kRnnoiseFrameSamples = 480;

// Whether this build carries RNNoise (without it the expander always stands in).
bool rnnoiseAvailable();

// Runs RNNoise over every whole 160-sample block of the frame, mixed back by the level's wet
// share. Returns false (frame untouched) when the level is Off, the frame is shorter than one
// block, or RNNoise is missing or cannot be created.
bool applyRnnoiseSuppression(std::span<int16_t> frame, NoiseSuppressionLevel level, RnnoiseState& slot);

// The stand-in when RNNoise cannot run: a soft downward expander on the frame's rms.
void applyNoiseExpander(std::span<int16_t> frame, NoiseSuppressionLevel level);

} // namespace kxo
