#include "ui/KeyLabels.h"

#include <gtest/gtest.h>

#include <climits>

namespace kxo {
namespace {

    TEST(KeyLabels, VirtualKeyLabels)
    {
        const std::pair<int, std::u16string> cases[] = {
            { 4, u"Middle Mouse" },
            { 5, u"Mouse 4" },
            { 6, u"Mouse 5" },
            { 'V', u"V" },
            { 'M', u"M" },
            { '0', u"0" },
            { 119, u"F8" },
            { 0x87, u"F24" },
            { 0x20, u"Space" },
            { 0x10, u"Shift" },
            { 0x11, u"Ctrl" },
            { 0x12, u"Alt" },
            { 0xA1, u"Right Shift" },
            { 0x14, u"Caps Lock" },
            { 0x60, u"Num 0" },
            { 0xC0, u"`" },
            // Navigation keys carry the extended bit, which names them apart from the numeric pad.
            { 0x21, u"Page Up" },
            { 0x26, u"Up" },
            { 0x2D, u"Insert" },
            { 0x2E, u"Delete" },
            { 0x6F, u"Num /" },
            { 0x90, u"Num Lock" },
            // Without a scan code or a name: letters fall back to themselves, the rest to the code.
            { 1, u"VK 1" },
            { 2, u"VK 2" },
            { 255, u"VK 255" },
            { 0x5B, u"VK 91" },
            { 0, u"VK 0" },
            { -7, u"VK -7" },
        };
        for (const auto& [code, label] : cases) {
            EXPECT_EQ(virtualKeyLabel(code), label) << code;
        }
    }

    TEST(KeyLabels, PercentText)
    {
        const std::pair<int, std::u16string> cases[] = {
            { 0, u"0%" }, { 94, u"94%" }, { 200, u"200%" }, { -5, u"-5%" }, { INT_MIN, u"-2147483648%" },
        };
        for (const auto& [value, text] : cases) {
            EXPECT_EQ(percentText(value), text) << value;
        }
    }

} // namespace
} // namespace kxo
