#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kxo::test {

// Synthetic speech at 16 kHz mono from espeak-ng, resampled by sox without dither so the
// samples are the same on every run. Empty when either tool is missing.
std::vector<int16_t> synthesizeSpeech(const std::string& text);

// The largest normalised cross-correlation of y against x over lags 0..maxLag (y delayed
// against x), with the lag where it was found.
double bestCorrelation(const std::vector<int16_t>& x, const std::vector<int16_t>& y, std::size_t maxLag,
    std::size_t& bestLag);

// The same for long signals: a coarse search on 4:1 averaged copies, then the exact
// correlation in a small window around the coarse best lag.
double alignedCorrelation(const std::vector<int16_t>& x, const std::vector<int16_t>& y, std::size_t maxLag,
    std::size_t& bestLag);

} // namespace kxo::test
