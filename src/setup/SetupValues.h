#pragma once

#include <string>
#include <string_view>

#include "setup/SetupTypes.h"

// The lobby's values between the settings, its controls and its result: the slider positions
// of the voice threshold and the microphone gain, and the nick as it is kept.
namespace kxo {

inline constexpr int kSetupSensitivityMax = 100;
inline constexpr int kSetupVolumeMax = 200;

// The sliders' positions of a threshold and a gain, in single precision.
int sensitivityPositionOf(float vadThreshold);
int volumePositionOf(float inputGain);

// The result before the user changes anything: the settings' values, not accepted, room
// action 0.
SetupResult initialSetupResult(const AppSettings& settings);

// What the controls show when their values are taken.
struct SetupControlValues {
    std::u16string nick;
    int sensitivityPosition = 0;
    int volumePosition = 0;
    bool pushToTalk = false;
    int pushToTalkKey = 0;
};

// Stores the controls' values in `result`: the nick with bytes 0..32 trimmed from both ends
// ("Player" when nothing is left) and cut to 24 bytes of whole characters, the held icon
// brought into range, the threshold and gain of the slider positions, the push-to-talk flag
// and key.
void captureSetupValues(SetupResult& result, const SetupControlValues& values);

} // namespace kxo
