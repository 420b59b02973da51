#include "platform/audio/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>

#include "platform/audio/LegacyCapture.h"

namespace kxo {

void AlsaPcmDeleter::operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }

AudioResult audioResultFromAlsa(int error)
{
    switch (error) {
    case -ENOENT:
    case -ENODEV:
    case -ENXIO:
        return kAudioNotFound;
    case -EINVAL:
        return kAudioUnsupportedFormat;
    default:
        return kAudioFail;
    }
}

std::vector<int> alsaCardNumbers()
{
    std::vector<int> cards;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        cards.push_back(card);
    }
    return cards;
}

std::optional<std::string> alsaPcmName(int device)
{
    if (device == kLegacyDefaultDevice) {
        return "default";
    }
    const std::vector<int> cards = alsaCardNumbers();
    if (device < 0 || static_cast<size_t>(device) >= cards.size()) {
        return std::nullopt;
    }
    return "plughw:" + std::to_string(cards[static_cast<size_t>(device)]);
}

} // namespace kxo
