#include "ui/ControlColours.h"

#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace kxo {

namespace {

// Radio and check indicators drawn in the control's own colours: a ring or box in the text
// colour on the brush, and when checked a solid dot or a tick in the same colour, so that
// the checked state reads plainly on the windows' dark brushes.
class IndicatorStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        if (element != PE_IndicatorRadioButton && element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The option's palette is already in the control's state group: grey while disabled.
        const QColor mark = option->palette.color(QPalette::WindowText);
        const QColor fill = option->palette.color(QPalette::Window);
        const qreal side = std::min(option->rect.width(), option->rect.height()) - 2.0;
        const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0,
            option->rect.y() + (option->rect.height() - side) / 2.0, side, side);
        const bool checked = option->state.testFlag(State_On);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(mark, 1.5));
        painter->setBrush(fill);
        if (element == PE_IndicatorRadioButton) {
            painter->drawEllipse(box);
            if (checked) {
                const qreal inset = side * 0.25;
                painter->setPen(Qt::NoPen);
                painter->setBrush(mark);
                painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
            }
        } else {
            painter->drawRoundedRect(box, 2.0, 2.0);
            if (checked) {
                QPen tick(mark, side * 0.16);
                tick.setCapStyle(Qt::RoundCap);
                tick.setJoinStyle(Qt::RoundJoin);
                painter->setPen(tick);
                painter->setBrush(Qt::NoBrush);
                const QPointF points[] = {
                    { box.left() + side * 0.22, box.top() + side * 0.52 },
                    { box.left() + side * 0.42, box.top() + side * 0.72 },
                    { box.left() + side * 0.78, box.top() + side * 0.30 },
                };
                painter->drawPolyline(points, 3);
            }
        }
        painter->restore();
    }
};

} // namespace

void paintControlOnBrush(QWidget& control, Colour text, Colour brush)
{
    const auto qColour = [](Colour c) { return QColor(c.r, c.g, c.b, c.a); };
    QPalette palette = control.palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const QColor textColour = qColour(group == QPalette::Disabled ? kDisabledControlTextColour : text);
        // Buttons draw their label and fill with the button roles, texts with the window roles.
        palette.setColor(group, QPalette::WindowText, textColour);
        palette.setColor(group, QPalette::ButtonText, textColour);
        palette.setColor(group, QPalette::Text, textColour);
        palette.setColor(group, QPalette::Window, qColour(brush));
        palette.setColor(group, QPalette::Button, qColour(brush));
    }
    control.setPalette(palette);
    control.setBackgroundRole(QPalette::Window);
    control.setAutoFillBackground(true);
    // Owned by the control, which is the only one drawn with it.
    auto* style = new IndicatorStyle;
    style->setParent(&control);
    control.setStyle(style);
}

} // namespace kxo
