#pragma once

#include "ui/Canvas.h"

class QWidget;

namespace kxo {

// The grey of disabled control text, whatever the window's own text colour.
inline constexpr Colour kDisabledControlTextColour { 109, 109, 109 };
// Gives a text, radio or check control the window's text colour (grey while disabled) and
// lets it fill its own rectangle with the window's brush colour, as the controls of these
// windows are drawn. Radio and check indicators are a ring or box in the text colour, with
// a solid dot or a tick in it when checked.
void paintControlOnBrush(QWidget& control, Colour text, Colour brush);

} // namespace kxo
