#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Unavailable.h"
#include "support/app/TestClient.h"

namespace kxo::test {

// What one client's speaker played of what another one's microphone said.
struct Heard {
    double correlation = 0.0; // normalised cross-correlation at the best lag
    // The same with each half second aligned on its own near that lag (a playout that
    // drops or repeats a little now and then keeps a high figure), weighted by loudness.
    double segmentedCorrelation = 0.0;
    double delayMs = -1.0;    // mouth to ear: from the microphone feed to the speaker
    bool complete = false;    // the recording covered the whole search window
};

// Looks for `said` (16 kHz, fed to a microphone from `saidAt` on) in what `listener`'s sink
// recorded, at delays from 0 to maxDelay. Waits until the recording covers the window.
Heard findSpeech(TestClient& listener, const std::vector<int16_t>& said, std::chrono::steady_clock::time_point saidAt,
    std::chrono::milliseconds maxDelay);

// The volume, as a linear factor, of every playback stream of `applicationName` on the audio
// server at `serverAddress` (one entry per stream), read through pactl (from its dB figure:
// the server's own percent is on a cubic scale).
std::vector<double> streamVolumes(const std::string& serverAddress, const std::string& applicationName);

// An X server of the test's own (Xvfb, no TCP), for a client that needs a real display: on
// the offscreen platform no hotkey can be registered. `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::filesystem::path& dir, const std::string& screen = "640x480x24");
    const std::string& display() const { return name; } // ":N", empty when it did not start

private:
    ChildProcess server;
    std::string name;
};

// Opus at 20 ms, resampled twice by the audio servers: speech found with a (segmented)
// correlation above this after alignment was heard. Measured about 0.9 on an idle machine
// and 0.5 to 0.6 on one so loaded that frames arrive in bursts and the playout conceals;
// the other sentence, or silence, gives about 0.1.
inline constexpr double kHeardCorrelation = 0.45;
// Mouth to ear is searched up to this delay.
inline constexpr std::chrono::milliseconds kMaxMouthToEar{1500};

// A speaks the first sentence and B the second, at once; expects (gtest) that each hears
// the other.
void expectBothHear(TestClient& a, TestClient& b);

// The client program under test (empty when it is not built), and why the end-to-end runs
// cannot happen here (empty when they can). With `namespaceInternet` the runs build
// namespaces with `ip netns`; without, the calling process moves into a loopback-only one.
std::string clientProgram();
Unavailable endToEndUnavailable(bool namespaceInternet);

// Two sentences that do not resemble each other, synthesised once per process.
const std::vector<int16_t>& firstSentence();
const std::vector<int16_t>& secondSentence();

} // namespace kxo::test
