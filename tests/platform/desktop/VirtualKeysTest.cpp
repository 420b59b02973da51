#include "platform/desktop/VirtualKeys.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

    // The typing block by position: what a Cyrillic-only layout leaves the hotkey and the
    // push-to-talk key to find the key by.
    TEST(VirtualKeys, TypingBlockKeysMapToTheirPlaceAndBack)
    {
        struct Case {
            int virtualKey;
            std::uint32_t keycode;
        };
        const Case cases[] = { { 'V', 55 }, { 'Q', 24 }, { 'M', 58 }, { 'A', 38 }, { '1', 10 }, { '0', 19 },
            { 0xBA, 47 } };
        for (const Case& c : cases) {
            EXPECT_EQ(x11KeycodeAtVirtualKey(c.virtualKey), c.keycode) << c.virtualKey;
            EXPECT_EQ(virtualKeyAtX11Keycode(c.keycode), c.virtualKey) << c.keycode;
        }
        for (const int outside : { 0, 4, 0x70, 0x20, 0x10 }) {
            EXPECT_EQ(x11KeycodeAtVirtualKey(outside), 0u) << outside;
        }
    }

} // namespace
} // namespace kxo
