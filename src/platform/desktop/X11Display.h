#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <QByteArray>

#include <xcb/xcb.h>

namespace kxo {

// A reply of the X server as xcb hands it over, freed with the C library's free.
struct X11ReplyDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using X11Reply = std::unique_ptr<T, X11ReplyDeleter>;

// The atom of that name on the connection's server, made when missing; none when the server
// does not answer.
xcb_atom_t x11Atom(xcb_connection_t* connection, std::string_view name);

// The 32-bit values (atoms, windows) of a window's property of that type; empty when the
// window lacks it or holds another type.
std::vector<std::uint32_t> x11ListProperty(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// The X server connection of the running Qt application; null when Qt runs on any other
// platform (offscreen, Wayland) or there is no application object.
xcb_connection_t* x11Connection();

// The root window of the connection's first screen.
xcb_window_t x11RootWindow(xcb_connection_t* connection);

// The key codes that produce the virtual key's keysyms in the current keyboard mapping.
std::vector<xcb_keycode_t> x11KeycodesForVirtualKey(xcb_connection_t* connection, int virtualKey);

// Names a top-level window's class for the window manager (both parts of WM_CLASS); nothing
// happens without X11 or for a window that has no X window yet.
void setX11WindowClass(std::uintptr_t windowId, const char* className);

// Lets every mouse event through a top-level window to what lies beneath, the window manager's
// frame around it included: an empty input shape. A reparenting window manager copies a
// window's input shape to its frame only when the shape changes after it took the window on,
// so this is done again once the window is mapped. Nothing happens without X11.
void makeX11WindowClickThrough(std::uintptr_t windowId);

// Whether a native event Qt hands a window tells that the window was mapped.
bool isX11MapNotify(const QByteArray& eventType, const void* message);

// Keeps a top-level window out of taskbars and pagers: adds the skip-taskbar and skip-pager
// states to its _NET_WM_STATE, which a window manager reads when it takes the window on at
// its map. Only for a window that is not mapped: the window manager drops the property when
// the window is withdrawn, so it is written again before each map. Nothing happens without
// X11 or for a window that has no X window yet.
void keepX11WindowOffTaskbars(std::uintptr_t windowId);

} // namespace kxo
