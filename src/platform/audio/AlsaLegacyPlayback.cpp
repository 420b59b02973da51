/*
 * Implements legacy playback on ALSA: device numbers go through alsaPcmName, and each stream is a
 * non-blocking 16-bit interleaved PCM that starts at its first frame. Each written buffer is
 * queued with the stream position of its end. Poll hands the device as many frames as it takes,
 * oldest buffer first, then turns the device delay into a played position and flags done every
 * buffer fully handed over and played past its end. An underrun counts every handed-over frame as
 * played; reset drops the device and zeroes the positions.
 */
#include "platform/audio/AlsaLegacyPlayback.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/audio/AlsaPcm.h"

namespace kxo {
namespace {

// Playback starts with the first sample written, so a buffer shorter than the device's own
// buffer still plays (the default start threshold waits for a full device buffer).
int startAtFirstFrame(snd_pcm_t* pcm)
{
    // Each step runs only if the previous one succeeded, and the first negative code is returned.
    snd_pcm_sw_params_t* params = nullptr;
    snd_pcm_sw_params_alloca(&params);
    int error = snd_pcm_sw_params_current(pcm, params);
    if (error >= 0) {
        error = snd_pcm_sw_params_set_start_threshold(pcm, params, 1);
    }
    if (error >= 0) {
        error = snd_pcm_sw_params(pcm, params);
    }
    return error;
}

} // namespace

class AlsaLegacyPlayback::Impl final : public LegacyPlaybackStream {
public:
    // Two bytes per 16-bit sample times the channels, so a stereo frame is 4 bytes.
    Impl(AlsaPcmPtr pcm, int channels) : pcm(std::move(pcm)), frameBytes(static_cast<uint32_t>(channels) * 2) {}

    AudioResult prepareHeader(WaveHeader& header) override { return prepareWaveHeader(header, frameBytes); }

    AudioResult unprepareHeader(WaveHeader& header) override { return unprepareWaveHeader(header); }

    AudioResult write(WaveHeader& header) override
    {
        if (!pcm || !(header.flags & kWaveHeaderPrepared)) {
            return kAudioFail;
        }
        header.flags = (header.flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
        // Trailing bytes that do not fill a frame are never played: 4402 bytes of stereo give 1100
        // frames, and behind an earlier 1100-frame buffer this one's end is 2200.
        const uint64_t frames = header.bufferLength / frameBytes;
        queued.push_back(Entry { &header, 0, queuedEnd + frames });
        queuedEnd += frames;
        // Polling at once moves the new samples to the device without waiting for the caller's
        // next poll.
        poll();
        return kAudioOk;
    }

    void poll() override
    {
        if (!pcm) {
            return;
        }
        writePending();
        markPlayed();
    }

    AudioResult reset() override
    {
        if (pcm) {
            snd_pcm_drop(pcm.get());
            // Drop leaves the PCM stopped; prepare makes it writable again, and the one-frame
            // start threshold restarts it on the next write.
            snd_pcm_prepare(pcm.get());
        }
        for (const Entry& entry : queued) {
            entry.header->flags = (entry.header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        }
        queued.clear();
        // Positions count from the reset, matching the device's fresh start.
        written = played = queuedEnd = 0;
        return kAudioOk;
    }

    AudioResult close() override
    {
        reset();
        pcm.reset();
        return kAudioOk;
    }

private:
    struct Entry {
        WaveHeader* header;
        uint64_t framesWritten; // of this buffer, handed to the device
        uint64_t end;           // stream position just after its last frame
    };

    void writePending()
    {
        for (Entry& entry : queued) {
            const uint64_t frames = entry.header->bufferLength / frameBytes;
            while (entry.framesWritten < frames) {
                const auto* data = reinterpret_cast<const uint8_t*>(entry.header->data)
                    + entry.framesWritten * frameBytes;
                const snd_pcm_sframes_t n = snd_pcm_writei(
                    pcm.get(), data, static_cast<snd_pcm_uframes_t>(frames - entry.framesWritten));
                // The device is full: returning leaves this and every later buffer for the next
                // poll, so frames go out in queue order.
                if (n == -EAGAIN || n == 0) {
                    return;
                }
                if (n < 0) {
                    // An underrun: everything handed over so far has been played out.
                    played = written;
                    if (snd_pcm_recover(pcm.get(), static_cast<int>(n), 1) < 0) {
                        return;
                    }
                    // After recovery the same frames are offered again.
                    continue;
                }
                entry.framesWritten += static_cast<uint64_t>(n);
                written += static_cast<uint64_t>(n);
            }
        }
    }

    void markPlayed()
    {
        snd_pcm_sframes_t delay = 0;
        const int error = snd_pcm_delay(pcm.get(), &delay);
        if (error == -EPIPE || snd_pcm_state(pcm.get()) == SND_PCM_STATE_XRUN) {
            played = written;
            snd_pcm_prepare(pcm.get());
        } else if (error >= 0) {
            const uint64_t pending = delay > 0 ? static_cast<uint64_t>(delay) : 0;
            // Written minus the device delay is the played position: 2200 written with 700 still
            // in the device gives 1500, which frees a buffer ending at 1100 but not one ending at
            // 2200; played never moves back.
            const uint64_t now = pending >= written ? 0 : written - pending;
            if (now > played) {
                played = now;
            }
        }
        while (!queued.empty()) {
            const Entry& entry = queued.front();
            const uint64_t frames = entry.header->bufferLength / frameBytes;
            // A buffer is held until all its frames are handed over, even when played has passed
            // its end.
            if (entry.framesWritten < frames || entry.end > played) {
                return;
            }
            entry.header->flags = (entry.header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
            queued.pop_front();
        }
    }

    AlsaPcmPtr pcm;
    uint32_t frameBytes;
    std::deque<Entry> queued;
    uint64_t written = 0;   // frames handed to the device since the last reset
    uint64_t played = 0;    // frames the device has played out
    uint64_t queuedEnd = 0; // frames queued since the last reset
};

AudioResult AlsaLegacyPlayback::open(
    int device, int sampleRate, int channels, std::unique_ptr<LegacyPlaybackStream>& stream)
{
    if (sampleRate <= 0 || channels <= 0) {
        return kAudioUnsupportedFormat;
    }
    const std::optional<std::string> pcmName = alsaPcmName(device);
    if (!pcmName) {
        return kAudioNotFound;
    }
    snd_pcm_t* raw = nullptr;
    int error = openAlsaPcm(&raw, *pcmName, AudioFlow::Render);
    if (error < 0 || !raw) {
        return audioResultFromAlsa(error);
    }
    AlsaPcmPtr pcm(raw);
    error = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
        static_cast<unsigned>(channels), static_cast<unsigned>(sampleRate), 1, kDeviceLatencyUs);
    if (error < 0) {
        return audioResultFromAlsa(error);
    }
    if (startAtFirstFrame(pcm.get()) < 0) {
        return kAudioFail;
    }
    stream = std::make_unique<Impl>(std::move(pcm), channels);
    return kAudioOk;
}

AlsaLegacyPlayback& alsaLegacyPlayback()
{
    // Built on the first call; later calls return the same instance.
    static AlsaLegacyPlayback system;
    return system;
}

} // namespace kxo
