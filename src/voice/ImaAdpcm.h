#pragma once

#include <array>
#include <cstdint>

namespace kxo {

// The standard IMA (DVI) ADPCM tables.
extern const std::array<int32_t, 89> kImaStepTable;
extern const std::array<int32_t, 16> kImaIndexTable;

inline constexpr int32_t kImaMaxIndex = 88;

// Predictor and step index shared by the encoder and decoder of one stream.
struct ImaAdpcmState {
    int32_t predictor = 0;
    int32_t index = 0;
};

// Encodes one sample to its 4-bit code and moves the state as the decoder will.
uint8_t imaEncodeSample(ImaAdpcmState& state, int16_t sample);
// Decodes one 4-bit code (the low nibble of code) to the next sample.
int16_t imaDecodeSample(ImaAdpcmState& state, uint8_t code);

} // namespace kxo
