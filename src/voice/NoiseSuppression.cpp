/*
 * Two optional noise-reduction stages for 16 kHz voice frames, each graded by level. The RNNoise
 * stage is built only with the library, creates its state lazily in the caller's slot, and runs
 * each block at three times the rate before blending the result with the input. The expander stage
 * needs no library: it computes one gain per frame from the frame's RMS, then eases that gain per
 * sample so quiet samples sink toward the floor.
 */
#include "voice/NoiseSuppression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "voice/SoftLimiter.h"
#include "voice/VoiceLog.h"

#ifdef KXO_HAVE_RNNOISE
#include <rnnoise.h>
#endif

namespace kxo {
namespace {

// Indexed by level - 1 (Low, Medium, High).
constexpr std::array<float, 3> kRnnoiseWetShare = { 0.45f, 0.75f, 1.0f };
// Per level, the RMS below which the expander starts to pull a frame down, in unit scale.
constexpr std::array<double, 3> kExpanderThresholdRms = { 0.0045, 0.0075, 0.011 };
constexpr std::array<double, 3> kExpanderFloor = { 0.42, 0.24, 0.12 };
// Knee widths in multiples of the threshold. At Medium the gain reaches 1 at 0.0075 × 5.5 =
// 0.04125 RMS.
constexpr std::array<double, 3> kExpanderKneeWidth = { 5.5, 4.5, 3.8 };
constexpr double kExpanderPassThroughGain = 0.995;
// Samples louder than this multiple of the threshold get the full frame gain.
constexpr double kExpanderLoudFactor = 1.35;
constexpr int kUpsampleFactor = 3;

int levelIndex(NoiseSuppressionLevel level)
{
    switch (level) {
    case NoiseSuppressionLevel::Low:
        return 0;
    case NoiseSuppressionLevel::Medium:
        return 1;
    case NoiseSuppressionLevel::High:
        return 2;
    default:
        return -1;
    }
}

} // namespace

void RnnoiseDeleter::operator()(DenoiseState* state) const
{
#ifdef KXO_HAVE_RNNOISE
    rnnoise_destroy(state);
#else
    (void)state;
#endif
}

bool rnnoiseAvailable()
{
#ifdef KXO_HAVE_RNNOISE
    return true;
#else
    return false;
#endif
}

bool applyRnnoiseSuppression(std::span<int16_t> frame, NoiseSuppressionLevel level, RnnoiseState& slot)
{
    // A frame shorter than one block is left as it is and never creates the state.
    if (level == NoiseSuppressionLevel::Off || frame.size() < kNoiseBlockSamples) {
        return false;
    }
#ifdef KXO_HAVE_RNNOISE
    if (!slot) {
        slot.reset(rnnoise_create(nullptr));
        if (!slot) {
            appendVoiceLog("rnnoise create failed");
            return false;
        }
        appendVoiceLog("rnnoise enabled frame_size=" + std::to_string(kRnnoiseFrameSamples));
    }
    const int index = levelIndex(level);
    // Only a level outside Low, Medium and High reaches here with index < 0; a zero wet share
    // keeps the input.
    const float wet = index < 0 ? 0.0f : kRnnoiseWetShare[index];
    std::array<float, kRnnoiseFrameSamples> in {};
    std::array<float, kRnnoiseFrameSamples> out {};
    for (size_t b = 0; b + kNoiseBlockSamples <= frame.size(); b += kNoiseBlockSamples) {
        int16_t* x = frame.data() + b;
        for (size_t j = 0; j < kRnnoiseFrameSamples; ++j) {
            // Linear interpolation by 3. At j = 4, k0 = 1 and f = 1/3, so the input is x[2]/3 +
            // 2·x[1]/3. The last block sample is held, since k1 stops there.
            const size_t k0 = j / kUpsampleFactor;
            const float f = static_cast<float>(j) / kUpsampleFactor - static_cast<float>(k0);
            const size_t k1 = std::min(k0 + 1, kNoiseBlockSamples - 1);
            in[j] = static_cast<float>(x[k1]) * f + static_cast<float>(x[k0]) * (1.0f - f);
        }
        rnnoise_process_frame(slot.get(), out.data(), in.data());
        for (size_t k = 0; k < kNoiseBlockSamples; ++k) {
            // Averaging each group of three outputs brings the denoised block back to the frame's
            // rate.
            const float denoised = (out[3 * k] + out[3 * k + 1] + out[3 * k + 2]) / 3.0f;
            x[k] = softLimitSample(denoised * wet + static_cast<float>(x[k]) * (1.0f - wet));
        }
    }
    return true;
#else
    (void)slot;
    return false;
#endif
}

void applyNoiseExpander(std::span<int16_t> frame, NoiseSuppressionLevel level)
{
    const int index = levelIndex(level);
    if (index < 0 || frame.empty()) {
        return;
    }
    const double threshold = kExpanderThresholdRms[index];
    const double floor = kExpanderFloor[index];
    const double knee = kExpanderKneeWidth[index];

    double sumSquares = 0.0;
    for (int16_t sample : frame) {
        const double unit = sample / 32768.0;
        sumSquares += unit * unit;
    }
    const double rms = std::sqrt(sumSquares / static_cast<double>(frame.size()));
    // At Medium an RMS equal to the threshold gives g = 0, so the frame gain is the 0.24 floor; g
    // grows linearly to 1 across the knee.
    const double g = std::clamp((rms - threshold) / (knee * threshold), 0.0, 1.0);
    const double frameGain = floor + g * (1.0 - floor);
    // A frame that is nearly at full gain is left bit-exact rather than scaled by almost 1.
    if (frameGain >= kExpanderPassThroughGain) {
        return;
    }
    const double loud = threshold * 32768.0 * kExpanderLoudFactor;
    for (int16_t& sample : frame) {
        // At Medium, loud is about 332. A sample of magnitude 166 gets a ≈ 0.5, a gain halfway
        // between the floor and the frame gain, while samples at 332 and above get the full frame
        // gain.
        const double a = std::min(1.0, std::fabs(static_cast<double>(sample)) / loud);
        sample = softLimitSample(static_cast<float>(sample * (floor + a * (frameGain - floor))));
    }
}

} // namespace kxo
