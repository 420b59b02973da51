#include "platform/desktop/X11Display.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb_keysyms.h>

#include "platform/desktop/VirtualKeys.h"

namespace kxo {

namespace {

    struct KeySymbolsDeleter {
        void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
    };

} // namespace

xcb_connection_t* x11Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t x11RootWindow(xcb_connection_t* connection)
{
    if (connection == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t { XCB_WINDOW_NONE };
}

std::vector<xcb_keycode_t> x11KeycodesForVirtualKey(xcb_connection_t* connection, int virtualKey)
{
    std::vector<xcb_keycode_t> codes;
    if (connection == nullptr) {
        return codes;
    }
    // Read afresh each time, so a changed keyboard layout is followed.
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(connection));
    if (!symbols) {
        return codes;
    }
    for (const std::uint32_t keysym : keysymsForVirtualKey(virtualKey)) {
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols.get(), keysym);
        if (found == nullptr) {
            continue;
        }
        for (const xcb_keycode_t* code = found; *code != XCB_NO_SYMBOL; ++code) {
            if (std::find(codes.begin(), codes.end(), *code) == codes.end()) {
                codes.push_back(*code);
            }
        }
        std::free(found);
    }
    // A layout without Latin letters (Russian alone, say) has no symbol for 'V': the key
    // is then the one in the US layout's place.
    if (codes.empty()) {
        if (const std::uint32_t code = x11KeycodeAtVirtualKey(virtualKey); code != 0) {
            codes.push_back(static_cast<xcb_keycode_t>(code));
        }
    }
    return codes;
}

void setX11WindowClass(std::uintptr_t windowId, const char* className)
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || windowId == 0 || className == nullptr) {
        return;
    }
    // Instance name and class name, each ending in a zero byte.
    std::string value(className);
    value.push_back('\0');
    value += className;
    value.push_back('\0');
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(windowId), XCB_ATOM_WM_CLASS,
        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(connection);
}

} // namespace kxo
