/*
 * Answers whether a virtual key is held by asking the X server at the moment of the call. Mouse
 * virtual keys go to the pointer's button state, through XInput 2 with the core pointer query as
 * fallback. Every other code is turned into key codes for the current layout and looked up in the
 * server's keymap bitmap.
 */
#include "platform/desktop/KeyState.h"

#include <xcb/xinput.h>

#include "platform/desktop/VirtualKeys.h"
#include "platform/desktop/X11Display.h"

namespace kxo {

namespace {

    // Indexed by X button number; index 0 has no button and an empty mask, so it never reads as
    // held.
    constexpr std::uint16_t kCoreButtonMasks[] = { 0, XCB_BUTTON_MASK_1, XCB_BUTTON_MASK_2, XCB_BUTTON_MASK_3,
        XCB_BUTTON_MASK_4, XCB_BUTTON_MASK_5 };

    // The side buttons are not in the core pointer state; XInput 2 reports every button of the
    // master pointer. The core state answers when XInput 2 does not.
    bool isButtonDown(xcb_connection_t* connection, int button)
    {
        const xcb_window_t root = x11RootWindow(connection);
        const X11Reply<xcb_input_xi_get_client_pointer_reply_t> client(xcb_input_xi_get_client_pointer_reply(
            connection, xcb_input_xi_get_client_pointer(connection, XCB_WINDOW_NONE), nullptr));
        // set is false when no client pointer is assigned, and the core query then answers.
        if (client && client->set) {
            const X11Reply<xcb_input_xi_query_pointer_reply_t> pointer(xcb_input_xi_query_pointer_reply(
                connection, xcb_input_xi_query_pointer(connection, root, client->deviceid), nullptr));
            if (pointer) {
                const int words = xcb_input_xi_query_pointer_buttons_length(pointer.get());
                const std::uint32_t* mask = xcb_input_xi_query_pointer_buttons(pointer.get());
                const int word = button / 32;
                // Button n sits at bit n % 32 of word n / 32, so button 9 is bit 9 of word 0.
                return word < words && (mask[word] & (1u << (button % 32))) != 0;
            }
        }
        // The core state has masks only for buttons 1 to 5, so without XInput 2 side buttons 8 and
        // 9 read as not held.
        if (button >= static_cast<int>(std::size(kCoreButtonMasks))) {
            return false;
        }
        const X11Reply<xcb_query_pointer_reply_t> core(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
        return core && (core->mask & kCoreButtonMasks[button]) != 0;
    }

    bool isKeyboardKeyDown(xcb_connection_t* connection, int virtualKey)
    {
        const std::vector<xcb_keycode_t> codes = x11KeycodesForVirtualKey(connection, virtualKey);
        if (codes.empty()) {
            return false;
        }
        const X11Reply<xcb_query_keymap_reply_t> keymap(
            xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
        if (!keymap) {
            return false;
        }
        for (const xcb_keycode_t code : codes) {
            // The keymap holds one bit per key code: code 38 is bit 6 of byte 4.
            if ((keymap->keys[code / 8] & (1u << (code % 8))) != 0) {
                // A virtual key with several key codes counts as held when any one of them is
                // down.
                return true;
            }
        }
        return false;
    }

} // namespace

bool isVirtualKeyDown(int virtualKey)
{
    if (virtualKey <= 0) {
        return false;
    }
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return false;
    }
    // Mouse virtual keys map to a nonzero button and never reach the keyboard path.
    if (const int button = pointerButtonForVirtualKey(virtualKey); button != 0) {
        return isButtonDown(connection, button);
    }
    return isKeyboardKeyDown(connection, virtualKey);
}

} // namespace kxo
