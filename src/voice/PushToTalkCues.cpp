/*
 * Synthesises the two push-to-talk cues as 16-bit sample buffers. makePushToTalkCue writes two
 * faded tones into a zeroed buffer, and pushToTalkCue keeps one built copy of each for the whole
 * process. The activation cue steps up in pitch and the deactivation cue steps down.
 */
#include "voice/PushToTalkCues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/VoiceTypes.h"

namespace kxo {
namespace {

constexpr size_t kToneSamples = 432; // 27 ms
// The gap is 560 - 432 = 128 samples. The second tone ends at 560 + 432 = 992, which leaves 80
// zero samples at the end of the 1072-sample cue.
constexpr size_t kSecondToneStart = 560; // after 8 ms of silence
constexpr float kFadeSamples = 48.0f; // 3 ms fade in and out
constexpr float kOvertoneShare = 0.16f; // second harmonic, for a rounder beep
constexpr float kCueAmplitude = 0.21f;

constexpr double kActivationFirstHz = 1046.5;
constexpr double kActivationSecondHz = 1318.5;
constexpr double kDeactivationFirstHz = 784.0;
constexpr double kDeactivationSecondHz = 587.3;

void writeTone(std::vector<int16_t>& out, size_t start, double frequencyHz)
{
    for (size_t i = 0; i < kToneSamples; ++i) {
        const double theta = 2.0 * std::numbers::pi * frequencyHz * static_cast<double>(i) / kVoiceSampleRate;
        // This is the distance to the nearer end plus one. The ramp is 1/48 at the first and last
        // sample, and it reaches full level at i = 47 and at i = 384.
        const float edge = static_cast<float>(std::min(i, kToneSamples - 1 - i) + 1);
        const float envelope = std::min(1.0f, edge / kFadeSamples);
        // The peak stays below 1.16 × 0.21 × 32767 ≈ 7982, well inside the int16 range.
        const double value
            = (std::sin(theta) + kOvertoneShare * std::sin(2.0 * theta)) * kCueAmplitude * envelope * 32767;
        out[start + i] = static_cast<int16_t>(std::lround(value));
    }
}

} // namespace

std::vector<int16_t> makePushToTalkCue(PushToTalkCue cue)
{
    std::vector<int16_t> out(kPushToTalkCueSamples, 0);
    const bool activation = cue == PushToTalkCue::Activation;
    writeTone(out, 0, activation ? kActivationFirstHz : kDeactivationFirstHz);
    writeTone(out, kSecondToneStart, activation ? kActivationSecondHz : kDeactivationSecondHz);
    return out;
}

const std::vector<int16_t>& pushToTalkCue(PushToTalkCue cue)
{
    // These are function-local statics: both cues are built on the first call, whichever one is
    // asked for, and C++11 makes their initialisation thread-safe.
    static const std::vector<int16_t> activationCue = makePushToTalkCue(PushToTalkCue::Activation);
    static const std::vector<int16_t> deactivationCue = makePushToTalkCue(PushToTalkCue::Deactivation);
    return cue == PushToTalkCue::Activation ? activationCue : deactivationCue;
}

} // namespace kxo
