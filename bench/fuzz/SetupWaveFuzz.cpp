// fuzz-deps: kxo_setup_wave
// Any bytes through the lobby's WAV reader: it never reads past the input, and what it
// accepts is 16-bit PCM with channels, a block alignment and 1 byte to 8 MiB of samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "setup/SetupWave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto wave = kxo::readSetupWave(in);
    if (!wave) {
        return 0;
    }
    if (wave->format.formatTag != 1 || wave->format.bitsPerSample != 16 || wave->format.channels == 0
        || wave->format.blockAlign == 0 || wave->samples.empty() || wave->samples.size() > kxo::kSetupWaveMaxData
        || wave->samples.size() > size) {
        std::abort();
    }
    return 0;
}
