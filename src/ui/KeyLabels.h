#pragma once

#include <string>

namespace kxo {

// The text shown for a push-to-talk key: a Windows virtual-key code (the stored format), or
// 4, 5, 6 for the middle and the two side mouse buttons.
std::u16string virtualKeyLabel(int code);

// A slider position as shown beside it: the decimal value followed by "%".
std::u16string percentText(int value);

} // namespace kxo
