#pragma once

#include <filesystem>
#include <memory>

#include "setup/HeaderGame.h"
#include "setup/StickFigurePoses.h"
#include "ui/Canvas.h"

class QImage;

// The header game's figures: the hero, the boss and the corpse markers, from the optional sprite
// atlas when there is one, else as vector figures (smooth, or plain when the smooth strokes are
// not wanted). (ox, oy) is the header shake, added to every point.
namespace kxo {

inline constexpr const char* kStickmanAtlasFile = "stickman_combat_atlas.png";

enum class FigureStyle { Smooth, Plain };

// The atlas beside the executable, or null when it is absent or cannot be loaded.
std::unique_ptr<QImage> loadStickmanAtlas(const std::filesystem::path& directory);

struct FigureContext {
    Canvas& canvas;
    const HeaderGame& game;
    IntPoint shake;
    const QImage* atlas = nullptr;
    FigureStyle style = FigureStyle::Smooth;
};

// The hero (atlas cell, else vector figure).
void drawStickman(const FigureContext& context);
// The boss in its order of preference.
void drawBossStickman(const FigureContext& context);
// Every corpse marker of the game.
void drawCorpseMarkers(const FigureContext& context);

// One atlas cell of 192 x 128 pixels into a (135 scale) x (90 scale) destination; mirrored
// when facing < 0. False without drawing when there is no atlas or the draw fails.
bool drawStickmanAtlasFrame(Canvas& canvas, const QImage* atlas, int row, int column, double x, double y,
    int facing, IntPoint point, double scale);

// Round start and end caps and round joins.
Pen makeRoundedPen(Pen pen);

void drawHeadphones(Canvas& canvas, IntPoint centre, int size, Colour colour, int penWidth);
void drawSmoothHeadphones(Canvas& canvas, PointF centre, double size, Colour colour, double penWidth);
void drawAngryEyes(Canvas& canvas, IntPoint centre, int facing);
void drawSmoothAngryEyes(Canvas& canvas, PointF centre, double size, int facing);

} // namespace kxo
