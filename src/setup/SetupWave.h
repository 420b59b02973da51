#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

// The RIFF/WAVE reader of the lobby's sound files.
namespace kxo {

inline constexpr uint32_t kSetupWaveMaxData = 8u * 1024u * 1024u; // bytes

struct SetupWaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;

    friend bool operator==(const SetupWaveFormat&, const SetupWaveFormat&) = default;
};

struct SetupWave {
    SetupWaveFormat format;
    std::vector<uint8_t> samples; // the bytes of the "data" chunk
};

// Reads a "RIFF"/"WAVE" stream chunk by chunk until both the format and the data are read.
// Accepted only as 16-bit PCM with a channel count and block alignment other than 0.
std::optional<SetupWave> readSetupWave(std::istream& in);

} // namespace kxo
