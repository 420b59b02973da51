/*
 * Plays the header game's sound effects. Shots go to eight voices that all share one buffer read
 * from the shot file, or to a synthesized sound when no voice could be opened. The boss-death
 * sound and every synthesized sound play on short-lived threads, each polling its own stream. A
 * feeder thread polls the busy voices and sleeps on a condition variable while none plays. Beeps
 * wanted by sound threads are only counted there and given out by poll() on the caller's thread,
 * and the destructor stops and joins every thread before the voices close.
 */
#include "setup/SetupSounds.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/audio/AlsaLegacyPlayback.h"
#include "platform/desktop/ExecutableDirectory.h"
#include "setup/SetupWave.h"

namespace kxo {
namespace {

    // At 44100 Hz the shot lasts 7497 / 44100, about 0.17 s, and the boss death lasts 15876 /
    // 44100, exactly 0.36 s.
    constexpr int kShotSamples = 7497;
    constexpr int kBossDeathSamples = 15876;
    constexpr std::chrono::milliseconds kEffectPollInterval { 8 };
    // A cap on how long a blocking sound is polled past its write, so a stuck device cannot hold a
    // thread forever.
    constexpr std::chrono::milliseconds kEffectLimit { 1200 };
    constexpr const char* kShotFile = "setup_shot.wav";
    constexpr const char* kBossDeathFile = "setup_boss_death.wav";

    // Clamps to [-1, 1] and scales to ±30000, short of the int16 limit, truncating toward zero;
    // for example 0.5 gives 15000 and 2.0 gives 30000.
    int16_t toSample(float v) { return static_cast<int16_t>(std::trunc(30000.0f * std::clamp(v, -1.0f, 1.0f))); }

    bool headerBusy(const WaveHeader& header)
    {
        // A header counts as busy once it is queued and until the stream marks it done.
        return (header.flags & kWaveHeaderInQueue) != 0 && (header.flags & kWaveHeaderDone) == 0;
    }

    std::optional<SetupWave> readWaveFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return readSetupWave(in);
    }

} // namespace

// Three layers: noise that fades fast, a 92 Hz tone fading more slowly, and a 145 Hz tone that
// starts 35 ms in.
std::vector<int16_t> synthesizeShotSound(uint32_t noiseSeed)
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    std::vector<int16_t> samples(kShotSamples);
    uint32_t g = noiseSeed;
    for (int i = 0; i < kShotSamples; ++i) {
        // A linear congruential step, so the same seed always gives the same noise.
        g = g * 1664525u + 1013904223u;
        const float t = static_cast<float>(i) / static_cast<float>(kSetupEffectRate);
        // Sixteen bits of the state are mapped onto [-1, 1]: 0 gives -1 and 65535 gives 65535 /
        // 32767.5 - 1 = 1.
        const float n = static_cast<float>((g >> 8) & 0xFFFFu) / 32767.5f - 1.0f;
        const float c = t > 0.035f ? 0.16f * std::exp(-18.0f * (t - 0.035f)) * std::sin(kTwoPi * 145.0f * t) : 0.0f;
        const float v = 0.82f * n * std::exp(-48.0f * t) + 0.46f * std::exp(-13.0f * t) * std::sin(kTwoPi * 92.0f * t) + c;
        samples[static_cast<std::size_t>(i)] = toSample(v);
    }
    return samples;
}

std::vector<int16_t> synthesizeBossDeathSound()
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    std::vector<int16_t> samples(kBossDeathSamples);
    for (int i = 0; i < kBossDeathSamples; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kSetupEffectRate);
        // The pitch term falls as t grows (118 Hz less 28 Hz per second) and is multiplied by t
        // again below, so the tone sweeps downward.
        const float w = kTwoPi * (118.0f - 28.0f * t);
        const float v = (0.52f * std::sin(w * t) + 0.22f * std::sin(2.0f * w * t) + 0.08f * std::sin(kTwoPi * 720.0f * t))
            * std::min(t / 0.018f, 1.0f) * std::exp(-7.2f * t) * 0.72f;
        samples[static_cast<std::size_t>(i)] = toSample(v);
    }
    return samples;
}

struct SetupSoundEffects::Impl {
    struct Voice {
        std::unique_ptr<LegacyPlaybackStream> stream;
        WaveHeader header;
        bool prepared = false;
    };

    struct SoundThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    SetupSoundDevices devices;
    // A reference to the clock given in devices, or to the system clock; the given clock must
    // outlive the effects.
    const Clock& clock;
    SetupWaveFormat format;
    std::vector<int16_t> samples;
    // The file's real byte length; `samples` may hold one byte more when that length is odd.
    uint32_t sampleBytes = 0;
    // The voices are written on the window thread and fed on the feeder thread, so that a
    // sample longer than the device's buffer plays on while the window thread waits.
    std::mutex voicesMutex;
    std::condition_variable feederWake;
    bool shotWritten = false; // a voice took a shot since the feeder last looked
    std::array<Voice, kSetupShotVoices> voices;
    // Both of these are changed only under voicesMutex or before the feeder starts.
    unsigned nextVoice = 0;
    int openVoices = 0;
    std::thread feeder;

    std::atomic<bool> stopping { false };
    // Counted on sound threads and given out by poll(), so the beep callback never runs on a sound
    // thread.
    std::atomic<int> beepsWanted { 0 };
    std::mutex threadsMutex;
    std::vector<SoundThread> threads;

    explicit Impl(SetupSoundDevices d)
        : devices(std::move(d))
        , clock(devices.clock != nullptr ? *devices.clock : systemClock())
    {
    }

    uint32_t tickCount() const
    {
        // Milliseconds since the clock's epoch, cut to 32 bits, so the value wraps; it only seeds
        // the shot's noise.
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
    }

    void sleepFor(std::chrono::milliseconds interval) const
    {
        if (devices.sleep) {
            devices.sleep(interval);
        } else {
            std::this_thread::sleep_for(interval);
        }
    }

    // All voices play the same buffer, so its pointer must stay put until closeVoices. A voice
    // whose open or prepare fails is skipped, which leaves openVoices anywhere from 0 to 8.
    void loadShotFile()
    {
        std::optional<SetupWave> wave = readWaveFile(devices.sfxDirectory / kShotFile);
        if (!wave || devices.playback == nullptr) {
            return;
        }
        format = wave->format;
        sampleBytes = static_cast<uint32_t>(wave->samples.size());
        // Rounds the byte count up to whole 16-bit samples, so an odd final byte is padded with
        // zero.
        samples.assign((wave->samples.size() + 1) / 2, 0);
        std::memcpy(samples.data(), wave->samples.data(), wave->samples.size());
        for (Voice& voice : voices) {
            std::unique_ptr<LegacyPlaybackStream> stream;
            if (!audioSucceeded(devices.playback->open(kLegacyDefaultDevice, static_cast<int>(format.samplesPerSec),
                    format.channels, stream))
                || !stream) {
                continue;
            }
            voice.header = WaveHeader { samples.data(), sampleBytes, 0, 0 };
            if (!audioSucceeded(stream->prepareHeader(voice.header))) {
                stream->close();
                continue;
            }
            voice.stream = std::move(stream);
            voice.prepared = true;
            ++openVoices;
        }
    }

    // Must run only after the feeder has been joined. Each stream is reset first so that its
    // header is no longer queued when it is unprepared.
    void closeVoices()
    {
        for (Voice& voice : voices) {
            if (!voice.stream) {
                continue;
            }
            // Stops whatever is still playing on this voice.
            voice.stream->reset();
            if (voice.prepared) {
                voice.stream->unprepareHeader(voice.header);
                voice.prepared = false;
            }
            voice.stream->close();
            voice.stream.reset();
        }
        openVoices = 0;
        samples.clear();
        samples.shrink_to_fit();
    }

    bool anyVoiceBusy() const
    {
        return std::any_of(voices.begin(), voices.end(),
            [](const Voice& voice) { return voice.stream && voice.prepared && headerBusy(voice.header); });
    }

    // Feeds every voice still playing, as often as a synthesized sound's thread feeds its own
    // device, and sleeps while none plays.
    void feedVoices()
    {
        // The lock is held while voices are checked and polled, and released only while waiting or
        // sleeping, so playShotOnVoice can write between polls.
        std::unique_lock<std::mutex> lock(voicesMutex);
        while (!stopping.load()) {
            if (!anyVoiceBusy()) {
                // The predicate guards against spurious wakeups. Clearing shotWritten afterwards
                // means one written shot wakes the feeder once.
                feederWake.wait(lock, [this] { return stopping.load() || shotWritten; });
                shotWritten = false;
                continue;
            }
            for (Voice& voice : voices) {
                if (voice.stream && voice.prepared && headerBusy(voice.header)) {
                    voice.stream->poll();
                }
            }
            lock.unlock();
            sleepFor(kEffectPollInterval);
            lock.lock();
        }
    }

    // Without any open voice there is nothing to feed, so no feeder thread is started.
    void startFeeder()
    {
        if (openVoices == 0) {
            return;
        }
        try {
            feeder = std::thread([this] { feedVoices(); });
        } catch (const std::system_error&) {
            // Without the feeder a shot still starts; only what exceeds the device's own buffer
            // is lost.
        }
    }

    void stopFeeder()
    {
        {
            std::lock_guard<std::mutex> lock(voicesMutex);
            // Setting stopping under the mutex means the feeder cannot check its predicate, miss
            // the flag and then sleep through the notify.
            stopping.store(true);
        }
        feederWake.notify_all();
        if (feeder.joinable()) {
            feeder.join();
        }
    }

    bool playShotOnVoice()
    {
        {
            std::lock_guard<std::mutex> lock(voicesMutex);
            if (!playOnVoice()) {
                return false;
            }
            shotWritten = true;
        }
        feederWake.notify_one();
        return true;
    }

    // The caller holds voicesMutex. The search starts at nextVoice and wraps modulo 8, taking the
    // first voice that is not busy. For example, with nextVoice at 6 and voice 6 busy, voice 7 is
    // written and nextVoice becomes 0. It returns false when every voice is busy or fails to
    // write.
    bool playOnVoice()
    {
        for (unsigned k = 0; k < kSetupShotVoices; ++k) {
            const unsigned v = (nextVoice + k) & 7u;
            Voice& voice = voices[v];
            if (!voice.stream || !voice.prepared) {
                continue;
            }
            // A poll first lets the stream mark a finished header as done, so that voice can be
            // reused.
            voice.stream->poll();
            if (headerBusy(voice.header)) {
                continue;
            }
            if (audioSucceeded(voice.stream->write(voice.header))) {
                nextVoice = (v + 1) & 7u;
                return true;
            }
        }
        return false;
    }

    void beep() { beepsWanted.fetch_add(1); }

    // Plays 16-bit samples on a stream of their own until they are done, `limit` has passed
    // since the write, or the effects are being torn down. False when the device could not be
    // opened, prepared or written.
    bool playBlocking(std::vector<int16_t>& pcm, int rate, int channels, std::chrono::milliseconds limit)
    {
        if (devices.playback == nullptr) {
            return false;
        }
        std::unique_ptr<LegacyPlaybackStream> stream;
        if (!audioSucceeded(devices.playback->open(kLegacyDefaultDevice, rate, channels, stream)) || !stream) {
            return false;
        }
        // The header points into pcm, so pcm must stay alive and unmoved until the stream is
        // closed.
        WaveHeader header { pcm.data(), static_cast<uint32_t>(pcm.size() * sizeof(int16_t)), 0, 0 };
        if (!audioSucceeded(stream->prepareHeader(header)) || !audioSucceeded(stream->write(header))) {
            stream->close();
            return false;
        }
        const auto start = clock.now();
        // The same stopping flag the destructor sets ends this loop, so teardown does not wait for
        // a long sound.
        while (!stopping.load()) {
            stream->poll();
            if ((header.flags & kWaveHeaderDone) != 0 || clock.now() - start >= limit) {
                break;
            }
            sleepFor(kEffectPollInterval);
        }
        // Resetting stops whatever was still playing when the limit or teardown cut the loop
        // short.
        stream->reset();
        if ((header.flags & kWaveHeaderPrepared) != 0) {
            stream->unprepareHeader(header);
        }
        stream->close();
        return true;
    }

    void playPcmBlocking(std::vector<int16_t>& pcm, int rate)
    {
        if (pcm.empty()) {
            return;
        }
        // Only a failed open, prepare or write beeps; a sound cut short by the limit does not.
        if (!playBlocking(pcm, rate, 1, kEffectLimit)) {
            beep();
        }
    }

    // The boss-death file as the system's own player would take it; false when there is none
    // or it cannot be played.
    bool playBossDeathFile()
    {
        std::optional<SetupWave> wave = readWaveFile(devices.sfxDirectory / kBossDeathFile);
        // Zero rates are rejected because avgBytesPerSec is used as a divisor below.
        if (!wave || wave->format.samplesPerSec == 0 || wave->format.avgBytesPerSec == 0) {
            return false;
        }
        std::vector<int16_t> pcm((wave->samples.size() + 1) / 2, 0);
        std::memcpy(pcm.data(), wave->samples.data(), wave->samples.size());
        const auto length = std::chrono::milliseconds(
            static_cast<long long>(wave->samples.size()) * 1000 / wave->format.avgBytesPerSec);
        return playBlocking(pcm, static_cast<int>(wave->format.samplesPerSec), wave->format.channels, length + kEffectLimit);
    }

    // Each thread sets its own finished flag once its body returns, so joining it here waits only
    // for it to exit.
    void spawn(std::function<void()> body)
    {
        std::lock_guard<std::mutex> lock(threadsMutex);
        // Finished threads are joined here so the list stays short.
        std::erase_if(threads, [](SoundThread& t) {
            if (t.finished->load()) {
                t.thread.join();
                return true;
            }
            return false;
        });
        auto finished = std::make_shared<std::atomic<bool>>(false);
        try {
            threads.push_back(SoundThread { std::thread([body = std::move(body), finished] {
                body();
                finished->store(true);
            }),
                finished });
        } catch (const std::system_error&) {
            // No thread for the sound: it cannot be played, so it beeps.
            beep();
        }
    }

    void joinAll()
    {
        // Threads are joined outside threadsMutex, so spawn and running are not blocked behind a
        // long join.
        std::vector<SoundThread> all;
        {
            std::lock_guard<std::mutex> lock(threadsMutex);
            all.swap(threads);
        }
        for (SoundThread& t : all) {
            t.thread.join();
        }
    }

    int running()
    {
        std::lock_guard<std::mutex> lock(threadsMutex);
        return static_cast<int>(
            std::count_if(threads.begin(), threads.end(), [](const SoundThread& t) { return !t.finished->load(); }));
    }
};

// Voices are loaded before the feeder starts, because startFeeder starts no thread when openVoices
// is 0.
SetupSoundEffects::SetupSoundEffects(SetupSoundDevices devices) : impl(std::make_unique<Impl>(std::move(devices)))
{
    impl->loadShotFile();
    impl->startFeeder();
}

SetupSoundEffects::~SetupSoundEffects()
{
    // Order matters: stopping ends the feeder, the delay loops and the blocking plays, the joins
    // then wait for them, and only then are the streams closed.
    impl->stopFeeder();
    impl->joinAll();
    impl->closeVoices();
}

void SetupSoundEffects::playShot()
{
    // When voices exist but all are busy, the shot is dropped and there is no synthesized
    // fallback.
    if (impl->playShotOnVoice()) {
        return;
    }
    if (impl->openVoices == 0) {
        // The tick count seeds the noise, so successive shots differ.
        playPcmEffectAsync(synthesizeShotSound(impl->tickCount() ^ 0x7f4a7c15u), kSetupEffectRate);
    }
}

void SetupSoundEffects::playBossDeath() { playSetupBossDeathSound(); }

void SetupSoundEffects::poll()
{
    // exchange(0) takes every pending beep at once, so a beep counted during the loop waits for
    // the next poll.
    for (int n = impl->beepsWanted.exchange(0); n > 0; --n) {
        if (impl->devices.beep) {
            impl->devices.beep();
        }
    }
}

int SetupSoundEffects::openVoices() const { return impl->openVoices; }
unsigned SetupSoundEffects::nextVoice() const { return impl->nextVoice; }
int SetupSoundEffects::runningThreads() const { return impl->running(); }
void SetupSoundEffects::waitForThreads() { impl->joinAll(); }

void SetupSoundEffects::playPcmEffectBlocking(const std::vector<int16_t>& samples, int sampleRate)
{
    // The copy is needed because playBlocking takes mutable samples: its header holds a non-const
    // pointer to them.
    std::vector<int16_t> pcm = samples;
    impl->playPcmBlocking(pcm, sampleRate);
}

void SetupSoundEffects::playPcmEffectAsync(std::vector<int16_t> samples, int sampleRate)
{
    Impl* effects = impl.get();
    // The raw Impl pointer stays valid because the destructor joins every spawned thread before
    // impl is freed. The lambda is mutable so pcm can be passed on as non-const.
    effects->spawn([effects, pcm = std::move(samples), sampleRate]() mutable { effects->playPcmBlocking(pcm, sampleRate); });
}

void SetupSoundEffects::playSetupBossDeathSound()
{
    Impl* effects = impl.get();
    effects->spawn([effects] {
        const auto start = effects->clock.now();
        // The delay is waited out in 5 ms steps so that teardown can end it quickly.
        while (!effects->stopping.load() && effects->clock.now() - start < effects->devices.bossDeathDelay) {
            effects->sleepFor(std::chrono::milliseconds(5));
        }
        // Nothing plays during teardown, and the synthesized sound is used only when the file is
        // missing or cannot be played.
        if (effects->stopping.load() || effects->playBossDeathFile()) {
            return;
        }
        std::vector<int16_t> pcm = synthesizeBossDeathSound();
        effects->playPcmBlocking(pcm, kSetupEffectRate);
    });
}

SetupSoundEffects& setupShotMixer()
{
    // The playback system is made first so that it outlives the effects' clean-up at exit.
    static LegacyPlaybackSystem& playback = alsaLegacyPlayback();
    // As a function-local static made after playback, effects is destroyed before it.
    static SetupSoundEffects effects { [] {
        SetupSoundDevices devices;
        devices.playback = &playback;
        devices.beep = [] {
            // QApplication::beep needs an application object, so without one the beep is skipped.
            if (QApplication::instance() != nullptr) {
                QApplication::beep();
            }
        };
        devices.sfxDirectory = executableDirectory() / "sfx";
        return devices;
    }() };
    return effects;
}

} // namespace kxo
