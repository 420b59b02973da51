/*
 * Checks that NativeAudioPlayback opens a render stream on a scripted audio system and converts
 * 16-bit frames to the device's rate and sample layout. It also checks that playback respects the
 * device's free space and backlog limit, picks the right endpoint and reports each failure. The
 * fixture installs one 48 kHz stereo float endpoint as the communications default, and tests swap
 * its format with useFormat before calling start. Each test feeds frames through play, reads the
 * bytes the scripted stream recorded in rendered, and compares voice log lines read back from the
 * temporary directory.
 */
#include "voice/RenderDevice.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/voice/DeviceTestSupport.h"
#include "voice/SoftLimiter.h"

namespace kxo {
namespace {

using test::AudioStep;

// Copies sizeof(T) bytes at offset into a T through memcpy, so reads from the rendered byte vector
// need no alignment; the caller keeps offset plus sizeof(T) within the vector.
template <typename T> T sampleAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Builds a little-endian three-byte sample and sign-extends it by subtracting 0x1000000 when bit
// 23 is set: bytes 1, 0, 128 form 0x800001 = 8388609, which becomes -8388607.
int32_t int24At(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t value = bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16);
    return (value & 0x800000) ? value - 0x1000000 : value;
}

class RenderDeviceTest : public ::testing::Test {
protected:
    // The speakers endpoint added here is endpoints[0], the one useFormat rewrites, and making it
    // the communications render default lets start with an empty device name open it.
    void SetUp() override
    {
        reopenVoiceLogForTesting();
        addDevice("speakers", "Speakers", test::floatFormat(48000, 2));
        audio.defaults[{AudioFlow::Render, AudioRole::Communications}] = "speakers";
    }
    void TearDown() override { reopenVoiceLogForTesting(); }

    void addDevice(const std::string& id, std::optional<std::string> name, const WaveFormat& format)
    {
        audio.endpoints.push_back({id, std::move(name), AudioFlow::Render, format});
    }
    // Rewrites only the first endpoint's format, so it has to run before start to affect the
    // stream that start opens.
    void useFormat(const WaveFormat& format) { audio.endpoints[0].format = format; }
    // Unit-scale values of the first channel of every frame written so far.
    std::vector<float> renderedFloats() const
    {
        const auto& stream = *audio.lastStream();
        std::vector<float> out;
        // Steps by blockAlign so only the first channel's float of each frame is read; the
        // result's length is the number of device frames, e.g. 6 for two 16 kHz samples at 48 kHz.
        for (size_t offset = 0; offset < stream.rendered.size(); offset += stream.format.blockAlign) {
            out.push_back(sampleAt<float>(stream.rendered, offset));
        }
        return out;
    }

    test::TempDir dir{test::TempDir::Enter::Yes};
    test::ScriptedAudioSystem audio;
    NativeAudioPlayback playback{audio, 1.0f};
};

TEST_F(RenderDeviceTest, StartsWithABufferOfSilenceAndLogsTheFormat)
{
    // 300 ms at 48 kHz gives 14400 frames, and bufferDuration is in 100 ns units, so 300 ms is
    // 3,000,000; with prefill true the whole buffer is released as silence.
    ASSERT_TRUE(playback.start(1.0f, "", 300, true));
    const auto& stream = *audio.lastStream();
    EXPECT_EQ(stream.bufferDuration, 3'000'000);
    EXPECT_EQ(playback.bufferSize(), 14400u);
    EXPECT_EQ(stream.silentFramesReleased, 14400u);
    EXPECT_TRUE(stream.started);
    playback.stop();
    // Below 20 ms the buffer is 20 ms; without prefill nothing is written.
    ASSERT_TRUE(playback.start(1.0f, "", 10, false));
    EXPECT_EQ(audio.lastStream()->bufferDuration, 200'000);
    EXPECT_EQ(audio.lastStream()->silentFramesReleased, 0u);
    // An empty device name logs device=default, and the second line shows the 20 ms minimum as 960
    // frames.
    EXPECT_EQ(test::voiceLogLines(dir), (std::vector<std::string>{
                                            "wasapi render ready sample_rate=48000 channels=2 bits=32 buffer_frames=14400 device=default",
                                            "wasapi render ready sample_rate=48000 channels=2 bits=32 buffer_frames=960 device=default",
                                        }));
}

TEST_F(RenderDeviceTest, FramesAreResampledToTheDeviceRate)
{
    struct Case {
        uint32_t rate;
        size_t in;
        size_t out;
    };
    // Expected lengths follow in × rate / 16000, e.g. 320 × 44100 / 16000 = 882; the 22050 Hz case
    // (4.13) yields 4 and the 8000 Hz case (0.5) still yields 1 frame.
    const Case cases[] = {{48000, 320, 960}, {44100, 320, 882}, {16000, 320, 320}, {48000, 1, 3}, {8000, 1, 1},
                          {22050, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.in) + " samples");
        useFormat(test::floatFormat(c.rate, 2));
        ASSERT_TRUE(playback.start(1.0f, "", 300, false));
        std::vector<int16_t> input(c.in);
        for (size_t i = 0; i < c.in; ++i) {
            // A ramp gives every pair of neighbours distinct values, so each output can be checked
            // against the interpolation between them.
            input[i] = static_cast<int16_t>(1000 + 37 * i);
        }
        playback.play(test::frameOf(input));
        const std::vector<float> out = renderedFloats();
        ASSERT_EQ(out.size(), c.out);
        // Both ends aligned, linear in between.
        EXPECT_FLOAT_EQ(out.front(), input.front() / 32768.0f);
        // When only one output frame is produced it carries the first input sample, as the 8000 Hz
        // single-sample case shows.
        EXPECT_FLOAT_EQ(out.back(), (c.out == 1 ? input.front() : input.back()) / 32768.0f);
        if (c.in > 1 && c.out > 1) {
            // Endpoints map to endpoints, so the step is (in-1)/(out-1): for 320 to 960 it is
            // 319/959 ≈ 0.3326, putting output 3 at position 0.998 between inputs 0 and 1; min
            // keeps j+1 inside the input at the last output.
            const double step = static_cast<double>(c.in - 1) / static_cast<double>(c.out - 1);
            for (size_t i = 0; i < c.out; ++i) {
                const double position = i * step;
                const size_t j = static_cast<size_t>(position);
                const double f = position - j;
                const double value = input[std::min(c.in - 1, j + 1)] * f + input[j] * (1.0 - f);
                ASSERT_NEAR(out[i], value / 32768.0, 1e-6) << i;
            }
        }
        // Every channel carries the same value.
        const auto& rendered = audio.lastStream()->rendered;
        // Offsets 0 and 4 are the first frame's two float channels.
        EXPECT_EQ(sampleAt<float>(rendered, 0), sampleAt<float>(rendered, 4));
        playback.stop();
    }
}

TEST_F(RenderDeviceTest, EachLayoutIsWrittenClampedAndLimited)
{
    struct Case {
        const char* name;
        WaveFormat format;
        int16_t input;
        float volume;
        int64_t expected;
    };
    // 24- and 32-bit outputs scale the unit value by the format's full scale: 16384 is 0.5, giving
    // 4194304 at 24 bits, and -16384 gives -1073741824 at 32 bits. The negative extreme is
    // -8388607 at 24 bits but -2147483648 at 32 bits. Only the 16-bit rows match softLimitSample's
    // ±30597, and 1000 at volume 0.5 comes out as 500.
    const Case cases[] = {
        {"16-bit loud", test::pcmFormat(16000, 2, 16), 20000, 2.0f, 30597},  // v clamped to 1, then limited
        {"16-bit low", test::pcmFormat(16000, 2, 16), -32768, 1.0f, -30597},
        {"16-bit quiet", test::pcmFormat(16000, 2, 16, true), 1000, 0.5f, 500},
        {"24-bit max", test::pcmFormat(16000, 2, 24), 20000, 2.0f, 8388607},
        {"24-bit min", test::pcmFormat(16000, 2, 24), -32768, 1.0f, -8388607},
        {"24-bit half", test::pcmFormat(16000, 2, 24), 16384, 1.0f, 4194304},
        {"32-bit max", test::pcmFormat(16000, 2, 32), 32767, 1.5f, 2147483647},
        {"32-bit min", test::pcmFormat(16000, 2, 32), -32768, 1.0f, -2147483648LL},
        {"32-bit half", test::pcmFormat(16000, 2, 32, true), -16384, 1.0f, -1073741824},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFormat(c.format);
        ASSERT_TRUE(playback.start(c.volume, "", 100, false));
        playback.play(test::frameOf({c.input, c.input}));
        const auto& rendered = audio.lastStream()->rendered;
        // Two input samples at the 16 kHz device rate give two device frames, so the byte count is
        // twice blockAlign.
        ASSERT_EQ(rendered.size(), 2u * c.format.blockAlign);
        const size_t width = c.format.bitsPerSample / 8;
        for (size_t channel = 0; channel < 2; ++channel) {
            // Reads the second frame, at offset blockAlign; width is bytes per sample, so channel
            // 1 starts width bytes later, and three-byte samples go through int24At.
            const size_t offset = c.format.blockAlign + channel * width;
            const int64_t got = width == 2   ? sampleAt<int16_t>(rendered, offset)
                                : width == 3 ? int24At(rendered, offset)
                                             : sampleAt<int32_t>(rendered, offset);
            EXPECT_EQ(got, c.expected) << "channel " << channel;
        }
        playback.stop();
    }
    // Float output is clamped to full scale.
    useFormat(test::floatFormat(16000, 1));
    ASSERT_TRUE(playback.start(2.0f, "", 100, false));
    playback.play(test::frameOf({-30000, 8192}));
    EXPECT_EQ(renderedFloats(), (std::vector<float>{-1.0f, 0.5f}));
}

TEST_F(RenderDeviceTest, VolumeChangesApplyToTheNextFrame)
{
    useFormat(test::floatFormat(16000, 1));
    ASSERT_TRUE(playback.start(1.0f, "", 100, false));
    playback.play(test::frameOf({8192}));
    playback.setVolume(0.5f);
    playback.play(test::frameOf({8192}));
    // 8192/32768 is 0.25 at volume 1 and 0.125 after setVolume(0.5), so the new volume applies
    // from the next play without restarting the stream.
    EXPECT_EQ(renderedFloats(), (std::vector<float>{0.25f, 0.125f}));
}

TEST_F(RenderDeviceTest, WritesOnlyWhatTheDeviceHasRoomFor)
{
    useFormat(test::floatFormat(48000, 1));
    ASSERT_TRUE(playback.start(1.0f, "", 20, false)); // 960 frames
    auto& stream = *audio.lastStream();
    // Padding 900 of 960 leaves room for 60 frames: the 320 samples become 960 device frames, 60
    // are written at 4 bytes each (mono float) and 900 wait in the pending queue.
    stream.padding = 900;
    playback.play(test::frameOf(std::vector<int16_t>(320, 100)));
    EXPECT_EQ(stream.rendered.size(), 60u * 4);
    EXPECT_EQ(playback.pendingCount(), 900u);
    // A full device takes nothing; a padding query that fails neither.
    stream.padding = 960;
    playback.drainPendingRenderFrames();
    EXPECT_EQ(playback.pendingCount(), 900u);
    // Consuming 960 frees the whole buffer, so the next two drains are held back only by the
    // injected errors and must leave all 900 pending frames in place.
    stream.consume(960);
    audio.failAt(AudioStep::CurrentPadding);
    playback.drainPendingRenderFrames();
    EXPECT_EQ(playback.pendingCount(), 900u);
    audio.failures.clear();
    audio.failAt(AudioStep::RenderGetBuffer);
    playback.drainPendingRenderFrames();
    EXPECT_EQ(playback.pendingCount(), 900u);
    audio.failures.clear();
    playback.drainPendingRenderFrames();
    EXPECT_EQ(playback.pendingCount(), 0u);
    // The 60 frames from play plus the 900 from the last drain make 960 frames, 3840 bytes.
    EXPECT_EQ(stream.rendered.size(), 960u * 4);
}

TEST_F(RenderDeviceTest, BacklogKeepsTheNewestBufferAndLogsSomeTrims)
{
    useFormat(test::floatFormat(48000, 1));
    // Prefill fills the device and nothing consumes it, so every played frame stays pending, and
    // the pending queue never grows past 960, one device buffer.
    ASSERT_TRUE(playback.start(1.0f, "", 20, true)); // 960 frames, full of silence; never consumed
    for (int frame = 0; frame < 101; ++frame) {
        // The frame index is the sample value, so the surviving frame can be recognised; 101
        // frames of 960 device frames each mean 100 trims, of which only numbers 1, 2, 3, 50 and
        // 100 are logged.
        playback.play(test::frameOf(std::vector<int16_t>(320, static_cast<int16_t>(frame))));
        EXPECT_LE(playback.pendingCount(), 960u);
    }
    EXPECT_EQ(playback.pendingCount(), 960u);
    std::vector<std::string> trims;
    for (const std::string& line : test::voiceLogLines(dir)) {
        // rfind at position 0 acts as a prefix test.
        if (line.rfind("wasapi render backlog", 0) == 0) {
            trims.push_back(line);
        }
    }
    // The first frame fills the queue exactly; every later frame trims 960 values.
    EXPECT_EQ(trims, (std::vector<std::string>{
                         "wasapi render backlog trimmed=1 dropped_frames=960",
                         "wasapi render backlog trimmed=2 dropped_frames=960",
                         "wasapi render backlog trimmed=3 dropped_frames=960",
                         "wasapi render backlog trimmed=50 dropped_frames=960",
                         "wasapi render backlog trimmed=100 dropped_frames=960",
                     }));
    // What is written once the device drains is the newest frame.
    audio.lastStream()->consume(960);
    audio.lastStream()->rendered.clear();
    playback.drainPendingRenderFrames();
    // All 960 values written are 100/32768, the last frame played.
    EXPECT_EQ(renderedFloats(), std::vector<float>(960, 100 / 32768.0f));
}

TEST_F(RenderDeviceTest, NamedDeviceOrTheDefault)
{
    // The nameless endpoint sits before hdmi in the list, so matching has to cope with an endpoint
    // without a name. The communications default is emptied and the console default points at
    // speakers, so a fallback has to come through the console role.
    addDevice("nameless", std::nullopt, test::floatFormat(44100, 2));
    addDevice("hdmi", "HDMI Output", test::pcmFormat(44100, 2, 16));
    audio.defaults[{AudioFlow::Render, AudioRole::Communications}] = "";
    audio.defaults[{AudioFlow::Render, AudioRole::Console}] = "speakers";
    // "HDMI" selects the endpoint named "HDMI Output", so the requested name need not equal the
    // whole friendly name.
    ASSERT_TRUE(playback.start(1.0f, "HDMI", 80, false));
    EXPECT_EQ(audio.lastStream()->endpointId, "hdmi");
    playback.stop();
    // An unknown name falls back to the default endpoint, and the log still reports
    // device=selected; 80 ms gives 3528 frames at 44.1 kHz and 3840 at 48 kHz.
    ASSERT_TRUE(playback.start(1.0f, "Bluetooth Headphones", 80, false));
    EXPECT_EQ(audio.lastStream()->endpointId, "speakers");
    playback.play(test::frameOf({1, 2}));
    // Two 16 kHz samples become six frames on the 48 kHz fallback device.
    EXPECT_EQ(renderedFloats().size(), 6u);
    EXPECT_EQ(test::voiceLogLines(dir), (std::vector<std::string>{
                                            "wasapi render selected device: HDMI Output",
                                            "wasapi render ready sample_rate=44100 channels=2 bits=16 buffer_frames=3528 device=selected",
                                            "wasapi render selected device not found: Bluetooth Headphones",
                                            "wasapi render ready sample_rate=48000 channels=2 bits=32 buffer_frames=3840 device=selected",
                                        }));
}

TEST_F(RenderDeviceTest, EveryOpenStepCanFailWithItsLine)
{
    // Every step-specific failure line ends with this code.
    const auto code = std::to_string(kAudioFail);
    struct Case {
        AudioStep step;
        std::string line;
    };
    const Case cases[] = {
        {AudioStep::InitializeThread, "wasapi render COM init failed: " + code},
        {AudioStep::CreateEnumerator, "wasapi render enumerator failed: " + code},
        {AudioStep::Activate, "wasapi render activate failed: " + code},
        {AudioStep::MixFormat, "wasapi render mix format failed: " + code},
        {AudioStep::Initialize, "wasapi render initialize failed: " + code},
        {AudioStep::BufferSize, "wasapi render buffer size failed: " + code},
        {AudioStep::RenderService, "wasapi render service failed: " + code},
        {AudioStep::Start, "wasapi render start failed: " + code},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Clearing first makes each case fail at exactly one step.
        audio.failures.clear();
        audio.failAt(c.step);
        const size_t before = test::voiceLogLines(dir).size();
        EXPECT_FALSE(playback.start(1.0f, "", 300, true));
        const auto lines = test::voiceLogLines(dir);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  (std::vector<std::string>{c.line, "wasapi render start failed"}));
        // After a failed start, bufferSize reads 0.
        EXPECT_EQ(playback.bufferSize(), 0u);
        // Stopped: playing does nothing.
        const size_t streams = audio.streams.size();
        // Play after a failed start neither queues frames nor opens another stream.
        playback.play(test::frameOf({1, 2, 3}));
        EXPECT_EQ(playback.pendingCount(), 0u);
        EXPECT_EQ(audio.streams.size(), streams);
    }
    // The eight cases expect seven uninitialize calls in total, one fewer than the number of
    // failed starts.
    EXPECT_EQ(audio.uninitializeCount, static_cast<int>(std::size(cases)) - 1);
}

TEST_F(RenderDeviceTest, OpenFailsWithoutEndpointFormatOrBuffer)
{
    // No default at all.
    audio.defaults.clear();
    EXPECT_FALSE(playback.start(1.0f, "", 80, false));
    // Only the console default is restored, so the remaining cases open through the console role.
    audio.defaults[{AudioFlow::Render, AudioRole::Console}] = "speakers";
    // A format the device cannot write.
    useFormat(test::pcmFormat(48000, 2, 8));
    EXPECT_FALSE(playback.start(1.0f, "", 80, false));
    WaveFormat zeroChannels = test::floatFormat(48000, 2);
    // A float format with zero channels is rejected with the same unsupported line, although its
    // 32 bits are a layout the float case writes.
    zeroChannels.channels = 0;
    useFormat(zeroChannels);
    EXPECT_FALSE(playback.start(1.0f, "", 80, false));
    // A buffer of no frames.
    useFormat(test::floatFormat(48000, 2));
    // A reported buffer of zero frames fails, and the log shows 0 as the code.
    audio.reportedBufferFrames = 0;
    EXPECT_FALSE(playback.start(1.0f, "", 80, false));
    EXPECT_EQ(test::voiceLogLines(dir), (std::vector<std::string>{
                                            "wasapi render endpoint failed",
                                            "wasapi render start failed",
                                            "wasapi render unsupported mix format tag=1 bits=8",
                                            "wasapi render start failed",
                                            "wasapi render unsupported mix format tag=65534 bits=32",
                                            "wasapi render start failed",
                                            "wasapi render buffer size failed: 0",
                                            "wasapi render start failed",
                                        }));
}

} // namespace
} // namespace kxo
