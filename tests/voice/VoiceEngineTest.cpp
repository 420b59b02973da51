/*
 * Unit tests for VoiceEngine, run against a harness of fake capture and render devices and a fake
 * transport. Each test sets AudioSettings, starts the engine, and calls pass to run capture and
 * playout periods. It then checks what the fakes recorded, the frames in transport.sent, the
 * metrics and the log files under a temporary directory. The fixture reopens the voice log at
 * setup and teardown and stops the engine at teardown, so a test may end with the engine still
 * running.
 */
#include "voice/VoiceEngine.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/voice/VoiceEngineHarness.h"
#include "voice/NoiseSuppression.h"
#include "voice/PushToTalkCues.h"
#include "voice/VoiceLog.h"
#include "voice/VoicePayload.h"

namespace kxo {
namespace {

using std::chrono::milliseconds;

// Copies the samples byte for byte in host order, so a cue's sample vector can be compared
// directly with the payload bytes of a recorded play.
std::vector<uint8_t> rawBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// Restarts the search one character past each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t countOf(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Reads four bytes at offset in host byte order; the tests use it for the size fields of a WAV
// header at offsets 4 and 40.
uint32_t u32At(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

class VoiceEngineTest : public ::testing::Test {
protected:
    void SetUp() override { reopenVoiceLogForTesting(); }
    void TearDown() override
    {
        h.engine.stop();
        reopenVoiceLogForTesting();
    }
    std::string voiceLog()
    {
        reopenVoiceLogForTesting();
        return dir.readFile("logs/voice.log");
    }

    // Declared before h, so the temporary directory is created and entered before the harness is
    // built, and is destroyed only after it.
    test::TempDir dir { test::TempDir::Enter::Yes };
    test::VoiceEngineHarness h;
};

// Each case queues capture open results; once the queue is used up, every open fails. The order
// traced by the cases is: the named (or default) device, a stop, legacy opens at 16000, 48000,
// 44100 and again 16000 Hz, then the default device if a name was given, and a final stop when
// nothing opened.
TEST_F(VoiceEngineTest, StartTriesCaptureOpensInFallbackOrder)
{
    struct Case {
        const char* name;
        std::string inputDeviceName;
        std::vector<bool> results; // then every open fails
        std::vector<std::string> calls;
        bool hasCapture;
    };
    const std::vector<std::string> allFailDefault
        = { "wasapi:", "stop", "waveIn:16000", "waveIn:48000", "waveIn:44100", "waveIn:16000", "stop" };
    const Case cases[] = {
        { "named device opens", "Mic", { true }, { "wasapi:Mic" }, true },
        { "first legacy rate", "", { false, true }, { "wasapi:", "stop", "waveIn:16000" }, true },
        { "44.1 kHz", "", { false, false, false, true },
            { "wasapi:", "stop", "waveIn:16000", "waveIn:48000", "waveIn:44100" }, true },
        { "nothing without a name", "", {}, allFailDefault, false },
        { "default device after a named one", "Mic", { false, false, false, false, false, true },
            { "wasapi:Mic", "stop", "waveIn:16000", "waveIn:48000", "waveIn:44100", "waveIn:16000",
                "wasapi:" },
            true },
        { "nothing with a name", "Mic", {},
            { "wasapi:Mic", "stop", "waveIn:16000", "waveIn:48000", "waveIn:44100", "waveIn:16000",
                "wasapi:", "stop" },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VoiceEngineHarness local;
        // With the default off, only the queued results can succeed.
        local.devices.capture->defaultOpen = false;
        local.devices.capture->openResults.assign(c.results.begin(), c.results.end());
        AudioSettings settings;
        settings.inputDeviceName = c.inputDeviceName;
        settings.inputGain = 1.5f;
        settings.voicePacketMs = 40;
        local.engine.setSettings(settings);
        // Start succeeds even when no capture device opens.
        EXPECT_TRUE(local.engine.start());
        EXPECT_EQ(local.devices.capture->calls, c.calls);
        EXPECT_EQ(local.devices.capture->alive, c.hasCapture ? 1 : 0);
        EXPECT_EQ(local.devices.capture->sampleRate, 16000);
        EXPECT_EQ(local.devices.capture->inputGain, 1.5f);
        // 40 ms packets at 16 samples per millisecond give 640 samples, whichever open path
        // succeeded.
        EXPECT_EQ(local.devices.capture->frameSamples, 640u);
        local.devices.capture->level = 0.5f;
        local.pass();
        // The level reaches the metrics only while a capture device is alive.
        EXPECT_EQ(local.engine.currentMetrics().level, c.hasCapture ? 0.5f : 0.0f);
        local.engine.stop();
    }
}

// Names must match exactly and with the same case. Of the duplicate "USB Mic" entries, the first
// (index 1) wins, and an empty, prefix or differently cased name gives -1.
TEST_F(VoiceEngineTest, CaptureGetsTheLegacyDeviceNumberOfAnExactName)
{
    struct Case {
        std::string name;
        int expected;
    };
    const Case cases[] = { { "", -1 }, { "USB Mic", 1 }, { "usb mic", -1 }, { "USB", -1 }, { "Headset", 0 } };
    for (const auto& c : cases) {
        test::VoiceEngineHarness local;
        local.devices.waveInNames = { "Headset", "USB Mic", "USB Mic" };
        AudioSettings settings;
        settings.inputDeviceName = c.name;
        local.engine.setSettings(settings);
        local.engine.start();
        EXPECT_EQ(local.devices.capture->waveInDevice, c.expected) << c.name;
    }
}

// The single render start is made to fail, so no voice output exists.
TEST_F(VoiceEngineTest, WithoutVoiceOutputRemoteFramesAreIgnored)
{
    h.devices.renderStartResults = { false };
    AudioSettings settings;
    settings.outputGain = 2.5f;
    settings.outputDeviceName = "Speakers";
    h.engine.setSettings(settings);
    h.engine.start();
    ASSERT_EQ(h.devices.renders.size(), 1u);
    const auto& attempt = *h.devices.renders[0];
    EXPECT_EQ(attempt.createdVolume, 1.0f);
    EXPECT_EQ(attempt.startVolume, 2.5f) << "start passes the gain as stored";
    EXPECT_EQ(attempt.deviceName, "Speakers");
    EXPECT_EQ(attempt.bufferMs, 300);
    EXPECT_TRUE(attempt.prefill);
    // The failed attempt is destroyed and no second attempt is made; later remote frames are
    // neither played nor logged.
    EXPECT_TRUE(attempt.destroyed);

    EncodedVoiceFrame frame;
    frame.peerId = "bob";
    frame.payload = encodePcmPayload(std::vector<int16_t>(320, 1000), 320);
    for (uint32_t i = 0; i < 10; ++i) {
        frame.sequence = i;
        h.engine.playRemoteFrame(frame);
        h.pass({}, milliseconds(20));
    }
    EXPECT_TRUE(attempt.plays.empty());
    EXPECT_EQ(voiceLog().find("received voice frame"), std::string::npos);
}

// The cases show packet length clamped to 1..500 ms and receive buffer to 5..1000 ms, with samples
// per frame at 16 per ms: 1 ms gives 16 samples and 500 ms gives 8000.
TEST_F(VoiceEngineTest, SetSettingsClampsLengthsAndUpdatesDevices)
{
    struct Clamp {
        int32_t packetMs, bufferMs, storedPacketMs, storedBufferMs;
        size_t samples;
    };
    const Clamp clamps[] = {
        { 0, 4, 1, 5, 16 },
        { -5, -5, 1, 5, 16 },
        { 600, 2000, 500, 1000, 8000 },
        { 40, 60, 40, 60, 640 },
    };
    for (const auto& c : clamps) {
        AudioSettings settings;
        settings.voicePacketMs = c.packetMs;
        settings.receiveBufferMs = c.bufferMs;
        h.engine.setSettings(settings);
        EXPECT_EQ(h.engine.audioSettings().voicePacketMs, c.storedPacketMs);
        EXPECT_EQ(h.engine.audioSettings().receiveBufferMs, c.storedBufferMs);
        EXPECT_EQ(h.engine.voicePacketMs(), c.storedPacketMs);
        EXPECT_EQ(h.engine.receiveBufferMs(), c.storedBufferMs);
        EXPECT_EQ(h.engine.voiceSamplesPerFrame(), c.samples);
    }

    // Default settings use voice activation, so start opens a voice output but no cue output.
    h.engine.setSettings(AudioSettings {});
    h.engine.start();
    const auto voiceOutput = h.devices.voiceOutput();
    ASSERT_TRUE(voiceOutput);
    EXPECT_EQ(h.devices.cueOutput(), nullptr) << "no cue output in voice activation";

    AudioSettings changed;
    changed.inputGain = 1.75f;
    changed.voicePacketMs = 60;
    changed.outputGain = 3.0f;
    h.engine.setSettings(changed);
    // A running engine passes the new gain and the 60 ms frame size (960 samples) straight to the
    // capture device.
    EXPECT_EQ(h.devices.capture->inputGain, 1.75f);
    EXPECT_EQ(h.devices.capture->frameSamples, 960u);
    changed.outputGain = -1.0f;
    h.engine.setSettings(changed);
    // Output gains 3.0 and -1.0 reach the running voice output clamped to 2.0 and 0.0.
    EXPECT_EQ(voiceOutput->volumes, (std::vector<float> { 2.0f, 0.0f }));

    // Switching to push-to-talk while running opens the cue output; switching back frees it.
    changed.pushToTalk = true;
    changed.outputGain = 0.5f;
    changed.outputDeviceName = "Phones";
    h.engine.setSettings(changed);
    const auto cue = h.devices.cueOutput();
    ASSERT_TRUE(cue);
    EXPECT_TRUE(cue->started);
    EXPECT_EQ(cue->createdVolume, 1.0f);
    EXPECT_EQ(cue->startVolume, 0.5f);
    EXPECT_EQ(cue->deviceName, "Phones");
    EXPECT_FALSE(cue->prefill);
    // The mode change forgets the key: its first report plays no cue.
    h.engine.setPushToTalkActive(true);
    EXPECT_TRUE(cue->plays.empty());
    h.engine.setPushToTalkActive(false);
    EXPECT_EQ(cue->plays.size(), 1u);
    changed.pushToTalk = false;
    h.engine.setSettings(changed);
    EXPECT_TRUE(cue->stopped);
    EXPECT_TRUE(cue->destroyed);
    // The voice output keeps the device name it was opened with, even though outputDeviceName is
    // now "Phones".
    EXPECT_EQ(voiceOutput->deviceName, "") << "devices are not reopened";
}

// Each step changes the settings and runs two passes, then counts creation lines in the cumulative
// log. Changing the level rebuilds the suppressor. Turning echo off and on again rebuilds the
// canceller. Turning suppression off and on rebuilds the suppressor on the next frame.
TEST_F(VoiceEngineTest, ProcessingStatesAreFreedWhenTheirSettingChanges)
{
    AudioSettings settings;
    settings.noiseSuppression = NoiseSuppressionLevel::High;
    settings.echoCancellation = true;
    h.engine.setSettings(settings);
    h.engine.setTransport(&h.transport);
    h.engine.start();
    const auto frame = std::vector<int16_t>(320, 500);
    const std::string rnnoiseLine = "rnnoise enabled frame_size=480";
    const std::string echoLine = "speex echo enabled frame_samples=160 filter_samples=5120";
    // When RNNoise is unavailable no rnnoise lines are expected, so every expected count becomes
    // zero.
    const size_t rnnoise = rnnoiseAvailable() ? 1 : 0;

    struct Step {
        const char* name;
        NoiseSuppressionLevel level;
        bool echo;
        size_t rnnoiseCreations;
        size_t echoCreations;
    };
    const Step steps[] = {
        { "first frames", NoiseSuppressionLevel::High, true, 1, 1 },
        { "same settings keep both", NoiseSuppressionLevel::High, true, 1, 1 },
        { "level change", NoiseSuppressionLevel::Low, true, 2, 1 },
        { "echo off", NoiseSuppressionLevel::Low, false, 2, 1 },
        { "echo on again", NoiseSuppressionLevel::Low, true, 2, 2 },
        { "suppression off then on", NoiseSuppressionLevel::Off, true, 2, 2 },
        { "back on", NoiseSuppressionLevel::Low, true, 3, 2 },
    };
    for (const auto& step : steps) {
        settings.noiseSuppression = step.level;
        settings.echoCancellation = step.echo;
        h.engine.setSettings(settings);
        h.pass(frame);
        h.pass(frame);
        const std::string log = voiceLog();
        EXPECT_EQ(countOf(log, rnnoiseLine), step.rnnoiseCreations * rnnoise) << step.name;
        EXPECT_EQ(countOf(log, echoLine), step.echoCreations) << step.name;
    }
    // Seven steps of two passes each send 14 frames.
    EXPECT_EQ(h.transport.sent.size(), 14u);
}

TEST_F(VoiceEngineTest, ShortFramesFallBackToTheExpander)
{
    // 9 ms frames (144 samples) are too short for RNNoise; the expander scales a quiet frame
    // (rms below the Medium threshold) to its floor of 0.24.
    AudioSettings settings;
    // PCM keeps the sent samples readable, so the expander's scaling can be checked exactly.
    settings.codec = AudioCodec::Pcm;
    settings.voicePacketMs = 9;
    settings.noiseSuppression = NoiseSuppressionLevel::Medium;
    h.engine.setSettings(settings);
    h.engine.setTransport(&h.transport);
    h.engine.start();
    h.pass(std::vector<int16_t>(144, 200));
    ASSERT_EQ(h.transport.sent.size(), 1u);
    // 200 times the 0.24 floor gives 48 in every sample.
    EXPECT_EQ(test::pcmPayloadSamples(h.transport.sent[0].payload), std::vector<int16_t>(144, 48));
    EXPECT_EQ(voiceLog().find("rnnoise enabled"), std::string::npos);
}

TEST_F(VoiceEngineTest, EchoOfThePlayoutIsCancelledFromTheCapture)
{
    // The microphone hears the voice output one period late at half its level.
    AudioSettings settings;
    settings.codec = AudioCodec::Pcm;
    settings.echoCancellation = true;
    h.engine.setSettings(settings);
    h.engine.setTransport(&h.transport);
    h.engine.start();
    // A fixed seed makes the noise, and so the measured ratio, the same on every run.
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, 3000.0);
    EncodedVoiceFrame remote;
    remote.peerId = "bob";
    std::vector<int16_t> heard(320, 0);
    double capturedEnergy = 0.0;
    double sentEnergy = 0.0;
    constexpr uint32_t kPasses = 400;
    // Each pass plays a new frame of noise (sigma 3000, clipped to ±30000), and feeds the capture
    // with half of the last rendered period (640 bytes, 320 samples).
    for (uint32_t p = 0; p < kPasses; ++p) {
        std::vector<int16_t> far(320);
        for (auto& sample : far) {
            sample = static_cast<int16_t>(std::clamp(normal(random), -30000.0, 30000.0));
        }
        remote.sequence = p;
        remote.payload = encodePcmPayload(far, 320);
        h.engine.playRemoteFrame(remote);
        const size_t sentBefore = h.transport.sent.size();
        h.pass(heard, milliseconds(20));
        const auto& plays = h.devices.voiceOutput()->plays;
        heard.assign(320, 0);
        if (!plays.empty()) {
            std::memcpy(heard.data(), plays.back().payload.data(), 640);
            for (auto& sample : heard) {
                sample = static_cast<int16_t>(sample / 2);
            }
        }
        // Only the last 100 passes that sent a frame are measured, which gives the canceller the
        // first 300 passes to adapt.
        if (p >= kPasses - 100 && h.transport.sent.size() > sentBefore) {
            for (int16_t sample : test::pcmPayloadSamples(h.transport.sent.back().payload)) {
                sentEnergy += static_cast<double>(sample) * sample;
            }
            for (int16_t sample : heard) {
                capturedEnergy += static_cast<double>(sample) * sample;
            }
        }
    }
    ASSERT_GT(capturedEnergy, 0.0);
    // A ratio below 0.1 means the sent signal carries less than a tenth of the echo's energy.
    EXPECT_LT(sentEnergy / capturedEnergy, 0.1) << "the canceller converged on the echo";
}

// A key report before start is only recorded. The first report after start sets the key state
// without a cue. After that, only real changes play a cue: a release plays the deactivation cue
// and a press the activation cue.
TEST_F(VoiceEngineTest, PushToTalkCuesPlayOnKeyChanges)
{
    AudioSettings settings;
    settings.pushToTalk = true;
    settings.outputGain = 0.8f;
    h.engine.setSettings(settings);
    h.engine.setPushToTalkActive(true); // before start: recorded only
    h.engine.start();
    const auto cue = h.devices.cueOutput();
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->startVolume, 0.8f);
    // Cue playback opens without prefill, unlike the voice output.
    EXPECT_FALSE(cue->prefill);

    h.engine.setPushToTalkActive(true); // first report after the start
    EXPECT_TRUE(cue->plays.empty());
    h.engine.setPushToTalkActive(true);
    EXPECT_TRUE(cue->plays.empty());
    h.engine.setPushToTalkActive(false);
    h.engine.setPushToTalkActive(true);
    ASSERT_EQ(cue->plays.size(), 2u);
    EXPECT_EQ(cue->plays[0].payload, rawBytes(pushToTalkCue(PushToTalkCue::Deactivation)));
    EXPECT_EQ(cue->plays[1].payload, rawBytes(pushToTalkCue(PushToTalkCue::Activation)));
    for (const auto& play : cue->plays) {
        EXPECT_TRUE(play.peerId.empty());
        EXPECT_EQ(play.sequence, 0u);
        EXPECT_EQ(play.timestampMs, 0);
    }
    EXPECT_TRUE(h.devices.voiceOutput()->plays.empty()) << "cues never go to the voice output";

    h.engine.stop();
    EXPECT_TRUE(cue->destroyed);
    h.engine.setPushToTalkActive(false);
    // Stopping destroys the cue output, and key changes while stopped play nothing.
    EXPECT_EQ(cue->plays.size(), 2u) << "no cue while stopped";
}

// The first render start (voice) succeeds and the second (cue) fails, so that output is stopped
// and destroyed. The first key report after start only records the key. The press then retries and
// its third start fails. The release opens a fourth output, which starts once the listed results
// are used up, and plays the deactivation cue.
TEST_F(VoiceEngineTest, FailedCueOutputIsRetriedAtTheNextKeyChange)
{
    h.devices.renderStartResults = { true, false, false };
    AudioSettings settings;
    settings.pushToTalk = true;
    h.engine.setSettings(settings);
    h.engine.start();
    ASSERT_EQ(h.devices.renders.size(), 2u);
    EXPECT_TRUE(h.devices.renders[1]->stopped);
    EXPECT_TRUE(h.devices.renders[1]->destroyed);
    h.engine.setPushToTalkActive(false);
    h.engine.setPushToTalkActive(true); // third render start fails too
    h.engine.setPushToTalkActive(false);
    ASSERT_EQ(h.devices.renders.size(), 4u);
    EXPECT_TRUE(h.devices.renders[2]->destroyed);
    EXPECT_EQ(h.devices.renders[3]->plays.size(), 1u);
    EXPECT_EQ(h.devices.renders[3]->plays[0].payload, rawBytes(pushToTalkCue(PushToTalkCue::Deactivation)));
}

// One metrics report arrives per pass through the callback.
TEST_F(VoiceEngineTest, MutingReportsSilenceWithoutReadingTheMicrophone)
{
    std::vector<VoiceMetrics> reports;
    h.engine.setMetricsCallback([&](const VoiceMetrics& m) { reports.push_back(m); });
    h.engine.setTransport(&h.transport);
    h.engine.setSettings(AudioSettings {});
    h.engine.start();
    h.devices.capture->level = 0.4f;
    h.devices.capture->bands.fill(0.3f);
    h.pass(std::vector<int16_t>(320, 100));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, 0.4f);
    EXPECT_EQ(reports[0].spectrum[7], 0.3f);
    EXPECT_TRUE(reports[0].speaking);
    EXPECT_EQ(reports[0].framesSent, 1u);

    // While muted, each pass reports zero level and spectrum, does not pump the microphone
    // (pumpCount stays at 1) and sends nothing.
    h.engine.setMuted(true);
    EXPECT_EQ(h.engine.currentMetrics().level, 0.0f) << "muting clears the level at once";
    EXPECT_FALSE(h.engine.currentMetrics().speaking);
    h.pass(std::vector<int16_t>(320, 200));
    h.pass(std::vector<int16_t>(320, 300));
    ASSERT_EQ(reports.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(reports[i].muted);
        EXPECT_EQ(reports[i].level, 0.0f);
        EXPECT_TRUE(std::all_of(
            reports[i].spectrum.begin(), reports[i].spectrum.end(), [](float band) { return band == 0.0f; }));
        EXPECT_FALSE(reports[i].speaking);
    }
    EXPECT_EQ(h.devices.capture->pumpCount, 1);
    EXPECT_EQ(h.transport.sent.size(), 1u);

    // What the microphone buffered meanwhile goes out at the first pass after unmuting.
    h.engine.setMuted(false);
    h.pass();
    // The two frames fed during the mute are sent at the first pass after unmuting, giving three.
    EXPECT_EQ(h.transport.sent.size(), 3u);

    // A start clears the mute; the caller mutes again if it wants to keep it.
    h.engine.setMuted(true);
    h.engine.stop();
    EXPECT_TRUE(h.engine.currentMetrics().muted);
    EXPECT_EQ(h.engine.currentMetrics().framesSent, 3u) << "kept until the next start";
    // Start resets both the mute and the sent-frame count.
    h.engine.start();
    EXPECT_FALSE(h.engine.currentMetrics().muted);
    EXPECT_EQ(h.engine.currentMetrics().framesSent, 0u);
}

// Both payloads fail to decode: one has an unknown leading tag, the other promises a sample it
// does not carry. Each is counted once in framesDropped by the following pass.
TEST_F(VoiceEngineTest, UndecodableRemotePayloadsCountAsDropped)
{
    h.engine.setSettings(AudioSettings {});
    h.engine.start();
    EncodedVoiceFrame frame;
    frame.peerId = "carol";
    frame.payload = { 'N', 'O', 'P', 'E', 1, 2 };
    h.engine.playRemoteFrame(frame);
    frame.sequence = 1;
    frame.payload = { 'K', 'X', 'P', '1', 1, 0 }; // one sample promised, none given
    h.engine.playRemoteFrame(frame);
    h.pass();
    EXPECT_EQ(h.engine.currentMetrics().framesDropped, 2u);
}

// Stop stops the capture and leaves it not alive. It stops and destroys both outputs, and a later
// pass no longer pumps the capture. Per-peer mix entries survive both stop and the next start.
TEST_F(VoiceEngineTest, StopReleasesDevicesAndKeepsMixEntries)
{
    AudioSettings settings;
    settings.pushToTalk = true;
    h.engine.setSettings(settings);
    h.engine.setRemotePeerMixSettings("bob", 0.5f, true);
    h.engine.start();
    const auto voice = h.devices.voiceOutput();
    const auto cue = h.devices.cueOutput();
    ASSERT_TRUE(voice && cue);
    EXPECT_TRUE(h.engine.running());
    h.engine.stop();
    EXPECT_FALSE(h.engine.running());
    EXPECT_EQ(h.devices.capture->calls.back(), "stop");
    EXPECT_EQ(h.devices.capture->alive, 0);
    for (const auto& output : { voice, cue }) {
        EXPECT_TRUE(output->stopped);
        EXPECT_TRUE(output->destroyed);
    }
    h.pass();
    EXPECT_EQ(h.devices.capture->pumpCount, 0);
    EXPECT_EQ(h.engine.remotePeerMixSettings("bob").gain, 0.5f);
    EXPECT_TRUE(h.engine.remotePeerMixSettings("bob").muted);
    h.engine.start();
    EXPECT_EQ(h.engine.remotePeerMixSettings("bob").gain, 0.5f) << "start keeps the entries";
}

// Gains are clamped to 0..2. An unknown or empty peer id reads as gain 1.0, unmuted. Setting with
// an empty id is ignored. Remove drops one entry and clear drops all of them.
TEST_F(VoiceEngineTest, MixEntriesAreClampedAndDefaulted)
{
    struct Case {
        float gain;
        float stored;
    };
    for (const Case& c :
        { Case { 3.5f, 2.0f }, Case { -1.0f, 0.0f }, Case { 0.25f, 0.25f }, Case { 2.0f, 2.0f } }) {
        h.engine.setRemotePeerMixSettings("dave", c.gain, false);
        EXPECT_EQ(h.engine.remotePeerMixSettings("dave").gain, c.stored) << c.gain;
    }
    h.engine.setRemotePeerMixSettings("", 0.1f, true);
    EXPECT_EQ(h.engine.remotePeerMixSettings("").gain, 1.0f) << "an empty id is ignored";
    EXPECT_FALSE(h.engine.remotePeerMixSettings("").muted);
    h.engine.setRemotePeerMixSettings("erin", 0.5f, true);
    h.engine.removeRemotePeerMixSettings("dave");
    EXPECT_EQ(h.engine.remotePeerMixSettings("dave").gain, 1.0f);
    EXPECT_TRUE(h.engine.remotePeerMixSettings("erin").muted);
    h.engine.clearRemotePeerMixSettings();
    EXPECT_FALSE(h.engine.remotePeerMixSettings("erin").muted);
    EXPECT_EQ(h.engine.remotePeerMixSettings("erin").gain, 1.0f);
}

TEST_F(VoiceEngineTest, MicLevelLogIsTruncatedAtStartAndWritesEveryTenthPass)
{
    // The directory and an old file exist before start, so the truncation at start can be seen.
    std::filesystem::create_directories("logs");
    std::ofstream("logs/mic-level.log") << "old contents\n";
    const std::string header = "mic level log: silence should stay near 0, speech should rise\n";
    h.engine.setSettings(AudioSettings {});
    h.engine.start();
    h.devices.capture->level = 0.5f;
    // Nine unmuted passes write no line. The muted pass does not count, so the next unmuted pass
    // is the tenth and writes the first line.
    for (int i = 0; i < 9; ++i) {
        h.pass();
    }
    EXPECT_EQ(dir.readFile("logs/mic-level.log").find("level="), std::string::npos);
    h.engine.setMuted(true);
    h.pass(); // muted passes are not counted
    h.engine.setMuted(false);
    EXPECT_EQ(dir.readFile("logs/mic-level.log").find("level="), std::string::npos);
    h.pass();
    EXPECT_EQ(dir.readFile("logs/mic-level.log"), header + "level=0.5 vad=1\n");
    h.engine.stop();

    // Without a capture device the level is 0 and the log still runs.
    h.devices.capture->defaultOpen = false;
    // A second start truncates the file again, back to the header. Without a capture device, 20
    // passes write two lines of zero level and no voice activity.
    h.engine.start();
    for (int i = 0; i < 20; ++i) {
        h.pass();
    }
    EXPECT_EQ(dir.readFile("logs/mic-level.log"), header + "level=0 vad=0\nlevel=0 vad=0\n");
}

// The recording produces two WAV files: what was sent, then what was received. Each has a 44-byte
// header whose field at 4 holds the file size minus 8 and whose field at 40 holds the data size.
TEST_F(VoiceEngineTest, DiagnosticRecordingHoldsWhatWasSentAndPlayed)
{
    AudioSettings settings;
    settings.codec = AudioCodec::Pcm;
    h.engine.setSettings(settings);
    h.engine.setTransport(&h.transport);
    h.engine.start();
    ASSERT_TRUE(h.engine.startDiagnosticRecording());
    EXPECT_TRUE(h.engine.diagnosticRecordingActive());

    std::vector<int16_t> sent;
    EncodedVoiceFrame remote;
    remote.peerId = "bob";
    for (int p = 0; p < 8; ++p) {
        std::vector<int16_t> frame(320);
        for (size_t i = 0; i < frame.size(); ++i) {
            // Each frame is a ramp offset by 1000 per pass, so any reordering or loss shows in the
            // byte comparison.
            frame[i] = static_cast<int16_t>(p * 1000 + static_cast<int>(i));
        }
        sent.insert(sent.end(), frame.begin(), frame.end());
        remote.sequence = static_cast<uint32_t>(p);
        remote.payload
            = encodePcmPayload(std::vector<int16_t>(320, static_cast<int16_t>(100 * (p + 1))), 320);
        h.engine.playRemoteFrame(remote);
        h.pass(frame, milliseconds(20));
    }
    // Stopping the engine ends the recording.
    h.engine.stop();
    EXPECT_FALSE(h.engine.diagnosticRecordingActive());
    // Paths are still returned after the engine's stop has already ended the recording.
    const auto paths = h.engine.stopDiagnosticRecording();
    ASSERT_EQ(paths.size(), 2u);

    const std::string outgoing = dir.readFile(paths[0]);
    // Eight frames of 320 samples give 2560 samples, or 5120 data bytes after the header.
    ASSERT_EQ(outgoing.size(), 44 + sent.size() * 2);
    EXPECT_EQ(u32At(outgoing, 4), sent.size() * 2 + 36);
    EXPECT_EQ(u32At(outgoing, 40), sent.size() * 2);
    EXPECT_EQ(std::memcmp(outgoing.data() + 44, sent.data(), sent.size() * 2), 0);

    // Every playout period is recorded, silent ones as zeros; the rendered ones end the file.
    const std::string received = dir.readFile(paths[1]);
    const auto played = h.devices.voiceOutput()->samples();
    ASSERT_FALSE(played.empty());
    ASSERT_GE(received.size(), 44 + played.size() * 2);
    EXPECT_EQ(u32At(received, 40), received.size() - 44);
    EXPECT_EQ(u32At(received, 4), received.size() - 8);
    // The received data is whole 640-byte periods.
    EXPECT_EQ((received.size() - 44) % 640, 0u);
    EXPECT_EQ(
        std::memcmp(received.data() + received.size() - played.size() * 2, played.data(), played.size() * 2),
        0);
}

} // namespace
} // namespace kxo
