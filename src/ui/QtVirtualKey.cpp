/*
 * Maps Qt key presses to Windows virtual-key codes. virtualKeyFromKeyEvent first asks the X11
 * layer for the key at the native scan code, except for Latin letters and keypad keys. It falls
 * back to virtualKeyFromQtKey when that gives 0. virtualKeyFromQtKey tries the keypad mapping,
 * then the letter, digit and F-key ranges, then the shifted digit symbols, and last the table,
 * returning 0 when nothing matches.
 */
#include "ui/QtVirtualKey.h"

#include "platform/desktop/VirtualKeys.h"

#include <QKeyEvent>

#include <array>
#include <utility>

namespace kxo {

namespace {

// Keys whose code does not follow from a range below.
constexpr std::pair<int, int> kKeyTable[] = {
    { Qt::Key_Backspace, 8 },
    { Qt::Key_Tab, 9 },
    { Qt::Key_Backtab, 9 },
    { Qt::Key_Clear, 12 },
    { Qt::Key_Return, 13 },
    { Qt::Key_Enter, 13 },
    { Qt::Key_Shift, 16 },
    { Qt::Key_Control, 17 },
    { Qt::Key_Alt, 18 },
    { Qt::Key_AltGr, 18 },
    { Qt::Key_Pause, 19 },
    { Qt::Key_CapsLock, 20 },
    { Qt::Key_Escape, 27 },
    { Qt::Key_Space, 32 },
    { Qt::Key_PageUp, 33 },
    { Qt::Key_PageDown, 34 },
    { Qt::Key_End, 35 },
    { Qt::Key_Home, 36 },
    { Qt::Key_Left, 37 },
    { Qt::Key_Up, 38 },
    { Qt::Key_Right, 39 },
    { Qt::Key_Down, 40 },
    { Qt::Key_Select, 41 },
    { Qt::Key_Printer, 42 },
    { Qt::Key_Execute, 43 },
    { Qt::Key_Print, 44 },
    { Qt::Key_Insert, 45 },
    { Qt::Key_Delete, 46 },
    { Qt::Key_Help, 47 },
    { Qt::Key_Meta, 91 },
    { Qt::Key_Super_L, 91 },
    { Qt::Key_Super_R, 92 },
    { Qt::Key_Menu, 93 },
    { Qt::Key_Sleep, 95 },
    { Qt::Key_NumLock, 144 },
    { Qt::Key_ScrollLock, 145 },
    { Qt::Key_Semicolon, 186 },
    { Qt::Key_Colon, 186 },
    { Qt::Key_Equal, 187 },
    { Qt::Key_Plus, 187 },
    { Qt::Key_Comma, 188 },
    { Qt::Key_Less, 188 },
    { Qt::Key_Minus, 189 },
    { Qt::Key_Underscore, 189 },
    { Qt::Key_Period, 190 },
    { Qt::Key_Greater, 190 },
    { Qt::Key_Slash, 191 },
    { Qt::Key_Question, 191 },
    { Qt::Key_QuoteLeft, 192 },
    { Qt::Key_AsciiTilde, 192 },
    { Qt::Key_BracketLeft, 219 },
    { Qt::Key_BraceLeft, 219 },
    { Qt::Key_Backslash, 220 },
    { Qt::Key_Bar, 220 },
    { Qt::Key_BracketRight, 221 },
    { Qt::Key_BraceRight, 221 },
    { Qt::Key_Apostrophe, 222 },
    { Qt::Key_QuoteDbl, 222 },
    { Qt::Key_VolumeMute, 173 },
    { Qt::Key_VolumeDown, 174 },
    { Qt::Key_VolumeUp, 175 },
    { Qt::Key_MediaNext, 176 },
};

// The symbols above the digit row, in the order of the digits 1..9 and 0.
constexpr std::array<int, 10> kShiftedDigits { Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign, Qt::Key_Dollar,
    Qt::Key_Percent, Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk, Qt::Key_ParenLeft,
    Qt::Key_ParenRight };

// The numeric pad reports its keys as plain characters with the keypad modifier.
int keypadCode(int qtKey)
{
    // Keypad digits get their own block, e.g. keypad 7 gives 96 + 7 = 103. A 0 result tells the
    // caller to fall back to the normal mapping.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 96 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Asterisk:
        return 106;
    case Qt::Key_Plus:
        return 107;
    case Qt::Key_Minus:
        return 109;
    case Qt::Key_Period:
    case Qt::Key_Comma:
        return 110;
    case Qt::Key_Slash:
        return 111;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return 13;
    default:
        return 0;
    }
}

} // namespace

int virtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The keypad check comes first, so keypad '*' gives 106 rather than the '8' its shifted-digit
    // entry would give. A keypad key with no keypad code still falls through to the ranges below.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const int code = keypadCode(qtKey); code != 0)
            return code;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return '0' + (qtKey - Qt::Key_0);
    // F1 gives 112 and each following F key one more, e.g. F5 gives 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    // The index picks the digit under the symbol: Key_At, index 1, gives '2'. Key_ParenRight,
    // index 9, gives '0'.
    for (size_t i = 0; i < kShiftedDigits.size(); ++i) {
        if (kShiftedDigits[i] == qtKey)
            return i == 9 ? '0' : static_cast<int>('1' + i);
    }
    // Linear search; keys listed twice, such as Tab and Backtab, simply share a code.
    for (const auto& [key, code] : kKeyTable) {
        if (key == qtKey)
            return code;
    }
    return 0;
}

int virtualKeyFromKeyEvent(const QKeyEvent& event)
{
    const int qtKey = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // A Latin layout's letter keys are named by their letters, which is also how the hotkey
    // layer finds them again; the digit row and non-Latin letters go by position.
    const bool latinLetter = qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
    // A scan code the X11 lookup does not know gives 0, and the Qt key then decides as usual.
    if (!latinLetter && !modifiers.testFlag(Qt::KeypadModifier)) {
        if (const int code = virtualKeyAtX11Keycode(event.nativeScanCode()); code != 0)
            return code;
    }
    return virtualKeyFromQtKey(qtKey, modifiers);
}

} // namespace kxo
