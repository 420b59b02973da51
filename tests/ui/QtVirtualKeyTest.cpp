#include "ui/QtVirtualKey.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kxo
