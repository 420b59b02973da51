/*
 * Implements the lobby's owner-drawn Qt controls. Each one paints through a Canvas over QPainter
 * and hands every row, button or field to a drawing callback the lobby supplies. SetupListBox
 * keeps its own item list, selection and top row, and keeps an optional scroll bar in step with
 * them; only clicks and keys raise its selection notification. SetupIconCombo shares its callback
 * with a delegate that draws the drop-down rows. The file also builds the crosshair cursor once,
 * and the font-fitted labels and coloured fields used on the cards.
 */
#include "setup/SetupControls.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include "ui/ControlColours.h"
#include "ui/QtCanvas.h"

namespace kxo {
namespace {

constexpr int kCursorSize = 32;
// The hot spot is the point the ring and ticks are drawn around.
constexpr int kCursorHotSpot = 15;
constexpr QRgb kCursorShadow = 0xBE050A0C;
constexpr QRgb kCursorRing = 0xF5E8F8F4;
constexpr QRgb kCursorCentre = 0xFF4AD3BE;

constexpr Colour kEdgeColour = rgb(67, 87, 99);
// One wheel notch in Qt's angleDelta units.
constexpr int kWheelStep = 120;

QImage cursorImage()
{
    QImage image(kCursorSize, kCursorSize, QImage::Format_ARGB32);
    // Fully transparent before drawing, so only the ring, ticks and dot are visible.
    image.fill(0);
    // The ring and the four ticks of the crosshair, first as a shadow one pixel down and right.
    const auto ring = [&image](int centre, int low, int high, QRgb colour) {
        for (int y = low; y <= high; ++y) {
            for (int x = low; x <= high; ++x) {
                const int d = (x - centre) * (x - centre) + (y - centre) * (y - centre);
                // Squared distances 100..144 keep pixels 10 to 12 pixels from the centre, a ring
                // about three pixels thick.
                if (d >= 100 && d <= 144) {
                    image.setPixel(x, y, colour);
                }
            }
        }
        for (int i = 4; i <= 27; ++i) {
            // Ticks run from 4 to 11 and from 20 to 27, leaving the middle free for the centre
            // dot.
            if (i <= 11 || i >= 20) {
                image.setPixel(centre, i, colour);
                image.setPixel(i, centre, colour);
            }
        }
    };
    // The shadow is drawn first and one pixel down and right, so the ring painted over it leaves
    // only its lower-right edge showing.
    ring(16, 3, 29, kCursorShadow);
    ring(15, 2, 28, kCursorRing);
    image.setPixel(15, 13, kCursorCentre);
    for (int x = 14; x <= 16; ++x) {
        image.setPixel(x, 14, kCursorCentre);
        image.setPixel(x, 16, kCursorCentre);
    }
    for (int x = 13; x <= 16; ++x) {
        image.setPixel(x, 15, kCursorCentre);
    }
    image.setPixel(15, 17, kCursorCentre);
    return image;
}

// The drop-down list's items, drawn by the lobby.
class IconItemDelegate final : public QStyledItemDelegate {
public:
    IconItemDelegate(QObject* parent, int itemHeight, SetupIconCombo::DrawItem& draw)
        : QStyledItemDelegate(parent), itemHeight(itemHeight), draw(draw)
    {
    }

    // The view sets the row width; only the height comes from here.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return { 1, itemHeight }; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QtCanvas canvas(*painter);
        const QRect r = option.rect;
        bool ok = false;
        // Missing or non-integer data is passed to the callback as icon -1.
        const int icon = index.data(Qt::UserRole).toInt(&ok);
        // QRect's right() and bottom() are inclusive, so adding 1 gives the exclusive edges: a row
        // at left 0 and width 100 gets right 100.
        draw(canvas, { r.left(), r.top(), r.right() + 1, r.bottom() + 1 }, ok ? icon : -1,
            { (option.state & QStyle::State_Selected) != 0, (option.state & QStyle::State_HasFocus) != 0 });
    }

private:
    int itemHeight;
    // Refers to the combo's own callback member, so the delegate must not outlive its combo; the
    // combo is the delegate's parent.
    SetupIconCombo::DrawItem& draw;
};

} // namespace

const QCursor& setupCursor()
{
    // Built on the first call and reused after that; a pixmap that fails to convert falls back to
    // Qt's cross cursor.
    static const QCursor cursor = [] {
        const QPixmap pixmap = QPixmap::fromImage(cursorImage());
        return pixmap.isNull() ? QCursor(Qt::CrossCursor) : QCursor(pixmap, kCursorHotSpot, kCursorHotSpot);
    }();
    return cursor;
}

SetupListBox::SetupListBox(QWidget* parent, int itemHeight, bool ownScrollBar, DrawItem draw)
    : QWidget(parent), itemHeight(itemHeight), draw(std::move(draw))
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole widget, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (ownScrollBar) {
        scrollBar = new QScrollBar(Qt::Vertical, this);
        scrollBar->setCursor(Qt::ArrowCursor);
        scrollBar->setFocusPolicy(Qt::NoFocus);
        scrollBar->hide();
        // Only user scrolling reaches this handler, because syncScrollBar blocks the bar's signals
        // while it sets the value.
        QObject::connect(scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
            if (value != top) {
                top = std::clamp(value, 0, maxTop());
                update();
            }
        });
    }
}

void SetupListBox::resetContent()
{
    items.clear();
    selection = -1;
    top = 0;
    syncScrollBar();
    update();
}

int SetupListBox::addString(const QString& text)
{
    items.push_back(text);
    syncScrollBar();
    update();
    // Items are appended unsorted, so the returned index is always the last one.
    return count() - 1;
}

QString SetupListBox::text(int item) const
{
    return item >= 0 && item < count() ? items[item] : QString();
}

void SetupListBox::setCurrentSelection(int item)
{
    // An index out of range clears the selection; no notification is raised, since this is not a
    // user action.
    selection = item >= 0 && item < count() ? item : -1;
    update();
}

int SetupListBox::fullRows() const
{
    // At least one row, even for a list shorter than an item: a height of 104 leaves 100 inside,
    // which holds 5 rows of 18.
    return itemHeight > 0 ? std::max(1, clientHeight() / itemHeight) : 1;
}

// For example, 12 items with 5 full rows allow a top row of at most 7.
int SetupListBox::maxTop() const { return std::max(0, count() - fullRows()); }

void SetupListBox::setTopIndex(int item)
{
    top = std::clamp(item, 0, maxTop());
    syncScrollBar();
    update();
}

IntRect SetupListBox::itemRect(int item) const
{
    // Rows above the top get negative y and rows past the bottom run outside the widget; painting
    // clips them.
    const int y = kEdge + (item - top) * itemHeight;
    // Rows lose the scroll bar's width only while the bar is shown.
    const int right = width() - kEdge - (scrollBar && scrollBar->isVisible() ? scrollBar->width() : 0);
    return { kEdge, y, right, y + itemHeight };
}

int SetupListBox::itemAt(int y) const
{
    if (itemHeight <= 0 || y < kEdge) {
        return -1;
    }
    // For example, with top 3, rows of 18 and y 40, the item is 3 + 38 / 18 = 5.
    const int item = top + (y - kEdge) / itemHeight;
    return item < count() ? item : -1;
}

void SetupListBox::userSelects(int item)
{
    // Clicks below the last item arrive as -1 and change nothing.
    if (item < 0 || item >= count()) {
        return;
    }
    selection = item;
    if (item < top) {
        setTopIndex(item);
    } else if (item >= top + fullRows()) {
        // Scrolls just enough that the item becomes the bottom full row: with 5 rows, item 7 gives
        // a top of 3.
        setTopIndex(item - fullRows() + 1);
    }
    update();
    if (onSelectionChange) {
        onSelectionChange();
    }
}

void SetupListBox::syncScrollBar()
{
    if (!scrollBar) {
        return;
    }
    // The bar is shown only while items outnumber full rows. It is a fixed 17 px wide, inside the
    // edge.
    const bool needed = count() > fullRows();
    scrollBar->setVisible(needed);
    scrollBar->setGeometry(width() - kEdge - 17, kEdge, 17, clientHeight());
    // Blocking signals keeps the programmatic setValue below from reaching the valueChanged
    // handler.
    const QSignalBlocker quiet(scrollBar);
    scrollBar->setRange(0, maxTop());
    scrollBar->setPageStep(fullRows());
    scrollBar->setValue(top);
}

void SetupListBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QtCanvas canvas(painter);
    canvas.fillRect({ 0, 0, width(), height() }, kSetupFieldColour);
    canvas.rectangle({ 0, 0, width(), height() }, Pen::solid(kEdgeColour, 1), Brush::none());
    canvas.save();
    const IntRect inside = itemRect(top);
    // The clip stops at the rows' right edge, keeping rows off the scroll bar; a partly visible
    // last row is drawn and cut off.
    canvas.clipRect({ kEdge, kEdge, inside.right, height() - kEdge });
    for (int item = top; item < count(); ++item) {
        const IntRect row = itemRect(item);
        if (row.top >= height() - kEdge) {
            break;
        }
        // The focus state is set only on the selected row, and only while the list has focus.
        draw(canvas, row, item, { item == selection, hasFocus() && item == selection });
    }
    canvas.restore();
}

void SetupListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        userSelects(itemAt(static_cast<int>(event->position().y())));
        return;
    }
    QWidget::mousePressEvent(event);
}

void SetupListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on the empty area below the items goes to the base handler and raises
    // nothing.
    if (event->button() == Qt::LeftButton && itemAt(static_cast<int>(event->position().y())) >= 0) {
        if (onDoubleClick) {
            onDoubleClick();
        }
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void SetupListBox::keyPressEvent(QKeyEvent* event)
{
    if (count() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // With no selection, movement starts from the top row.
    const int from = selection < 0 ? top : selection;
    switch (event->key()) {
    case Qt::Key_Up:
        userSelects(std::max(0, from - 1));
        return;
    case Qt::Key_Down:
        // With no selection, Down selects the top row itself, while Up selects the row above it.
        userSelects(selection < 0 ? from : std::min(count() - 1, from + 1));
        return;
    case Qt::Key_PageUp:
        // A page moves one row less than fits, so one row stays in view: with 5 rows, from 10 goes
        // to 6.
        userSelects(std::max(0, from - fullRows() + 1));
        return;
    case Qt::Key_PageDown:
        userSelects(std::min(count() - 1, from + fullRows() - 1));
        return;
    case Qt::Key_Home:
        userSelects(0);
        return;
    case Qt::Key_End:
        userSelects(count() - 1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SetupListBox::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // The onWheel hook gets first refusal; the list scrolls only when it declines.
    if (onWheel && onWheel(delta)) {
        event->accept();
        return;
    }
    // The list's own wheel: three rows a notch.
    setTopIndex(top - delta / kWheelStep * 3);
    event->accept();
}

// A new height changes the full-row count, so the bar's range and visibility are recomputed.
void SetupListBox::resizeEvent(QResizeEvent*) { syncScrollBar(); }

// The selected row draws a focus state, so gaining or losing focus needs a repaint.
void SetupListBox::focusInEvent(QFocusEvent*) { update(); }

void SetupListBox::focusOutEvent(QFocusEvent*) { update(); }

SetupButton::SetupButton(const QString& text, QWidget* parent, DrawButton draw)
    : QPushButton(text, parent), draw(std::move(draw))
{
    // Keeps the button from becoming a dialog's default when it takes focus.
    setAutoDefault(false);
}

void SetupButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QtCanvas canvas(painter);
    // The state is passed as pressed, disabled and focused, in that order.
    draw(canvas, { 0, 0, width(), height() }, text().toStdU16String(), { isDown(), !isEnabled(), hasFocus() });
}

void SetupButton::enterEvent(QEnterEvent* event)
{
    // The base handler runs before the hook, so the button's own hover handling is done first.
    QPushButton::enterEvent(event);
    if (onEnter) {
        onEnter();
    }
}

void SetupButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    if (onLeave) {
        onLeave();
    }
}

SetupIconCombo::SetupIconCombo(QWidget* parent, int itemHeight, DrawItem draw)
    : QComboBox(parent), draw(std::move(draw))
{
    // `this->draw` names the member: the constructor parameter was moved from, and the delegate
    // keeps a reference to the member.
    setItemDelegate(new IconItemDelegate(this, itemHeight, this->draw));
}

void SetupIconCombo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QtCanvas canvas(painter);
    canvas.fillRect({ 0, 0, width(), height() }, kSetupFieldColour);
    canvas.rectangle({ 0, 0, width(), height() }, Pen::solid(kEdgeColour, 1), Brush::none());
    // The selection field: the current item beside the drop-down arrow.
    constexpr int kArrowWidth = 22;
    const IntRect field { SetupListBox::kEdge, SetupListBox::kEdge, width() - SetupListBox::kEdge - kArrowWidth,
        height() - SetupListBox::kEdge };
    bool ok = false;
    // No current item, or non-integer data, gives icon -1.
    const int icon = currentIndex() >= 0 ? currentData(Qt::UserRole).toInt(&ok) : -1;
    // Focus is passed as both the selected and focused flags, so the field looks selected only
    // while the combo has focus.
    draw(canvas, field, ok ? icon : -1, { hasFocus(), hasFocus() });
    const int cx = width() - SetupListBox::kEdge - kArrowWidth / 2;
    const int cy = height() / 2;
    const Colour arrow = isEnabled() ? rgb(235, 242, 248) : rgb(120, 132, 140);
    // A downward triangle 10 px wide and 5 px tall, centred in the 22-px arrow column.
    const IntPoint points[] = { { cx - 5, cy - 2 }, { cx + 5, cy - 2 }, { cx, cy + 3 } };
    canvas.polygon(points, Pen::none(), Brush::solid(arrow));
}

Font fittedSetupFont(Font font, std::u16string_view text, int width)
{
    constexpr int kSmallestPx = 9;
    const QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // The height is kept as a negative number, so incrementing it makes the font a pixel smaller.
    // The loop stops at 9 px even if the text still does not fit, and a positive height skips it
    // entirely.
    while (-font.height > kSmallestPx && QFontMetrics(toQFont(font)).horizontalAdvance(shown) > width) {
        ++font.height;
    }
    return font;
}

QLabel* makeSetupLabel(QWidget& parent, std::u16string_view text, const QRect& geometry, const Font& font,
    Colour colour)
{
    auto* control = new QLabel(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), &parent);
    control->setGeometry(geometry);
    control->setFont(toQFont(fittedSetupFont(font, text, geometry.width())));
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text shows markup-like characters literally.
    control->setTextFormat(Qt::PlainText);
    paintControlOnBrush(*control, colour, kSetupPanelColour);
    return control;
}

QLineEdit* makeSetupField(QWidget& parent, const QString& text, const QRect& geometry, const Font& font)
{
    auto* control = new QLineEdit(text, &parent);
    control->setGeometry(geometry);
    control->setFont(toQFont(font));
    QPalette palette = control->palette();
    // Only the base and text colours change; every other role keeps the widget's default palette.
    palette.setColor(QPalette::Base, QColor(kSetupFieldColour.r, kSetupFieldColour.g, kSetupFieldColour.b));
    palette.setColor(QPalette::Text, QColor(kSetupTextColour.r, kSetupTextColour.g, kSetupTextColour.b));
    control->setPalette(palette);
    return control;
}

} // namespace kxo
