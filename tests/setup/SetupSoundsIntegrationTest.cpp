// The header game's sounds against a private audio server through ALSA's default device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/audio/AlsaLegacyPlayback.h"
#include "setup/SetupSounds.h"
#include "support/TempDir.h"
#include "support/setup/WaveBytes.h"
#include "support/voice/MonitorReader.h"
#include "support/voice/PulseDaemon.h"

namespace kxo {
namespace {

    using namespace std::chrono_literals;
    using SteadyClock = std::chrono::steady_clock;

    // Polls the monitor and the effects for `duration`, as the lobby's ticks would.
    void listen(test::MonitorReader& monitor, SetupSoundEffects& effects, std::chrono::milliseconds duration)
    {
        // The deadline uses the steady clock, so changes to the wall clock cannot cut the loop
        // short. The last pass may run up to one 10 ms sleep past the end.
        const auto end = SteadyClock::now() + duration;
        while (SteadyClock::now() < end) {
            effects.poll();
            monitor.poll();
            std::this_thread::sleep_for(10ms);
        }
    }

    // Only playback, beep and the sfx directory are set. Every other device field keeps its
    // default.
    SetupSoundDevices alsaDevices(const std::filesystem::path& sfx, std::function<void()> beep = {})
    {
        SetupSoundDevices devices;
        devices.playback = &alsaLegacyPlayback();
        devices.beep = std::move(beep);
        devices.sfxDirectory = sfx;
        return devices;
    }

    // Gives the largest absolute sample, or 0 for an empty buffer.
    float peakOf(const std::vector<float>& samples)
    {
        return std::accumulate(samples.begin(), samples.end(), 0.0f, [](float m, float v) { return std::max(m, std::fabs(v)); });
    }

    // The sfx directory holds no file, so no voice opens and the shot is synthesized instead. It
    // must reach the sink's left channel above 0.3 without a beep.
    TEST(SetupSoundsIntegrationTest, SynthesizedShotReachesTheSink)
    {
        test::TempDir dir { test::TempDir::Enter::Yes };
        test::PulseDaemon daemon;
        // The daemon's log is printed only when it fails to start.
        ASSERT_TRUE(daemon.ready()) << daemon.log();
        test::MonitorReader monitor;
        ASSERT_TRUE(monitor.ready());
        int beeps = 0;
        SetupSoundEffects effects { alsaDevices(dir.path() / "sfx", [&] { ++beeps; }) };
        ASSERT_EQ(effects.openVoices(), 0);
        effects.playShot();
        listen(monitor, effects, 600ms);
        // Joining the sound thread here ensures the shot has ended before the peak is judged.
        effects.waitForThreads();
        EXPECT_GT(peakOf(monitor.left), 0.3f);
        EXPECT_EQ(beeps, 0);
    }

    TEST(SetupSoundsIntegrationTest, NineShotsFromTheFileLeaveTheNinthSilent)
    {
        test::TempDir dir { test::TempDir::Enter::Yes };
        test::PulseDaemon daemon;
        ASSERT_TRUE(daemon.ready()) << daemon.log();
        test::MonitorReader monitor;
        ASSERT_TRUE(monitor.ready());
        // Half a second of a constant level: overlapping shots add up whatever their phase.
        const std::vector<int16_t> level(22050, 2000);
        test::writeFile(dir.path() / "sfx" / "setup_shot.wav", test::pcm16Wave(level, 44100));
        SetupSoundEffects effects { alsaDevices(dir.path() / "sfx") };
        // The readable file gives all eight voices.
        ASSERT_EQ(effects.openVoices(), 8);
        for (int shot = 0; shot < 9; ++shot) {
            effects.playShot();
        }
        // Eight shots take voices 0 to 7 and wrap the index back to 0. The ninth finds every voice
        // busy, so the index stays at 0. Shots from the file start no threads.
        EXPECT_EQ(effects.nextVoice(), 0u);
        EXPECT_EQ(effects.runningThreads(), 0);
        listen(monitor, effects, 900ms);
        // Eight voices of 2000 / 32768 at once; a ninth would reach 0.549.
        EXPECT_NEAR(peakOf(monitor.left), 8.0f * 2000.0f / 32768.0f, 0.03f);
        // All have played: the next shot takes a voice again.
        effects.playShot();
        // The freed voice 0 takes this shot, which moves the index to 1.
        EXPECT_EQ(effects.nextVoice(), 1u);
    }

    TEST(SetupSoundsIntegrationTest, WithoutAnAudioServerTheShotBeepsAndNothingBlocks)
    {
        test::TempDir dir { test::TempDir::Enter::Yes };
        // The PULSE_SERVER variable is unset again at the end, so later tests in the process reach
        // the default server.
        test::pointAtMissingServer(dir.path());
        int beeps = 0;
        {
            SetupSoundEffects effects { alsaDevices(dir.path() / "sfx", [&] { ++beeps; }) };
            effects.playShot();
            effects.playBossDeath();
            effects.waitForThreads();
            effects.poll();
        }
        // One beep for the shot and one for the boss death.
        EXPECT_EQ(beeps, 2);
        ::unsetenv("PULSE_SERVER");
    }

} // namespace
} // namespace kxo
