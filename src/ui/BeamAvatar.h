#pragma once

#include <array>
#include <cstdint>

#include "ui/Canvas.h"

namespace kxo {

// One avatar icon, designed on a 36 x 36 box (centre (18, 18), y down, angles in degrees
// clockwise on screen). Colours are 0x00BBGGRR values.
struct BeamSpec {
    std::uint32_t backgroundColor;
    std::uint32_t bodyColor;
    std::uint32_t faceColor;
    double bodyOffsetX;
    double bodyOffsetY;
    double bodyAngle;
    double bodyScale;
    double cornerRadius; // 18 or more: a circle; less: a rounded square of this radius
    double faceOffsetX;
    double faceOffsetY;
    double faceAngle;
    double leftEyeX;
    double rightEyeX;
    double mouthY;
    bool mouthOpen;
};

inline constexpr int kBeamIconCount = 10;

// clang-format off
inline constexpr std::array<BeamSpec, kBeamIconCount> kBeamSpecs { {
    { colorRef(56, 196, 176), colorRef(214, 90, 82), colorRef(255, 255, 255), 0, 8, 224, 1.2, 18, 0, 4, 4, 10, 24, 21, true },
    { colorRef(22, 52, 58), colorRef(227, 178, 79), colorRef(0, 0, 0), 1, 7, 223, 1.1, 18, -7, 3.5, 3, 11, 23, 20, true },
    { colorRef(7, 17, 19), colorRef(56, 196, 176), colorRef(0, 0, 0), 2, 6, 222, 1.0, 18, -6, 2, 2, 12, 22, 19, true },
    { colorRef(214, 90, 82), colorRef(22, 52, 58), colorRef(255, 255, 255), 3, 5, 221, 1.2, 18, -5, 1, 1, 13, 21, 21, true },
    { colorRef(227, 178, 79), colorRef(7, 17, 19), colorRef(255, 255, 255), 4, 4, 220, 1.1, 18, -4, 0, 0, 14, 20, 20, true },
    { colorRef(56, 196, 176), colorRef(214, 90, 82), colorRef(255, 255, 255), 9, -5, 219, 1.0, 6, 4.5, -6, 9, 10, 24, 19, false },
    { colorRef(22, 52, 58), colorRef(227, 178, 79), colorRef(0, 0, 0), 8, -4, 218, 1.2, 6, 4, -5, 8, 11, 23, 21, false },
    { colorRef(7, 17, 19), colorRef(56, 196, 176), colorRef(0, 0, 0), 7, -3, 217, 1.1, 6, 3.5, -4, 7, 12, 22, 20, false },
    { colorRef(214, 90, 82), colorRef(22, 52, 58), colorRef(255, 255, 255), 6, -2, 216, 1.0, 6, 0, -3, 6, 13, 21, 19, false },
    { colorRef(56, 196, 176), colorRef(214, 90, 82), colorRef(255, 255, 255), 8, 0, 194, 1.2, 6, 4, -2, 4, 10, 24, 21, false },
} };
// clang-format on

inline constexpr Colour kAvatarRingLit = rgb(236, 247, 244);
inline constexpr Colour kAvatarRingDim = rgb(46, 70, 72);

// Draws icon `iconIndex` (clamped to 0..9) as a round badge into the largest square centred in
// `rect`; the ring is bright while `speaking`. A null canvas draws nothing. The canvas's clip
// and saved state are the same afterwards as before.
void drawBeamAvatar(Canvas* canvas, IntRect rect, int iconIndex, bool speaking);

// The icon's accent colour (0x00BBGGRR), index clamped to 0..9.
std::uint32_t beamAvatarAccent(int iconIndex);

} // namespace kxo
