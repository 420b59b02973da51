#pragma once

#include <optional>
#include <string_view>

#include "setup/HeaderGame.h"
#include "setup/StickFigureRenderer.h"
#include "ui/Canvas.h"

class QImage;

// The painted part of the lobby: background, header strip with the game and its marks, logo,
// title, subtitle, the four cards with their headings and labels, and the about line. The
// lobby's child controls paint themselves on top.
namespace kxo {

inline constexpr std::u16string_view kSetupTitleText = u"МИРВЕЛ";
inline constexpr std::u16string_view kSetupSubtitleText = u"Настройка МИРВЕЛА и оверлея перед рейдом";
inline constexpr std::u16string_view kSetupVersionText = u"v0.4.58";
inline constexpr std::u16string_view kSetupCredits = u"v0.4.58 | голос, оверлей и комнаты для своих";

// The lobby's fonts.
struct SetupFonts {
    Font titleFont { "Segoe UI Variable Display", -30, 700 };
    Font hintFont { "Segoe UI", -15, 400 };
    Font bodyFont { "Segoe UI", -16, 400 };
    Font labelFont { "Segoe UI", -14, 600 };
    Font smallFont { "Segoe UI", -12, 400 };
    Font buttonFont { "Segoe UI", -16, 700 };
};

// What one paint needs from the lobby. `atlas` is the optional sprite atlas (null: none).
struct SetupPaintState {
    int width = 1;
    int height = 1;
    bool titleHover = false;
    bool logoHover = false;
    int shakePhase = 0;
    const HeaderGame* game = nullptr;
    const QImage* atlas = nullptr;
    SetupFonts fonts {};
    FigureStyle figureStyle = FigureStyle::Smooth;
};

// Paints the whole client area onto `canvas` (the lobby's back buffer).
void paintWindow(Canvas& canvas, const SetupPaintState& state);

// The title font made smaller, a pixel at a time, until the ink of every title letter lies
// inside its box: the boxes were laid out for a narrow display face, and a wider face standing
// in for it would be cut at the letters' sides.
Font fittedTitleFont(const Font& font);

// A rounded rectangle with both corner diameters `cornerDiameter`, a solid fill and a solid
// border `borderWidth` pixels wide.
void drawRoundRect(Canvas& canvas, const IntRect& rect, int cornerDiameter, Colour fillColour, Colour borderColour,
    int borderWidth);

// The hover shake tables, indexed by shakePhase AND 7.
IntPoint titleShakeOffset(int shakePhase);
IntPoint headsetShakeOffset(int shakePhase);
IntPoint startShakeOffset(int shakePhase);

// Hover areas of the header (client coordinates).
bool titleAreaContains(int clientWidth, int x, int y);
bool logoAreaContains(int x, int y);

// Boxes the lobby invalidates without erasing: the title and logo while hovered, the arena at
// every tick and after every shot.
IntRect titleRepaintBox(int clientWidth);
IntRect logoRepaintBox();
IntRect arenaRepaintBox(int clientWidth);

// What a mouse move or leave changed. When `changed`, the lobby makes sure its animation timer
// runs and invalidates the boxes given.
struct HeaderHoverChange {
    bool changed = false;
    std::optional<IntRect> titleBox;
    std::optional<IntRect> logoBox;
};

// The hover tests of a mouse move at (x, y): a changed flag is stored and resets the shake phase.
HeaderHoverChange updateHeaderHover(bool& titleHover, bool& logoHover, int& shakePhase, int clientWidth, int x,
    int y);
// The mouse left the window: both flags clear, the same way.
HeaderHoverChange clearHeaderHover(bool& titleHover, bool& logoHover, int& shakePhase, int clientWidth);

} // namespace kxo
