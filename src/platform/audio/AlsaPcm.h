#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoints.h"
#include "platform/audio/LegacyCapture.h"

typedef struct _snd_pcm snd_pcm_t; // as alsa/pcm.h declares it

// What the legacy capture and playback on ALSA share: the PCM owner, the error mapping and
// the device numbering.
namespace kxo {

struct AlsaPcmDeleter {
    void operator()(snd_pcm_t* pcm) const;
};
using AlsaPcmPtr = std::unique_ptr<snd_pcm_t, AlsaPcmDeleter>;

AudioResult audioResultFromAlsa(int error);

// Opens a PCM without blocking. The library's own diagnostics are silenced first: they would
// go to the user's terminal, and every failure already comes back as a result that the
// callers log.
int openAlsaPcm(snd_pcm_t** pcm, const std::string& name, AudioFlow flow);

// Marks a buffer of at least `minimumBytes` prepared; unpreparing fails while it is queued.
AudioResult prepareWaveHeader(WaveHeader& header, uint32_t minimumBytes);
AudioResult unprepareWaveHeader(WaveHeader& header);

// Card numbers in the system's order; legacy device numbers index into it.
std::vector<int> alsaCardNumbers();

// The PCM name of a legacy device number: "default" for kLegacyDefaultDevice, else the
// card's plug device; nothing for a number without a card. Built from a card number only,
// never from a device name.
std::optional<std::string> alsaPcmName(int device);

} // namespace kxo
