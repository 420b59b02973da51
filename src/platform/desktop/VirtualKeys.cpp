/*
 * Maps the stored virtual-key codes to X11 terms: to keysyms for lookup in the current layout, to
 * fixed key codes of the typing block by physical position, and to pointer button numbers. The
 * keysym mapping uses ranges for letters, digits, keypad digits and function keys, and a switch
 * for the rest. The typing-block mapping scans one table in either direction.
 */
#include "platform/desktop/VirtualKeys.h"

#include <X11/keysym.h>

#include <utility>

namespace kxo {

namespace {

// The typing block by position, row by row: X key code and the US layout's virtual key.
constexpr std::pair<std::uint32_t, int> kTypingBlock[] = {
    { 49, 0xC0 }, { 10, '1' }, { 11, '2' }, { 12, '3' }, { 13, '4' }, { 14, '5' }, { 15, '6' },
    { 16, '7' }, { 17, '8' }, { 18, '9' }, { 19, '0' }, { 20, 0xBD }, { 21, 0xBB },
    { 24, 'Q' }, { 25, 'W' }, { 26, 'E' }, { 27, 'R' }, { 28, 'T' }, { 29, 'Y' }, { 30, 'U' },
    { 31, 'I' }, { 32, 'O' }, { 33, 'P' }, { 34, 0xDB }, { 35, 0xDD }, { 51, 0xDC },
    { 38, 'A' }, { 39, 'S' }, { 40, 'D' }, { 41, 'F' }, { 42, 'G' }, { 43, 'H' }, { 44, 'J' },
    { 45, 'K' }, { 46, 'L' }, { 47, 0xBA }, { 48, 0xDE },
    { 94, 0xE2 }, { 52, 'Z' }, { 53, 'X' }, { 54, 'C' }, { 55, 'V' }, { 56, 'B' }, { 57, 'N' },
    { 58, 'M' }, { 59, 0xBC }, { 60, 0xBE }, { 61, 0xBF },
};

} // namespace

int virtualKeyAtX11Keycode(std::uint32_t keycode)
{
    // A linear scan of the table; a key code outside it gives 0.
    for (const auto& [code, vk] : kTypingBlock) {
        if (code == keycode) {
            return vk;
        }
    }
    return 0;
}

std::uint32_t x11KeycodeAtVirtualKey(int virtualKey)
{
    // The first entry carrying the virtual key wins; mouse, function and keypad codes are not in
    // the table and give 0.
    for (const auto& [code, vk] : kTypingBlock) {
        if (vk == virtualKey) {
            return code;
        }
    }
    return 0;
}

std::vector<std::uint32_t> keysymsForVirtualKey(int vk)
{
    if (vk >= 'A' && vk <= 'Z') {
        // Letters map to the lower-case keysyms, which are consecutive: 'C' gives XK_a + 2, which
        // is XK_c.
        return { static_cast<std::uint32_t>(XK_a + (vk - 'A')) };
    }
    if (vk >= '0' && vk <= '9') {
        // Digits keep their order: '7' gives XK_0 + 7.
        return { static_cast<std::uint32_t>(XK_0 + (vk - '0')) };
    }
    if (vk >= 0x60 && vk <= 0x69) {
        // 0x60 to 0x69 run in order onto the keypad digits: 0x63 gives XK_KP_3.
        return { static_cast<std::uint32_t>(XK_KP_0 + (vk - 0x60)) };
    }
    if (vk >= 0x70 && vk <= 0x87) {
        // 0x70 to 0x87 cover 24 consecutive function keysyms: 0x7B gives XK_F1 + 11, which is
        // XK_F12.
        return { static_cast<std::uint32_t>(XK_F1 + (vk - 0x70)) };
    }
    switch (vk) {
    case 0x08: return { XK_BackSpace };
    case 0x09: return { XK_Tab };
    // With several keysyms a key carrying any of them matches, so both Return and keypad Enter
    // answer 0x0D.
    case 0x0D: return { XK_Return, XK_KP_Enter };
    case 0x10: return { XK_Shift_L, XK_Shift_R };
    case 0x11: return { XK_Control_L, XK_Control_R };
    // The generic Alt also takes ISO_Level3_Shift, the symbol a right Alt key carries in layouts
    // with AltGr.
    case 0x12: return { XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift };
    case 0x13: return { XK_Pause };
    case 0x14: return { XK_Caps_Lock };
    case 0x1B: return { XK_Escape };
    case 0x20: return { XK_space };
    case 0x21: return { XK_Prior };
    case 0x22: return { XK_Next };
    case 0x23: return { XK_End };
    case 0x24: return { XK_Home };
    case 0x25: return { XK_Left };
    case 0x26: return { XK_Up };
    case 0x27: return { XK_Right };
    case 0x28: return { XK_Down };
    case 0x2C: return { XK_Print };
    case 0x2D: return { XK_Insert };
    case 0x2E: return { XK_Delete };
    case 0x5B: return { XK_Super_L };
    case 0x5C: return { XK_Super_R };
    case 0x5D: return { XK_Menu };
    case 0x6A: return { XK_KP_Multiply };
    case 0x6B: return { XK_KP_Add };
    case 0x6D: return { XK_KP_Subtract };
    case 0x6E: return { XK_KP_Decimal };
    case 0x6F: return { XK_KP_Divide };
    case 0x90: return { XK_Num_Lock };
    case 0x91: return { XK_Scroll_Lock };
    // 0xA0 to 0xA4 each take one side only; 0xA5 also takes ISO_Level3_Shift, like the generic
    // Alt.
    case 0xA0: return { XK_Shift_L };
    case 0xA1: return { XK_Shift_R };
    case 0xA2: return { XK_Control_L };
    case 0xA3: return { XK_Control_R };
    case 0xA4: return { XK_Alt_L };
    case 0xA5: return { XK_Alt_R, XK_ISO_Level3_Shift };
    case 0xBA: return { XK_semicolon };
    case 0xBB: return { XK_equal };
    case 0xBC: return { XK_comma };
    case 0xBD: return { XK_minus };
    case 0xBE: return { XK_period };
    case 0xBF: return { XK_slash };
    case 0xC0: return { XK_grave };
    case 0xDB: return { XK_bracketleft };
    case 0xDC: return { XK_backslash };
    case 0xDD: return { XK_bracketright };
    case 0xDE: return { XK_apostrophe };
    case 0xE2: return { XK_less };
    // Mouse virtual keys and unmapped codes give an empty list, so x11KeycodesForVirtualKey finds
    // no key for them.
    default: return {};
    }
}

int pointerButtonForVirtualKey(int vk)
{
    // X uses buttons 4 to 7 for scrolling, so the side buttons are 8 and 9.
    switch (vk) {
    case kVirtualKeyLeftButton: return 1;
    case kVirtualKeyMiddleButton: return 2;
    case kVirtualKeyRightButton: return 3;
    case kVirtualKeySideButton1: return 8;
    case kVirtualKeySideButton2: return 9;
    default: return 0;
    }
}

} // namespace kxo
