#pragma once

#include <functional>
#include <string_view>

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "setup/SetupItemPainter.h"
#include "ui/Canvas.h"

// The lobby's controls on Qt widgets: the owner-drawn ones, each painting through Canvas with
// the lobby's own drawing routine, and the plain labels and fields styled for its cards.
namespace kxo {

// The font made smaller, a pixel at a time, until `text` fits `width` pixels: the layout was
// made for narrower faces than the ones the font may fall back to here.
Font fittedSetupFont(Font font, std::u16string_view text, int width);

// A label on a card: plain text from the top left in `colour`, its font fitted to its width.
QLabel* makeSetupLabel(QWidget& parent, std::u16string_view text, const QRect& geometry, const Font& font,
    Colour colour = kSetupTextColour);
// A line edit in the lobby's field and text colours.
QLineEdit* makeSetupField(QWidget& parent, const QString& text, const QRect& geometry, const Font& font);

// The lobby's cursor: a 32 x 32 ARGB crosshair ring with hot spot (15, 15), made once.
const QCursor& setupCursor();

// A list box of single-line items with fixed-height owner-drawn rows, kept the way the
// system's list box keeps them: a current selection (-1 for none), a top row, notifications
// only for what the user does. Wheel and keyboard work as there; with `ownScrollBar` a
// vertical scroll bar appears at the right while not every row fits.
class SetupListBox final : public QWidget {
public:
    using DrawItem = std::function<void(Canvas&, const IntRect&, int item, SetupItemState)>;

    static constexpr int kEdge = 2; // the sunken client edge, pixels

    SetupListBox(QWidget* parent, int itemHeight, bool ownScrollBar, DrawItem draw);

    void resetContent();
    int addString(const QString& text);
    int count() const { return static_cast<int>(items.size()); }
    QString text(int item) const;
    int currentSelection() const { return selection; }
    void setCurrentSelection(int item);
    int topIndex() const { return top; }
    void setTopIndex(int item);
    // Height of the list's inside (without the edge).
    int clientHeight() const { return height() - 2 * kEdge; }
    int fullRows() const;

    // The system's notifications: the selection changed, an item was double-clicked.
    std::function<void()> onSelectionChange;
    std::function<void()> onDoubleClick;
    // Takes the wheel instead of the list (returns true when it did).
    std::function<bool(int wheelDelta)> onWheel;
    // The item's row rectangle in the list's coordinates.
    IntRect itemRect(int item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int itemAt(int y) const;
    void userSelects(int item);
    void syncScrollBar();
    int maxTop() const;

    int itemHeight;
    DrawItem draw;
    QStringList items;
    int selection = -1;
    int top = 0;
    QScrollBar* scrollBar = nullptr;
};

// A push button drawn by the lobby: its rectangle, its text and its state.
class SetupButton final : public QPushButton {
public:
    using State = SetupButtonState;
    using DrawButton = std::function<void(Canvas&, const IntRect&, const std::u16string&, State)>;

    SetupButton(const QString& text, QWidget* parent, DrawButton draw);

    std::function<void()> onEnter;
    std::function<void()> onLeave;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    DrawButton draw;
};

// The icon list: a drop-down list whose items are drawn by the lobby, the selection field
// included; each item's data is its icon index.
class SetupIconCombo final : public QComboBox {
public:
    using DrawItem = std::function<void(Canvas&, const IntRect&, int iconIndex, SetupItemState)>;

    SetupIconCombo(QWidget* parent, int itemHeight, DrawItem draw);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawItem draw;
};

} // namespace kxo
