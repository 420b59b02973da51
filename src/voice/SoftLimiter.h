#pragma once

#include <cstdint>

namespace kxo {

// Soft-knee limiter from an int16-scale float sample to 16 bits: passes levels below 0.82
// of full scale and compresses smoothly above it towards a ceiling of 0.98.
int16_t softLimitSample(float x);

} // namespace kxo
