#pragma once

#include <Qt>

namespace kxo {

// The Windows virtual-key code of a Qt key press, the stored format of every key the
// user picks. Keys without such a code give 0, which the key captures never take.
// Shifted symbols map to the key that carries them on a US layout (Shift+1 is still '1').
int virtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers);

} // namespace kxo
