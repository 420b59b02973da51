// The legacy playback path against a private audio server: what is written comes out on its
// null sink, and each buffer is flagged done once it has been played.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/audio/AlsaLegacyPlayback.h"
#include "support/TempDir.h"
#include "support/voice/MonitorReader.h"
#include "support/voice/PulseDaemon.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRate = 16000;

// Builds a sine wave sampled at kRate, with amplitude as a fraction of full scale: 0.5 gives peaks
// near lround(0.5 * 32767) = 16384. Each sample is rounded to the nearest integer before it is
// narrowed.
std::vector<int16_t> tone(double hz, double amplitude, size_t samples)
{
    std::vector<int16_t> out(samples);
    for (size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate)));
    }
    return out;
}

TEST(AlsaLegacyPlaybackIntegrationTest, WrittenBuffersPlayOnTheDefaultSinkAndAreFlaggedDone)
{
    test::TempDir dir { test::TempDir::Enter::Yes };
    test::PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    test::MonitorReader monitor;
    ASSERT_TRUE(monitor.ready());

    std::unique_ptr<LegacyPlaybackStream> stream;
    ASSERT_EQ(alsaLegacyPlayback().open(kLegacyDefaultDevice, kRate, 1, stream), kAudioOk);
    // Two buffers queued back to back, each shorter than the device's own buffer.
    std::vector<int16_t> first = tone(440.0, 0.5, kRate / 4);
    std::vector<int16_t> second = tone(440.0, 0.5, kRate / 4);
    // Header lengths are in bytes: kRate / 4 = 4000 mono 16-bit samples make 8000 bytes, a quarter
    // second each.
    WaveHeader a { first.data(), static_cast<uint32_t>(first.size() * 2) };
    WaveHeader b { second.data(), static_cast<uint32_t>(second.size() * 2) };
    // Both headers are prepared before either is written, and each must stay prepared until it is
    // flagged done.
    ASSERT_EQ(stream->prepareHeader(a), kAudioOk);
    ASSERT_EQ(stream->prepareHeader(b), kAudioOk);
    const auto start = SteadyClock::now();
    ASSERT_EQ(stream->write(a), kAudioOk);
    ASSERT_EQ(stream->write(b), kAudioOk);
    EXPECT_FALSE(a.flags & kWaveHeaderDone);
    // While a is queued and not yet done, the stream refuses to unprepare it.
    EXPECT_EQ(stream->unprepareHeader(a), kAudioFail) << "a queued buffer cannot be unprepared";

    SteadyClock::time_point aDone {};
    // poll is what advances completion. The loop ends when b is flagged or after 3 s, so a stalled
    // stream fails the asserts below instead of hanging the test.
    while (!(b.flags & kWaveHeaderDone) && SteadyClock::now() - start < 3s) {
        stream->poll();
        // The default time point means "not seen yet", so aDone keeps the first poll at which a
        // was flagged.
        if ((a.flags & kWaveHeaderDone) && aDone == SteadyClock::time_point {}) {
            aDone = SteadyClock::now();
        }
        // The monitor is drained during playback as well, so the whole tone is captured.
        monitor.poll();
        std::this_thread::sleep_for(10ms);
    }
    const auto bDone = SteadyClock::now();
    ASSERT_TRUE(b.flags & kWaveHeaderDone);
    ASSERT_TRUE(a.flags & kWaveHeaderDone);
    // Done means played: not before the samples could have been heard.
    EXPECT_GE(aDone - start, 200ms);
    EXPECT_GE(bDone - start, 450ms);
    EXPECT_LT(bDone - start, 2s);
    EXPECT_EQ(stream->unprepareHeader(a), kAudioOk);
    EXPECT_EQ(stream->unprepareHeader(b), kAudioOk);
    EXPECT_EQ(stream->close(), kAudioOk);

    // About 200 ms of further polling lets the last samples reach the monitor after close.
    for (int i = 0; i < 20; ++i) {
        monitor.poll();
        std::this_thread::sleep_for(10ms);
    }
    const float peak = std::accumulate(monitor.left.begin(), monitor.left.end(), 0.0f,
        [](float m, float v) { return std::max(m, std::fabs(v)); });
    // The loudest recorded left-channel sample should match the 0.5 amplitude of the tone.
    EXPECT_NEAR(peak, 0.5f, 0.03f);
    const auto loud = std::count_if(monitor.left.begin(), monitor.left.end(), [](float v) { return std::fabs(v) > 0.25f; });
    // 0.5 s of tone at 48 kHz, about a third of whose samples exceed half the amplitude.
    EXPECT_NEAR(static_cast<double>(loud) / 48000.0, 0.5 * 2.0 / 3.0, 0.05);
}

TEST(AlsaLegacyPlaybackIntegrationTest, ResetStopsAndFlagsQueuedBuffersDone)
{
    test::TempDir dir { test::TempDir::Enter::Yes };
    test::PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    std::unique_ptr<LegacyPlaybackStream> stream;
    ASSERT_EQ(alsaLegacyPlayback().open(kLegacyDefaultDevice, kRate, 2, stream), kAudioOk);
    // With two channels, kRate * 2 * 2 interleaved samples make two seconds. That is long enough
    // that one poll right after the write cannot finish it.
    std::vector<int16_t> samples = tone(440.0, 0.2, kRate * 2 * 2);
    WaveHeader header { samples.data(), static_cast<uint32_t>(samples.size() * 2) };
    ASSERT_EQ(stream->prepareHeader(header), kAudioOk);
    ASSERT_EQ(stream->write(header), kAudioOk);
    stream->poll();
    EXPECT_FALSE(header.flags & kWaveHeaderDone);
    // reset drops what is queued and flags the header done at once, so it can be unprepared
    // straight away.
    EXPECT_EQ(stream->reset(), kAudioOk);
    EXPECT_TRUE(header.flags & kWaveHeaderDone);
    EXPECT_EQ(stream->unprepareHeader(header), kAudioOk);
    EXPECT_EQ(stream->close(), kAudioOk);
}

TEST(AlsaLegacyPlaybackIntegrationTest, OpenFailsWithoutAnAudioServerOrCard)
{
    test::TempDir dir { test::TempDir::Enter::Yes };
    // The unset at the end of the test keeps later tests from inheriting the missing server.
    test::pointAtMissingServer(dir.path());
    std::unique_ptr<LegacyPlaybackStream> stream;
    // Only "not OK" is required here, since the exact error may vary, but the pointer must stay
    // empty.
    EXPECT_NE(alsaLegacyPlayback().open(kLegacyDefaultDevice, kRate, 1, stream), kAudioOk);
    EXPECT_EQ(stream, nullptr);
    // An index this large names no device, so open reports not found rather than a general
    // failure.
    EXPECT_EQ(alsaLegacyPlayback().open(1000, kRate, 1, stream), kAudioNotFound);
    ::unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace kxo
