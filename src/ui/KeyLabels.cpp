#include "ui/KeyLabels.h"

#include <array>
#include <string>

namespace kxo {

namespace {

    constexpr int kMiddleButton = 4;
    constexpr int kSideButton1 = 5;
    constexpr int kSideButton2 = 6;
    constexpr unsigned kExtendedKeyBit = 1u << 24;

    std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

    // Keys whose name needs the extended-key bit: the navigation block, Insert, Delete,
    // numeric-pad divide and Num Lock.
    bool isExtendedKey(int code)
    {
        return (code >= 33 && code <= 40) || code == 45 || code == 46 || code == 111 || code == 144;
    }

    // The scan code of a virtual key on the standard US keyboard (0 for keys without one), as
    // the system's key mapping reports it.
    unsigned scanCodeOf(int code)
    {
        if (code >= 'A' && code <= 'Z') {
            static constexpr std::array<unsigned char, 26> letters { 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
                0x2D, 0x15, 0x2C };
            return letters[static_cast<std::size_t>(code - 'A')];
        }
        if (code >= '1' && code <= '9') {
            return static_cast<unsigned>(0x02 + (code - '1'));
        }
        if (code >= 0x70 && code <= 0x79) { // F1..F10
            return static_cast<unsigned>(0x3B + (code - 0x70));
        }
        if (code >= 0x7C && code <= 0x87) { // F13..F24
            return static_cast<unsigned>(0x64 + (code - 0x7C));
        }
        switch (code) {
        case '0': return 0x0B;
        case 0x08: return 0x0E; // Backspace
        case 0x09: return 0x0F; // Tab
        case 0x0D: return 0x1C; // Enter
        case 0x10: case 0xA0: return 0x2A; // Shift, left Shift
        case 0xA1: return 0x36; // right Shift
        case 0x11: case 0xA2: case 0xA3: return 0x1D; // Ctrl
        case 0x12: case 0xA4: case 0xA5: return 0x38; // Alt
        case 0x13: return 0x45; // Pause
        case 0x14: return 0x3A; // Caps Lock
        case 0x1B: return 0x01; // Esc
        case 0x20: return 0x39; // Space
        case 0x21: return 0x49; // Page Up
        case 0x22: return 0x51; // Page Down
        case 0x23: return 0x4F; // End
        case 0x24: return 0x47; // Home
        case 0x25: return 0x4B; // Left
        case 0x26: return 0x48; // Up
        case 0x27: return 0x4D; // Right
        case 0x28: return 0x50; // Down
        case 0x2C: return 0x54; // Print Screen
        case 0x2D: return 0x52; // Insert
        case 0x2E: return 0x53; // Delete
        case 0x5B: return 0x5B; // left Windows key
        case 0x5C: return 0x5C; // right Windows key
        case 0x5D: return 0x5D; // Applications
        case 0x60: return 0x52; // numeric pad 0..9
        case 0x61: return 0x4F;
        case 0x62: return 0x50;
        case 0x63: return 0x51;
        case 0x64: return 0x4B;
        case 0x65: return 0x4C;
        case 0x66: return 0x4D;
        case 0x67: return 0x47;
        case 0x68: return 0x48;
        case 0x69: return 0x49;
        case 0x6A: return 0x37; // numeric pad *
        case 0x6B: return 0x4E; // numeric pad +
        case 0x6D: return 0x4A; // numeric pad -
        case 0x6E: return 0x53; // numeric pad .
        case 0x6F: return 0x35; // numeric pad /
        case 0x7A: return 0x57; // F11
        case 0x7B: return 0x58; // F12
        case 0x90: return 0x45; // Num Lock
        case 0x91: return 0x46; // Scroll Lock
        case 0xBA: return 0x27; // ;
        case 0xBB: return 0x0D; // =
        case 0xBC: return 0x33; // ,
        case 0xBD: return 0x0C; // -
        case 0xBE: return 0x34; // .
        case 0xBF: return 0x35; // /
        case 0xC0: return 0x29; // `
        case 0xDB: return 0x1A; // [
        case 0xDC: return 0x2B; // backslash
        case 0xDD: return 0x1B; // ]
        case 0xDE: return 0x28; // '
        case 0xE2: return 0x56; // the key between left Shift and Z
        default: return 0;
        }
    }

    // The key's name for a scan code (bits 16..23) and the extended-key bit (24), as the
    // standard US layout names it; empty when the layout has no name for it.
    std::u16string keyNameText(unsigned argument)
    {
        const unsigned scan = (argument >> 16) & 0xFF;
        const bool extended = (argument & kExtendedKeyBit) != 0;
        if (extended) {
            switch (scan) {
            case 0x1C: return u"Num Enter";
            case 0x1D: return u"Right Ctrl";
            case 0x35: return u"Num /";
            case 0x38: return u"Right Alt";
            case 0x45: return u"Num Lock";
            case 0x47: return u"Home";
            case 0x48: return u"Up";
            case 0x49: return u"Page Up";
            case 0x4B: return u"Left";
            case 0x4D: return u"Right";
            case 0x4F: return u"End";
            case 0x50: return u"Down";
            case 0x51: return u"Page Down";
            case 0x52: return u"Insert";
            case 0x53: return u"Delete";
            case 0x5B: return u"Left Windows";
            case 0x5C: return u"Right Windows";
            case 0x5D: return u"Application";
            default: return {};
            }
        }
        static constexpr std::array<const char*, 0x59> names { nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7",
            "8", "9", "0", "-", "=", "Backspace", "Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]",
            "Enter", "Ctrl", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Shift", "\\", "Z", "X",
            "C", "V", "B", "N", "M", ",", ".", "/", "Right Shift", "Num *", "Alt", "Space", "Caps Lock", "F1", "F2",
            "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Pause", "Scroll Lock", "Num 7", "Num 8", "Num 9",
            "Num -", "Num 4", "Num 5", "Num 6", "Num +", "Num 1", "Num 2", "Num 3", "Num 0", "Num Del", "Sys Req",
            nullptr, "\\", "F11", "F12" };
        if (scan < names.size() && names[scan] != nullptr) {
            return ascii(names[scan]);
        }
        if (scan >= 0x64 && scan <= 0x6F) {
            return ascii("F" + std::to_string(13 + (scan - 0x64)));
        }
        return {};
    }

    std::u16string fallbackLabel(int code)
    {
        if (code >= 'A' && code <= 'Z') {
            return std::u16string(1, static_cast<char16_t>(code));
        }
        return ascii("VK " + std::to_string(code));
    }

} // namespace

std::u16string virtualKeyLabel(int code)
{
    if (code == kSideButton1) {
        return u"Mouse 4";
    }
    if (code == kSideButton2) {
        return u"Mouse 5";
    }
    if (code == kMiddleButton) {
        return u"Middle Mouse";
    }
    const unsigned scan = scanCodeOf(code);
    unsigned argument = scan << 16;
    if (isExtendedKey(code)) {
        if (scan == 0) {
            return ascii("VK " + std::to_string(code));
        }
        argument |= kExtendedKeyBit;
    } else if (scan == 0) {
        return fallbackLabel(code);
    }
    std::u16string name = keyNameText(argument);
    return name.empty() ? fallbackLabel(code) : name;
}

std::u16string percentText(int value) { return ascii(std::to_string(value) + "%"); }

} // namespace kxo
