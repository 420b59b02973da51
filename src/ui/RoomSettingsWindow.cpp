/*
 * Builds and drives the participants window as a fixed-size Qt widget that paints its own header,
 * list and buttons through a Canvas. RoomSettingsWindow creates the NativeWindow lazily in show
 * and destroys it in close. The NativeWindow pulls a snapshot on show and on each 250 ms tick
 * while visible. It rebuilds one slider and one mute box per remote member whenever the remote ids
 * change, and places them over the painted rows. User actions go out through onPeerAudio and
 * onSaveName, each followed by a repaint or refresh, and onPump runs every 10 ms only between
 * enterSizeMove and exitSizeMove.
 */
#include "ui/RoomSettingsWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "platform/desktop/X11Display.h"
#include "ui/BeamAvatar.h"
#include "ui/Canvas.h"
#include "ui/ControlColours.h"
#include "ui/KeyLabels.h"
#include "ui/QtCanvas.h"
#include "ui/WindowPlacement.h"

namespace kxo {

namespace {

constexpr int kWindowWidth = 780;
constexpr int kWindowHeight = 790;
constexpr int kRefreshPeriodMs = 250;
constexpr int kMoveLoopPumpMs = 10;
// refreshSnapshot cuts longer snapshots to this many members, and handleCommand rejects mute box
// offsets at or beyond it.
constexpr size_t kMaxParticipants = 10;
constexpr int kNickMaxChars = 24;
constexpr int kNickReadChars = 95; // what fits the 96-character read buffer
// A member in this state is shown as offline, and refreshSnapshot disables that member's slider
// and mute box.
constexpr int kOfflineState = 3;

// List geometry, shared with the painting: rows 47 pixels apart from y = 174, 45 high.
constexpr int kFirstRowTop = 174;
constexpr int kRowPitch = 47;
constexpr int kRowHeight = 45;
// Left edge of each row's level bar. The bar ends at right - 330, so it only has a positive length
// when the window is wider than 610 pixels.
constexpr int kLevelBarLeft = 280;
// Both the volume header and each row's slider start this far from the right edge.
constexpr int kVolumeColumnFromRight = 310;

constexpr Colour kBackgroundColour = rgb(12, 18, 22);
constexpr Colour kTextColour = rgb(238, 244, 243);
constexpr Colour kDimTextColour = rgb(139, 157, 163);
constexpr Colour kLineColour = rgb(43, 58, 65);
constexpr Colour kRowFill = rgb(18, 27, 32);
constexpr Colour kLitRowFill = rgb(22, 34, 39);
constexpr Colour kMutedColour = rgb(201, 86, 92);
constexpr Colour kSpeakingColour = rgb(58, 197, 179);
constexpr Colour kLevelTrackColour = rgb(40, 52, 57);
constexpr Colour kDisabledButtonTextColour = rgb(91, 104, 109);
constexpr int kButtonCornerPx = 6;
constexpr int kFocusInsetPx = 3;

// Outline, fill and pressed fill of the owner-drawn buttons.
struct ButtonColours {
    Colour outline;
    Colour fill;
    Colour pressedFill;
};
// drawButton picks one of these sets by command id and switches to the disabled set for a disabled
// button.
constexpr ButtonColours kMuteAllColours { rgb(201, 86, 92), rgb(63, 35, 39), rgb(92, 43, 47) };
constexpr ButtonColours kAccentButtonColours { rgb(58, 197, 179), rgb(24, 74, 70), rgb(31, 104, 96) };
constexpr ButtonColours kPlainButtonColours { rgb(65, 84, 92), rgb(27, 39, 45), rgb(37, 52, 59) };
constexpr ButtonColours kDisabledButtonColours { rgb(48, 57, 61), rgb(23, 29, 33), rgb(23, 29, 33) };
// Labels are cut to this many UTF-16 units when a button reads its text, and again when drawButton
// draws it.
constexpr int kButtonTextChars = 79;

constexpr std::u16string_view kTitle = u"Комна МИРВЕЛА";
constexpr std::u16string_view kSeparator = u"  ·  ";

// Snapshot strings are UTF-8; the canvas takes UTF-16, so the text goes through QString.
std::u16string toWide(const std::string& utf8)
{
    return QString::fromUtf8(utf8).toStdU16String();
}

// Level in 0..1; a value that is not a number counts as silence.
float unitLevel(float level)
{
    // Every comparison with NaN is false, so NaN takes the 0 branch. Values above 1 are capped,
    // e.g. 1.4 gives 1.
    return level >= 0.0f ? std::min(level, 1.0f) : 0.0f;
}

// Returns the first member with that id and, if index is given, its position in participants,
// counting the local member. On no match it returns nullptr and leaves index untouched.
const RoomSettingsSnapshot::Participant* findParticipant(
    const RoomSettingsSnapshot& snapshot, const std::string& peerId, int* index = nullptr)
{
    for (size_t i = 0; i < snapshot.participants.size(); ++i) {
        if (snapshot.participants[i].peer.peerId == peerId) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return &snapshot.participants[i];
        }
    }
    return nullptr;
}

// The local member's text joins every label that applies with the separator. A remote member gets
// only the first that applies, in the order: local mute, offline, mic off, speaking, host,
// present.
std::u16string statusText(const RoomSettingsSnapshot::Participant& member)
{
    if (member.isLocal) {
        std::u16string text = u"Это вы";
        if (member.isHost)
            (text += kSeparator) += u"Создатель комнаты";
        if (member.peer.muted)
            (text += kSeparator) += u"Микрофон выключен";
        return text;
    }
    if (member.localMuted)
        return u"Заглушен вами";
    if (member.peer.state == kOfflineState)
        return u"Нет связи";
    if (member.peer.muted)
        return u"Микрофон выключен";
    if (member.peer.speaking)
        return u"Говорит";
    if (member.isHost)
        return u"Создатель комнаты";
    return u"В комнате";
}

Colour statusColour(const RoomSettingsSnapshot::Participant& member)
{
    // Local mute wins over speaking, so a muted speaker shows the muted colour.
    if (member.localMuted)
        return kMutedColour;
    return member.peer.speaking ? kSpeakingColour : kDimTextColour;
}

// The group and nick buttons draw themselves as the window's owner-drawn buttons.
class OwnerDrawnButton final : public QPushButton {
public:
    // The button is a child of owner and is deleted with it, so the stored reference never
    // dangles.
    OwnerDrawnButton(int id, const QString& text, RoomSettingsWindow::NativeWindow& owner)
        : QPushButton(text, &owner)
        , id(id)
        , owner(owner)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QtCanvas canvas(painter);
        const std::u16string label = text().left(kButtonTextChars).toStdU16String();
        // The button hands its whole area and its pressed, disabled and focused flags to the
        // owner, which chooses the colours.
        owner.drawButton(
            canvas, id, { 0, 0, width(), height() }, label, { isDown(), !isEnabled(), hasFocus() });
    }

private:
    int id;
    RoomSettingsWindow::NativeWindow& owner;
};

} // namespace

RoomSettingsWindow::RoomSettingsWindow() = default;

RoomSettingsWindow::~RoomSettingsWindow()
{
    // Destroys the native window, if there is one, together with its timers and controls.
    close();
}

bool RoomSettingsWindow::show(
    SnapshotSource getSnapshot, PeerAudioHandler onPeerAudio, SaveNameHandler onSaveName, PumpHandler onPump)
{
    // The native window is made once and reused by later show calls; only the four callbacks are
    // replaced each time.
    if (!native) {
        // Widgets need the application object; without it there is no window to make.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
            return false;
        native = std::make_unique<NativeWindow>();
    }
    native->getSnapshot = std::move(getSnapshot);
    native->onPeerAudio = std::move(onPeerAudio);
    native->onSaveName = std::move(onSaveName);
    native->onPump = std::move(onPump);

    native->visible = true;
    // Passing true rebuilds the row controls even when the remote ids match, so a reused window
    // never keeps controls from an earlier show.
    native->refreshSnapshot(true);
    // closeEvent stops this timer, so every show must start it again.
    native->refreshTimer.start();
    // The window's class, as the window manager sees it, is set before it is first mapped.
    setX11WindowClass(static_cast<std::uintptr_t>(native->winId()), kWindowClassName);
    showInFront(*native);
    // The window itself holds the focus, not the first control of its tab chain: the nick
    // edit takes it only when the user clicks or tabs into it, and until then every refresh
    // shows the current nick.
    native->setFocus(Qt::ActiveWindowFocusReason);
    return true;
}

void RoomSettingsWindow::close()
{
    // Unlike the close box, which only hides, this deletes the widget; the next show builds a new
    // one.
    native.reset();
}

RoomSettingsWindow::NativeWindow::NativeWindow()
{
    // The title-bar hints are listed one by one, and no maximize hint is among them.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdU16String(std::u16string(kTitle)));
    setObjectName(QString::fromLatin1(RoomSettingsWindow::kWindowClassName));
    // paint fills the whole client area with the background, so Qt does not need to clear it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // No sizing border: the user cannot resize it.
    setFixedSize(kWindowWidth, kWindowHeight);

    titleFont = Font { "Segoe UI", -25, 700, false };
    nameFont = Font { "Segoe UI", -16, 600, false };
    bodyFont = Font { "Segoe UI", -15, 400, false };
    smallFont = Font { "Segoe UI", -13, 600, false };
    backgroundBrush = Brush::solid(kBackgroundColour);

    nickEdit = new QLineEdit(this);
    nickEdit->setMaxLength(kNickMaxChars);
    nickEdit->setFont(toQFont(bodyFont));
    nickEdit->resize(250, 34);
    // Each button gets a command id, which makeButton wires to handleCommand and drawButton uses
    // to pick colours.
    saveNameButton = makeButton(kSaveNameId, "Сохранить имя");
    muteAllButton = makeButton(kMuteAllId, "Заглушить всех");
    unmuteAllButton = makeButton(kUnmuteAllId, "Слышать всех");
    resetLevelsButton = makeButton(kResetLevelsId, "Сбросить уровни");
    closeButton = makeButton(kCloseId, "Закрыть");
    // rows is still empty here, so only the fixed controls are placed.
    layoutControls();

    refreshTimer.setInterval(kRefreshPeriodMs);
    moveLoopTimer.setInterval(kMoveLoopPumpMs);
    // Both timers lead to timerFired, which tells them apart by id.
    QObject::connect(&refreshTimer, &QTimer::timeout, this, [this] { timerFired(kRefreshTimerId); });
    QObject::connect(&moveLoopTimer, &QTimer::timeout, this, [this] { timerFired(kMoveLoopTimerId); });

    centreOnPrimaryScreen(*this);
}

RoomSettingsWindow::NativeWindow::~NativeWindow()
{
    refreshTimer.stop();
    moveLoopTimer.stop();
    // Row controls are deleted and rows cleared here, before the QWidget base deletes the
    // remaining children.
    destroyRowControls();
    visible = false;
}

QPushButton* RoomSettingsWindow::NativeWindow::makeButton(int id, const char* text)
{
    auto* button = new OwnerDrawnButton(id, QString::fromUtf8(text), *this);
    button->setFont(toQFont(bodyFont));
    button->resize(120, 34);
    // Every click enters handleCommand with code 0, the only code it acts on.
    QObject::connect(button, &QPushButton::clicked, this, [this, id] { handleCommand(id, 0); });
    return button;
}

void RoomSettingsWindow::NativeWindow::layoutControls()
{
    const int right = width();
    const int bottom = height();
    nickEdit->setGeometry(16, 78, 260, 34);
    saveNameButton->setGeometry(284, 78, 158, 34);
    muteAllButton->setGeometry(16, 120, 142, 34);
    unmuteAllButton->setGeometry(166, 120, 142, 34);
    resetLevelsButton->setGeometry(316, 120, 158, 34);
    // With the 780-pixel width the close button sits at x = 654. The max keeps it at least 16
    // pixels from the left edge.
    closeButton->setGeometry(std::max(right - 126, 16), bottom - 44, 110, 32);

    // A row whose member left the snapshot is hidden rather than deleted; the next rebuild removes
    // it.
    for (const Row& row : rows) {
        int index = 0;
        // Rows line up with the painted list, where the local member has a line too.
        if (findParticipant(snapshot, row.peerId, &index) != nullptr) {
            // The index counts the local member, who comes first. So the first remote row has
            // index 1 and its slider top is 182 + 47 = 229.
            row.slider->setGeometry(right - kVolumeColumnFromRight, 182 + kRowPitch * index, 156, 27);
            row.muteBox->setGeometry(right - 145, 184 + kRowPitch * index, 118, 24);
            row.slider->show();
            row.muteBox->show();
        } else {
            row.slider->hide();
            row.muteBox->hide();
        }
    }
}

void RoomSettingsWindow::NativeWindow::refreshSnapshot(bool force)
{
    // Without a source the snapshot is empty: no room name, no members and, after the rebuild
    // check, no rows.
    snapshot = getSnapshot ? getSnapshot() : RoomSettingsSnapshot {};
    if (snapshot.participants.size() > kMaxParticipants)
        snapshot.participants.resize(kMaxParticipants);

    bool rebuild = force;
    // Remote ids are compared in order with rows. Any change in count, order or identity rebuilds
    // every row, e.g. rows [a, b] against ids [b, a].
    if (!rebuild) {
        std::vector<const std::string*> remoteIds;
        for (const auto& member : snapshot.participants) {
            if (!member.isLocal)
                remoteIds.push_back(&member.peer.peerId);
        }
        rebuild = remoteIds.size() != rows.size();
        // This only runs when the counts match, so indexing remoteIds by row position stays in
        // range.
        for (size_t i = 0; !rebuild && i < rows.size(); ++i)
            rebuild = *remoteIds[i] != rows[i].peerId;
    }
    if (rebuild)
        rebuildRowControls();

    // A nick being typed is never overwritten.
    if (!nickEdit->hasFocus()) {
        const QString nick = QString::fromUtf8(snapshot.localNick);
        // The comparison uses the same cut that saving sends, so setText runs only when the nick
        // really changed.
        if (nickEdit->text().left(kNickReadChars) != nick)
            nickEdit->setText(nick);
    }

    for (const Row& row : rows) {
        const auto* member = findParticipant(snapshot, row.peerId);
        if (member == nullptr)
            continue;
        // Refreshes must not pull a held thumb back.
        if (!row.slider->isSliderDown()) {
            // The blocker stops valueChanged, so a refresh does not send the snapshot's own volume
            // back through sliderMoved.
            const QSignalBlocker quiet(row.slider);
            // Gain is stored in hundredths on the slider: 0.755 gives 75.5, which rounds to 76,
            // and a gain of 3 is clamped to 200.
            row.slider->setValue(
                static_cast<int>(std::lroundf(std::clamp(member->volume, 0.0f, 2.0f) * 100.0f)));
        }
        // setChecked does not emit clicked, so this never reaches handleCommand.
        row.muteBox->setChecked(member->localMuted);
        const bool online = member->peer.state != kOfflineState;
        row.slider->setEnabled(online);
        row.muteBox->setEnabled(online);
    }

    // The group buttons act on remote rows only, so they are disabled when there are none.
    const bool anyRows = !rows.empty();
    muteAllButton->setEnabled(anyRows);
    unmuteAllButton->setEnabled(anyRows);
    resetLevelsButton->setEnabled(anyRows);

    // Called after any rebuild so that new rows are placed and rows without a member are hidden.
    layoutControls();
    update();
}

void RoomSettingsWindow::NativeWindow::destroyRowControls()
{
    for (Row& row : rows) {
        delete row.slider;
        delete row.muteBox;
    }
    rows.clear();
}

void RoomSettingsWindow::NativeWindow::rebuildRowControls()
{
    // Old sliders and boxes are deleted before new ones are made. k counts remote members only, so
    // it is the index into rows and also the offset of each object name and mute box id.
    destroyRowControls();
    int k = 0;
    for (const auto& member : snapshot.participants) {
        if (member.isLocal)
            continue;
        Row row { member.peer.peerId, new QSlider(Qt::Horizontal, this),
            new QCheckBox(QString::fromUtf8("Без звука"), this) };
        // 100 on this range means a gain of 1.0, and 200 the snapshot's maximum of 2.
        row.slider->setRange(0, 200);
        row.slider->setPageStep(10);
        row.slider->setSingleStep(5);
        row.slider->setTickPosition(QSlider::NoTicks);
        row.slider->setFocusPolicy(Qt::StrongFocus);
        row.slider->setObjectName(QString::number(kFirstSliderId + k));
        row.slider->resize(150, 28);
        row.muteBox->setFont(toQFont(smallFont));
        row.muteBox->setObjectName(QString::number(kFirstMuteBoxId + k));
        row.muteBox->resize(112, 25);
        paintControlOnBrush(*row.muteBox, kTextColour, kBackgroundColour);

        const QSlider* slider = row.slider;
        // The handler holds the slider pointer, not an index, and sliderMoved looks the row up by
        // that pointer.
        QObject::connect(row.slider, &QSlider::valueChanged, this, [this, slider] { sliderMoved(slider); });
        QObject::connect(
            row.muteBox, &QCheckBox::clicked, this, [this, k] { handleCommand(kFirstMuteBoxId + k, 0); });
        rows.push_back(row);
        ++k;
    }
    layoutControls();
}

void RoomSettingsWindow::NativeWindow::handleCommand(int id, int code)
{
    // Every caller shown passes 0; any other code is ignored.
    if (code != 0)
        return;
    switch (id) {
    case kSaveNameId:
        if (onSaveName) {
            // Sends the same cut that refreshSnapshot compares against. The refresh that follows
            // reads the saved nick back from the snapshot.
            onSaveName(nickEdit->text().left(kNickReadChars).toStdString());
            refreshSnapshot(false);
        }
        return;
    case kCloseId:
        // QWidget::close leads to closeEvent, which only hides the window.
        close();
        return;
    case kMuteAllId:
    case kUnmuteAllId:
        if (onPeerAudio) {
            const bool mute = id == kMuteAllId;
            // The loop runs over a copy, so a callback that changes rows cannot break it. Each
            // member keeps its current volume and only the mute flag changes, and a row whose
            // member left the snapshot gets 1.0.
            for (const Row& row : std::vector<Row>(rows)) {
                const auto* member = findParticipant(snapshot, row.peerId);
                onPeerAudio(row.peerId, member != nullptr ? member->volume : 1.0f, mute);
            }
            refreshSnapshot(false);
        }
        return;
    case kResetLevelsId:
        if (onPeerAudio) {
            // Resetting means gain 1.0 and unmuted for every remote row.
            for (const Row& row : std::vector<Row>(rows))
                onPeerAudio(row.peerId, 1.0f, false);
            refreshSnapshot(false);
        }
        return;
    default:
        break;
    }
    // Maps a mute box id back to its row, e.g. 3002 gives k = 2, which is used only when rows has
    // at least three entries.
    const int k = id - kFirstMuteBoxId;
    if (k >= 0 && k < static_cast<int>(kMaxParticipants) && k < static_cast<int>(rows.size())
        && onPeerAudio) {
        const Row row = rows[static_cast<size_t>(k)];
        // clicked has already toggled the box, so isChecked is the new state. A slider value of
        // 150 sends a gain of 1.5.
        onPeerAudio(row.peerId, static_cast<float>(row.slider->value()) / 100.0f, row.muteBox->isChecked());
        update();
    }
}

void RoomSettingsWindow::NativeWindow::sliderMoved(const QSlider* slider)
{
    // A slider that is no longer in rows matches nothing, and nothing is reported.
    const auto found
        = std::find_if(rows.begin(), rows.end(), [slider](const Row& row) { return row.slider == slider; });
    if (found == rows.end() || !onPeerAudio)
        return;
    const Row row = *found;
    // Every step of a drag reports, so the volume follows the thumb.
    onPeerAudio(row.peerId, static_cast<float>(row.slider->value()) / 100.0f, row.muteBox->isChecked());
    update();
}

void RoomSettingsWindow::NativeWindow::timerFired(int id)
{
    // Ticks do nothing while the window is hidden, and pump ticks do nothing outside a move loop
    // or without a handler.
    if (id == kRefreshTimerId && visible)
        refreshSnapshot(false);
    if (id == kMoveLoopTimerId && inMoveLoop && onPump)
        onPump();
}

void RoomSettingsWindow::NativeWindow::enterSizeMove()
{
    inMoveLoop = true;
    // While the move loop lasts, onPump runs every 10 ms.
    moveLoopTimer.start();
}

void RoomSettingsWindow::NativeWindow::exitSizeMove()
{
    inMoveLoop = false;
    moveLoopTimer.stop();
}

void RoomSettingsWindow::NativeWindow::resizeEvent(QResizeEvent*)
{
    layoutControls();
    update();
}

void RoomSettingsWindow::NativeWindow::closeEvent(QCloseEvent* event)
{
    // The close box only hides: rows and snapshot stay until the next show.
    event->ignore();
    visible = false;
    // Hidden windows take no refreshes until show starts the timer again.
    refreshTimer.stop();
    hide();
}

void RoomSettingsWindow::NativeWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QtCanvas canvas(painter);
    paint(canvas);
}

void RoomSettingsWindow::NativeWindow::drawButton(
    Canvas& canvas, int id, const IntRect& rect, std::u16string_view text, ButtonState state) const
{
    // The disabled set overrides the rest. Otherwise mute-all has its own set; unmute-all, close
    // and save use the accent set; and reset keeps the plain set.
    ButtonColours colours = kPlainButtonColours;
    if (id == kMuteAllId)
        colours = kMuteAllColours;
    if (id == kUnmuteAllId || id == kCloseId || id == kSaveNameId)
        colours = kAccentButtonColours;
    if (state.disabled)
        colours = kDisabledButtonColours;
    canvas.roundRect(rect, kButtonCornerPx, kButtonCornerPx, Pen::solid(colours.outline, 1),
        Brush::solid(state.pressed ? colours.pressedFill : colours.fill));
    canvas.drawText(text.substr(0, kButtonTextChars), rect,
        kTextCenter | kTextVCenter | kTextSingleLine | kTextEndEllipsis, bodyFont,
        state.disabled ? kDisabledButtonTextColour : kTextColour);
    if (state.focused) {
        // The focus rectangle is inset 3 pixels on every side of the button.
        canvas.focusRect({ rect.left + kFocusInsetPx, rect.top + kFocusInsetPx, rect.right - kFocusInsetPx,
            rect.bottom - kFocusInsetPx });
    }
}

void RoomSettingsWindow::NativeWindow::paint(Canvas& canvas) const
{
    const int right = width();
    const int bottom = height();
    const Pen linePen = Pen::solid(kLineColour, 1);
    constexpr TextFlags kEllipsisLine = kTextSingleLine | kTextVCenter | kTextEndEllipsis;

    // The fill covers the whole client area, as the opaque-paint attribute set in the constructor
    // requires.
    canvas.fillRect({ 0, 0, right, bottom }, backgroundBrush.colour);
    canvas.drawText(
        snapshot.roomName.empty() ? std::u16string(u"Нет активной комнаты") : toWide(snapshot.roomName),
        { 18, 14, right - 18, 47 }, kEllipsisLine, titleFont, kTextColour);

    // With three members, LAN mode and a lock, this reads 3/10, then LAN, then PIN, joined by the
    // separator.
    std::u16string summary = QString::number(snapshot.participants.size()).toStdU16String();
    summary += u"/10";
    (summary += kSeparator) += snapshot.lanOnly ? u"LAN" : u"Сервер";
    if (snapshot.locked)
        (summary += kSeparator) += u"PIN";
    canvas.drawText(
        summary, { 18, 48, right - 18, 70 }, kTextSingleLine | kTextVCenter, smallFont, kDimTextColour);

    canvas.line({ 16, 162 }, { right - 16, 162 }, linePen);
    canvas.drawText(
        u"Участник", { 28, 154, 360, 174 }, kTextSingleLine | kTextBottom, smallFont, kDimTextColour);
    canvas.drawText(u"Громкость", { right - kVolumeColumnFromRight, 154, right - 154, 174 },
        kTextCenter | kTextBottom | kTextSingleLine, smallFont, kDimTextColour);
    canvas.drawText(u"Локальный mute", { right - 145, 154, right - 20, 174 },
        kTextCenter | kTextBottom | kTextSingleLine, smallFont, kDimTextColour);

    // The hint appears only with no members; the row loop below then draws nothing.
    if (snapshot.participants.empty()) {
        canvas.drawText(u"Подключитесь к комнате, чтобы управлять звуком участников.",
            { 18, 204, right - 18, 274 }, kTextCenter | kTextVCenter | kTextWordBreak, bodyFont,
            kDimTextColour);
    }
    for (size_t k = 0; k < snapshot.participants.size(); ++k) {
        const auto& member = snapshot.participants[k];
        // Row k starts 47 pixels below the previous one, e.g. k = 2 starts at 174 + 94 = 268 and
        // ends at 313.
        const int y = kFirstRowTop + kRowPitch * static_cast<int>(k);
        // A row is highlighted only while its member speaks and is not muted on this computer.
        const bool lit = member.peer.speaking && !member.localMuted;

        canvas.fillRect({ 16, y, right - 16, y + kRowHeight }, lit ? kLitRowFill : kRowFill);
        canvas.line({ 16, y + kRowHeight }, { right - 16, y + kRowHeight }, linePen);
        drawBeamAvatar(&canvas, { 26, y + 6, 61, y + 41 }, member.peer.iconIndex, lit);
        canvas.drawText(member.peer.nick.empty() ? std::u16string(u"Player") : toWide(member.peer.nick),
            { 74, y + 3, right - 330, y + 25 }, kEllipsisLine, nameFont, kTextColour);
        canvas.drawText(statusText(member), { 74, y + 23, right - 330, y + 41 }, kEllipsisLine, smallFont,
            statusColour(member));

        // Only a client wider than 610 pixels leaves room for the level bar.
        if (right - 330 > kLevelBarLeft) {
            canvas.fillRect({ kLevelBarLeft, y + 36, right - 330, y + 39 }, kLevelTrackColour);
            const float level = member.localMuted ? 0.0f : unitLevel(member.peer.micLevel);
            // At the 780-pixel width the track spans 280 to 450, 170 pixels, so a level of 0.5
            // fills 85 of them.
            const int length = static_cast<int>(std::lroundf(static_cast<float>(right - 610) * level));
            canvas.fillRect({ kLevelBarLeft, y + 36, kLevelBarLeft + length, y + 39 },
                fromColorRef(beamAvatarAccent(member.peer.iconIndex)));
        }

        // The local member gets a label in place of the volume controls, and has no row in rows.
        if (member.isLocal) {
            canvas.drawText(u"Ваш голос", { right - kVolumeColumnFromRight, y + 4, right - 24, y + 41 },
                kTextSingleLine | kTextVCenter | kTextRight, bodyFont, kSpeakingColour);
            continue;
        }
        const auto row = std::find_if(
            rows.begin(), rows.end(), [&member](const Row& r) { return r.peerId == member.peer.peerId; });
        // A member whose row has not yet been rebuilt shows no percentage until the next refresh.
        if (row != rows.end()) {
            // The slider's own position, so the text follows the thumb during a drag.
            canvas.drawText(percentText(row->slider->value()), { right - 350, y + 5, right - 305, y + 39 },
                kTextSingleLine | kTextVCenter | kTextRight, bodyFont, kTextColour);
        }
    }

    // The bottom separator runs 55 pixels above the bottom edge, over the close button's area.
    canvas.line({ 16, bottom - 55 }, { right - 16, bottom - 55 }, linePen);
}

} // namespace kxo
