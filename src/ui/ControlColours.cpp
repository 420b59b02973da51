#include "ui/ControlColours.h"

#include <QPalette>
#include <QWidget>

namespace kxo {

void paintControlOnBrush(QWidget& control, Colour text, Colour brush)
{
    const QColor textColour(text.r, text.g, text.b, text.a);
    const QColor brushColour(brush.r, brush.g, brush.b, brush.a);
    QPalette palette = control.palette();
    // Buttons draw their label and fill with the button roles, texts with the window roles.
    palette.setColor(QPalette::WindowText, textColour);
    palette.setColor(QPalette::ButtonText, textColour);
    palette.setColor(QPalette::Window, brushColour);
    palette.setColor(QPalette::Button, brushColour);
    control.setPalette(palette);
    control.setBackgroundRole(QPalette::Window);
    control.setAutoFillBackground(true);
}

} // namespace kxo
