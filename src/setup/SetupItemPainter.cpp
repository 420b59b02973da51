/*
 * Draws the lobby's owner-drawn pieces onto a Canvas: buttons, icon list items, room rows and
 * member rows. The controls decide what each item is and pass its state; these methods only paint
 * it. Each method fills its whole rect first, so anything left from an earlier paint is covered.
 * Button text is shrunk to fit through the injected FitFont, because the canvas cannot measure
 * text. Row drawing takes the list and an index, and draws only the background when the index is
 * out of range.
 */
#include "setup/SetupItemPainter.h"

#include <algorithm>
#include <string>
#include <utility>

#include "ui/BeamAvatar.h"
#include "ui/TextConversion.h"

namespace kxo {
namespace {

// Counted in UTF-16 code units, since the cut is a substr on a u16string_view.
constexpr size_t kButtonTextChars = 95;
constexpr Colour kSelectedRowColour = rgb(24, 74, 70);

constexpr std::u16string_view kHostTag = u"Ведущий";
// The two trailing spaces keep the tag apart from the "n/max" count it is prefixed to.
constexpr std::u16string_view kLockTag = u"LOCK  ";

// The dotted frame of a focused item, 2 pixels inside it.
void drawItemFocus(Canvas& canvas, const IntRect& rect)
{
    canvas.focusRect({ rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2 });
}

} // namespace

// Only a reference to `fonts` is kept, so the SetupFonts must outlive the painter.
SetupItemPainter::SetupItemPainter(const SetupFonts& fonts, FitFont fit) : fonts(fonts), fit(std::move(fit)) {}

// Order: pick the colours, paint the card colour under the rect, work out the shift, then draw the
// rounded face and its centred text in the shifted rect.
void SetupItemPainter::drawButton(Canvas& canvas, const IntRect& rect, std::u16string_view text,
    SetupButtonState state, SetupButtonKind kind, std::optional<int> startShake) const
{
    struct Look {
        Colour fill;
        Colour border;
        Colour text;
    };
    Look look;
    // Disabled wins over the kind, so a disabled "Старт" looks like any other disabled button.
    if (state.disabled) {
        look = { rgb(30, 38, 45), rgb(55, 65, 72), rgb(120, 132, 140) };
    } else if (kind == SetupButtonKind::Start) {
        look = { state.pressed ? rgb(20, 132, 123) : rgb(74, 211, 190), rgb(116, 246, 224), rgb(6, 25, 28) };
    } else if (kind == SetupButtonKind::Key) {
        look = { state.pressed ? rgb(35, 55, 65) : rgb(23, 34, 42), rgb(82, 109, 123), kSetupTextColour };
    } else {
        look = { state.pressed ? rgb(40, 59, 69) : rgb(33, 44, 54), rgb(67, 87, 99), kSetupTextColour };
    }
    // The buttons stand on the cards; what the rounded corners leave shows the card.
    canvas.fillRect(rect, kSetupPanelColour);
    IntPoint shift {};
    // Only an unpressed Start button with a shake phase moves; a pressed one stays still and sinks
    // instead.
    if (kind == SetupButtonKind::Start && startShake && !state.pressed) {
        shift = startShakeOffset(*startShake);
    }
    if (state.pressed) {
        // A pressed face is drawn 2 pixels lower. The card fill above covers the place the face
        // left.
        shift.y += 2;
    }
    // One pixel inside the rect on every side, then moved by the shift.
    const IntRect r { rect.left + 1 + shift.x, rect.top + 1 + shift.y, rect.right - 1 + shift.x,
        rect.bottom - 1 + shift.y };
    // Focus is shown only by a 2-pixel border in place of the 1-pixel one.
    drawRoundRect(canvas, r, 14, look.fill, look.border, state.focused ? 2 : 1);
    const std::u16string_view shown = text.substr(0, std::min(text.size(), kButtonTextChars));
    // Fitted to the face width less 8, leaving about 4 pixels at each side.
    canvas.drawText(
        shown, r, kTextCenter | kTextVCenter | kTextSingleLine, fit(fonts.buttonFont, shown, r.width() - 8), look.text);
}

void SetupItemPainter::drawIconItem(
    Canvas& canvas, const IntRect& rect, int icon, SetupItemState state, int heldIcon) const
{
    // The fill covers the whole rect even when the icon index is out of range, so such an item
    // shows only its background and focus frame.
    canvas.fillRect(rect, state.selected ? kSelectedRowColour : kSetupFieldColour);
    if (icon >= 0 && icon < kBeamIconCount) {
        // The avatar side is the item height less 8, held between 24 and 36. Height 44 gives 36,
        // half 18; height 20 gives 12, raised to 24, half 12.
        const int half = std::max(24, std::min(36, rect.height() - 8)) / 2;
        const int cx = (rect.left + rect.right) / 2;
        const int cy = (rect.top + rect.bottom) / 2;
        drawBeamAvatar(&canvas, { cx - half, cy - half, cx + half, cy + half }, icon,
            state.selected || icon == heldIcon);
    }
    if (state.focused) {
        drawItemFocus(canvas, rect);
    }
}

void SetupItemPainter::drawRoomItem(
    Canvas& canvas, const IntRect& rect, const std::vector<RoomInfo>& rooms, int item, SetupItemState state) const
{
    canvas.fillRect(rect, state.selected ? kSelectedRowColour : kSetupFieldColour);
    // An out-of-range row returns before the focus frame, so it never shows focus.
    if (item < 0 || item >= static_cast<int>(rooms.size())) {
        return;
    }
    const RoomInfo& room = rooms[static_cast<size_t>(item)];
    // The name stops 94 pixels short of the right edge, where the count goes.
    canvas.drawText(utf8ToUtf16(room.name), { rect.left + 12, rect.top + 2, rect.right - 94, rect.bottom - 2 },
        kTextSingleLine | kTextVCenter | kTextEndEllipsis, fonts.bodyFont,
        state.selected ? rgb(245, 252, 250) : kSetupTextColour);
    // For example 3 peers of 8 gives "3/8", and a locked room gives "LOCK  3/8".
    std::u16string count = utf8ToUtf16(std::to_string(room.peerCount) + "/" + std::to_string(room.maxPeers));
    if (room.locked) {
        count = std::u16string(kLockTag) + count;
    }
    canvas.drawText(count, { rect.right - 100, rect.top + 2, rect.right - 10, rect.bottom - 2 },
        kTextRight | kTextSingleLine | kTextVCenter, fonts.labelFont,
        state.selected ? rgb(180, 238, 226) : rgb(153, 170, 181));
    // The end point is not drawn, as a line to it never is.
    canvas.line({ rect.left + 8, rect.bottom - 1 }, { rect.right - 9, rect.bottom - 1 },
        Pen::solid(state.selected ? rgb(42, 105, 96) : rgb(40, 53, 62), 1));
    if (state.focused) {
        drawItemFocus(canvas, rect);
    }
}

void SetupItemPainter::drawMemberItem(
    Canvas& canvas, const IntRect& rect, const std::vector<RoomInfo::Member>& members, int item) const
{
    canvas.fillRect(rect, kSetupFieldColour);
    // An out-of-range row shows only the field colour.
    if (item < 0 || item >= static_cast<int>(members.size())) {
        return;
    }
    const RoomInfo::Member& member = members[static_cast<size_t>(item)];
    // A 26-pixel-wide avatar at the left; its ring is bright only for the host.
    drawBeamAvatar(&canvas, { rect.left + 8, rect.top + 4, rect.left + 34, rect.bottom - 4 }, member.iconIndex,
        member.host);
    canvas.drawText(utf8ToUtf16(member.nick), { rect.left + 44, rect.top + 1, rect.right - 104, rect.bottom - 1 },
        kTextSingleLine | kTextVCenter | kTextEndEllipsis, fonts.bodyFont, kSetupTextColour);
    if (member.host) {
        canvas.drawText(kHostTag, { rect.right - 100, rect.top + 1, rect.right - 10, rect.bottom - 1 },
            kTextRight | kTextSingleLine | kTextVCenter, fonts.smallFont, kSetupAccentColour);
    }
}

} // namespace kxo
