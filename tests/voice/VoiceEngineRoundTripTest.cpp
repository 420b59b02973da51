// Speech through two engines: one's sent Opus frames are played by the other.
#include "voice/VoiceEngine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/voice/VoiceEngineHarness.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

using std::chrono::milliseconds;

// Synthetic speech at 16 kHz mono from espeak-ng, resampled by sox without dither so the
// samples are the same on every run. Empty when either tool is missing.
std::vector<int16_t> synthesizeSpeech(const std::string& text)
{
    if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) {
        return {};
    }
    const std::string command = "espeak-ng --stdout \"" + text
        + "\" 2>/dev/null | sox -D -t wav - -t raw -r 16000 -c 1 -b 16 -e signed-integer - "
          "2>/dev/null";
    std::vector<int16_t> samples;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        int16_t buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, sizeof(int16_t), 4096, pipe)) > 0) {
            samples.insert(samples.end(), buffer, buffer + got);
        }
        pclose(pipe);
    }
    return samples;
}

// The largest normalised cross-correlation of y against x over lags 0..maxLag.
double bestCorrelation(
    const std::vector<int16_t>& x, const std::vector<int16_t>& y, size_t maxLag, size_t& bestLag)
{
    double best = 0.0;
    for (size_t lag = 0; lag <= maxLag && lag < y.size(); ++lag) {
        const size_t n = std::min(x.size(), y.size() - lag);
        double xy = 0.0;
        double xx = 0.0;
        double yy = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double a = x[i];
            const double b = y[i + lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        if (xx > 0.0 && yy > 0.0 && xy / std::sqrt(xx * yy) > best) {
            best = xy / std::sqrt(xx * yy);
            bestLag = lag;
        }
    }
    return best;
}

TEST(VoiceEngineRoundTrip, OpusSpeechArrivesCorrelatedWithWhatWasSaid)
{
    const std::vector<int16_t> speech = synthesizeSpeech(
        "The quick brown fox jumps over the lazy dog, while two engines talk to each other.");
    if (speech.empty()) {
        GTEST_SKIP() << "espeak-ng or sox is not installed";
    }
    test::TempDir dir { test::TempDir::Enter::Yes };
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
        AudioSettings settings; // Opus, 20 ms packets, 60 ms receive buffer
        receiver.engine.setSettings(settings);
        settings.noiseSuppression = c.noiseSuppression;
        settings.echoCancellation = c.echoCancellation;
        sender.engine.setSettings(settings);
        sender.engine.setTransport(&sender.transport);
        sender.engine.start();
        receiver.engine.start();

        const size_t n = sender.engine.voiceSamplesPerFrame();
        const size_t frames = speech.size() / n;
        size_t delivered = 0;
        for (size_t f = 0; f < frames + 10; ++f) {
            if (f < frames) {
                sender.devices.capture->feed(
                    std::vector<int16_t>(speech.begin() + f * n, speech.begin() + (f + 1) * n));
            }
            sender.pass({}, milliseconds(20));
            for (; delivered < sender.transport.sent.size(); ++delivered) {
                EncodedVoiceFrame frame = sender.transport.sent[delivered];
                frame.peerId = "alice";
                receiver.engine.playRemoteFrame(frame);
            }
            receiver.pass({}, milliseconds(20));
        }
        ASSERT_EQ(sender.transport.sent.size(), frames);
        EXPECT_EQ(std::string(
                      sender.transport.sent[0].payload.begin(), sender.transport.sent[0].payload.begin() + 4),
            "KXO1");

        const std::vector<int16_t> played = receiver.devices.voiceOutput()->samples();
        std::vector<int16_t> said(speech.begin(), speech.begin() + frames * n);
        size_t lag = 0;
        const double correlation = bestCorrelation(said, played, 8 * n, lag);
        RecordProperty(std::string(c.name) + " correlation", std::to_string(correlation));
        EXPECT_GT(correlation, c.minCorrelation) << "lag " << lag;
        EXPECT_EQ(receiver.engine.currentMetrics().framesDropped, 0u);
    }
    reopenVoiceLogForTesting();
}

} // namespace
} // namespace kxo
