/*
 * Paints the lobby's client area and holds the header's hover and shake logic. paintWindow draws
 * in layers: gradient background, header strip, shot and hit marks, logo, title letters, subtitle,
 * title marks, stick figures and limbs, then the fixed cards and their labels. The whole header
 * moves by the hero impact offset, and the hovered logo or title also moves by an eight-step shake
 * table. The lobby owns the hover flags and the shared shakePhase. updateHeaderHover and
 * clearHeaderHover change them and return the boxes to repaint. Mark patterns come from per-mark
 * seeds run through xorshift32, so a mark looks the same on every frame.
 */
#include "setup/SetupPainter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "setup/StickFigureRenderer.h"
#include "ui/QtCanvas.h"

namespace kxo {
namespace {

    constexpr Colour kAccentColour = rgb(74, 211, 190);
    constexpr Colour kLabelColour = rgb(153, 170, 181);

    // One box per title letter, side by side from x 108 to 240 and y 34 to 68. paintWindow and
    // titleLettersFit both use them.
    constexpr std::array<IntRect, 6> kTitleLetterBoxes { { { 108, 34, 130, 68 }, { 131, 34, 152, 68 },
        { 153, 34, 173, 68 }, { 174, 34, 194, 68 }, { 195, 34, 217, 68 }, { 218, 34, 240, 68 } } };

    IntPoint moved(IntPoint p, IntPoint by) { return IntPoint { p.x + by.x, p.y + by.y }; }

    // Moves a value 'by' further from zero.
    int awayFromZero(int v, int by) { return v < 0 ? v - by : v + by; }

    // Each mark is an outer disc tinted by its tone, a dark hole, seeded cracks and a glint line,
    // all moved by `shake`.
    void drawShotMarks(Canvas& canvas, const std::vector<ShotMark>& marks, IntPoint shake)
    {
        const Pen crackPen = Pen::solid(rgb(8, 14, 15), 1);
        const Pen glintPen = Pen::solid(rgb(96, 130, 126), 1);
        for (const ShotMark& mark : marks) {
            const int cx = mark.x + shake.x;
            const int cy = mark.y + shake.y;
            // Tone lightens the outer disc. Tone 0 gives rgb(54, 68, 70); tone 5 gives k 0.6 and
            // rgb(79, 105, 101) after truncation.
            const float k = 0.12f * static_cast<float>(mark.tone);
            // The +1 on right and bottom makes the disc reach the radius on both sides of the
            // centre.
            canvas.ellipse({ cx - mark.outerRadiusX, cy - mark.outerRadiusY, cx + mark.outerRadiusX + 1,
                               cy + mark.outerRadiusY + 1 },
                Pen::none(),
                Brush::solid(rgb(static_cast<int>(54.0f + 43.0f * k), static_cast<int>(68.0f + 62.0f * k),
                    static_cast<int>(70.0f + 52.0f * k))));
            canvas.ellipse({ cx - mark.innerRadiusX, cy - mark.innerRadiusY, cx + mark.innerRadiusX + 1,
                               cy + mark.innerRadiusY + 1 },
                Pen::none(), Brush::solid(rgb(4, 7, 8)));
            // A local copy of the seed, so the mark is not changed and each frame draws the same
            // cracks.
            uint32_t s = mark.seed;
            for (int i = 0; i < mark.crackCount; ++i) {
                s = xorshift32(s);
                // a in 0..32 gives dx -16..16. The seven values nearest zero (-3..3) are pushed
                // out by 7, so 0 becomes 7 and -3 becomes -10; no crack is nearly vertical and
                // short.
                const int a = static_cast<int>(s % 33);
                int dx = a - 16;
                if (a >= 13 && a <= 19) {
                    dx = awayFromZero(dx, 7);
                }
                s = xorshift32(s);
                // Likewise b in 0..28 gives dy -14..14, and -2..2 are pushed out by 6, so -2
                // becomes -8.
                const int b = static_cast<int>(s % 29);
                int dy = b - 14;
                if (b >= 12 && b <= 16) {
                    dy = awayFromZero(dy, 6);
                }
                const IntPoint end { cx + dx, cy + dy };
                // The crack starts a quarter of the way out, leaving the hole's middle clear.
                canvas.line({ cx + dx / 4, cy + dy / 4 }, end, crackPen);
                s = xorshift32(s);
                // An odd state adds a short branch at the crack's end, up to 4 pixels across and 3
                // down or up.
                if ((s & 1u) != 0) {
                    const uint32_t t = xorshift32(s);
                    s = xorshift32(t);
                    canvas.line(end, { end.x + static_cast<int>(s % 9) - 4, end.y + static_cast<int>(t % 7) - 3 },
                        crackPen);
                }
            }
            // The glint runs up and to the right from the hole's left edge; a higher tone makes it
            // longer.
            canvas.line({ cx - mark.innerRadiusX - 1, cy - mark.innerRadiusY },
                { cx - mark.innerRadiusX + mark.tone + 2, cy - mark.innerRadiusY - 2 }, glintPen);
        }
    }

    // Each mark is a dark disc, 5 to 9 speckles, a number of drips that lengthen with age, and a
    // highlight line.
    void drawHitMarks(Canvas& canvas, const std::vector<HitMark>& marks, IntPoint shake)
    {
        const Colour speckle = rgb(156, 20, 31);
        const Pen dripPen = Pen::solid(rgb(90, 9, 16), 2);
        for (const HitMark& mark : marks) {
            const int cx = mark.x + shake.x;
            const int cy = mark.y + shake.y;
            canvas.ellipse({ cx - mark.radiusX, cy - mark.radiusY, cx + mark.radiusX + 1, cy + mark.radiusY + 1 },
                Pen::none(), Brush::solid(rgb(74, 7, 13)));
            uint32_t s = xorshift32(mark.seed);
            const int count = 5 + static_cast<int>(s % 5);
            for (int i = 0; i < count; ++i) {
                const uint32_t s1 = xorshift32(s);
                const uint32_t s2 = xorshift32(s1);
                const uint32_t s3 = xorshift32(s2);
                const uint32_t s4 = xorshift32(s3);
                s = s4;
                // Speckles fall within 15 pixels across and 10 pixels up or down of the centre,
                // with half-sizes 2..5 by 2..4.
                const int px = cx + static_cast<int>(s1 % 31) - 15;
                const int py = cy + static_cast<int>(s2 % 21) - 10;
                const int a = 2 + static_cast<int>(s3 & 3);
                const int b = 2 + static_cast<int>(s4 % 3);
                canvas.ellipse({ px - a, py - b, px + a + 1, py + b + 1 }, Pen::none(), Brush::solid(speckle));
            }
            // A second stream for the drips, derived from the seed apart from the speckle stream.
            s = mark.seed ^ 0x51f15eedu;
            for (int i = 0; i < mark.dripCount; ++i) {
                const uint32_t s1 = xorshift32(s);
                const uint32_t s2 = xorshift32(s1);
                const uint32_t s3 = xorshift32(s2);
                const uint32_t s4 = xorshift32(s3);
                s = s4;
                const int x0 = cx + static_cast<int>(s1 % 25) - 12;
                const int y0 = cy + mark.radiusY + static_cast<int>(s2 % 5) - 1;
                // A drip grows with the mark's age, and each later drip is 3 pixels longer, up to
                // a cap of 8..34. With age 10 the first drip is 5 pixels long.
                const int length = std::min(std::max(1, mark.age / 2 + 3 * i), 8 + static_cast<int>(s3 % 27));
                // Drips stop at y 104 of the moved header, whose strip is drawn down to 112.
                const int y1 = std::min(y0 + length, shake.y + 104);
                const int x1 = x0 + static_cast<int>(s4 % 5) - 2;
                canvas.line({ x0, y0 }, { x1, y1 }, dripPen);
                // A drop forms at the end once the length reaches half the random part of the cap
                // plus 4. With s3 % 27 at 20 the cap is 28 and the drop appears from length 14.
                if (length >= static_cast<int>(s3 % 27) / 2 + 4) {
                    canvas.ellipse({ x1 - 2, y1 - 1, x1 + 3, y1 + 5 }, dripPen, Brush::solid(speckle));
                }
            }
            canvas.line({ cx - mark.radiusX / 2, cy - mark.radiusY / 2 }, { cx + mark.radiusX / 3, cy - mark.radiusY },
                Pen::solid(rgb(176, 32, 39), 1));
        }
    }

    // Two passes: every limb's 9-pixel dark outline first, then the 8-pixel bodies and red root
    // dots. One limb's outline therefore never covers another limb's body.
    void drawSeveredLimbs(Canvas& canvas, const std::vector<SeveredLimb>& limbs, IntPoint shake)
    {
        const auto placed = [&](const SeveredLimb& limb) {
            // Float offsets are rounded to whole pixels, then added to the shake.
            const IntPoint by { shake.x + static_cast<int>(std::lroundf(limb.offsetX)),
                shake.y + static_cast<int>(std::lroundf(limb.offsetY)) };
            return std::array<IntPoint, 3> { moved(limb.root, by), moved(limb.middle, by), moved(limb.end, by) };
        };
        for (const SeveredLimb& limb : limbs) {
            canvas.polyline(placed(limb), Pen::solid(rgb(4, 7, 9), 9));
        }
        for (const SeveredLimb& limb : limbs) {
            const auto points = placed(limb);
            canvas.polyline(points, Pen::solid(rgb(0, 229, 229), 8));
            const IntPoint r = points[0];
            canvas.ellipse({ r.x - 4, r.y - 4, r.x + 5, r.y + 5 }, Pen::none(), Brush::solid(rgb(135, 12, 21)));
        }
    }

    // Eight steps that start and end at the rest position. The title moves up to 2 pixels, the
    // headset only 1.
    constexpr std::array<IntPoint, 8> kTitleShake { { { 0, 0 }, { -2, 0 }, { 2, 1 }, { -1, -1 }, { 1, 0 },
        { -1, 1 }, { 2, -1 }, { 0, 0 } } };
    constexpr std::array<IntPoint, 8> kHeadsetShake { { { 0, 0 }, { -1, 0 }, { 1, 1 }, { -1, -1 }, { 1, 0 },
        { -1, 1 }, { 1, -1 }, { 0, 0 } } };

    constexpr TextFlags kTitleLetterFlags = kTextCenter | kTextVCenter | kTextSingleLine;

    bool titleLettersFit(const Font& font)
    {
        for (std::size_t i = 0; i < kTitleLetterBoxes.size(); ++i) {
            const IntRect& box = kTitleLetterBoxes[i];
            // Each letter is measured alone in its own box. One UTF-16 unit per letter holds for
            // this title.
            const RectF ink = singleLineTextInk(kSetupTitleText.substr(i, 1), box, kTitleLetterFlags, font);
            if (ink.x < box.left || ink.x + ink.width > box.right || ink.y < box.top || ink.y + ink.height > box.bottom) {
                return false;
            }
        }
        return true;
    }

    IntRect grown(IntRect r, int dx, int dy) { return IntRect { r.left - dx, r.top - dy, r.right + dx, r.bottom + dy }; }

    // Any flag change resets the shared shakePhase, so a new hover starts its shake from rest, and
    // reports that area's repaint box. When both flags change, both boxes are given.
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

// Shrinks one pixel at a time until titleLettersFit passes or the size reaches 9 pixels, which is
// returned even if letters still stick out.
Font fittedTitleFont(const Font& font)
{
    // Measuring six letters at every animation frame is wasted work: the font rarely changes.
    thread_local std::optional<std::pair<Font, Font>> last;
    if (last && last->first == font) {
        return last->second;
    }
    constexpr int kSmallestPx = 9;
    Font fitted = font;
    // The sign of the height is kept. For example -30 is tried as -29, -28 and so on.
    for (int px = std::abs(font.height); px > kSmallestPx && !titleLettersFit(fitted);) {
        --px;
        fitted.height = font.height < 0 ? -px : px;
    }
    last.emplace(font, fitted);
    return fitted;
}

// The mask is applied to the unsigned phase, so a phase of 8 is step 0 and -1 is step 7.
IntPoint titleShakeOffset(int shakePhase) { return kTitleShake[static_cast<unsigned>(shakePhase) & 7u]; }
IntPoint headsetShakeOffset(int shakePhase) { return kHeadsetShake[static_cast<unsigned>(shakePhase) & 7u]; }
// The Start button shakes with the title's table.
IntPoint startShakeOffset(int shakePhase) { return kTitleShake[static_cast<unsigned>(shakePhase) & 7u]; }

bool titleAreaContains(int clientWidth, int x, int y)
{
    // The right end is 250, or 48 pixels short of the client width on a narrow window; the end is
    // exclusive and y 71 is included.
    return x >= 104 && x < std::min(clientWidth - 48, 250) && y >= 30 && y <= 71;
}

bool logoAreaContains(int x, int y) { return x >= 42 && x <= 95 && y >= 40 && y <= 93; }

// Grown well past the hover areas, so shaken content inside the box is repainted in full.
IntRect titleRepaintBox(int clientWidth) { return grown({ 104, 30, std::min(clientWidth - 48, 250), 72 }, 14, 10); }
IntRect logoRepaintBox() { return grown({ 42, 40, 96, 94 }, 12, 10); }
IntRect arenaRepaintBox(int clientWidth) { return grown(HeaderGame::arena(clientWidth), 16, 14); }

HeaderHoverChange updateHeaderHover(bool& titleHover, bool& logoHover, int& shakePhase, int clientWidth, int x,
    int y)
{
    // Both areas are tested at every move; only a change of a flag is reported.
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
    // Clamped to 1 so the gradient's divide by the height never divides by zero.
    const int w = std::max(1, state.width);
    const int h = std::max(1, state.height);
    // The hero impact offset moves the whole header: strip, marks, logo, title, subtitle and
    // figures.
    const IntPoint shake = state.game != nullptr ? state.game->heroImpactOffset() : IntPoint {};
    const int ox = shake.x;
    const int oy = shake.y;
    const SetupFonts& fonts = state.fonts;

    // One row at a time from rgb(14, 19, 25) at the top towards rgb(20, 29, 36) at the bottom.
    for (int i = 0; i < h; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(h);
        canvas.fillRect({ 0, i, w, i + 1 },
            rgb(static_cast<int>(14.0f + 6.0f * u), static_cast<int>(19.0f + 10.0f * u),
                static_cast<int>(25.0f + 11.0f * u)));
    }

    drawRoundRect(canvas, { 24 + ox, 22 + oy, w - 24 + ox, 112 + oy }, 18, rgb(19, 28, 36), rgb(43, 148, 137), 1);
    if (state.game != nullptr) {
        // Shot and hit marks go under the logo and title; the title's own marks are drawn after
        // the title.
        drawShotMarks(canvas, state.game->shotMarks, shake);
        drawHitMarks(canvas, state.game->hitMarks, shake);
    }

    // The hover shake is added to the impact shake, so both apply at once.
    IntPoint logo = shake;
    if (state.logoHover) {
        logo = moved(logo, headsetShakeOffset(state.shakePhase));
    }
    const Colour logoColour = state.logoHover ? rgb(102, 233, 217) : kAccentColour;
    canvas.ellipse({ logo.x + 51, logo.y + 49, logo.x + 88, logo.y + 86 }, Pen::solid(logoColour, 3), Brush::none());
    drawHeadphones(canvas, { logo.x + 69, logo.y + 67 }, 18, logoColour, 3);

    IntPoint title = shake;
    if (state.titleHover) {
        title = moved(title, titleShakeOffset(state.shakePhase));
    }
    const Colour titleColour = state.titleHover ? kAccentColour : rgb(235, 242, 248);
    // Fitted at every paint; the cache in fittedTitleFont keeps this cheap.
    const Font titleFont = fittedTitleFont(fonts.titleFont);
    for (std::size_t i = 0; i < kTitleLetterBoxes.size(); ++i) {
        const IntRect& r = kTitleLetterBoxes[i];
        // Each letter gets its box moved by the same offset, so the word shakes as one.
        canvas.drawText(kSetupTitleText.substr(i, 1), { r.left + title.x, r.top + title.y, r.right + title.x, r.bottom + title.y },
            kTitleLetterFlags, titleFont, titleColour);
    }
    canvas.drawText(kSetupSubtitleText, { 110 + ox, 70 + oy, w - 48 + ox, 96 + oy }, kTextSingleLine | kTextVCenter,
        fonts.hintFont, kLabelColour);

    if (state.game != nullptr) {
        const HeaderGame& game = *state.game;
        drawShotMarks(canvas, game.titleMarks, shake);
        const FigureContext figures { canvas, game, shake, state.atlas, state.figureStyle };
        drawCorpseMarkers(figures);
        drawSeveredLimbs(canvas, game.severedLimbs, shake);
        // Only one of the two figures is drawn, chosen by boss mode.
        if (game.bossMode) {
            drawBossStickman(figures);
        } else {
            drawStickman(figures);
        }
    }

    // The cards are drawn after the header and are never moved by the shake.
    const Colour cardFill = rgb(28, 37, 46);
    const Colour cardBorder = rgb(67, 87, 99);
    // Left column 24..590: the profile card, then the audio card below it.
    drawRoundRect(canvas, { 24, 128, 590, 292 }, 16, cardFill, cardBorder, 1);
    drawRoundRect(canvas, { 24, 312, 590, 558 }, 16, cardFill, cardBorder, 1);
    // The right card runs from x 610 to 24 pixels short of the client width, down to 638.
    drawRoundRect(canvas, { 610, 128, w - 24, 638 }, 16, cardFill, cardBorder, 1);
    // The bottom-left strip uses darker colours and holds the credits line.
    drawRoundRect(canvas, { 24, 576, 590, 638 }, 16, rgb(21, 30, 38), rgb(45, 66, 77), 1);

    canvas.textOut({ 46, 142 }, u"Профиль", fonts.labelFont, kAccentColour);
    canvas.textOut({ 46, 326 }, u"Аудио", fonts.labelFont, kAccentColour);
    canvas.textOut({ 632, 142 }, u"Комнаты", fonts.labelFont, kAccentColour);
    canvas.textOut({ 632, 378 }, u"Участники", fonts.labelFont, kAccentColour);

    canvas.textOut({ 632, 518 }, u"Новая комната", fonts.smallFont, kLabelColour);
    canvas.textOut({ 798, 518 }, u"PIN (4)", fonts.smallFont, kLabelColour);

    // Ellipsized at x 420 when the credits are too long.
    canvas.drawText(kSetupCredits, { 46, 618, 420, 635 }, kTextSingleLine | kTextVCenter | kTextEndEllipsis,
        fonts.smallFont, rgb(125, 143, 153));
}

} // namespace kxo
