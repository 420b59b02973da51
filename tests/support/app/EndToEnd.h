#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

// The volume in percent of every playback stream of `applicationName` on the audio server
// at `serverAddress` (one entry per stream), read through pactl.
std::vector<int> streamVolumes(const std::string& serverAddress, const std::string& applicationName);

// Two sentences that do not resemble each other, synthesised once per process.
const std::vector<int16_t>& firstSentence();
const std::vector<int16_t>& secondSentence();

} // namespace kxo::test
