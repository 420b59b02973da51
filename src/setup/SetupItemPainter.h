#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "net/SignalingTypes.h"
#include "setup/SetupPainter.h"
#include "ui/Canvas.h"

// The lobby's owner-drawn items: its buttons, the icon list's items, the room and member rows.
// The controls say what an item is; these draw it.
namespace kxo {

// The lobby's colours: its text and accent, the cards' panel and the fields.
inline constexpr Colour kSetupTextColour = rgb(235, 242, 248);
inline constexpr Colour kSetupAccentColour = rgb(74, 211, 190);
inline constexpr Colour kSetupPanelColour = rgb(28, 37, 46);
inline constexpr Colour kSetupFieldColour = rgb(18, 25, 32);

// What an owner-drawn list or icon item is, as the drawing routine is told.
struct SetupItemState {
    bool selected = false;
    bool focused = false;
};

// What an owner-drawn button is.
struct SetupButtonState {
    bool pressed = false;
    bool disabled = false;
    bool focused = false;
};

// The buttons' looks: "Старт", the push-to-talk key and every other one.
enum class SetupButtonKind { Plain, Key, Start };

class SetupItemPainter {
public:
    // The canvas cannot measure text; the window's fonts can. Gives `font` made small enough
    // for `text` to fit `width` pixels.
    using FitFont = std::function<Font(const Font& font, std::u16string_view text, int width)>;

    SetupItemPainter(const SetupFonts& fonts, FitFont fit);

    // A button's own text (up to its first 95 characters) on its rounded face. `startShake` is
    // the shake phase while the pointer is on "Старт"; an unpressed "Старт" shakes with it.
    void drawButton(Canvas& canvas, const IntRect& rect, std::u16string_view text, SetupButtonState state,
        SetupButtonKind kind, std::optional<int> startShake) const;
    // An icon list item (or its selection field); its avatar's ring is bright when selected or
    // when it is the icon held, `heldIcon`.
    void drawIconItem(Canvas& canvas, const IntRect& rect, int icon, SetupItemState state, int heldIcon) const;
    // Row `item` of the room list: name, "n/max" with its lock tag, a divider.
    void drawRoomItem(
        Canvas& canvas, const IntRect& rect, const std::vector<RoomInfo>& rooms, int item, SetupItemState state) const;
    // Row `item` of the member list: avatar, nick and the host tag.
    void drawMemberItem(
        Canvas& canvas, const IntRect& rect, const std::vector<RoomInfo::Member>& members, int item) const;

private:
    const SetupFonts& fonts;
    FitFont fit;
};

} // namespace kxo
