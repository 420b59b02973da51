/*
 * Tests NativeAudioCapture against a scripted audio system and a scripted legacy capture. Each
 * test feeds packets or recorded samples, then calls pumpLevel, which returns a display level,
 * fills the spectrum bands and queues 16-bit mono frames at the 16 kHz output rate. The fixture
 * owns both scripts, a temporary directory whose voice log lines are compared, and one bands array
 * that every pump writes. The tests cover format conversion, resampling, silence, level and band
 * decay, gain, the frame queue, device selection, and failures at each open or poll step on both
 * the WASAPI and waveIn paths.
 */
#include "voice/CaptureDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/voice/DeviceTestSupport.h"
#include "support/voice/ScriptedLegacyCapture.h"
#include "voice/SoftLimiter.h"

namespace kxo {
namespace {

using test::AudioStep;
using test::LegacyStep;

// Default frame length in samples; at the 16 kHz output rate 320 samples is 20 ms, which is 960
// input frames at 48 kHz.
constexpr size_t kFrame = 320;

// Builds an interleaved sine with every channel holding the same value, so for example frames 960
// and channels 2 give 1920 values and the mono mean equals the sine itself.
std::vector<double> tone(double hz, double amplitude, int rate, size_t frames, uint16_t channels)
{
    std::vector<double> out;
    for (size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        out.insert(out.end(), channels, value);
    }
    return out;
}

size_t loudestBand(const std::array<float, kSpectrumBands>& bands)
{
    // Index of the first maximum, so a tie reports the lower band.
    return static_cast<size_t>(std::max_element(bands.begin(), bands.end()) - bands.begin());
}

class CaptureDeviceTest : public ::testing::Test {
protected:
    // Called both before and after each test, so the log lines read through voiceLogLines reflect
    // only the test in between.
    void SetUp() override { reopenVoiceLogForTesting(); }
    void TearDown() override { reopenVoiceLogForTesting(); }

    void addDevice(const std::string& id, std::optional<std::string> name, const WaveFormat& format)
    {
        // Appending rather than replacing lets a test list several endpoints; loops that reuse the
        // fixture clear the list first.
        audio.endpoints.push_back({id, std::move(name), AudioFlow::Capture, format});
    }
    void useDevice(const WaveFormat& format)
    {
        addDevice("mic", "Microphone", format);
        // Making "mic" the communications default is what an empty device name in
        // openWasapiCapture resolves to.
        audio.defaults[{AudioFlow::Capture, AudioRole::Communications}] = "mic";
    }
    std::unique_ptr<NativeAudioCapture> makeCapture(float gain = 1.0f, size_t frameSamples = kFrame,
                                                    int waveInDevice = kLegacyDefaultDevice)
    {
        // The 16000 is the output rate every frame is resampled to, whatever rate the device or
        // waveIn runs at.
        return std::make_unique<NativeAudioCapture>(audio, legacy, 16000, gain, frameSamples, waveInDevice);
    }
    // A mono float device whose first packet, of rms 0.0125, gives a level of 0.5.
    std::unique_ptr<NativeAudioCapture> captureAtHalfLevel()
    {
        // Worked number: the level rule checked later is sqrt(rms - 0.0025) * 5, so rms 0.0125
        // gives sqrt(0.01) * 5 = 0.5.
        const WaveFormat format = test::floatFormat(16000, 1, false);
        useDevice(format);
        auto capture = makeCapture();
        EXPECT_TRUE(capture->openWasapiCapture(""));
        audio.lastStream()->packets.push_back(test::packetOf(format, std::vector<double>(400, 0.0125)));
        EXPECT_NEAR(capture->pumpLevel(bands), 0.5f, 1e-5);
        return capture;
    }
    std::vector<int16_t> allSamples(NativeAudioCapture& capture)
    {
        // Concatenates every queued frame and then empties the queue, so the next pump's output is
        // counted on its own.
        std::vector<int16_t> out;
        for (const auto& frame : capture.frames()) {
            out.insert(out.end(), frame.begin(), frame.end());
        }
        capture.frames().clear();
        return out;
    }

    test::TempDir dir{test::TempDir::Enter::Yes};
    test::ScriptedAudioSystem audio;
    test::ScriptedLegacyCapture legacy;
    // Shared by all pumps in a test; pumpLevel overwrites it, which the decay tests rely on.
    std::array<float, kSpectrumBands> bands{};
};

TEST_F(CaptureDeviceTest, StereoFloatAt48kHzIsAveragedLimitedAndDecimated)
{
    const WaveFormat format = test::floatFormat(48000, 2);
    useDevice(format);
    auto capture = makeCapture();
    ASSERT_TRUE(capture->openWasapiCapture(""));
    // Checks the buffer duration requested from the stream before it is started.
    EXPECT_EQ(audio.lastStream()->bufferDuration, 1'000'000);
    EXPECT_TRUE(audio.lastStream()->started);
    // sampleRate reports the device rate, not the 16 kHz output rate.
    EXPECT_EQ(capture->sampleRate(), 48000);

    // Left and right differ; the mono value is their mean, beyond full scale clamped.
    std::vector<double> interleaved;
    // 960 stereo frames at 48 kHz is 20 ms, which decimates to exactly one 320-sample frame.
    for (size_t i = 0; i < 960; ++i) {
        const double left = static_cast<double>(i % 7) / 10.0 - 0.3;
        interleaved.push_back(left);
        // Every fifth right sample is 1.7, beyond full scale, which checks that channels are
        // clamped to [-1, 1] before they are averaged.
        interleaved.push_back(i % 5 == 0 ? 1.7 : -left * 0.5);
    }
    audio.lastStream()->packets.push_back(test::packetOf(format, interleaved));
    capture->pumpLevel(bands);

    ASSERT_EQ(capture->frames().size(), 1u);
    const std::vector<int16_t>& frame = capture->frames().front();
    ASSERT_EQ(frame.size(), kFrame);
    for (size_t k = 0; k < kFrame; ++k) {
        const size_t i = 3 * k; // a step of exactly 3 at 48 kHz lands on whole samples
        const float left = std::clamp(static_cast<float>(interleaved[2 * i]), -1.0f, 1.0f);
        const float right = std::clamp(static_cast<float>(interleaved[2 * i + 1]), -1.0f, 1.0f);
        // Limited once on the way to mono, once more with the gain.
        const int16_t mono = softLimitSample((left + right) / 2.0f * 32767.0f);
        // Output sample k is taken from input frame 3k with no interpolation, and the soft limiter
        // is applied twice, once to make the mono value and once with gain 1.
        ASSERT_EQ(frame[k], softLimitSample(static_cast<float>(mono))) << k;
    }
    EXPECT_EQ(test::voiceLogLines(dir),
              std::vector<std::string>{"wasapi capture ready sample_rate=48000 channels=2 bits=32 device=default"});
}

TEST_F(CaptureDeviceTest, ResamplingAt44kHzInterpolatesAcrossPackets)
{
    // 44.1 kHz gives a non-integer step of 2.75625 input samples for each output sample, so
    // interpolation is exercised.
    const WaveFormat format = test::pcmFormat(44100, 1, 16);
    useDevice(format);
    auto capture = makeCapture();
    ASSERT_TRUE(capture->openWasapiCapture(""));

    // A slow ramp in packets of uneven length; the output must follow one continuous
    // read position through all of them.
    std::vector<int16_t> input;
    for (int i = 0; i < 44100; ++i) {
        // The ramp spans -7000 to 7995, well inside the soft limiter's linear range, and wraps
        // every 3000 samples.
        input.push_back(static_cast<int16_t>((i % 3000) * 5 - 7000));
    }
    std::vector<int16_t> output;
    // Packet sizes follow n = n * 7 % 997 + 13, starting 1, 20, 153, so the read position has to
    // carry its fraction from one packet into the next.
    for (size_t start = 0, n = 1; start < input.size(); start += n, n = n * 7 % 997 + 13) {
        const size_t count = std::min(n, input.size() - start);
        std::vector<double> unit;
        for (size_t i = 0; i < count; ++i) {
            unit.push_back(input[start + i] / 32767.0);
        }
        audio.lastStream()->packets.push_back(test::packetOf(format, unit));
        capture->pumpLevel(bands);
        const std::vector<int16_t> got = allSamples(*capture);
        output.insert(output.end(), got.begin(), got.end());
    }
    // One second in gives one second out, less what is still short of a whole frame.
    EXPECT_EQ(output.size(), 16000u - 16000u % kFrame);
    const double step = 44100.0 / 16000.0;
    for (size_t k = 0; k < output.size(); ++k) {
        const double p = static_cast<double>(k) * step;
        const size_t j = static_cast<size_t>(p);
        const double f = p - static_cast<double>(j);
        // Worked example: k = 1 gives p = 2.75625, j = 2 and f = 0.75625, so the expected value is
        // input[2] * 0.24375 + input[3] * 0.75625; j + 1 is clamped at the last input sample.
        const double expected = input[j] * (1.0 - f) + input[std::min(j + 1, input.size() - 1)] * f;
        // A tolerance of one allows for rounding to int16.
        ASSERT_NEAR(output[k], softLimitSample(static_cast<float>(expected)), 1) << k;
    }
}

// One sample layout to convert; name only labels the trace.
struct IntegerCase {
    const char* name;
    WaveFormat format;
};

TEST_F(CaptureDeviceTest, IntegerAndFloatLayoutsGiveTheSameSignal)
{
    const IntegerCase cases[] = {
        {"16-bit", test::pcmFormat(16000, 2, 16)},
        {"24-bit", test::pcmFormat(16000, 2, 24)},
        {"24-bit extensible", test::pcmFormat(16000, 2, 24, true)},
        {"32-bit", test::pcmFormat(16000, 2, 32)},
        {"32-bit extensible", test::pcmFormat(16000, 2, 32, true)},
        {"float", test::floatFormat(16000, 2, false)},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the endpoints drops the previous case's device while the communications default
        // still points at "mic".
        audio.endpoints.clear();
        useDevice(c.format);
        auto capture = makeCapture();
        ASSERT_TRUE(capture->openWasapiCapture(""));
        // 0.5 and -0.25 of full scale, with a negative part to show the sign extension.
        std::vector<double> interleaved;
        for (size_t i = 0; i < kFrame; ++i) {
            // Both channels carry the same value, so the mono mean is exact: 0.5 becomes 16384 and
            // -0.25 becomes -8192.
            interleaved.push_back(i % 2 ? 0.5 : -0.25);
            interleaved.push_back(i % 2 ? 0.5 : -0.25);
        }
        audio.lastStream()->packets.push_back(test::packetOf(c.format, interleaved));
        const float level = capture->pumpLevel(bands);
        ASSERT_EQ(capture->frames().size(), 1u);
        EXPECT_NEAR(capture->frames()[0][1], 16384, 1);
        EXPECT_NEAR(capture->frames()[0][0], -8192, 1);
        // rms of the unit values: sqrt((0.25 + 0.0625) / 2)
        const double rms = std::sqrt((0.25 + 0.0625) / 2.0);
        // Worked number: rms is sqrt(0.15625), about 0.3953, and sqrt(0.3928) * 5 is about 3.13,
        // so every layout is expected to clamp to a level of 1.0.
        EXPECT_NEAR(level, std::clamp(std::sqrt(rms - 0.0025) * 5.0, 0.0, 1.0), 1e-5);
    }
}

TEST_F(CaptureDeviceTest, TwentyFourAndThirtyTwoBitValuesScaleToSixteenBits)
{
    struct Case {
        uint16_t bits;
        int64_t raw;
        int16_t expected;
    };
    // 0x400000 is half of 24-bit full scale and 0x40000000 half of 32-bit, so both map to 16384;
    // 24-bit -1 must give 0, and 32-bit 65536 is the least value that gives 1.
    const Case cases[] = {
        {24, 0x400000, 16384}, {24, -0x400000, -16384}, {24, -1, 0},
        {32, 0x40000000, 16384}, {32, -0x40000000LL, -16384}, {32, 65536, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, raw " + std::to_string(c.raw));
        audio.endpoints.clear();
        const WaveFormat format = test::pcmFormat(16000, 1, c.bits);
        useDevice(format);
        auto capture = makeCapture();
        ASSERT_TRUE(capture->openWasapiCapture(""));
        std::vector<uint8_t> data(format.blockAlign);
        for (size_t b = 0; b < data.size(); ++b) {
            // Writes raw as little-endian two's complement, keeping only blockAlign bytes, which
            // is 3 for mono 24-bit and 4 for mono 32-bit.
            data[b] = static_cast<uint8_t>((static_cast<uint64_t>(c.raw) >> (8 * b)) & 0xFF);
        }
        std::vector<int16_t> mono;
        // Converts a single frame directly, without going through a stream.
        capture->wasapiSamplesToMono16(data.data(), 1, 0, mono);
        ASSERT_EQ(mono.size(), 1u);
        EXPECT_EQ(mono[0], c.expected);
    }
}

TEST_F(CaptureDeviceTest, SilentPacketsKeepTimingButAddNoLevel)
{
    const WaveFormat format = test::floatFormat(48000, 1);
    useDevice(format);
    auto capture = makeCapture();
    ASSERT_TRUE(capture->openWasapiCapture(""));

    // Loud data behind the silent flag must be neither heard nor measured; a hole comes
    // without data at all.
    test::ScriptedPacket silent = test::packetOf(format, std::vector<double>(480, 0.9), kAudioBufferSilent);
    test::ScriptedPacket hole;
    hole.frames = 480;
    hole.flags = kAudioBufferSilent;
    audio.lastStream()->packets.push_back(silent);
    audio.lastStream()->packets.push_back(hole);
    // Flagged packets contribute neither to the level nor to the bands, although this packet's
    // data is 0.9.
    EXPECT_EQ(capture->pumpLevel(bands), 0.0f);
    EXPECT_EQ(bands, (std::array<float, kSpectrumBands>{}));
    ASSERT_EQ(capture->frames().size(), 1u);
    EXPECT_EQ(capture->frames()[0], std::vector<int16_t>(kFrame, 0));

    // A quiet packet after the silence is measured alone, and lands where the timing says.
    audio.lastStream()->packets.push_back(test::packetOf(format, tone(1000, 0.2, 48000, 960, 1)));
    audio.lastStream()->packets.push_back(silent);
    audio.lastStream()->packets.push_back(silent);
    EXPECT_GT(capture->pumpLevel(bands), 0.0f);
    ASSERT_EQ(capture->frames().size(), 3u);
    EXPECT_NE(capture->frames()[1], std::vector<int16_t>(kFrame, 0));
    EXPECT_EQ(capture->frames()[2], std::vector<int16_t>(kFrame, 0));
}

TEST_F(CaptureDeviceTest, LevelAndBandsDecayWithoutNewData)
{
    auto capture = captureAtHalfLevel();
    std::array<float, kSpectrumBands> expected = bands;
    float expectedLevel = 0.5f;
    // With no new data each pump multiplies the level and every band by 0.7 and snaps values below
    // 0.01 to zero; the level 0.5 * 0.7^11, about 0.0099, reaches zero on pump 10.
    for (int pump = 0; pump < 12; ++pump) {
        const float level = capture->pumpLevel(bands);
        expectedLevel *= 0.7f;
        if (expectedLevel < 0.01f) {
            expectedLevel = 0.0f;
        }
        for (float& band : expected) {
            band *= 0.7f;
            if (band < 0.01f) {
                band = 0.0f;
            }
        }
        EXPECT_NEAR(level, expectedLevel, 1e-5) << pump;
        EXPECT_EQ(bands, expected) << pump;
        if (pump == 2) {
            // Worked number: 0.5 * 0.7^3 = 0.1715 after the third pump.
            EXPECT_NEAR(level, 0.1715f, 1e-4);
        }
    }
    EXPECT_EQ(bands, (std::array<float, kSpectrumBands>{}));
    EXPECT_EQ(capture->pumpLevel(bands), 0.0f);
}

TEST_F(CaptureDeviceTest, ThresholdRmsGivesNoLevelAndAFlatSpectrum)
{
    const WaveFormat format = test::floatFormat(16000, 1, false);
    useDevice(format);
    auto capture = makeCapture();
    ASSERT_TRUE(capture->openWasapiCapture(""));
    std::array<float, kSpectrumBands> packetBands{};
    const test::ScriptedPacket atThreshold = test::packetOf(format, std::vector<double>(64, 0.0025));
    // An rms exactly at 0.0025 gives a level of zero and leaves the bands empty, so the threshold
    // is not inclusive.
    EXPECT_EQ(capture->samplesToDisplayLevel(atThreshold.data.data(), 64, packetBands), 0.0f);
    EXPECT_EQ(packetBands, (std::array<float, kSpectrumBands>{}));
    const test::ScriptedPacket above = test::packetOf(format, std::vector<double>(64, 0.003));
    EXPECT_GT(capture->samplesToDisplayLevel(above.data.data(), 64, packetBands), 0.0f);
    // Fewer than 32 frames: a level, but no spectrum.
    EXPECT_GT(capture->samplesToDisplayLevel(above.data.data(), 31, packetBands), 0.0f);
    // The 64-frame call just above may have filled packetBands, so this also shows that a short
    // packet resets the bands rather than leaving earlier values.
    EXPECT_EQ(packetBands, (std::array<float, kSpectrumBands>{}));
}

TEST_F(CaptureDeviceTest, ToneLightsTheBandNearestItsFrequency)
{
    // Band 11 is centred at 942 Hz, band 12 at 1166 Hz.
    const WaveFormat format = test::floatFormat(48000, 2);
    useDevice(format);
    auto capture = makeCapture();
    ASSERT_TRUE(capture->openWasapiCapture(""));
    audio.lastStream()->packets.push_back(test::packetOf(format, tone(1000, 0.3, 48000, 1200, 2)));
    const float level = capture->pumpLevel(bands);
    EXPECT_EQ(loudestBand(bands), 11u);
    EXPECT_GT(bands[11], 0.5f);
    EXPECT_LT(bands[0], 0.2f);
    EXPECT_LT(bands[19], 0.2f);
    // Worked number: the tone's rms is 0.3 / sqrt(2), about 0.2121, and sqrt(0.2096) * 5 is about
    // 2.29, so the level clamps to 1.
    EXPECT_NEAR(level, std::min(1.0, std::sqrt(0.3 / std::sqrt(2.0) - 0.0025) * 5.0), 1e-3);

    // The bands are narrow probes: a tone on band 18's centre lights it, one between
    // bands 17 and 18 lights none.
    const double band18 = 90.0 * std::pow(5200.0 / 90.0, 18.0 / 19.0);
    audio.lastStream()->packets.push_back(test::packetOf(format, tone(band18, 0.01, 48000, 1200, 2)));
    capture->pumpLevel(bands);
    EXPECT_EQ(loudestBand(bands), 18u);
    EXPECT_GT(bands[18], 0.5f);
    audio.lastStream()->packets.push_back(test::packetOf(format, tone(3800, 0.01, 48000, 1200, 2)));
    capture->pumpLevel(bands);
    // Band 18 was above 0.5 one pump earlier and is now below 0.1, so a pump with data replaces
    // the bands instead of decaying them.
    EXPECT_LT(*std::max_element(bands.begin(), bands.end()), 0.1f);
}

TEST_F(CaptureDeviceTest, GainIsAppliedAndLimited)
{
    const WaveFormat format = test::pcmFormat(16000, 1, 16);
    useDevice(format);
    auto capture = makeCapture(2.0f);
    ASSERT_TRUE(capture->openWasapiCapture(""));
    std::vector<double> input(kFrame, 1.0);
    input[1] = -1.0;
    input[2] = 0.1;
    audio.lastStream()->packets.push_back(test::packetOf(format, input));
    capture->pumpLevel(bands);
    ASSERT_EQ(capture->frames().size(), 1u);
    // Full scale doubled is 65534, which the soft limiter brings down to 32112 instead of clipping
    // at 32767.
    EXPECT_EQ(capture->frames()[0][0], 32112);
    EXPECT_EQ(capture->frames()[0][1], -32112);
    // 0.1 of full scale is 3277 in 16 bits; doubled, it stays within the limiter's gentle range.
    EXPECT_EQ(capture->frames()[0][2], softLimitSample(3277.0f * 2.0f));
}

TEST_F(CaptureDeviceTest, QueueKeepsTheNewestTwentyFiveFrames)
{
    auto capture = makeCapture(1.0f, 16);
    std::vector<int16_t> samples(16 * 30);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Each 16-sample frame holds its own index from 0 to 29, so the oldest surviving frame
        // identifies how many were dropped.
        samples[i] = static_cast<int16_t>(i / 16);
    }
    capture->enqueueVoiceFrames(samples.data(), samples.size() * 2);
    ASSERT_EQ(capture->frames().size(), 25u);
    // Thirty frames into a queue capped at 25 drop frames 0 to 4, the oldest ones.
    EXPECT_EQ(capture->frames().front()[0], 5);
    EXPECT_EQ(capture->frames().back()[0], 29);
}

TEST_F(CaptureDeviceTest, NewFrameLengthCutsWaitingSamplesAtOnce)
{
    auto capture = makeCapture(1.0f, kFrame);
    std::vector<int16_t> samples(480, 7);
    // 961 bytes hold 480 whole samples: one 320-sample frame is queued and 160 samples wait.
    capture->enqueueVoiceFrames(samples.data(), samples.size() * 2 + 1); // an odd byte is ignored
    ASSERT_EQ(capture->frames().size(), 1u);
    capture->setFrameSamples(80);
    // The 160 waiting samples are cut into two 80-sample frames as soon as the length changes,
    // without waiting for new input.
    ASSERT_EQ(capture->frames().size(), 3u);
    EXPECT_EQ(capture->frames()[2].size(), 80u);
    // A single byte is less than one sample, so nothing is added.
    capture->enqueueVoiceFrames(samples.data(), 1);
    EXPECT_EQ(capture->frames().size(), 3u);
}

// One open step to fail, together with whether openWasapiCapture still succeeds.
struct OpenFailure {
    const char* name;
    AudioStep step;
    bool opens; // the step has a fallback
};

TEST_F(CaptureDeviceTest, EveryOpenStepCanFail)
{
    const OpenFailure cases[] = {
        {"thread set-up", AudioStep::InitializeThread, false},
        {"enumerator", AudioStep::CreateEnumerator, false},
        {"communications default", AudioStep::DefaultCommunications, true},
        {"console default", AudioStep::DefaultConsole, true},
        {"activate", AudioStep::Activate, false},
        {"mix format", AudioStep::MixFormat, false},
        {"initialize", AudioStep::Initialize, false},
        {"capture service", AudioStep::CaptureService, false},
        {"start", AudioStep::Start, false},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh system per case keeps the uninitialize count and the failure from leaking
        // between cases.
        test::ScriptedAudioSystem system;
        system.endpoints.push_back({"mic", "Microphone", AudioFlow::Capture, test::floatFormat(48000, 2)});
        system.defaults[{AudioFlow::Capture, AudioRole::Communications}] = "mic";
        system.defaults[{AudioFlow::Capture, AudioRole::Console}] = "mic";
        system.failAt(c.step);
        NativeAudioCapture capture(system, legacy, 16000, 1.0f, kFrame, kLegacyDefaultDevice);
        EXPECT_EQ(capture.openWasapiCapture(""), c.opens);
        capture.stop();
        // The thread set-up is undone on stop only when it succeeded, so only that case leaves the
        // count at 0.
        EXPECT_EQ(system.uninitializeCount, c.step == AudioStep::InitializeThread ? 0 : 1);
        EXPECT_EQ(capture.pumpLevel(bands), 0.0f);
        // After stop the level is zero and no format remains, whether or not the open succeeded.
        EXPECT_EQ(capture.format(), nullptr);
    }
    // Without any default the open fails.
    test::ScriptedAudioSystem none;
    NativeAudioCapture capture(none, legacy, 16000, 1.0f, kFrame, kLegacyDefaultDevice);
    // With no default endpoint for either role, the open fails and logs nothing.
    EXPECT_FALSE(capture.openWasapiCapture(""));
    // Failed opens write nothing; the two that fell back to the console default are ready.
    const std::string ready = "wasapi capture ready sample_rate=48000 channels=2 bits=32 device=default";
    // Only the two cases that still open write the ready line.
    EXPECT_EQ(test::voiceLogLines(dir), (std::vector<std::string>{ready, ready}));
}

TEST_F(CaptureDeviceTest, ChangedThreadModeIsUsedButNotUndone)
{
    useDevice(test::floatFormat(48000, 2));
    // A changed thread mode still lets the open succeed, but stop must not undo the set-up, so the
    // count stays 0.
    audio.initializeResult = kAudioChangedMode;
    auto capture = makeCapture();
    EXPECT_TRUE(capture->openWasapiCapture(""));
    capture->stop();
    EXPECT_EQ(audio.uninitializeCount, 0);
    // The already-initialized result does need a matching uninitialize, so the count rises to 1 on
    // the next stop.
    audio.initializeResult = kAudioAlready;
    EXPECT_TRUE(capture->openWasapiCapture(""));
    capture->stop();
    EXPECT_EQ(audio.uninitializeCount, 1);
}

TEST_F(CaptureDeviceTest, UnsupportedMixFormatIsLogged)
{
    WaveFormat format = test::pcmFormat(48000, 2, 8);
    useDevice(format);
    auto capture = makeCapture();
    EXPECT_FALSE(capture->openWasapiCapture(""));
    // An extensible format whose sample width is 20 bits is rejected in the same way as 8-bit PCM,
    // and each rejection logs its tag and width.
    WaveFormat extensible = test::pcmFormat(48000, 2, 20, true);
    audio.endpoints[0].format = extensible;
    EXPECT_FALSE(capture->openWasapiCapture(""));
    EXPECT_EQ(test::voiceLogLines(dir), (std::vector<std::string>{
                                            "wasapi capture unsupported mix format tag=1 bits=8",
                                            "wasapi capture unsupported mix format tag=65534 bits=20",
                                        }));
}

TEST_F(CaptureDeviceTest, NamedDeviceIsSelectedByItsFriendlyName)
{
    // Endpoints without a name or with an empty name are listed first to show they are skipped
    // when matching by name.
    addDevice("nameless", std::nullopt, test::floatFormat(44100, 2));
    addDevice("empty", "", test::floatFormat(44100, 2));
    addDevice("usb", "Headset Microphone (USB)", test::floatFormat(48000, 1));
    addDevice("usb2", "Headset Microphone (USB) Second", test::floatFormat(32000, 1));
    audio.defaults[{AudioFlow::Capture, AudioRole::Communications}] = "nameless";
    auto capture = makeCapture();
    ASSERT_TRUE(capture->openWasapiCapture("Headset"));
    EXPECT_EQ(audio.lastStream()->endpointId, "usb");
    capture->stop();
    // This request is longer than the name of "usb" yet still picks it, and not "usb2", so
    // matching is not only a search for the request inside the device name.
    ASSERT_TRUE(capture->openWasapiCapture("Headset Microphone (USB) 2"));
    EXPECT_EQ(audio.lastStream()->endpointId, "usb");
    capture->stop();
    ASSERT_TRUE(capture->openWasapiCapture(""));
    // An empty request ignores the names and opens the communications default, at that device's
    // 44.1 kHz rate.
    EXPECT_EQ(audio.lastStream()->endpointId, "nameless");
    capture->stop();
    // An unmatched name fails outright instead of falling back to the default device.
    EXPECT_FALSE(capture->openWasapiCapture("Webcam"));
    capture->stop();
    // When the endpoint list cannot be fetched, the named open logs the same not-found line.
    audio.failAt(AudioStep::ActiveEndpoints);
    EXPECT_FALSE(capture->openWasapiCapture("Headset"));
    EXPECT_EQ(test::voiceLogLines(dir), (std::vector<std::string>{
                                            "wasapi capture selected device: Headset Microphone (USB)",
                                            "wasapi capture ready sample_rate=48000 channels=1 bits=32 device=selected",
                                            "wasapi capture selected device: Headset Microphone (USB)",
                                            "wasapi capture ready sample_rate=48000 channels=1 bits=32 device=selected",
                                            "wasapi capture ready sample_rate=44100 channels=2 bits=32 device=default",
                                            "wasapi capture selected device not found: Webcam",
                                            "wasapi capture selected device not found: Headset",
                                        }));
}

TEST_F(CaptureDeviceTest, PollFailuresReportNothingButKeepTheStoredLevel)
{
    auto capture = captureAtHalfLevel();
    const WaveFormat format = audio.lastStream()->format;

    for (AudioStep step : {AudioStep::NextPacketSize, AudioStep::CaptureGetBuffer}) {
        // Each round queues a loud packet and fails one poll step, so that data is never read.
        audio.lastStream()->packets.push_back(test::packetOf(format, std::vector<double>(400, 0.5)));
        audio.failAt(step);
        EXPECT_EQ(capture->pumpLevel(bands), 0.0f);
        EXPECT_EQ(bands, (std::array<float, kSpectrumBands>{}));
        audio.failures.clear();
        audio.lastStream()->packets.clear();
    }
    // The stored level was kept, and decays from there.
    EXPECT_NEAR(capture->pumpLevel(bands), 0.35f, 1e-5);
}

TEST_F(CaptureDeviceTest, WaveInPollsTwelveBuffersOfOneFrame)
{
    // waveIn device 3 is passed through to the legacy open, as the recorded opens show.
    auto capture = makeCapture(1.0f, kFrame, 3);
    ASSERT_TRUE(capture->openWaveIn(48000));
    ASSERT_TRUE(legacy.state);
    EXPECT_EQ(legacy.opens, (std::vector<std::pair<int, int>>{{3, 48000}}));
    EXPECT_EQ(legacy.state->prepared, 12);
    EXPECT_EQ(legacy.state->queued.size(), 12u);
    // 960 samples of 2 bytes is 20 ms at 48 kHz, so each full buffer decimates to one 320-sample
    // frame.
    EXPECT_EQ(legacy.state->queued.front()->bufferLength, 960u * 2);
    EXPECT_TRUE(legacy.state->started);

    // Nothing recorded yet: the decay path, no frames.
    EXPECT_EQ(capture->pumpLevel(bands), 0.0f);
    // Two and a half buffers of a 1 kHz tone: two are done, the third still recording.
    std::vector<double> unit = tone(1000, 0.25, 48000, 2400, 1);
    for (double x : unit) {
        legacy.state->captured.push_back(static_cast<int16_t>(std::lround(x * 32767.0)));
    }
    const float level = capture->pumpLevel(bands);
    // waveIn uses a different level rule, (rms - 0.008) * 8; here the rms is about 0.1768, giving
    // about 1.35, which clamps to 1.
    EXPECT_NEAR(level, std::clamp((0.25 / std::sqrt(2.0) - 0.008) * 8.0, 0.0, 1.0), 2e-3);
    EXPECT_EQ(loudestBand(bands), 11u);
    // 2400 samples fill two 960-sample buffers and half of a third; only the two finished buffers
    // become frames.
    EXPECT_EQ(allSamples(*capture).size(), 2 * kFrame);
    EXPECT_EQ(legacy.state->queued.size(), 12u); // the two done buffers went back
    // A requeued buffer comes back with its recorded byte count reset to zero.
    EXPECT_EQ(legacy.state->queued.back()->bytesRecorded, 0u);

    capture->stop();
    // Stop resets the device once, unprepares all twelve headers and closes the device, after
    // which the level is zero.
    EXPECT_EQ(legacy.state->resets, 1);
    EXPECT_EQ(legacy.state->unprepared, 12);
    EXPECT_TRUE(legacy.state->closed);
    EXPECT_EQ(capture->pumpLevel(bands), 0.0f);
    EXPECT_EQ(test::voiceLogLines(dir),
              std::vector<std::string>{"waveIn capture fallback ready sample_rate=48000 buffers=12"});
}

TEST_F(CaptureDeviceTest, WaveInBuffersAreTakenInTheOrderTheyWereFilled)
{
    auto capture = makeCapture();
    ASSERT_TRUE(capture->openWaveIn(16000));
    // Each buffer's worth of samples carries its fill number, so the frames show their order.
    // Pumps that take several buffers at once cross the wrap from the last index to the first.
    int filled = 0;
    // At 16 kHz each buffer is exactly one frame; the pumps take 11 buffers and then 3, so the
    // second pump wraps from the last buffer index to the first.
    for (const int buffersThisPump : {11, 3, 5, 12, 1, 7, 10}) {
        SCOPED_TRACE(buffersThisPump);
        std::vector<int16_t> numbers;
        for (int b = 0; b < buffersThisPump; ++b, ++filled) {
            legacy.state->captured.insert(legacy.state->captured.end(), kFrame, static_cast<int16_t>(100 + filled));
            numbers.push_back(static_cast<int16_t>(100 + filled));
        }
        capture->pumpLevel(bands);
        std::vector<int16_t> frameNumbers;
        for (const auto& frame : capture->frames()) {
            frameNumbers.push_back(frame.front());
            // Equal first and last samples show that each frame came from a single buffer.
            EXPECT_EQ(frame.back(), frame.front());
        }
        capture->frames().clear();
        EXPECT_EQ(frameNumbers, numbers);
        EXPECT_EQ(legacy.state->queued.size(), 12u);
    }
}

TEST_F(CaptureDeviceTest, WaveInLevelThresholdAndGain)
{
    struct Case {
        int16_t sample;
        float gain;
        float level;
    };
    const Case cases[] = {
        {262, 1.0f, 0.0f}, // rms 0.007996, below the threshold
        {263, 1.0f, static_cast<float>((263 / 32767.0 - 0.008) * 8.0)},
        {1000, 2.0f, static_cast<float>((1000 / 32767.0 - 0.008) * 16.0)},
        {32767, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        NativeAudioCapture capture(audio, legacy, 16000, c.gain, kFrame, kLegacyDefaultDevice);
        ASSERT_TRUE(capture.openWaveIn(16000));
        legacy.state->captured.assign(kFrame, c.sample);
        EXPECT_NEAR(capture.pumpLevel(bands), c.level, 1e-5);
        if (c.level == 0.0f) {
            EXPECT_EQ(bands, (std::array<float, kSpectrumBands>{}));
        }
        ASSERT_EQ(capture.frames().size(), 1u);
        // Frame samples are soft-limited after the gain is applied.
        EXPECT_EQ(capture.frames()[0][0], softLimitSample(c.sample * c.gain));
    }
}

TEST_F(CaptureDeviceTest, EveryWaveInStepCanFail)
{
    for (LegacyStep step : {LegacyStep::Open, LegacyStep::PrepareHeader, LegacyStep::AddBuffer, LegacyStep::Start}) {
        SCOPED_TRACE(static_cast<int>(step));
        test::ScriptedLegacyCapture system;
        system.failAt(step);
        NativeAudioCapture capture(audio, system, 16000, 1.0f, kFrame, kLegacyDefaultDevice);
        EXPECT_FALSE(capture.openWaveIn(44100));
        EXPECT_EQ(capture.pumpLevel(bands), 0.0f);
        if (step != LegacyStep::Open) {
            // Every failure after the device has opened resets it once and closes it; an open
            // failure has nothing to release.
            EXPECT_TRUE(system.state->closed);
            EXPECT_EQ(system.state->resets, 1);
        }
    }
    const auto lines = test::voiceLogLines(dir);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "waveIn capture fallback ready sample_rate=44100 buffers=12"), 3);
}

} // namespace
} // namespace kxo
