#include "ui/QtVirtualKey.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QString>

namespace kxo {
namespace {

TEST(QtVirtualKey, KeysMapToTheirStoredCodes)
{
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int code;
    };
    const Case cases[] = {
        { Qt::Key_V, Qt::NoModifier, 86 },
        { Qt::Key_A, Qt::ShiftModifier, 65 },
        { Qt::Key_0, Qt::NoModifier, 48 },
        { Qt::Key_Exclam, Qt::ShiftModifier, 49 }, // Shift+1 is still the 1 key
        { Qt::Key_ParenRight, Qt::ShiftModifier, 48 },
        { Qt::Key_F1, Qt::NoModifier, 112 },
        { Qt::Key_F24, Qt::NoModifier, 135 },
        { Qt::Key_5, Qt::KeypadModifier, 101 },
        { Qt::Key_Slash, Qt::KeypadModifier, 111 },
        { Qt::Key_Slash, Qt::NoModifier, 191 },
        { Qt::Key_Space, Qt::NoModifier, 32 },
        { Qt::Key_Tab, Qt::NoModifier, 9 },
        { Qt::Key_Control, Qt::ControlModifier, 17 },
        { Qt::Key_Alt, Qt::AltModifier, 18 },
        { Qt::Key_CapsLock, Qt::NoModifier, 20 },
        { Qt::Key_Insert, Qt::NoModifier, 45 },
        { Qt::Key_Down, Qt::NoModifier, 40 },
        { Qt::Key_QuoteLeft, Qt::NoModifier, 192 },
        // Keys without a code give 0, which no capture takes.
        { 0x0416, Qt::NoModifier, 0 }, // a Cyrillic letter as a non-US layout reports it
        { Qt::Key_unknown, Qt::NoModifier, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(virtualKeyFromQtKey(c.qtKey, c.modifiers), c.code) << std::hex << c.qtKey;
    }
}

// A press as the X11 platform reports it: the layout's Qt key and text, the key's X key code.
int codeOfPress(int qtKey, Qt::KeyboardModifiers modifiers, quint32 x11Keycode, const char* text)
{
    const QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, x11Keycode, 0, 0, QString::fromUtf8(text));
    return virtualKeyFromKeyEvent(event);
}

TEST(QtVirtualKey, KeyPressesMapByPositionWhateverTheLayout)
{
    struct Case {
        const char* what;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 x11Keycode;
        const char* text;
        int code;
    };
    const Case cases[] = {
        // Russian layout: the letters are Cyrillic, the keys keep their US codes.
        { "V key, Russian", 0x041c, Qt::NoModifier, 55, "м", 'V' },
        { "Q key, Russian", 0x0419, Qt::NoModifier, 24, "й", 'Q' },
        { "Z key, Russian, shifted", 0x042f, Qt::ShiftModifier, 52, "Я", 'Z' },
        { "M key, Russian", 0x042c, Qt::NoModifier, 58, "ь", 'M' },
        { "semicolon key, Russian", 0x0416, Qt::NoModifier, 47, "ж", 0xBA },
        { "backtick key, Russian", 0x0401, Qt::NoModifier, 49, "ё", 0xC0 },
        { "slash key, Russian", Qt::Key_Period, Qt::NoModifier, 61, ".", 0xBF },
        { "Shift+2, Russian", Qt::Key_QuoteDbl, Qt::ShiftModifier, 11, "\"", '2' },
        { "Shift+3, Russian", 0x2116, Qt::ShiftModifier, 12, "№", '3' },
        { "1 key, French", Qt::Key_Ampersand, Qt::NoModifier, 10, "&", '1' },
        { "2 key, French", Qt::Key_Eacute, Qt::NoModifier, 11, "é", '2' },
        // A Latin layout's letters name their keys.
        { "V key, US", Qt::Key_V, Qt::NoModifier, 55, "v", 'V' },
        { "US Q key, French", Qt::Key_A, Qt::NoModifier, 24, "a", 'A' },
        // Keys outside the typing block do not depend on the layout.
        { "F8", Qt::Key_F8, Qt::NoModifier, 74, "", 119 },
        { "keypad 5", Qt::Key_5, Qt::KeypadModifier, 84, "5", 101 },
        { "space", Qt::Key_Space, Qt::NoModifier, 65, " ", 32 },
        { "a press without a key code", Qt::Key_F5, Qt::NoModifier, 0, "", 116 },
        { "a Cyrillic letter without a key code", 0x041c, Qt::NoModifier, 0, "м", 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeOfPress(c.qtKey, c.modifiers, c.x11Keycode, c.text), c.code) << c.what;
    }
}

} // namespace
} // namespace kxo
