#pragma once

class QWidget;

namespace kxo {

// Puts the window's outer rectangle in the middle of the primary screen. An axis on which
// the screen exceeds the window by less than 2 pixels starts at the screen's edge.
void centreOnPrimaryScreen(QWidget& window);

// False on the platforms that keep windows off screen: they stack, shape and show nothing.
bool platformShowsWindows();

// Puts the window above the others where the platform stacks windows at all.
void raiseWindow(QWidget& window);

// Shows a tool window. Qt raises every tool window it shows; where the platform has no
// stacking order, the one complaint that raise brings about stays off the terminal.
void showToolWindow(QWidget& window);

// Shows the window and brings it to the front with the keyboard focus.
void showInFront(QWidget& window);

} // namespace kxo
