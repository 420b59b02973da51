/*
 * Provides helpers over Qt's XCB connection for the desktop layer: interning atoms, reading 32-bit
 * list properties, finding the root window and the key codes of a virtual key, and setting window
 * class, input shape and taskbar states. Each helper takes its connection from the running
 * QGuiApplication. Each one does nothing, or returns an empty or NONE value, when there is no X11
 * connection or no window. Requests that change a window are flushed at once, and replies are read
 * synchronously.
 */
#include "platform/desktop/X11Display.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/shape.h>
#include <xcb/xcb_keysyms.h>

#include "platform/desktop/VirtualKeys.h"

namespace kxo {

namespace {

    struct KeySymbolsDeleter {
        void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
    };

} // namespace

xcb_atom_t x11Atom(xcb_connection_t* connection, std::string_view name)
{
    const X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    // An atom that cannot be interned comes back as XCB_ATOM_NONE, which callers test for.
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

std::vector<std::uint32_t> x11ListProperty(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // Far more entries than any list of states or windows holds.
    constexpr std::uint32_t kMaxWords = 1024;
    // Offset and length are counted in 32-bit words, so at most 1024 values are read and a longer
    // property is cut short.
    const X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, kMaxWords), nullptr));
    std::vector<std::uint32_t> values;
    // A missing property, or one of another type or format, gives an empty list.
    if (reply && reply->type == type && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes, so three atoms give 12 bytes, which become 3 values.
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / sizeof(std::uint32_t));
    }
    return values;
}

xcb_connection_t* x11Connection()
{
    // qobject_cast yields null when the application is only a QCoreApplication, so there is no
    // connection then.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return nullptr;
    }
    // The X11 native interface is null under other platform plugins, Wayland for instance.
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t x11RootWindow(xcb_connection_t* connection)
{
    if (connection == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Takes the first screen's root; a setup without screens gives XCB_WINDOW_NONE.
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
        // Each keysym may sit on several key codes; the list ends with XCB_NO_SYMBOL, and a code
        // reached through two keysyms is kept only once.
        for (const xcb_keycode_t* code = found; *code != XCB_NO_SYMBOL; ++code) {
            if (std::find(codes.begin(), codes.end(), *code) == codes.end()) {
                codes.push_back(*code);
            }
        }
        // The returned list belongs to the caller.
        std::free(found);
    }
    // A layout without Latin letters (Russian alone, say) has no symbol for 'V': the key
    // is then the one in the US layout's place.
    if (codes.empty()) {
        // Only typing-block keys have a positional fallback; any other code stays without keys.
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
    // WM_CLASS holds two zero-terminated strings, both set to the same name here: "abc" gives 8
    // bytes.
    value.push_back('\0');
    value += className;
    value.push_back('\0');
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(windowId), XCB_ATOM_WM_CLASS,
        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(connection);
}

void makeX11WindowClickThrough(std::uintptr_t windowId)
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || windowId == 0) {
        return;
    }
    // An empty rectangle list as the input shape leaves the window no input area, so clicks pass
    // to whatever lies below while the drawing stays as it is.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
        static_cast<xcb_window_t>(windowId), 0, 0, 0, nullptr);
    xcb_flush(connection);
}

bool isX11MapNotify(const QByteArray& eventType, const void* message)
{
    // Bit 7 only marks events sent by another client, so a synthetic map notice matches too.
    return eventType == "xcb_generic_event_t" && message != nullptr
        && (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F) == XCB_MAP_NOTIFY;
}

void keepX11WindowOffTaskbars(std::uintptr_t windowId)
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || windowId == 0) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(windowId);
    const xcb_atom_t property = x11Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skips[] = { x11Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
        x11Atom(connection, "_NET_WM_STATE_SKIP_PAGER") };
    // The skip atoms are interned before this check; any that came back NONE is left out below.
    if (property == XCB_ATOM_NONE) {
        return;
    }
    // Other states already asked for (Qt's own among them) stay.
    std::vector<xcb_atom_t> states = x11ListProperty(connection, window, property, XCB_ATOM_ATOM);
    for (const xcb_atom_t skip : skips) {
        if (skip != XCB_ATOM_NONE && std::find(states.begin(), states.end(), skip) == states.end()) {
            states.push_back(skip);
        }
    }
    // REPLACE writes back the merged list, so [ABOVE] becomes [ABOVE, SKIP_TASKBAR, SKIP_PAGER],
    // and a skip already present is not added twice.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

} // namespace kxo
