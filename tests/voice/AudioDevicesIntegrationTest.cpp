// The devices against a real audio server that each test starts for itself: a pipe source
// fed with a tone, a null sink whose monitor shows what was played.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>

#include "platform/audio/PulseAudioSystem.h"
#include "support/TempDir.h"
#include "support/voice/DeviceTestSupport.h"
#include "support/voice/MonitorReader.h"
#include "support/voice/PulseDaemon.h"
#include "voice/CaptureDevice.h"
#include "voice/RenderDevice.h"
#include "voice/VoiceDevices.h"
#include "voice/VoiceEngine.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Samples per capture frame: 20 ms at the 16 kHz rate used here; expectedRender stretches it to
// 960 samples, 20 ms at 48 kHz.
constexpr size_t kFrame = 320;
// Fraction of full scale; the tone's RMS, 0.02/√2 ≈ 0.01414, feeds the expected RMS and levels
// below.
constexpr double kToneAmplitude = 0.02;

// What the render device writes for one frame at 48 kHz: the same aligned linear resampling.
std::vector<float> expectedRender(const std::vector<int16_t>& frame, size_t n)
{
    std::vector<float> out(n);
    // Endpoints line up: for 320 samples in and 960 out, step = 319/959 ≈ 0.3326, so output 959
    // falls exactly on input 319.
    const double step = static_cast<double>(frame.size() - 1) / static_cast<double>(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const double position = static_cast<double>(i) * step;
        const size_t j = static_cast<size_t>(position);
        const double f = position - static_cast<double>(j);
        // Linear blend of samples j and j+1, with the min keeping j+1 inside the frame at the last
        // position; i = 3 gives position ≈ 0.998 and j = 0, so the value is almost all frame[1].
        const double value = frame[std::min(frame.size() - 1, j + 1)] * f + frame[j] * (1.0 - f);
        // Scaled by 32768 and clamped to [-1, 1]; the monitor check compares these floats exactly,
        // so this arithmetic has to give the device's values bit for bit.
        out[i] = std::clamp(static_cast<float>(value / 32768.0), -1.0f, 1.0f);
    }
    return out;
}

// Deterministic noise from a linear congruential step that wraps mod 2^32; seed is updated in
// place, so each call continues the sequence and the same starting seed repeats the same frames.
std::vector<int16_t> noiseFrame(uint32_t& seed)
{
    std::vector<int16_t> frame(kFrame);
    for (auto& sample : frame) {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 16 is 0..65535, and % 20000 gives 0..19999, so samples lie in -10000..9999.
        sample = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 20000 - 10000);
    }
    return frame;
}

double rmsOf(const std::vector<int16_t>& samples)
{
    double sum = 0.0;
    for (int16_t s : samples) {
        sum += static_cast<double>(s) * s;
    }
    // Empty input yields 0 instead of dividing by zero.
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

size_t zeroCrossings(const std::vector<int16_t>& samples)
{
    size_t count = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        // Counts sign changes, with zero counted as non-negative.
        count += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return count;
}

class AudioDevicesIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reopenVoiceLogForTesting();
        // The voice log is reopened per test so voiceLogLines(dir) reads only this test's lines; a
        // server that never became ready fails the test and prints its own log.
        ASSERT_TRUE(daemon.ready()) << daemon.log();
    }
    void TearDown() override { reopenVoiceLogForTesting(); }

    // Pumps the capture on a 10 ms period until it has delivered the frames, or 4 s passed.
    std::vector<int16_t> captureFrames(VoiceCaptureDevice& capture, size_t wanted, std::vector<float>& levels,
                                       std::array<float, kSpectrumBands>& bandSums)
    {
        std::vector<int16_t> samples;
        std::array<float, kSpectrumBands> bands{};
        const auto deadline = SteadyClock::now() + 4s;
        // Ends at wanted × kFrame samples (60 frames is 19200 samples, 1.2 s at 16 kHz) or at the
        // deadline, so a silent device returns short instead of hanging.
        while (samples.size() < wanted * kFrame && SteadyClock::now() < deadline) {
            const float level = capture.pumpLevel(bands);
            bool fresh = false;
            for (const auto& frame : capture.frames()) {
                samples.insert(samples.end(), frame.begin(), frame.end());
                fresh = true;
            }
            // Clearing what was taken keeps the next pass from collecting the same frames again.
            capture.frames().clear();
            // Levels and band sums are kept only for pumps that delivered audio, so empty pumps do
            // not drag the median down.
            if (fresh) {
                levels.push_back(level);
                for (size_t i = 0; i < bands.size(); ++i) {
                    bandSums[i] += bands[i];
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return samples;
    }

    void expectTone(const std::vector<int16_t>& samples, const std::vector<float>& levels,
                    const std::array<float, kSpectrumBands>& bandSums, double expectedLevel)
    {
        // At least 40 frames (12800 samples); an ASSERT failing here returns only from this
        // helper.
        ASSERT_GE(samples.size(), 40 * kFrame);
        // Skip the start, where the stream may still be filling.
        const std::vector<int16_t> steady(samples.begin() + 10 * kFrame, samples.end());
        // Sine RMS is amplitude/√2: 0.02/√2 × 32767 ≈ 463.4, within ±40.
        EXPECT_NEAR(rmsOf(steady), kToneAmplitude / std::sqrt(2.0) * 32767.0, 40.0);
        // 1 kHz at 16 kHz: two zero crossings per millisecond.
        const double crossingsPerMs = static_cast<double>(zeroCrossings(steady)) / (steady.size() / 16.0);
        // steady.size()/16 is the length in ms at 16 kHz.
        EXPECT_NEAR(crossingsPerMs, 2.0, 0.1);
        std::vector<float> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        // sorted[size/2] is the median level.
        EXPECT_NEAR(sorted[sorted.size() / 2], expectedLevel, 0.05);
        // max_element returns the first largest band sum, which must be band 11.
        EXPECT_EQ(std::max_element(bandSums.begin(), bandSums.end()) - bandSums.begin(), 11);
    }

    // Declared before daemon, so the temporary directory exists before the server starts and is
    // removed only after the server is gone.
    test::TempDir dir{test::TempDir::Enter::Yes};
    test::PulseDaemon daemon;
};

TEST_F(AudioDevicesIntegrationTest, ToneInTheSourceReachesTheCaptureAsFrames)
{
    daemon.startTone(1000.0, kToneAmplitude);
    // Capture at 16 kHz with kFrame-sample frames; only the core path is opened here.
    auto capture = nativeVoiceDevices().createCapture(16000, 1.0f, kFrame, kLegacyDefaultDevice);
    ASSERT_TRUE(capture->openWasapiCapture("KxoTestMic"));
    std::vector<float> levels;
    std::array<float, kSpectrumBands> bandSums{};
    const std::vector<int16_t> samples = captureFrames(*capture, 60, levels, bandSums);
    const double rms = kToneAmplitude / std::sqrt(2.0);
    // sqrt(0.014142 - 0.0025) × 5 = sqrt(0.011642) × 5 ≈ 0.540 is the level expected from the core
    // path.
    expectTone(samples, levels, bandSums, std::sqrt(rms - 0.0025) * 5.0);
    capture->stop();
    const auto lines = test::voiceLogLines(dir);
    // Exactly two log lines; the device runs at 48000 Hz although the frames handed out are 16
    // kHz.
    EXPECT_EQ(lines, (std::vector<std::string>{"wasapi capture selected device: KxoTestMic",
                                               "wasapi capture ready sample_rate=48000 channels=1 bits=16 device=selected"}));
}

TEST_F(AudioDevicesIntegrationTest, LegacyPathCapturesWhenTheCorePathFails)
{
    daemon.startTone(1000.0, kToneAmplitude);
    // The legacy devices are the server's sources; the default device is the server's default.
    const std::vector<std::string> names = nativeVoiceDevices().waveInDeviceNames();
    const auto mic = std::find(names.begin(), names.end(), "KxoTestMic");
    ASSERT_NE(mic, names.end()) << testing::PrintToString(names);
    // One pass on the server's default device, one on the test source's index among the legacy
    // names.
    for (const int device : {kLegacyDefaultDevice, static_cast<int>(mic - names.begin())}) {
        SCOPED_TRACE(device);
        auto capture = nativeVoiceDevices().createCapture(16000, 1.0f, kFrame, device);
        // The core open must refuse the unknown name; that capture is stopped before the legacy
        // path is opened on the same object.
        ASSERT_FALSE(capture->openWasapiCapture("No Such Microphone"));
        capture->stop();
        ASSERT_TRUE(capture->openWaveIn(16000));
        std::vector<float> levels;
        std::array<float, kSpectrumBands> bandSums{};
        const std::vector<int16_t> samples = captureFrames(*capture, 60, levels, bandSums);
        const double rms = kToneAmplitude / std::sqrt(2.0);
        // The legacy path's level uses another scale: (0.014142 - 0.008) × 8 ≈ 0.0491, clamped to
        // [0, 1].
        expectTone(samples, levels, bandSums, std::clamp((rms - 0.008) * 8.0, 0.0, 1.0));
        capture->stop();
    }
    const std::vector<std::string> attempt{"wasapi capture selected device not found: No Such Microphone",
                                           "waveIn capture fallback ready sample_rate=16000 buffers=12"};
    std::vector<std::string> expected = attempt;
    // Each device writes the same two lines, so the expected log is that pair twice.
    expected.insert(expected.end(), attempt.begin(), attempt.end());
    EXPECT_EQ(test::voiceLogLines(dir), expected);
}

TEST_F(AudioDevicesIntegrationTest, EngineFallsBackToTheLegacyPathAndOpensBothOutputs)
{
    daemon.startTone(1000.0, kToneAmplitude);
    VoiceEngine engine;
    AudioSettings settings;
    settings.inputDeviceName = "No Such Microphone";
    settings.pushToTalk = true;
    engine.setSettings(settings);
    ASSERT_TRUE(engine.start());
    float loudest = 0.0f;
    // At most 100 pumps 10 ms apart, about 1 s, stopping as soon as a level above zero appears.
    for (int pass = 0; pass < 100 && loudest == 0.0f; ++pass) {
        engine.pump();
        loudest = std::max(loudest, engine.currentMetrics().level);
        std::this_thread::sleep_for(10ms);
    }
    engine.stop();
    EXPECT_GT(loudest, 0.0f);
    const auto lines = test::voiceLogLines(dir);
    // rfind(prefix, 0) == 0 matches lines that start with prefix, so any trailing text is ignored.
    const auto has = [&lines](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("waveIn capture fallback ready sample_rate=16000 buffers=12"));
    // 14400 frames is 300 ms at 48 kHz and 3840 frames is 80 ms: both outputs must have opened.
    EXPECT_TRUE(has("wasapi render ready sample_rate=48000 channels=2 bits=32 buffer_frames=14400 device=default"));
    EXPECT_TRUE(has("wasapi render ready sample_rate=48000 channels=2 bits=32 buffer_frames=3840 device=default"));
}

TEST_F(AudioDevicesIntegrationTest, PlayedFramesComeBackThroughTheMonitorSampleExact)
{
    test::MonitorReader monitor;
    ASSERT_TRUE(monitor.ready());
    auto output = nativeVoiceDevices().createRender(1.0f);
    // The test sink with a 300 ms buffer and prefill, as for the voice output in
    // RenderLatencyFigures.
    ASSERT_TRUE(output->start(1.0f, "KxoTestSpeakers", 300, true));

    // 50 frames of noise, one per 20 ms as the engine plays them.
    uint32_t seed = 12345;
    std::vector<float> expected;
    const auto start = SteadyClock::now();
    for (int frame = 0; frame < 50; ++frame) {
        const std::vector<int16_t> samples = noiseFrame(seed);
        // Each 320-sample frame is expected as 960 samples at 48 kHz, so 50 frames give 48000
        // expected samples.
        const std::vector<float> rendered = expectedRender(samples, 960);
        expected.insert(expected.end(), rendered.begin(), rendered.end());
        output->play(test::frameOf(samples));
        // Sleeping until absolute times keeps the 20 ms pacing from drifting with the time each
        // pass takes.
        std::this_thread::sleep_until(start + (frame + 1) * 20ms);
        monitor.poll();
    }
    // 600 ms of silent frames carry the whole 300 ms buffer out to the monitor before the output
    // stops.
    const auto deadline = SteadyClock::now() + 600ms;
    while (SteadyClock::now() < deadline) {
        output->play(test::frameOf(std::vector<int16_t>(kFrame, 0)));
        std::this_thread::sleep_for(20ms);
        monitor.poll();
    }
    output->stop();

    // The first non-zero sample on the left channel marks where the noise begins and aligns the
    // monitor with expected.
    const auto first = std::find_if(monitor.left.begin(), monitor.left.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, monitor.left.end());
    const size_t offset = static_cast<size_t>(first - monitor.left.begin());
    ASSERT_GE(monitor.left.size(), offset + expected.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Exact float equality, so any rounding difference from expectedRender counts.
        mismatches += monitor.left[offset + i] != expected[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

// Time from play to the monitor for a burst: right after start (behind the prefill, if
// any), on an idle output whose queue ran dry, and in a steady stream of 20 ms frames.
// Printed, not asserted.
TEST_F(AudioDevicesIntegrationTest, RenderLatencyFigures)
{
    struct Output {
        const char* name;
        int bufferMs;
        bool prefill;
    };
    // 12000/32768 ≈ 0.366, above the 0.3 detection threshold, while silence stays at 0.
    const std::vector<int16_t> burst(kFrame, 12000);
    const std::vector<int16_t> quiet(kFrame, 0);
    for (const Output& out : {Output{"cue output (80 ms)", 80, false}, Output{"voice output (300 ms)", 300, true}}) {
        test::MonitorReader monitor;
        ASSERT_TRUE(monitor.ready());
        // Plays the burst and waits for it in the monitor; the latency in ms, or -1.
        const auto measure = [&monitor, &burst](NativeAudioPlayback& playback) {
            // Polling before noting from means that only samples arriving after this play are
            // scanned.
            monitor.poll();
            const size_t from = monitor.left.size();
            const auto played = SteadyClock::now();
            playback.play(test::frameOf(burst));
            // Gives up 2 s after play and falls through to -1.
            for (size_t scanned = from; SteadyClock::now() < played + 2s;) {
                std::this_thread::sleep_for(1ms);
                // What did not fit goes out as room appears, as at the engine's next play.
                playback.drainPendingRenderFrames();
                monitor.poll();
                for (; scanned < monitor.left.size(); ++scanned) {
                    if (monitor.left[scanned] > 0.3f) {
                        // Latency is the monitor's time for the first loud sample minus the moment
                        // play was called.
                        return std::chrono::duration<double, std::milli>(monitor.timeOf(scanned) - played).count();
                    }
                }
            }
            return -1.0;
        };
        // Keeps reading the monitor while waiting, so the next measurement starts from current
        // samples.
        const auto idleFor = [&monitor](std::chrono::milliseconds wait) {
            const auto until = SteadyClock::now() + wait;
            while (SteadyClock::now() < until) {
                monitor.poll();
                std::this_thread::sleep_for(2ms);
            }
        };
        std::vector<double> afterStart;
        std::vector<double> idle;
        std::vector<double> steady;
        uint32_t bufferFrames = 0;
        // Two rounds, each with a fresh playback, give two figures for every situation.
        for (int round = 0; round < 2; ++round) {
            NativeAudioPlayback playback(pulseAudioSystem(), 1.0f);
            ASSERT_TRUE(playback.start(1.0f, "KxoTestSpeakers", out.bufferMs, out.prefill));
            bufferFrames = playback.bufferSize();
            afterStart.push_back(measure(playback));
            // bufferMs + 150 (230 ms or 450 ms) lets the queue run dry before the idle
            // measurement.
            idleFor(std::chrono::milliseconds(out.bufferMs + 150));
            idle.push_back(measure(playback));
            idleFor(100ms);
            const auto begin = SteadyClock::now();
            // 30 silent frames over 600 ms bring the output into steady streaming before the third
            // burst.
            for (int frame = 0; frame < 30; ++frame) {
                playback.play(test::frameOf(quiet));
                std::this_thread::sleep_until(begin + (frame + 1) * 20ms);
                monitor.poll();
            }
            steady.push_back(measure(playback));
            playback.stop();
        }
        // With two values per list, values[size/2] is the larger one, so median and max print the
        // same.
        const auto summary = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            char text[96];
            std::snprintf(text, sizeof text, "min %.1f / median %.1f / max %.1f ms", values.front(),
                          values[values.size() / 2], values.back());
            return std::string(text);
        };
        std::printf("render latency, %s, buffer_frames=%u: after start %s; idle %s; steady stream %s\n", out.name,
                    bufferFrames, summary(afterStart).c_str(), summary(idle).c_str(), summary(steady).c_str());
        for (const auto* values : {&afterStart, &idle, &steady}) {
            // Any -1 means a burst was never seen within 2 s.
            EXPECT_EQ(std::count(values->begin(), values->end(), -1.0), 0) << "a burst never reached the monitor";
        }
    }
}

TEST(AudioDevicesWithoutServerTest, OpensFailAndTheEngineRunsWithoutDevices)
{
    reopenVoiceLogForTesting();
    test::TempDir dir{test::TempDir::Enter::Yes};
    // Sends the audio client to a server that is not there.
    test::pointAtMissingServer(dir.path());
    auto capture = nativeVoiceDevices().createCapture(16000, 1.0f, kFrame, kLegacyDefaultDevice);
    EXPECT_FALSE(capture->openWasapiCapture(""));
    capture->stop();
    auto output = nativeVoiceDevices().createRender(1.0f);
    EXPECT_FALSE(output->start(1.0f, "", 300, true));
    // Played after the failed start; the test only needs this call to return.
    output->play(test::frameOf({1, 2, 3}));

    VoiceEngine engine;
    // The engine still starts without devices, and a pump then reports level 0.
    EXPECT_TRUE(engine.start());
    engine.pump();
    EXPECT_EQ(engine.currentMetrics().level, 0.0f);
    engine.stop();
    const auto lines = test::voiceLogLines(dir);
    ASSERT_GE(lines.size(), 2u);
    // The enumerator failure is logged with the kAudioServiceNotRunning code.
    EXPECT_EQ(lines[0], "wasapi render enumerator failed: " + std::to_string(kAudioServiceNotRunning));
    EXPECT_EQ(lines[1], "wasapi render start failed");
    ::unsetenv("PULSE_SERVER");
    // Reopened after PULSE_SERVER is cleared, so later tests in the process log normally.
    reopenVoiceLogForTesting();
}

} // namespace
} // namespace kxo
