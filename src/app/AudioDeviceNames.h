#pragma once

#include "platform/audio/AudioEndpoints.h"
#include "ui/AudioSettingsWindow.h"
#include "voice/VoiceDevices.h"

namespace kxo {

// The device lists of the audio-settings window: the engine's legacy capture devices by
// number, and the friendly names of the audio system's active playback endpoints. Both are
// read afresh each time the window asks.
AudioSettingsWindow::DeviceNames audioDeviceNames(const VoiceDeviceFactory& devices, AudioSystem& audio);

} // namespace kxo
