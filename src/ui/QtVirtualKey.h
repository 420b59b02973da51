#pragma once

#include <Qt>

class QKeyEvent;

namespace kxo {

// The Windows virtual-key code of a Qt key press, the stored format of every key the
// user picks. Keys without such a code give 0, which the key captures never take.
// Shifted symbols map to the key that carries them on a US layout (Shift+1 is still '1').
int virtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The virtual-key code of a key press, whatever keyboard layout is active. Keys of the typing
// block that do not carry a Latin letter (Cyrillic letters, the symbols above the digits) are
// taken by their position, as a US layout names it, from the native key code; a Latin letter
// names its key, and every other key maps as virtualKeyFromQtKey maps it.
int virtualKeyFromKeyEvent(const QKeyEvent& event);

} // namespace kxo
