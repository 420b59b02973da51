#pragma once

#include "ui/Canvas.h"

class QWidget;

namespace kxo {

// Gives a text, radio or check control the window's text colour and lets it fill its own
// rectangle with the window's brush colour, as the controls of these windows are drawn.
void paintControlOnBrush(QWidget& control, Colour text, Colour brush);

} // namespace kxo
