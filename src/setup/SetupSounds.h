#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/audio/LegacyPlayback.h"
#include "setup/HeaderGame.h"

// The header game's sounds: a shot for every click in the strip, from sfx/setup_shot.wav
// beside the executable through eight prepared voices used round robin, or synthesized; and
// the boss-death sound, from sfx/setup_boss_death.wav or synthesized. Everything synthesized
// plays on short-lived threads of its own, and one thread feeds the voices while they play, so
// that no sound waits for the lobby's thread nor the lobby for a sound.
namespace kxo {

inline constexpr int kSetupShotVoices = 8;
inline constexpr int kSetupEffectRate = 44100; // Hz, the synthesized sounds

// What the sounds play on. Tests hand in doubles; `setupShotMixer()` uses the real devices.
struct SetupSoundDevices {
    LegacyPlaybackSystem* playback = nullptr; // none: every open fails
    // The audible fallback when a sound cannot be played. Always called on the thread that
    // calls poll() (the lobby's window thread), never on a sound thread.
    std::function<void()> beep;
    const Clock* clock = nullptr; // the system clock when null
    std::filesystem::path sfxDirectory; // where setup_shot.wav and setup_boss_death.wav may lie
    std::chrono::milliseconds bossDeathDelay { 90 };
    // How a sound thread waits between polls of its device; a real sleep when empty.
    std::function<void(std::chrono::milliseconds)> sleep;
};

class SetupSoundEffects final : public HeaderGameSounds {
public:
    // Reads the shot file, opens the voices and starts the thread that feeds them.
    explicit SetupSoundEffects(SetupSoundDevices devices);
    // Stops what still plays and waits for every sound thread (the voices' feeder too) before
    // the voices and devices go.
    ~SetupSoundEffects() override;
    SetupSoundEffects(const SetupSoundEffects&) = delete;
    SetupSoundEffects& operator=(const SetupSoundEffects&) = delete;

    void playShot() override;
    void playBossDeath() override;
    // Gives the beeps that sound threads asked for (the voices are fed on a thread of their own).
    void poll() override;

    // Voices opened and prepared over the shot file's samples (0 without a usable file).
    int openVoices() const;
    // Where the round robin starts next time.
    unsigned nextVoice() const;
    // Threads of single sounds still running (the voices' feeder is not one of them).
    int runningThreads() const;
    // Waits until no sound thread runs (tests; the destructor does it too).
    void waitForThreads();

    // Plays mono 16-bit samples once and returns when done, at most about 1.2 s later; beeps
    // when the device cannot be opened, prepared or written.
    void playPcmEffectBlocking(const std::vector<int16_t>& samples, int sampleRate);
    // The same on a thread of its own that owns the samples.
    void playPcmEffectAsync(std::vector<int16_t> samples, int sampleRate);
    // Starts a thread that plays the boss-death sound after its delay.
    void playSetupBossDeathSound();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The synthesized shot (7497 samples at 44100 Hz) from its noise seed.
std::vector<int16_t> synthesizeShotSound(uint32_t noiseSeed);
// The synthesized boss-death sound (15876 samples at 44100 Hz).
std::vector<int16_t> synthesizeBossDeathSound();

// The process's sounds, on the default legacy output, made at the first call (the lobby calls
// it once before its window is made, so the shot file is never read on a click). Lives until
// exit; its clean-up waits for the sound threads.
SetupSoundEffects& setupShotMixer();

} // namespace kxo
