// The transmit gate, pre-roll and redundant resend as seen from the engine's transport.
#include "voice/VoiceEngine.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/voice/EnvironmentVariable.h"
#include "support/voice/VoiceEngineHarness.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

using std::chrono::milliseconds;

// A frame whose every sample is the marker, so the sent payload tells which frame it was.
std::vector<int16_t> markedFrame(int16_t marker, size_t n = 320)
{
    // 320 samples by default; the packet-length tests pass 640 or 624.
    return std::vector<int16_t>(n, marker);
}

int16_t markerOf(const EncodedVoiceFrame& frame)
{
    const auto samples = test::pcmPayloadSamples(frame.payload);
    // -1 marks a frame whose payload decodes to no samples.
    return samples.empty() ? int16_t { -1 } : samples.front();
}

class VoiceEngineGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reopenVoiceLogForTesting();
        // Unsetting both gives every test voice-activity gating off unless it sets them itself.
        unsetenv("KXO_VAD_GATE");
        unsetenv("KXO_GATE_TRANSMIT_BY_VAD");
    }
    void TearDown() override
    {
        unsetenv("KXO_VAD_GATE");
        unsetenv("KXO_GATE_TRANSMIT_BY_VAD");
        h.engine.stop();
        reopenVoiceLogForTesting();
    }

    void startWith(AudioSettings settings)
    {
        // PCM is forced so pcmPayloadSamples can read markers back from sent payloads; the
        // transport is attached before start.
        settings.codec = AudioCodec::Pcm;
        h.engine.setSettings(settings);
        h.engine.setTransport(&h.transport);
        h.engine.start();
    }

    std::vector<int16_t> sentMarkers(size_t from = 0) const
    {
        std::vector<int16_t> out;
        for (size_t i = from; i < h.transport.sent.size(); ++i) {
            out.push_back(markerOf(h.transport.sent[i]));
        }
        return out;
    }

    test::TempDir dir { test::TempDir::Enter::Yes };
    test::VoiceEngineHarness h;
};

TEST_F(VoiceEngineGateTest, PushToTalkHoldsSevenPassesAndSendsThePreRollFirst)
{
    AudioSettings settings;
    settings.pushToTalk = true;
    startWith(settings);

    // Key: up for passes 0-2, down at 3, up from 4 to 20, down at 21.
    std::vector<size_t> sentPerPass;
    std::vector<bool> speakingPerPass;
    for (int p = 0; p <= 21; ++p) {
        // The key is down only on passes 3 and 21.
        h.engine.setPushToTalkActive(p == 3 || p == 21);
        const size_t before = h.transport.sent.size();
        h.pass(markedFrame(static_cast<int16_t>(p + 1)));
        sentPerPass.push_back(h.transport.sent.size() - before);
        speakingPerPass.push_back(h.engine.currentMetrics().speaking);
    }

    // Pass 3 sends the three buffered frames plus its own. The hold keeps passes 4 to 10 sending
    // after release, and pass 21 sends six buffered frames (passes 15 to 20) plus its own.
    const std::vector<size_t> expectedPerPass
        = { 0, 0, 0, 4, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7 };
    EXPECT_EQ(sentPerPass, expectedPerPass);
    for (int p = 0; p <= 21; ++p) {
        // The speaking metric is true on exactly the passes that sent something.
        EXPECT_EQ(speakingPerPass[p], expectedPerPass[p] > 0) << "pass " << p;
    }
    // The pre-roll holds the newest six frames, oldest first, each with a fresh sequence number.
    const std::vector<int16_t> expectedMarkers
        = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22 };
    EXPECT_EQ(sentMarkers(), expectedMarkers);
    for (uint32_t i = 0; i < h.transport.sent.size(); ++i) {
        // Sequences run 0 to 17 without gaps across buffered and live frames, and no peer id is
        // set.
        EXPECT_EQ(h.transport.sent[i].sequence, i);
        EXPECT_TRUE(h.transport.sent[i].peerId.empty());
    }
    // framesSent counts the buffered frames too, giving 18.
    EXPECT_EQ(h.engine.currentMetrics().framesSent, expectedMarkers.size());
}

TEST_F(VoiceEngineGateTest, VoiceActivityHangoverAndTheEnvironmentSwitch)
{
    struct Case {
        std::optional<std::string> vadGate;
        std::optional<std::string> byVad;
        bool gated;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, false },
        { "1", std::nullopt, true },
        { std::nullopt, "1", true },
        { "0", "1", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("KXO_VAD_GATE=" + c.vadGate.value_or("<unset>")
            + " KXO_GATE_TRANSMIT_BY_VAD=" + c.byVad.value_or("<unset>"));
        test::setOrUnsetEnvironment("KXO_VAD_GATE", c.vadGate);
        test::setOrUnsetEnvironment("KXO_GATE_TRANSMIT_BY_VAD", c.byVad);
        h.transport.sent.clear();
        AudioSettings settings;
        settings.vadThreshold = 0.1f;
        startWith(settings);

        // Speech (level at the threshold) in pass 0 only, silence after it.
        std::vector<bool> speaking;
        std::vector<int16_t> expectedMarkers;
        for (int p = 0; p <= 30; ++p) {
            // Level 0.1 equals vadThreshold and counts as speech; 0.05 is below it.
            h.devices.capture->level = p == 0 ? 0.1f : 0.05f;
            h.pass(markedFrame(static_cast<int16_t>(p + 1)));
            speaking.push_back(h.engine.currentMetrics().speaking);
            // Ungated runs send all 31 frames; gated runs stop after pass 27, the last pass of the
            // hangover.
            if (!c.gated || p <= 27) {
                expectedMarkers.push_back(static_cast<int16_t>(p + 1));
            }
        }
        for (int p = 0; p <= 30; ++p) {
            // Speaking follows the hangover in every case, whether or not the gate holds frames
            // back.
            EXPECT_EQ(speaking[p], p <= 27) << "pass " << p;
        }
        EXPECT_EQ(sentMarkers(), expectedMarkers);
        // Stopping lets the next case's startWith start the engine afresh under its own
        // environment.
        h.engine.stop();
    }
}

TEST_F(VoiceEngineGateTest, LongPacketsResendThePreviousFrameFirst)
{
    AudioSettings settings;
    settings.voicePacketMs = 40;
    startWith(settings);

    // 640-sample frames with 40 ms packets: each frame after the first is preceded by a resend of
    // the previous one.
    h.pass(markedFrame(1, 640));
    h.pass(markedFrame(2, 640));
    h.pass(markedFrame(3, 640));
    ASSERT_EQ(sentMarkers(), (std::vector<int16_t> { 1, 1, 2, 2, 3 }));
    const auto& sent = h.transport.sent;
    for (size_t copy : { 1u, 3u }) {
        EXPECT_EQ(sent[copy].sequence, sent[copy - 1].sequence);
        // A resend repeats the sequence, timestamp and payload of the frame it copies.
        EXPECT_EQ(sent[copy].timestampMs, sent[copy - 1].timestampMs);
        EXPECT_EQ(sent[copy].payload, sent[copy - 1].payload);
    }
    // Timestamps advance 10 ms per pass, and the second distinct frame has sequence 1.
    EXPECT_EQ(sent[0].timestampMs, 10);
    EXPECT_EQ(sent[2].timestampMs, 20);
    EXPECT_EQ(sent[2].sequence, 1u);
    EXPECT_EQ(h.engine.currentMetrics().framesSent, 3u) << "resends are not counted";

    // After a codec change, a muted pass and a closed gate the next frame goes out alone.
    struct Interruption {
        const char* name;
        std::function<void()> apply;
    };
    const Interruption interruptions[] = {
        { "codec change",
            [&] {
                AudioSettings changed = h.engine.audioSettings();
                changed.codec = AudioCodec::Adpcm;
                h.engine.setSettings(changed);
                changed.codec = AudioCodec::Pcm;
                h.engine.setSettings(changed);
            } },
        { "mute",
            [&] {
                h.engine.setMuted(true);
                h.pass();
                h.engine.setMuted(false);
            } },
        { "closed gate",
            [&] {
                // A null transport closes the gate for this one pass.
                h.engine.setTransport(nullptr);
                h.pass();
                h.engine.setTransport(&h.transport);
            } },
    };
    int16_t marker = 10;
    // Markers 10, 20 and 30 precede the three interruptions, and only 11, 21 and 31 may follow
    // them.
    for (const auto& interruption : interruptions) {
        h.pass(markedFrame(marker, 640));
        interruption.apply();
        const size_t before = h.transport.sent.size();
        h.pass(markedFrame(static_cast<int16_t>(marker + 1), 640));
        EXPECT_EQ(sentMarkers(before), (std::vector<int16_t> { static_cast<int16_t>(marker + 1) }))
            << interruption.name;
        marker = static_cast<int16_t>(marker + 10);
    }

    AudioSettings shortPackets = h.engine.audioSettings();
    // At 39 ms no resend happens, so the 624-sample frames go out once each.
    shortPackets.voicePacketMs = 39;
    h.engine.setSettings(shortPackets);
    const size_t before = h.transport.sent.size();
    h.pass(markedFrame(50, 624));
    h.pass(markedFrame(51, 624));
    EXPECT_EQ(sentMarkers(before), (std::vector<int16_t> { 50, 51 }));
}

TEST_F(VoiceEngineGateTest, SentFramesAreLoggedAndNumberedFromEachStart)
{
    startWith(AudioSettings {});
    // 500 default passes at 10 ms each put the last frame at sequence 499 and 5000 ms.
    for (int p = 0; p < 500; ++p) {
        h.pass(markedFrame(1));
    }
    EXPECT_EQ(h.transport.sent.back().sequence, 499u);
    EXPECT_EQ(h.transport.sent.back().timestampMs, 5000);
    h.engine.stop();
    reopenVoiceLogForTesting();
    const std::string log = dir.readFile("logs/voice.log");
    // Only sequences 0, 1, 2 and 499 are logged, each as 646 bytes.
    EXPECT_EQ(log,
        "sent voice frame seq=0 bytes=646\nsent voice frame seq=1 bytes=646\n"
        "sent voice frame seq=2 bytes=646\nsent voice frame seq=499 bytes=646\n");

    h.transport.sent.clear();
    h.engine.start();
    // After the restart the sequence begins again at 0, and the timestamp is 7 ms plus this pass's
    // 25 ms.
    h.clock.advance(milliseconds(7));
    h.pass(markedFrame(2), milliseconds(25));
    ASSERT_EQ(h.transport.sent.size(), 1u);
    EXPECT_EQ(h.transport.sent[0].sequence, 0u);
    EXPECT_EQ(h.transport.sent[0].timestampMs, 32) << "milliseconds since the start";
}

TEST_F(VoiceEngineGateTest, WithoutCaptureTheKeyStillDrivesSpeakingButNothingIsSent)
{
    // Capture stays closed, so passes carry no audio and the level stays 0.
    h.devices.capture->defaultOpen = false;
    AudioSettings settings;
    settings.pushToTalk = true;
    startWith(settings);
    h.engine.setPushToTalkActive(true);
    h.pass();
    EXPECT_TRUE(h.engine.currentMetrics().speaking);
    EXPECT_EQ(h.engine.currentMetrics().level, 0.0f);
    h.engine.setPushToTalkActive(false);
    // After release, the hold keeps speaking true for seven more passes and it turns false on the
    // eighth; nothing is ever sent and capture is never pumped.
    for (int p = 0; p < 7; ++p) {
        h.pass();
        EXPECT_TRUE(h.engine.currentMetrics().speaking) << p;
    }
    h.pass();
    EXPECT_FALSE(h.engine.currentMetrics().speaking);
    EXPECT_TRUE(h.transport.sent.empty());
    EXPECT_EQ(h.devices.capture->pumpCount, 0);
}

} // namespace
} // namespace kxo
