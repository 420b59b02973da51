/*
 * Maps an int16-scale float sample through an exponential soft knee and a ceiling back to 16 bits.
 */
#include "voice/SoftLimiter.h"

#include <algorithm>
#include <cmath>

namespace kxo {
namespace {
constexpr float kKnee = 0.82f;
constexpr float kKneeRange = 0.18f;
constexpr float kCeiling = 0.98f;
} // namespace

int16_t softLimitSample(float x)
{
    const float unit = x / 32768.0f;
    float a = std::fabs(unit);
    if (a > kKnee) {
        // Full scale (x = 32768) gives 0.82 + 0.18 × (1 − e⁻¹) ≈ 0.934, which rounds to 30598
        // after scaling by 32767.
        a = kKnee + kKneeRange * (1.0f - std::exp(-(a - kKnee) / kKneeRange));
    }
    const float s = unit < 0.0f ? -1.0f : 1.0f;
    return static_cast<int16_t>(std::lround(std::min(a, kCeiling) * s * 32767.0f));
}

} // namespace kxo
