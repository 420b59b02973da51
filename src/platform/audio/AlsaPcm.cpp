/*
 * Holds the ALSA helpers that legacy capture and playback share: closing PCMs, mapping ALSA error
 * codes to audio results, opening PCMs non-blocking with library diagnostics silenced, the
 * prepared and in-queue flag rules of wave headers, and card-based PCM names.
 */
#include "platform/audio/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>

#include "platform/audio/LegacyCapture.h"

namespace kxo {

namespace {

void discardAlsaDiagnostic(const char*, int, const char*, int, const char*, ...) { }

} // namespace

void AlsaPcmDeleter::operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }

AudioResult audioResultFromAlsa(int error)
{
    // Missing devices map to not found and invalid parameters to unsupported format; anything
    // else, including 0 when an open gave no handle, is a plain failure.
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

int openAlsaPcm(snd_pcm_t** pcm, const std::string& name, AudioFlow flow)
{
    static std::once_flag silenced;
    // call_once installs the handler only once, even when several threads open PCMs.
    std::call_once(silenced, [] { snd_lib_error_set_handler(discardAlsaDiagnostic); });
    return snd_pcm_open(pcm, name.c_str(), flow == AudioFlow::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
        SND_PCM_NONBLOCK);
}

AudioResult prepareWaveHeader(WaveHeader& header, uint32_t minimumBytes)
{
    if (!header.data || header.bufferLength < minimumBytes) {
        return kAudioFail;
    }
    header.flags |= kWaveHeaderPrepared;
    return kAudioOk;
}

AudioResult unprepareWaveHeader(WaveHeader& header)
{
    if (header.flags & kWaveHeaderInQueue) {
        return kAudioFail;
    }
    header.flags &= ~kWaveHeaderPrepared;
    return kAudioOk;
}

std::vector<int> alsaCardNumbers()
{
    std::vector<int> cards;
    int card = -1;
    // snd_card_next starts from -1 and sets -1 after the last card, which ends the loop.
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
    // Card numbers can have gaps: with cards 0 and 2, device 1 becomes "plughw:2".
    return "plughw:" + std::to_string(cards[static_cast<size_t>(device)]);
}

} // namespace kxo
