#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "setup/SetupSounds.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/setup/WaveBytes.h"
#include "support/voice/ScriptedLegacyPlayback.h"

namespace kxo {
namespace {

    using namespace std::chrono_literals;

    uint32_t tickCount(const Clock& clock)
    {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
    }

    class SetupSoundsTest : public ::testing::Test {
    protected:
        test::TempDir dir;
        test::ManualClock clock;
        test::ScriptedLegacyPlayback playback;
        int beeps = 0;
        std::vector<int16_t> shotSamples = std::vector<int16_t>(441, 1200);

        // The tests' sound threads never wait for real time: by default each pause moves nothing.
        std::unique_ptr<SetupSoundEffects> make(std::function<void(std::chrono::milliseconds)> sleep = {})
        {
            SetupSoundDevices devices;
            devices.playback = &playback;
            devices.beep = [this] { ++beeps; };
            devices.clock = &clock;
            devices.sfxDirectory = dir.path() / "sfx";
            devices.bossDeathDelay = 0ms;
            devices.sleep = sleep ? std::move(sleep) : [](std::chrono::milliseconds) {};
            return std::make_unique<SetupSoundEffects>(devices);
        }

        void writeShotFile(const std::string& bytes) { test::writeFile(dir.path() / "sfx" / "setup_shot.wav", bytes); }

        // The voices' feeder may be polling the streams meanwhile.
        int queuedOn(std::size_t voice)
        {
            const auto lock = playback.lock();
            return static_cast<int>(playback.streams.at(voice)->queued.size());
        }
        int writesOn(std::size_t voice)
        {
            const auto lock = playback.lock();
            return playback.streams.at(voice)->writes;
        }
    };

    TEST_F(SetupSoundsTest, EightVoicesRoundRobinAndTheNinthOverlappingShotIsSilent)
    {
        writeShotFile(test::pcm16Wave(shotSamples, 22050, 2));
        auto effects = make();
        ASSERT_EQ(effects->openVoices(), 8);
        ASSERT_EQ(playback.streams.size(), 8u);
        EXPECT_EQ(playback.streams[0]->sampleRate, 22050);
        EXPECT_EQ(playback.streams[0]->channels, 2);
        playback.stalled = true;
        for (int shot = 0; shot < 9; ++shot) {
            effects->playShot();
        }
        for (std::size_t v = 0; v < 8; ++v) {
            EXPECT_EQ(queuedOn(v), 1) << v;
        }
        EXPECT_EQ(effects->nextVoice(), 0u);
        EXPECT_EQ(effects->runningThreads(), 0); // nothing synthesized for the ninth
        EXPECT_EQ(playback.openAttempts, 8);

        // Voice 3 finishes first; the round robin passes over the busy 0..2 and takes it.
        {
            const auto lock = playback.lock();
            playback.stalled = false;
            for (const auto& stream : playback.streams) {
                stream->stalled = stream != playback.streams[3];
            }
        }
        effects->playShot();
        EXPECT_EQ(writesOn(3), 2);
        EXPECT_EQ(effects->nextVoice(), 4u);
        for (const std::size_t v : { 0u, 1u, 2u }) {
            EXPECT_EQ(queuedOn(v), 1) << v;
            EXPECT_EQ(writesOn(v), 1) << v;
        }

        // Once they have played, every voice takes a shot again.
        {
            const auto lock = playback.lock();
            for (const auto& stream : playback.streams) {
                stream->stalled = false;
            }
        }
        effects->playShot();
        EXPECT_EQ(effects->nextVoice(), 5u);
        EXPECT_EQ(writesOn(4), 2);
    }

    TEST_F(SetupSoundsTest, ALongShotPlaysOnWhileTheWindowThreadWaits)
    {
        // A shot of a whole second on a device that takes 10 ms of it at each poll: far more
        // than the device holds at once, so it must be fed until its end without the window
        // thread's ticks (that thread waits here, as it does through the microphone test or a
        // room creation, and never polls the sounds).
        std::vector<int16_t> longShot(44100);
        for (std::size_t i = 0; i < longShot.size(); ++i) {
            longShot[i] = static_cast<int16_t>(i % 3000);
        }
        writeShotFile(test::pcm16Wave(longShot, 44100));
        playback.samplesPerPoll = 441;
        std::promise<void> allPlayed;
        bool told = false;
        // The feeder pauses after each pass over the voices: by then the last one has been fed.
        auto effects = make([&](std::chrono::milliseconds) {
            const auto lock = playback.lock();
            if (!told && playback.streams.at(0)->played.size() == longShot.size()) {
                told = true;
                allPlayed.set_value();
            }
        });
        ASSERT_EQ(effects->openVoices(), 8);
        effects->playShot();
        // A guard against hanging when nothing feeds the voice, not a measurement.
        ASSERT_EQ(allPlayed.get_future().wait_for(60s), std::future_status::ready);
        effects.reset();
        const auto& stream = playback.streams.at(0);
        EXPECT_EQ(stream->played, longShot);
        EXPECT_GE(stream->polls, 100);
        EXPECT_EQ(stream->writes, 1);
        for (std::size_t v = 1; v < 8; ++v) {
            EXPECT_EQ(playback.streams[v]->writes, 0) << v;
        }
    }

    TEST_F(SetupSoundsTest, CleanUpResetsUnpreparesAndClosesEveryVoice)
    {
        writeShotFile(test::pcm16Wave(shotSamples, 44100));
        auto effects = make();
        playback.stalled = true;
        effects->playShot();
        effects.reset();
        for (const auto& stream : playback.streams) {
            EXPECT_GE(stream->resets, 1);
            EXPECT_EQ(stream->unprepared, 1);
            EXPECT_TRUE(stream->closed);
        }
    }

    TEST_F(SetupSoundsTest, VoicesThatCannotBeOpenedOrPreparedStayEmpty)
    {
        writeShotFile(test::pcm16Wave(shotSamples, 44100));
        playback.failAt(test::PlaybackStep::PrepareHeader);
        auto effects = make();
        EXPECT_EQ(effects->openVoices(), 0);
        for (const auto& stream : playback.streams) {
            EXPECT_TRUE(stream->closed);
        }
    }

    TEST_F(SetupSoundsTest, WithoutAUsableFileEveryShotIsSynthesizedWithFreshNoise)
    {
        struct Case {
            const char* name;
            std::string file;
        };
        const Case cases[] = {
            { "no file", "" },
            { "8-bit", test::riffFile(test::waveChunk("fmt ", test::waveFormatBody(1, 1, 22050, 8))
                           + test::waveChunk("data", "abcd")) },
            { "float", test::riffFile(test::waveChunk("fmt ", test::waveFormatBody(3, 1, 44100, 32))
                           + test::waveChunk("data", "abcd")) },
        };
        for (const Case& c : cases) {
            std::filesystem::remove_all(dir.path() / "sfx");
            if (!c.file.empty()) {
                writeShotFile(c.file);
            }
            playback.streams.clear();
            auto effects = make();
            EXPECT_EQ(effects->openVoices(), 0) << c.name;
            std::vector<std::vector<int16_t>> heard;
            for (int shot = 0; shot < 2; ++shot) {
                const uint32_t tick = tickCount(clock);
                effects->playShot();
                effects->waitForThreads();
                ASSERT_FALSE(playback.streams.empty()) << c.name;
                const auto& stream = playback.streams.back();
                EXPECT_EQ(stream->sampleRate, 44100);
                EXPECT_EQ(stream->channels, 1);
                EXPECT_TRUE(stream->closed);
                EXPECT_EQ(stream->played, synthesizeShotSound(tick ^ 0x7f4a7c15u)) << c.name;
                heard.push_back(stream->played);
                clock.advance(3ms);
            }
            EXPECT_NE(heard[0], heard[1]) << c.name;
            EXPECT_EQ(beeps, 0);
        }
    }

    TEST_F(SetupSoundsTest, ASoundThatCannotPlayBeepsOnTheWindowThread)
    {
        struct Case {
            test::PlaybackStep step;
        };
        for (const Case c : { Case { test::PlaybackStep::Open }, Case { test::PlaybackStep::PrepareHeader },
                 Case { test::PlaybackStep::Write } }) {
            beeps = 0;
            playback.failures.clear();
            playback.failAt(c.step);
            auto effects = make();
            effects->playShot();
            effects->waitForThreads();
            EXPECT_EQ(beeps, 0); // not from the sound thread
            effects->poll();
            EXPECT_EQ(beeps, 1);
            if (c.step != test::PlaybackStep::Open) {
                EXPECT_TRUE(playback.state->closed);
            }
        }
    }

    TEST_F(SetupSoundsTest, BlockingEffectIsBoundedToAboutOneAndAHalfSecondsOfPolling)
    {
        // A device that never finishes: the effect gives up 1.2 s after its write, polling
        // every 8 ms, then resets, unprepares and closes.
        SetupSoundDevices devices;
        devices.playback = &playback;
        devices.clock = &clock;
        int sleeps = 0;
        devices.sleep = [&](std::chrono::milliseconds interval) {
            ++sleeps;
            EXPECT_EQ(interval, 8ms);
            clock.advance(interval);
        };
        SetupSoundEffects effects { devices };
        playback.stalled = true;
        effects.playPcmEffectBlocking(std::vector<int16_t>(44100 * 3, 7), 44100);
        EXPECT_EQ(sleeps, 150);
        ASSERT_TRUE(playback.state);
        EXPECT_EQ(playback.state->resets, 1);
        EXPECT_EQ(playback.state->unprepared, 1);
        EXPECT_TRUE(playback.state->closed);

        // No samples: nothing is opened.
        const int opens = playback.openAttempts;
        effects.playPcmEffectBlocking({}, 44100);
        EXPECT_EQ(playback.openAttempts, opens);
    }

    TEST_F(SetupSoundsTest, BossDeathPlaysItsFileOrTheSynthesizedSound)
    {
        auto effects = make();
        effects->playBossDeath();
        effects->waitForThreads();
        ASSERT_TRUE(playback.state);
        EXPECT_EQ(playback.state->sampleRate, 44100);
        EXPECT_EQ(playback.state->played, synthesizeBossDeathSound());

        const std::vector<int16_t> file(300, -900);
        test::writeFile(dir.path() / "sfx" / "setup_boss_death.wav", test::pcm16Wave(file, 16000));
        effects->playBossDeath();
        effects->waitForThreads();
        EXPECT_EQ(playback.state->sampleRate, 16000);
        EXPECT_EQ(playback.state->played, file);
    }

    TEST_F(SetupSoundsTest, SoundsNeverWaitAndClosingStopsTheirThreadsFirst)
    {
        // A device that never finishes and a clock that never moves: the sounds cannot end by
        // themselves, yet the calls return at once; the clean-up ends and joins their threads
        // before the voices and the device go.
        SetupSoundDevices devices;
        devices.playback = &playback;
        devices.clock = &clock;
        devices.sleep = [](std::chrono::milliseconds) { std::this_thread::yield(); };
        auto effects = std::make_unique<SetupSoundEffects>(devices);
        playback.stalled = true;
        effects->playShot();
        effects->playBossDeath(); // still waiting for its 90 ms
        EXPECT_EQ(effects->runningThreads(), 2);
        effects.reset();
        ASSERT_EQ(playback.streams.size(), 1u);
        EXPECT_EQ(playback.streams.front()->resets, 1);
        EXPECT_TRUE(playback.streams.front()->closed);
    }

    TEST(SetupSoundSynthesis, ShotAndBossDeathFollowTheirFormulas)
    {
        const std::vector<int16_t> shot = synthesizeShotSound(0);
        ASSERT_EQ(shot.size(), 7497u);
        // Sample 0: noise from g = 1013904223, n = 0x6EF3 / 32767.5 - 1 = -0.1332, v = 0.82 n.
        EXPECT_EQ(shot[0], -3276);
        for (const int16_t s : shot) {
            EXPECT_LE(std::abs(s), 30000);
        }
        const std::vector<int16_t> death = synthesizeBossDeathSound();
        ASSERT_EQ(death.size(), 15876u);
        EXPECT_EQ(death[0], 0); // the 18 ms fade-in starts from silence
        // t = 0.1 s: w = 2 pi 115.2; the fade is complete.
        const double t = 4410.0 / 44100.0;
        const double w = 2.0 * std::numbers::pi * (118.0 - 28.0 * t);
        const double v = (0.52 * std::sin(w * t) + 0.22 * std::sin(2 * w * t) + 0.08 * std::sin(2 * std::numbers::pi * 720 * t))
            * std::exp(-7.2 * t) * 0.72;
        EXPECT_NEAR(death[4410], std::trunc(30000.0 * v), 2.0);
    }

} // namespace
} // namespace kxo
