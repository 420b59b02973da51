/*
 * IMA ADPCM, one sample at a time. The encoder picks the 4-bit code whose reconstruction comes
 * nearest the input, then runs the decoder on that code. This way its predictor and step index
 * advance exactly as the receiving decoder's will. Both sides must start from the same state and
 * see every code in order.
 */
#include "voice/ImaAdpcm.h"

#include <algorithm>

namespace kxo {

const std::array<int32_t, 89> kImaStepTable{
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const std::array<int32_t, 16> kImaIndexTable{-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

int16_t imaDecodeSample(ImaAdpcmState& state, uint8_t code)
{
    code &= 0x0F;
    // The index is clamped on read as well, so a state set from outside cannot index past the
    // table.
    const int32_t step = kImaStepTable[static_cast<size_t>(std::clamp(state.index, 0, kImaMaxIndex))];
    // The step/8 term rounds the reconstruction. With step 7 and code 5, diff is 0 + 7 + 1 = 8.
    int32_t diff = step >> 3;
    if (code & 4) {
        diff += step;
    }
    if (code & 2) {
        diff += step >> 1;
    }
    if (code & 1) {
        diff += step >> 2;
    }
    if (code & 8) {
        diff = -diff;
    }
    // The predictor is held within the 16-bit range, so a large code cannot wrap the output.
    state.predictor = std::clamp(state.predictor + diff, -32768, 32767);
    // Small codes (magnitude below 4) shrink the step; larger ones grow it.
    state.index = std::clamp(state.index + kImaIndexTable[code], 0, kImaMaxIndex);
    return static_cast<int16_t>(state.predictor);
}

uint8_t imaEncodeSample(ImaAdpcmState& state, int16_t sample)
{
    const int32_t step = kImaStepTable[static_cast<size_t>(std::clamp(state.index, 0, kImaMaxIndex))];
    int32_t d = sample - state.predictor;
    uint8_t code = 0;
    // Bit 3 carries the sign, and the three lower bits carry the magnitude in units of step,
    // step/2 and step/4. At predictor 0 and step 7, a sample of 10 gives 4, then 2 with 0 left
    // over, so the code is 6, which decodes to 7 + 3 + 0 = 10.
    if (d < 0) {
        code = 8;
        d = -d;
    }
    if (d >= step) {
        code |= 4;
        d -= step;
    }
    if (d >= (step >> 1)) {
        code |= 2;
        d -= step >> 1;
    }
    if (d >= (step >> 2)) {
        code |= 1;
    }
    // The encoder follows the decoder's reconstruction so both stay in step.
    imaDecodeSample(state, code);
    return code;
}

} // namespace kxo
