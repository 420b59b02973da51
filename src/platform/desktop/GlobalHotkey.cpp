/*
 * Registers a system-wide X11 key combination and counts its presses. registerHotkey turns the
 * modifier bits into an X modifier mask, resolves the virtual key to key codes, and hands both to
 * a Native event filter, which grabs each key code on the root window under every Caps Lock and
 * Num Lock combination. Native watches the X events Qt reads and passes presses and releases of
 * the grabbed codes through HotkeyPressFilter to drop auto-repeats. It counts the presses that
 * pass, and takePresses hands the count over and resets it. A Native is kept only when all of its
 * grabs succeed.
 */
#include "platform/desktop/GlobalHotkey.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>

#include <xcb/xcb_keysyms.h>

#include "platform/desktop/X11Display.h"

namespace kxo {

bool HotkeyPressFilter::onPress(std::uint32_t time)
{
    // A press is a repeat when the key is still held, or when it follows a release with the same
    // time stamp: a release at 5000 followed by a press at 5000 is a repeat, while a press at 5012
    // is not.
    const bool repeat = held || (released && time == releaseTime);
    held = true;
    released = false;
    // Without noRepeat every press counts, though the held and release state is still tracked.
    return !(noRepeat && repeat);
}

void HotkeyPressFilter::onRelease(std::uint32_t time)
{
    held = false;
    released = true;
    releaseTime = time;
}

// Keeps noRepeat and clears the held and release state.
void HotkeyPressFilter::reset() { *this = HotkeyPressFilter(noRepeat); }

namespace {

    // The modifiers a hotkey is matched on; the lock keys and the rest are ignored.
    constexpr std::uint16_t kMatchedModifiers
        = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

    std::uint16_t numLockMask(xcb_connection_t* connection)
    {
        // This mask stands when the keyboard has no Num Lock key or the modifier mapping cannot be
        // read.
        std::uint16_t mask = XCB_MOD_MASK_2; // where Num Lock usually sits
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t* numLock = symbols != nullptr ? xcb_key_symbols_get_keycode(symbols, XK_Num_Lock) : nullptr;
        xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(
            connection, xcb_get_modifier_mapping(connection), nullptr);
        if (numLock != nullptr && map != nullptr) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
            const int perModifier = map->keycodes_per_modifier;
            for (int m = 0; m < 8; ++m) {
                for (int k = 0; k < perModifier; ++k) {
                    // The key-code list ends with XCB_NO_SYMBOL; a later match overwrites an
                    // earlier one, so the highest of the eight modifiers that holds a Num Lock
                    // code wins.
                    for (const xcb_keycode_t* n = numLock; *n != XCB_NO_SYMBOL; ++n) {
                        if (codes[m * perModifier + k] == *n && *n != 0) {
                            mask = static_cast<std::uint16_t>(1u << m);
                        }
                    }
                }
            }
        }
        // free accepts null, so these lines run whether or not the lookups succeeded.
        std::free(map);
        std::free(numLock);
        if (symbols != nullptr) {
            xcb_key_symbols_free(symbols);
        }
        return mask;
    }

} // namespace

class GlobalHotkey::Native final : public QAbstractNativeEventFilter {
public:
    Native(xcb_connection_t* connection, xcb_window_t root, std::vector<xcb_keycode_t> keycodes,
        std::uint16_t modifiers, bool noRepeat)
        : connection(connection)
        , root(root)
        , keycodes(std::move(keycodes))
        , modifiers(modifiers)
        , filter(noRepeat)
    {
    }

    ~Native() override
    {
        // The filter is removed first, and every combination recorded in grabs is released,
        // including those from a grab that failed.
        QCoreApplication::instance()->removeNativeEventFilter(this);
        for (const auto& [code, mods] : grabs) {
            xcb_ungrab_key(connection, code, root, mods);
        }
        xcb_flush(connection);
    }

    bool grab()
    {
        const std::uint16_t numLock = numLockMask(connection);
        // Four grabs per key code: with neither lock, Caps Lock, Num Lock, or both; two key codes
        // give eight grabs.
        const std::uint16_t locks[] = { 0, XCB_MOD_MASK_LOCK, numLock,
            static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock) };
        std::vector<xcb_void_cookie_t> cookies;
        for (const xcb_keycode_t code : keycodes) {
            for (const std::uint16_t lock : locks) {
                const std::uint16_t mods = static_cast<std::uint16_t>(modifiers | lock);
                // Without owner events every event of the grab comes to the root, where the
                // filter looks, also while one of this program's own windows has the focus:
                // with them the releases would go to that window, and a press whose release
                // went missing would read as the start of an auto-repeat.
                cookies.push_back(xcb_grab_key_checked(
                    connection, 0, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                // Recorded before the check, so the destructor also ungrabs combinations whose
                // grab may have failed.
                grabs.emplace_back(code, mods);
            }
        }
        bool ok = true;
        // The checks run only after every grab request has been sent, so the requests go out
        // together.
        for (const xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                ok = false; // another client holds the combination
                std::free(error);
            }
        }
        if (ok) {
            // The filter is installed only on success; on failure the caller drops this object.
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
        return ok;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || message == nullptr) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client; masking it lets synthetic key events
        // match too.
        const std::uint8_t type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            return false;
        }
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        // Only events of the grabbed key codes delivered to the root window are taken; all others
        // go on to Qt.
        if (key->event != root || std::find(keycodes.begin(), keycodes.end(), key->detail) == keycodes.end()) {
            return false;
        }
        if (type == XCB_KEY_RELEASE) {
            filter.onRelease(key->time);
            // Releases are consumed whatever the modifiers, so the repeat state follows the key
            // itself.
            return true;
        }
        // Lock and other modifiers are masked out before the comparison, so Ctrl plus the key with
        // Caps Lock on still matches a Control mask. A press with other modifiers is swallowed but
        // neither counted nor passed to the filter.
        if ((key->state & kMatchedModifiers) == modifiers && filter.onPress(key->time)) {
            ++presses;
        }
        return true;
    }

    int takePresses() { return std::exchange(presses, 0); }

private:
    xcb_connection_t* connection;
    xcb_window_t root;
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t modifiers;
    HotkeyPressFilter filter;
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> grabs;
    int presses = 0;
};

GlobalHotkey::GlobalHotkey() = default;

GlobalHotkey::~GlobalHotkey() { unregisterHotkey(); }

bool GlobalHotkey::registerHotkey(unsigned modifiers, int virtualKey)
{
    // Any previous registration is dropped first, so a failed call leaves nothing registered.
    unregisterHotkey();
    xcb_connection_t* connection = x11Connection();
    const xcb_window_t root = x11RootWindow(connection);
    if (connection == nullptr || root == XCB_WINDOW_NONE) {
        return false;
    }
    std::vector<xcb_keycode_t> keycodes = x11KeycodesForVirtualKey(connection, virtualKey);
    if (keycodes.empty()) {
        return false;
    }
    // Only Control, Shift and Alt become X modifiers, with Alt taken as Mod1; kModNoRepeat selects
    // the filter's mode instead.
    std::uint16_t mask = 0;
    if (modifiers & kModControl) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & kModShift) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & kModAlt) {
        mask |= XCB_MOD_MASK_1;
    }
    auto candidate = std::make_unique<Native>(connection, root, std::move(keycodes), mask,
        (modifiers & kModNoRepeat) != 0);
    if (!candidate->grab()) {
        return false; // the destructor releases what was grabbed
    }
    native = std::move(candidate);
    return true;
}

void GlobalHotkey::unregisterHotkey()
{
    // Presses still waiting go with the registration.
    if (native && QCoreApplication::instance() == nullptr) {
        // Without an application the destructor would call through a null instance, so ownership
        // is given up without running it.
        static_cast<void>(native.release());
        return;
    }
    native.reset();
}

// Returns 0 when nothing is registered.
int GlobalHotkey::takePresses() { return native ? native->takePresses() : 0; }

} // namespace kxo
