// Speech through two engines: one's sent Opus frames are played by the other.
#include "voice/VoiceEngine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/NotRun.h"
#include "support/Speech.h"
#include "support/TempDir.h"
#include "support/voice/VoiceEngineHarness.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

using std::chrono::milliseconds;

TEST(VoiceEngineRoundTrip, OpusSpeechArrivesCorrelatedWithWhatWasSaid)
{
    // An empty result is taken to mean the speech tools are missing, and the next line then stops
    // the test with that message.
    const std::vector<int16_t> speech = test::synthesizeSpeech(
        "The quick brown fox jumps over the lazy dog, while two engines talk to each other.");
    KXO_REQUIRE_INSTALLED(!speech.empty(), "espeak-ng or sox is not installed");
    test::TempDir dir { test::TempDir::Enter::Yes };
    // Reopened once the temporary directory is the working directory, and again when the test
    // ends.
    reopenVoiceLogForTesting();
    struct Case {
        const char* name;
        NoiseSuppressionLevel noiseSuppression;
        bool echoCancellation;
        double minCorrelation;
    };
    const Case cases[] = {
        // Measured 0.96 at a lag of 104 samples (the codec's delay) and 0.93 at 263 (plus the
        // suppressor's); the bounds leave room for other library builds.
        { "plain", NoiseSuppressionLevel::Off, false, 0.9 },
        { "echo cancelling and strong suppression", NoiseSuppressionLevel::High, true, 0.85 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VoiceEngineHarness sender;
        test::VoiceEngineHarness receiver;
        // The receiver keeps the defaults; only the sender's capture path gets the case's
        // suppression and echo settings.
        AudioSettings settings; // Opus, 20 ms packets, 60 ms receive buffer
        receiver.engine.setSettings(settings);
        settings.noiseSuppression = c.noiseSuppression;
        settings.echoCancellation = c.echoCancellation;
        sender.engine.setSettings(settings);
        // Only the sender gets a transport; frames reach the receiver through playRemoteFrame in
        // the loop below.
        sender.engine.setTransport(&sender.transport);
        sender.engine.start();
        receiver.engine.start();

        const size_t n = sender.engine.voiceSamplesPerFrame();
        // Any tail shorter than a frame is not fed. With 20 ms packets, n is 320, so a
        // 48000-sample clip gives 150 frames.
        const size_t frames = speech.size() / n;
        size_t delivered = 0;
        // The ten extra passes feed nothing and let the receiver play out what is still buffered.
        for (size_t f = 0; f < frames + 10; ++f) {
            if (f < frames) {
                sender.devices.capture->feed(
                    std::vector<int16_t>(speech.begin() + f * n, speech.begin() + (f + 1) * n));
            }
            sender.pass({}, milliseconds(20));
            // delivered marks how many sent frames were already forwarded, so each pass forwards
            // only the new ones.
            for (; delivered < sender.transport.sent.size(); ++delivered) {
                EncodedVoiceFrame frame = sender.transport.sent[delivered];
                // Every forwarded frame gets the same peer id, so the receiver sees them all as
                // one peer.
                frame.peerId = "alice";
                receiver.engine.playRemoteFrame(frame);
            }
            receiver.pass({}, milliseconds(20));
        }
        // Exactly one frame per fed frame; the drain passes send nothing.
        ASSERT_EQ(sender.transport.sent.size(), frames);
        EXPECT_EQ(std::string(
                      sender.transport.sent[0].payload.begin(), sender.transport.sent[0].payload.begin() + 4),
            "KXO1");

        const std::vector<int16_t> played = receiver.devices.voiceOutput()->samples();
        std::vector<int16_t> said(speech.begin(), speech.begin() + frames * n);
        size_t lag = 0;
        // Lags up to 8 * n samples (2560 at 20 ms) are searched, which covers the measured 104 and
        // 263.
        const double correlation = test::bestCorrelation(said, played, 8 * n, lag);
        RecordProperty(std::string(c.name) + " correlation", std::to_string(correlation));
        EXPECT_GT(correlation, c.minCorrelation) << "lag " << lag;
        // A forwarded frame the receiver drops would fail here even if the correlation still
        // passed.
        EXPECT_EQ(receiver.engine.currentMetrics().framesDropped, 0u);
    }
    reopenVoiceLogForTesting();
}

} // namespace
} // namespace kxo
