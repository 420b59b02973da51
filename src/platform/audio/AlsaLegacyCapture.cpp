/*
 * Implements legacy capture on ALSA: device numbers map to audio-server sources while the server
 * lists any, else to sound cards, and each opens as a mono 16-bit non-blocking PCM. The stream
 * keeps pointers to the caller's buffers in a queue. Start runs the device, and each poll fills
 * the front buffer with what is available, flagging it done once full. Reset or close hands every
 * queued buffer back flagged done, so the caller must keep its buffers alive until then.
 */
#include "platform/audio/AlsaLegacyCapture.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/audio/AlsaPcm.h"
#include "platform/audio/AudioEndpointNames.h"
#include "platform/audio/PulseAudioSystem.h"

namespace kxo {
namespace {

// snd_card_get_name hands back a string allocated with malloc, which this frees.
struct FreeDeleter {
    void operator()(char* text) const { free(text); }
};

} // namespace

class AlsaLegacyCapture::Impl final : public LegacyCaptureStream {
public:
    explicit Impl(AlsaPcmPtr pcm) : pcm(std::move(pcm)) {}

    AudioResult prepareHeader(WaveHeader& header) override { return prepareWaveHeader(header, sizeof(int16_t)); }

    AudioResult unprepareHeader(WaveHeader& header) override { return unprepareWaveHeader(header); }

    AudioResult addBuffer(WaveHeader& header) override
    {
        if (!pcm || !(header.flags & kWaveHeaderPrepared)) {
            return kAudioFail;
        }
        // Queuing a buffer again clears an earlier done flag and restarts its fill count at zero.
        header.flags = (header.flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
        header.bytesRecorded = 0;
        queued.push_back(&header);
        return kAudioOk;
    }

    AudioResult start() override
    {
        if (!pcm) {
            return kAudioFail;
        }
        const int error = snd_pcm_start(pcm.get());
        return error < 0 ? audioResultFromAlsa(error) : kAudioOk;
    }

    AudioResult reset() override
    {
        if (pcm) {
            snd_pcm_drop(pcm.get());
        }
        for (WaveHeader* header : queued) {
            header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        }
        queued.clear();
        return kAudioOk;
    }

    void poll() override
    {
        while (pcm && !queued.empty()) {
            WaveHeader* header = queued.front();
            // Counts are in samples, which equal frames on one channel: a 3200-byte buffer holds
            // 1600, and after 1000 have arrived the next read asks for the remaining 600 at data +
            // 1000.
            const snd_pcm_uframes_t capacity = header->bufferLength / sizeof(int16_t);
            const snd_pcm_uframes_t filled = header->bytesRecorded / sizeof(int16_t);
            const snd_pcm_sframes_t read = snd_pcm_readi(pcm.get(), header->data + filled, capacity - filled);
            // Nothing is waiting on the non-blocking PCM; the buffer stays at the front for the
            // next poll.
            if (read == -EAGAIN || read == 0) {
                return;
            }
            if (read < 0) {
                // An overrun loses what the device held, as a full legacy queue does.
                if (snd_pcm_recover(pcm.get(), static_cast<int>(read), 1) == 0) {
                    // After recovery the capture PCM is prepared but not running, so it is started
                    // again; samples already in the buffer are kept.
                    snd_pcm_start(pcm.get());
                }
                return;
            }
            header->bytesRecorded += static_cast<uint32_t>(read) * sizeof(int16_t);
            // A partly filled buffer stays at the front; only a full one is flagged done before
            // the loop moves on.
            if (filled + static_cast<snd_pcm_uframes_t>(read) < capacity) {
                return;
            }
            header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
            queued.pop_front();
        }
    }

    AudioResult close() override
    {
        reset();
        pcm.reset();
        return kAudioOk;
    }

private:
    AlsaPcmPtr pcm;
    std::deque<WaveHeader*> queued;
};

unsigned AlsaLegacyCapture::deviceCount()
{
    const std::vector<EndpointName> sources = activeEndpointNames(server, AudioFlow::Capture);
    // With no server sources the count falls back to the cards, the same numbering productName and
    // pcmName use.
    return static_cast<unsigned>(sources.empty() ? alsaCardNumbers().size() : sources.size());
}

std::optional<std::string> AlsaLegacyCapture::productName(unsigned device)
{
    const std::vector<EndpointName> sources = activeEndpointNames(server, AudioFlow::Capture);
    if (!sources.empty()) {
        return device < sources.size() ? sources[device].friendlyName : std::nullopt;
    }
    const std::vector<int> cards = alsaCardNumbers();
    if (device >= cards.size()) {
        return std::nullopt;
    }
    char* raw = nullptr;
    if (snd_card_get_name(cards[device], &raw) < 0 || !raw) {
        return std::nullopt;
    }
    std::unique_ptr<char, FreeDeleter> name(raw);
    return std::string(name.get());
}

std::optional<std::string> AlsaLegacyCapture::pcmName(int device)
{
    const std::vector<EndpointName> sources =
        device == kLegacyDefaultDevice ? std::vector<EndpointName>() : activeEndpointNames(server, AudioFlow::Capture);
    if (sources.empty()) {
        return alsaPcmName(device);
    }
    if (device < 0 || static_cast<size_t>(device) >= sources.size()) {
        return std::nullopt;
    }
    // The source name goes into ALSA's configuration syntax: only names that cannot leave
    // the quotes are taken.
    const std::string& source = sources[static_cast<size_t>(device)].id;
    if (source.empty() || source.find_first_of("\\\"'") != std::string::npos) {
        return std::nullopt;
    }
    return "pulse:\"" + source + "\"";
}

AudioResult AlsaLegacyCapture::open(int device, int sampleRate, std::unique_ptr<LegacyCaptureStream>& stream)
{
    if (sampleRate <= 0) {
        return kAudioUnsupportedFormat;
    }
    const std::optional<std::string> pcmName = this->pcmName(device);
    if (!pcmName) {
        return kAudioNotFound;
    }
    snd_pcm_t* raw = nullptr;
    int error = openAlsaPcm(&raw, *pcmName, AudioFlow::Capture);
    if (error < 0 || !raw) {
        return audioResultFromAlsa(error);
    }
    AlsaPcmPtr pcm(raw);
    error = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               static_cast<unsigned>(sampleRate), 1, kDeviceLatencyUs);
    if (error < 0) {
        return audioResultFromAlsa(error);
    }
    stream = std::make_unique<Impl>(std::move(pcm));
    return kAudioOk;
}

AlsaLegacyCapture& alsaLegacyCapture()
{
    // Built on the first call; later calls return the same instance.
    static AlsaLegacyCapture system(pulseAudioSystem());
    return system;
}

} // namespace kxo
