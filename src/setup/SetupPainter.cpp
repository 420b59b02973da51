#include "setup/SetupPainter.h"

#include <algorithm>
#include <array>

namespace kxo {
namespace {

    constexpr std::array<IntPoint, 8> kTitleShake { { { 0, 0 }, { -2, 0 }, { 2, 1 }, { -1, -1 }, { 1, 0 },
        { -1, 1 }, { 2, -1 }, { 0, 0 } } };
    constexpr std::array<IntPoint, 8> kHeadsetShake { { { 0, 0 }, { -1, 0 }, { 1, 1 }, { -1, -1 }, { 1, 0 },
        { -1, 1 }, { 1, -1 }, { 0, 0 } } };

    IntRect grown(IntRect r, int dx, int dy) { return IntRect { r.left - dx, r.top - dy, r.right + dx, r.bottom + dy }; }

    HeaderHoverChange applyHover(bool& titleHover, bool& logoHover, int& shakePhase, int clientWidth, bool title,
        bool logo)
    {
        HeaderHoverChange change;
        if (title != titleHover) {
            titleHover = title;
            shakePhase = 0;
            change.changed = true;
            change.titleBox = titleRepaintBox(clientWidth);
        }
        if (logo != logoHover) {
            logoHover = logo;
            shakePhase = 0;
            change.changed = true;
            change.logoBox = logoRepaintBox();
        }
        return change;
    }

} // namespace

IntPoint titleShakeOffset(int shakePhase) { return kTitleShake[static_cast<unsigned>(shakePhase) & 7u]; }
IntPoint headsetShakeOffset(int shakePhase) { return kHeadsetShake[static_cast<unsigned>(shakePhase) & 7u]; }
IntPoint startShakeOffset(int shakePhase) { return kTitleShake[static_cast<unsigned>(shakePhase) & 7u]; }

bool titleAreaContains(int clientWidth, int x, int y)
{
    return x >= 104 && x < std::min(clientWidth - 48, 250) && y >= 30 && y <= 71;
}

bool logoAreaContains(int x, int y) { return x >= 42 && x <= 95 && y >= 40 && y <= 93; }

IntRect titleRepaintBox(int clientWidth) { return grown({ 104, 30, std::min(clientWidth - 48, 250), 72 }, 14, 10); }
IntRect logoRepaintBox() { return grown({ 42, 40, 96, 94 }, 12, 10); }
IntRect arenaRepaintBox(int clientWidth) { return grown(HeaderGame::arena(clientWidth), 16, 14); }

HeaderHoverChange updateHeaderHover(bool& titleHover, bool& logoHover, int& shakePhase, int clientWidth, int x,
    int y)
{
    return applyHover(titleHover, logoHover, shakePhase, clientWidth, titleAreaContains(clientWidth, x, y),
        logoAreaContains(x, y));
}

HeaderHoverChange clearHeaderHover(bool& titleHover, bool& logoHover, int& shakePhase, int clientWidth)
{
    return applyHover(titleHover, logoHover, shakePhase, clientWidth, false, false);
}

void drawRoundRect(Canvas& canvas, const IntRect& rect, int cornerDiameter, Colour fillColour, Colour borderColour,
    int borderWidth)
{
    canvas.roundRect(rect, cornerDiameter, cornerDiameter, Pen::solid(borderColour, borderWidth),
        Brush::solid(fillColour));
}

void paintWindow(Canvas& canvas, const SetupPaintState& state)
{
    const int w = std::max(1, state.width);
    const int h = std::max(1, state.height);
    canvas.fillRect({ 0, 0, w, h }, rgb(14, 19, 25));
}

} // namespace kxo
