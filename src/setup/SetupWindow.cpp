/*
 * Runs the Qt lobby window: nick, icon, voice sliders, microphone test, push-to-talk key, and a
 * room list with its members, room creation and start. Every control sits at a fixed position in a
 * fixed-size client area. Room data lives in SetupRoomList (roomView); the window polls the room
 * source into it, then rebuilds the room, member and icon lists and sets the create and start
 * buttons from what it answers. An animation timer drives the header game, its repaints and the
 * periodic room poll. showModal builds the window, runs a local event loop until finish() reports
 * through onClosed, and returns the result, which the constructor seeds from the settings and
 * "Старт" fills in.
 */
#include "setup/SetupWindow.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include "platform/audio/AlsaLegacyCapture.h"
#include "platform/audio/AlsaLegacyPlayback.h"
#include "platform/desktop/ExecutableDirectory.h"
#include "platform/desktop/ExitSignals.h"
#include "platform/desktop/X11Display.h"
#include "setup/HeaderGame.h"
#include "setup/QtSetupTimer.h"
#include "setup/SetupAnimation.h"
#include "setup/SetupControls.h"
#include "setup/SetupItemPainter.h"
#include "setup/SetupKeyCapture.h"
#include "setup/SetupPainter.h"
#include "setup/SetupRoomList.h"
#include "setup/SetupSounds.h"
#include "setup/SetupValues.h"
#include "setup/StickFigureRenderer.h"
#include "ui/ControlColours.h"
#include "ui/KeyLabels.h"
#include "ui/QtCanvas.h"

namespace kxo {
namespace {

// The client area that a 1060 x 700 window with a caption and a fixed border leaves (8 pixels
// of border at each side, 31 of caption and border at the top); the layout is laid out on it.
constexpr int kClientWidth = 1044;
// 700 − 31 − 8 = 661 and 1060 − 2 × 8 = 1044.
constexpr int kClientHeight = 661;

constexpr int kNickBufferChars = 127;  // a 128-character buffer with its terminator
// The PIN is read as at most 15 UTF-16 units, whatever the field holds.
constexpr int kPinBufferChars = 15;
constexpr int kRoomRowHeight = 38;
constexpr int kMemberRowHeight = 34;
constexpr int kIconItemHeight = 44;
// The icon combo is this high plus two list-box edges; the items it opens are kIconItemHeight
// high.
constexpr int kIconFieldHeight = 42;

// Control ids.
constexpr int kNickId = 101;
constexpr int kStartId = 102;
constexpr int kIconId = 200;
constexpr int kSensitivityId = 301;
constexpr int kVolumeId = 302;
constexpr int kMicTestId = 303;
constexpr int kSensitivityTextId = 304;
constexpr int kVolumeTextId = 305;
constexpr int kMicStatusId = 306;
constexpr int kPushToTalkId = 307;
constexpr int kKeyId = 308;
constexpr int kRoomsId = 401;
constexpr int kMembersId = 402;
constexpr int kRoomNameId = 403;
constexpr int kCreateId = 404;
constexpr int kRoomStatusId = 405;
constexpr int kPinId = 406;
constexpr int kRoomScrollId = 407;

constexpr std::u16string_view kTitle = u"МИРВЕЛ";
constexpr std::u16string_view kPressKey = u"Press key...";
constexpr std::u16string_view kCreating = u"Создание комнаты...";
constexpr std::u16string_view kCreateFailed = u"Не удалось создать комнату";

// Uses the view's explicit length, so the text needs no terminator.
QString qtext(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

std::u16string ustring(const QString& text) { return text.toStdU16String(); }

// A UTF-16 control text as read with a buffer of `chars` characters.
std::u16string readText(const QLineEdit* field, int chars)
{
    // Longer text is cut to its first `chars` UTF-16 units; a null field reads as empty.
    return field ? ustring(field->text().left(chars)) : std::u16string();
}

// A mouse position in whole client pixels.
IntPoint pointOf(const QPointF& p) { return { static_cast<int>(p.x()), static_cast<int>(p.y()) }; }

// Owns every lobby control and its state; the member order below matters, because the references
// and the game and animation are initialised from members declared before them.
class NativeSetupWindow final : public QWidget {
public:
    NativeSetupWindow(const AppSettings& settings, SetupRoomSource source, const SetupWindowServices& services);
    ~NativeSetupWindow() override;

    // Set by finish and by the destructor; showModal skips the event loop when it is already set.
    bool closed = false;
    // Called once by finish after the window hides; showModal quits its loop here.
    std::function<void()> onClosed;
    // Seeded from the settings in the constructor; the nick, voice and room fields are written
    // only when a room is created or the lobby starts.
    SetupResult result;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Creation.
    void createControls();
    QLabel* label(std::u16string_view text, int x, int y, int w, int h, const Font& font, Colour colour = kSetupTextColour);
    QLineEdit* field(const QString& text, int x, int y, int w, int h, const Font& font);
    SetupButton* button(int id, std::u16string_view text, int x, int y, int w, int h);

    // The window procedure's parts.
    void tick();
    void slidersMoved();
    void roomWheel(int delta);
    void roomScrollAction(int action);
    int roomVisibleRows() const;
    void setRoomTop(int top);
    void syncRoomScrollBar();
    void finish(bool accepted);

    // "Старт" and the values it captures.
    void startClicked();
    void captureSetupValues();

    // The room list.
    void refreshRooms(bool force);
    void updateRoomMembers();
    void rebuildIconList();
    void updateRoomActionButtons();
    void createRoomClicked();
    void iconChosen();
    int selectedRoomRow() const;
    std::u16string pinText() const;

    // Microphone test and key capture.
    void microphoneTest();
    void armKeyCapture();
    void keyCaptured(int code);

    class StatusView;

    // State, in the order the lobby keeps it.
    AppSettings settings;
    SetupRoomSource source;
    // Slider positions as last read; the sliders are read again before every capture and
    // microphone test.
    int sensitivityPosition = 0;
    int volumePosition = 0;
    bool pushToTalk = false;
    int pushToTalkKey = 0;

    QLineEdit* nickField = nullptr;
    SetupIconCombo* iconList = nullptr;
    QSlider* sensitivitySlider = nullptr;
    QLabel* sensitivityText = nullptr;
    QSlider* volumeSlider = nullptr;
    QLabel* volumeText = nullptr;
    SetupButton* micTestButton = nullptr;
    QLabel* micStatus = nullptr;
    QCheckBox* pushToTalkBox = nullptr;
    SetupButton* keyButton = nullptr;
    SetupListBox* roomList = nullptr;
    QScrollBar* roomScroll = nullptr;
    SetupListBox* memberList = nullptr;
    QLineEdit* roomNameField = nullptr;
    QLineEdit* pinField = nullptr;
    SetupButton* createButton = nullptr;
    QLabel* roomStatus = nullptr;
    SetupButton* startButton = nullptr;

    SetupFonts fonts;
    SetupItemPainter painter { fonts, fittedSetupFont };
    std::unique_ptr<QImage> atlas;

    SetupKeyCapture keyCapture;
    SetupRoomList roomView;

    // What the lobby runs on.
    LegacyCaptureSystem& capture;
    LegacyPlaybackSystem& playback;
    SetupWait wait;
    // Made only when the services give no timer, and declared before `timer` so that it exists
    // when `timer` binds to it.
    std::unique_ptr<SetupTimer> ownTimer;
    SetupTimer& timer;
    SilentHeaderGameSounds silence;
    HeaderGameSounds& sounds;
    std::function<void(QWidget&, std::u16string_view, std::u16string_view)> warningBox;

    HeaderGame game;
    // Its tick callback holds this window, so it must be closed before the window's members go.
    SetupAnimation animation;
};

// The test status and button as the microphone test drives them, repainted at once.
class NativeSetupWindow::StatusView final : public MicrophoneTestView {
public:
    explicit StatusView(NativeSetupWindow& window) : window(window) {}
    void setStatus(std::u16string_view text) override
    {
        window.micStatus->setText(qtext(text));
        // repaint() paints at once, unlike update(), so the text shows even before control returns
        // to the event loop.
        window.micStatus->repaint();
    }
    void setTestButtonEnabled(bool enabled) override
    {
        window.micTestButton->setEnabled(enabled);
        window.micTestButton->repaint();
    }
    void warn(std::u16string_view caption, std::u16string_view text) override
    {
        window.warningBox(window, caption, text);
    }

private:
    NativeSetupWindow& window;
};

// Each missing service falls back to the ALSA devices, the window's own Qt timer or the shot
// mixer.
NativeSetupWindow::NativeSetupWindow(
    const AppSettings& givenSettings, SetupRoomSource givenSource, const SetupWindowServices& services)
    : settings(givenSettings)
    , source(std::move(givenSource))
    , capture(services.capture ? *services.capture : alsaLegacyCapture())
    , playback(services.playback ? *services.playback : alsaLegacyPlayback())
    , wait(services.wait)
    , ownTimer(services.timer ? nullptr : std::make_unique<QtSetupTimer>())
    , timer(services.timer ? *services.timer : *ownTimer)
    , sounds(services.sounds ? *services.sounds : static_cast<HeaderGameSounds&>(setupShotMixer()))
    , warningBox(services.warningBox)
    , game(wait.clockOrSystem(), sounds)
    , animation(timer, game, [this] { tick(); })
{
    // Set before the controls exist, because the icon painter and rebuildIconList read
    // result.iconIndex.
    result = initialSetupResult(settings);
    sensitivityPosition = sensitivityPositionOf(settings.audio.vadThreshold);
    volumePosition = volumePositionOf(settings.audio.inputGain);
    pushToTalk = settings.audio.pushToTalk;
    pushToTalkKey = settings.audio.pushToTalkVirtualKey;
    keyCapture.onCaptured = [this](int code) { keyCaptured(code); };
    // A missing warning box becomes a Qt warning dialog parented to this window.
    if (!warningBox) {
        warningBox = [](QWidget& parent, std::u16string_view caption, std::u16string_view text) {
            QMessageBox::warning(&parent, qtext(caption), qtext(text));
        };
    }

    // No maximise button, matching the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qtext(kTitle));
    setObjectName(QString::fromLatin1(kSetupClassName));
    // paintWindow covers the whole client, so Qt is told not to clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kClientWidth, kClientHeight);
    // Needed for the header hover and the stickman aim, which follow the pointer with no button
    // held.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(setupCursor());

    atlas = loadStickmanAtlas(executableDirectory());
    createControls();
    // Fills the icon choices before any room is known.
    rebuildIconList();
    {
        // Keeps valueChanged from running slidersMoved; the percentage labels were already made
        // from these positions.
        const QSignalBlocker quietSensitivity(sensitivitySlider);
        const QSignalBlocker quietVolume(volumeSlider);
        sensitivitySlider->setValue(sensitivityPosition);
        volumeSlider->setValue(volumePosition);
    }
    pushToTalkBox->setChecked(pushToTalk);
    // Forced, so the list fills even if the poll reports nothing new.
    refreshRooms(true);
    animation.sync();
}

NativeSetupWindow::~NativeSetupWindow()
{
    closed = true;
    // Stops the tick callback, which holds this window, while its members still exist.
    animation.close();
}

QLabel* NativeSetupWindow::label(std::u16string_view text, int x, int y, int w, int h, const Font& font, Colour colour)
{
    return makeSetupLabel(*this, text, QRect(x, y, w, h), font, colour);
}

QLineEdit* NativeSetupWindow::field(const QString& text, int x, int y, int w, int h, const Font& font)
{
    return makeSetupField(*this, text, QRect(x, y, w, h), font);
}

SetupButton* NativeSetupWindow::button(int id, std::u16string_view text, int x, int y, int w, int h)
{
    // Only "Старт" and the key button get their own drawing; every other id draws as a plain
    // button.
    const SetupButtonKind kind = id == kStartId ? SetupButtonKind::Start
        : id == kKeyId                          ? SetupButtonKind::Key
                                                : SetupButtonKind::Plain;
    // The shake phase reaches the painter only while the start button is hovered.
    auto* control = new SetupButton(qtext(text), this,
        [this, kind](Canvas& canvas, const IntRect& rect, const std::u16string& label, SetupButtonState state) {
            painter.drawButton(canvas, rect, label, state, kind,
                animation.startHover() ? std::optional(animation.shakePhase()) : std::nullopt);
        });
    control->setGeometry(x, y, w, h);
    control->setFont(toQFont(fonts.buttonFont));
    control->setObjectName(QString::number(id));
    control->setCursor(Qt::ArrowCursor);
    return control;
}

void NativeSetupWindow::createControls()
{
    label(u"Ник", 48, 173, 90, 22, fonts.labelFont);
    nickField = field(QString::fromUtf8(settings.nick), 116, 166, 260, 32, fonts.bodyFont);
    nickField->setObjectName(QString::number(kNickId));
    label(u"Иконка", 48, 218, 90, 22, fonts.labelFont);
    iconList = new SetupIconCombo(this, kIconItemHeight,
        [this](Canvas& canvas, const IntRect& rect, int icon, SetupItemState state) {
            // The held icon is passed along so the painter can mark it among the items.
            painter.drawIconItem(canvas, rect, icon, state, result.iconIndex);
        });
    iconList->setGeometry(116, 204, 260, kIconFieldHeight + 2 * SetupListBox::kEdge);
    iconList->setFont(toQFont(fonts.bodyFont));
    iconList->setMaxVisibleItems(5);
    iconList->setObjectName(QString::number(kIconId));
    iconList->setCursor(Qt::ArrowCursor);
    // activated fires on a user choice only, not when rebuildIconList sets the index.
    QObject::connect(iconList, &QComboBox::activated, this, [this] { iconChosen(); });

    label(u"Чувствительность", 48, 367, 150, 22, fonts.labelFont);
    const auto slider = [this](int id, int maximum, int x, int y) {
        auto* control = new QSlider(Qt::Horizontal, this);
        control->setRange(0, maximum);
        control->setTickPosition(QSlider::NoTicks);
        control->setFocusPolicy(Qt::StrongFocus);
        control->setGeometry(x, y, 268, 34);
        control->setObjectName(QString::number(id));
        control->setCursor(Qt::ArrowCursor);
        // Any change re-reads both sliders and rewrites both percentage labels.
        QObject::connect(control, &QSlider::valueChanged, this, [this] { slidersMoved(); });
        return control;
    };
    sensitivitySlider = slider(kSensitivityId, kSetupSensitivityMax, 214, 358);
    sensitivityText = label(percentText(sensitivityPosition), 502, 366, 58, 22, fonts.labelFont);
    sensitivityText->setObjectName(QString::number(kSensitivityTextId));
    label(u"Громкость микрофона", 48, 414, 160, 22, fonts.labelFont);
    volumeSlider = slider(kVolumeId, kSetupVolumeMax, 214, 405);
    volumeText = label(percentText(volumePosition), 502, 413, 58, 22, fonts.labelFont);
    volumeText->setObjectName(QString::number(kVolumeTextId));
    micTestButton = button(kMicTestId, u"Тест: запись 2 сек", 214, 457, 182, 38);
    QObject::connect(micTestButton, &QPushButton::clicked, this, [this] { microphoneTest(); });
    micStatus = label(u"", 416, 465, 150, 22, fonts.labelFont, kSetupAccentColour);
    micStatus->setObjectName(QString::number(kMicStatusId));
    pushToTalkBox = new QCheckBox(QStringLiteral("Push-to-talk"), this);
    pushToTalkBox->setGeometry(48, 512, 160, 24);
    pushToTalkBox->setFont(toQFont(fonts.bodyFont));
    pushToTalkBox->setObjectName(QString::number(kPushToTalkId));
    pushToTalkBox->setCursor(Qt::ArrowCursor);
    paintControlOnBrush(*pushToTalkBox, kSetupTextColour, kSetupPanelColour);
    label(u"PTT key", 245, 514, 70, 22, fonts.labelFont);
    // Starts with the label of the key from the settings.
    keyButton = button(kKeyId, virtualKeyLabel(pushToTalkKey), 324, 504, 160, 38);
    QObject::connect(keyButton, &QPushButton::clicked, this, [this] { armKeyCapture(); });

    roomList = new SetupListBox(this, kRoomRowHeight, false,
        [this](Canvas& canvas, const IntRect& rect, int item, SetupItemState state) {
            // Rows are painted from roomView, not from the strings the list box holds.
            painter.drawRoomItem(canvas, rect, roomView.rooms(), item, state);
        });
    roomList->setGeometry(632, 170, 338, 190);
    roomList->setFont(toQFont(fonts.bodyFont));
    roomList->setObjectName(QString::number(kRoomsId));
    roomList->setCursor(setupCursor());
    roomList->onSelectionChange = [this] { updateRoomMembers(); };
    // Members are updated first so that the start button's state matches the row just clicked.
    roomList->onDoubleClick = [this] {
        updateRoomMembers();
        if (startButton && startButton->isEnabled()) {
            startClicked();
        }
    };
    // Wheel turns scroll through roomView, so the list and its bar stay together.
    roomList->onWheel = [this](int delta) {
        roomWheel(delta);
        return true;
    };
    roomScroll = new QScrollBar(Qt::Vertical, this);
    roomScroll->setGeometry(970, 170, 28, 190);
    roomScroll->setObjectName(QString::number(kRoomScrollId));
    roomScroll->setFocusPolicy(Qt::NoFocus);
    roomScroll->setCursor(Qt::ArrowCursor);
    // actionTriggered arrives before the bar applies its own step; roomScrollAction then overrides
    // the position.
    QObject::connect(roomScroll, &QScrollBar::actionTriggered, this, [this](int action) { roomScrollAction(action); });

    memberList = new SetupListBox(this, kMemberRowHeight, true,
        [this](Canvas& canvas, const IntRect& rect, int item, SetupItemState) {
            painter.drawMemberItem(canvas, rect, roomView.members(), item);
        });
    memberList->setGeometry(632, 400, 366, 112);
    memberList->setFont(toQFont(fonts.bodyFont));
    memberList->setObjectName(QString::number(kMembersId));
    memberList->setCursor(Qt::ArrowCursor);

    // Defaults to the default room name, a space and the nick, limited to kRoomNameUnits.
    roomNameField = field(qtext(SetupRoomList::kDefaultRoomName) + QLatin1Char(' ') + QString::fromUtf8(settings.nick),
        632, 536, 154, 34, fonts.bodyFont);
    roomNameField->setMaxLength(SetupRoomList::kRoomNameUnits);
    roomNameField->setObjectName(QString::number(kRoomNameId));
    pinField = field(QString(), 798, 536, 72, 34, fonts.buttonFont);
    pinField->setMaxLength(SetupRoomList::kPinUnits);
    pinField->setEchoMode(QLineEdit::Password);
    pinField->setAlignment(Qt::AlignCenter);
    pinField->setObjectName(QString::number(kPinId));
    // Every PIN edit re-evaluates whether create and start are allowed.
    QObject::connect(pinField, &QLineEdit::textChanged, this, [this] { updateRoomActionButtons(); });
    createButton = button(kCreateId, u"Создать", 882, 534, 116, 38);
    QObject::connect(createButton, &QPushButton::clicked, this, [this] { createRoomClicked(); });
    roomStatus = label(u"", 632, 584, 196, 44, fonts.smallFont);
    roomStatus->setWordWrap(true);
    roomStatus->setObjectName(QString::number(kRoomStatusId));
    label(u"После старта окно скроется, а ник останется в углу.", 48, 590, 360, 22, fonts.hintFont);
    startButton = button(kStartId, u"Старт", 844, 582, 154, 46);
    startButton->setCursor(setupCursor());
    // Repaints the button only when the hover state actually changes.
    const auto startHover = [this](bool hovered) {
        if (animation.setStartHover(hovered)) {
            startButton->update();
        }
    };
    startButton->onEnter = [startHover] { startHover(true); };
    startButton->onLeave = [startHover] { startHover(false); };
    QObject::connect(startButton, &QPushButton::clicked, this, [this] { startClicked(); });

    // The tab stops, in the order the controls were made.
    QWidget* const order[] = { nickField, iconList, sensitivitySlider, volumeSlider, micTestButton, pushToTalkBox,
        keyButton, roomList, memberList, roomNameField, pinField, createButton, startButton };
    // Links each control to the next, so Tab walks the list in order.
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

// The animation timer's tick.

void NativeSetupWindow::tick()
{
    // Ctrl+C or a logout while the lobby is open ends the program as closing the lobby does.
    if (exitSignalReceived()) {
        // Handled before anything else in the tick, so no frame is drawn after the exit request.
        finish(false);
        return;
    }
    // The cursor is given to the animation only while it is inside the client area, and nullopt
    // otherwise.
    const QPoint cursorAt = mapFromGlobal(QCursor::pos());
    std::optional<IntPoint> cursor;
    if (rect().contains(cursorAt)) {
        cursor = IntPoint { cursorAt.x(), cursorAt.y() };
    }
    const SetupAnimation::Frame frame = animation.tick(width(), cursor);
    for (const IntRect& box : frame.repaint) {
        update(box.left, box.top, box.width(), box.height());
    }
    if (frame.repaintStart && startButton) {
        startButton->update();
    }
    // The animation decides when a room poll is due; that poll is not forced, so an unchanged list
    // is left alone.
    if (frame.pollRooms) {
        refreshRooms(false);
    }
}

// Input.

bool NativeSetupWindow::event(QEvent* event)
{
    // Key capture sees every event first; an event it takes never reaches QWidget's handling,
    // keyPressEvent included.
    return keyCapture.takeKeyEvent(*event) || QWidget::event(event);
}

void NativeSetupWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // As the dialog keys do, Enter presses a focused push button. Anywhere else it is no
        // command: only "Старт" ends the lobby.
        if (auto* focused = dynamic_cast<SetupButton*>(focusWidget())) {
            if (focused->isEnabled()) {
                focused->click();
            }
        }
        return;
    case Qt::Key_Escape:
        // No command either: closing the lobby ends the program without saving.
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void NativeSetupWindow::mousePressEvent(QMouseEvent* event)
{
    const IntPoint at = pointOf(event->position());
    // A left click that hits the hero goes to the game and is not offered to key capture.
    if (event->button() == Qt::LeftButton && game.handleHeroImpact(width(), at.x, at.y)) {
        animation.shotTaken();
        const IntRect box = arenaRepaintBox(width());
        update(box.left, box.top, box.width(), box.height());
        return;
    }
    // While capture is armed, a mouse button can become the push-to-talk key.
    if (keyCapture.takeMouseButton(event->button())) {
        return;
    }
    QWidget::mousePressEvent(event);
}

void NativeSetupWindow::mouseMoveEvent(QMouseEvent* event)
{
    const IntPoint at = pointOf(event->position());
    // Only the title and logo boxes whose hover state changed are repainted.
    const HeaderHoverChange change = animation.pointerMoved(width(), at.x, at.y);
    if (change.changed) {
        for (const auto& box : { change.titleBox, change.logoBox }) {
            if (box) {
                update(box->left, box->top, box->width(), box->height());
            }
        }
    }
    game.updateStickmanAim(width(), at.x, at.y);
    QWidget::mouseMoveEvent(event);
}

void NativeSetupWindow::leaveEvent(QEvent* event)
{
    const HeaderHoverChange change = animation.pointerLeft(width());
    if (change.changed) {
        for (const auto& box : { change.titleBox, change.logoBox }) {
            if (box) {
                update(box->left, box->top, box->width(), box->height());
            }
        }
    }
    game.disarmAim();
    QWidget::leaveEvent(event);
}

void NativeSetupWindow::closeEvent(QCloseEvent* event)
{
    // Always accepted; finish runs only on the first close, so onClosed is not called twice.
    event->accept();
    if (!closed) {
        finish(false);
    }
}

void NativeSetupWindow::finish(bool accepted)
{
    // Order: record the answer, mark closed, stop the animation, hide, then tell showModal.
    result.accepted = accepted;
    closed = true;
    // The window goes: its timer with it.
    animation.close();
    hide();
    if (onClosed) {
        onClosed();
    }
}

void NativeSetupWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QtCanvas canvas(painter);
    SetupPaintState state;
    state.width = width();
    state.height = height();
    state.titleHover = animation.titleHover();
    state.logoHover = animation.logoHover();
    state.shakePhase = animation.shakePhase();
    state.game = &game;
    // Passed as a raw pointer; the window keeps owning the atlas.
    state.atlas = atlas.get();
    state.fonts = fonts;
    paintWindow(canvas, state);
}

void NativeSetupWindow::slidersMoved()
{
    sensitivityPosition = sensitivitySlider->value();
    volumePosition = volumeSlider->value();
    sensitivityText->setText(qtext(percentText(sensitivityPosition)));
    volumeText->setText(qtext(percentText(volumePosition)));
}

// The room list's scrolling.

int NativeSetupWindow::roomVisibleRows() const { return roomList ? roomList->fullRows() : 1; }

void NativeSetupWindow::setRoomTop(int top)
{
    // The bar is re-synced after every move so its range and value follow the list.
    roomList->setTopIndex(top);
    syncRoomScrollBar();
}

void NativeSetupWindow::roomWheel(int delta) { setRoomTop(roomView.wheel(delta, roomVisibleRows())); }

void NativeSetupWindow::roomScrollAction(int action)
{
    // The QAbstractSlider actions map one to one onto roomView's scroll requests; any other action
    // is ignored.
    SetupRoomScroll request {};
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        request = SetupRoomScroll::LineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        request = SetupRoomScroll::LineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        request = SetupRoomScroll::PageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        request = SetupRoomScroll::PageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        request = SetupRoomScroll::Top;
        break;
    case QAbstractSlider::SliderToMaximum:
        request = SetupRoomScroll::Bottom;
        break;
    case QAbstractSlider::SliderMove:
        request = SetupRoomScroll::Thumb;
        break;
    default:
        return;
    }
    // A thumb drag passes the bar's slider position; the other requests ignore it.
    setRoomTop(roomView.scroll(request, roomVisibleRows(), roomScroll->sliderPosition()));
    // The bar's own step would follow this signal; it lands where the list now is.
    roomScroll->setSliderPosition(roomView.topRow());
}

void NativeSetupWindow::syncRoomScrollBar()
{
    if (!roomScroll || !roomList) {
        return;
    }
    // For 10 rooms and 5 full rows the range is 0 to max(0, 9 − 5 + 1) = 5, so top row 5 shows
    // rooms 5 to 9; with 3 rooms the range is 0 and the bar is disabled.
    const int count = static_cast<int>(roomView.rooms().size());
    const int visible = roomVisibleRows();
    // roomView clamps the list's top row for this row count.
    const int top = roomView.scrollTo(std::max(0, roomList->topIndex()), visible);
    // Signals are blocked so that setting the range and value does not feed back into
    // roomScrollAction.
    const QSignalBlocker quiet(roomScroll);
    roomScroll->setRange(0, std::max(0, std::max(0, count - 1) - visible + 1));
    roomScroll->setPageStep(visible);
    roomScroll->setSingleStep(1);
    roomScroll->setValue(top);
    roomScroll->setEnabled(visible < count);
}

// "Старт".

void NativeSetupWindow::startClicked()
{
    // The button's state carries the icon rule as well, which the room list's start rule does
    // not repeat.
    if (!roomList || !startButton || !startButton->isEnabled()) {
        return;
    }
    const std::u16string pin = pinText();
    // With no PIN field the PIN is nullopt rather than empty.
    const std::optional<SetupRoomStart> start = roomView.start(roomList->currentSelection(),
        SetupRoomList::ownRoom(source), pinField ? std::optional<std::u16string_view>(pin) : std::nullopt);
    if (!start) {
        return;
    }
    // Captured before the room fields are set; finish(true) then ends the lobby with the completed
    // result.
    captureSetupValues();
    result.roomAction = start->action;
    result.roomId = start->roomId;
    result.roomPin = start->pin;
    finish(true);
}

void NativeSetupWindow::captureSetupValues()
{
    // The nick is read as at most 127 UTF-16 units, then trimmed and cut to 24 bytes by
    // kxo::captureSetupValues.
    const std::u16string nick = readText(nickField, kNickBufferChars);
    sensitivityPosition = sensitivitySlider->value();
    volumePosition = volumeSlider->value();
    kxo::captureSetupValues(result,
        { nick, sensitivityPosition, volumePosition, pushToTalkBox && pushToTalkBox->isChecked(), pushToTalkKey });
}

// The room list.

std::u16string NativeSetupWindow::pinText() const { return readText(pinField, kPinBufferChars); }

int NativeSetupWindow::selectedRoomRow() const { return roomList ? roomList->currentSelection() : -1; }

void NativeSetupWindow::refreshRooms(bool force)
{
    const int oldTop = roomList ? roomList->topIndex() : 0;
    // An unchanged poll returns early, so the selection, scroll position and create text stay as
    // they are.
    const SetupRoomRefresh refresh = roomView.refresh(SetupRoomList::poll(source), force, selectedRoomRow());
    if (!refresh.changed) {
        return;
    }
    const std::vector<RoomInfo>& rooms = roomView.rooms();
    if (roomList) {
        roomList->resetContent();
        for (const RoomInfo& room : rooms) {
            roomList->addString(QString::fromUtf8(room.name));
        }
        // roomView picks the row to select; the old top row is kept, within range, only when a row
        // is selected.
        roomList->setCurrentSelection(refresh.select);
        if (refresh.select >= 0) {
            roomList->setTopIndex(SetupRoomList::keptTopRow(oldTop, static_cast<int>(rooms.size())));
        }
    }
    if (createButton) {
        createButton->setText(qtext(refresh.createText));
    }
    // Run after the room list is rebuilt, so the members, icons and buttons follow the new
    // selection.
    updateRoomMembers();
    if (roomList) {
        roomList->update();
    }
    if (memberList) {
        memberList->update();
    }
}

void NativeSetupWindow::updateRoomMembers()
{
    if (!memberList) {
        return;
    }
    // Saved before reset, which loses the position.
    const int oldTop = memberList->topIndex();
    memberList->resetContent();
    // roomView answers with the icon to hold for the new row, which may replace the current one.
    result.iconIndex = roomView.selectRow(selectedRoomRow(), SetupRoomList::ownRoom(source), result.iconIndex);
    const std::vector<RoomInfo::Member>& members = roomView.members();
    for (const RoomInfo::Member& member : members) {
        memberList->addString(QString::fromUtf8(member.nick));
    }
    if (!members.empty()) {
        memberList->setTopIndex(SetupRoomList::keptTopRow(oldTop, static_cast<int>(members.size())));
    }
    // Re-synced here because a selection change can move the room list's top row.
    syncRoomScrollBar();
    // Run after selectRow, so the icon choices match the selected room.
    rebuildIconList();
    updateRoomActionButtons();
}

void NativeSetupWindow::rebuildIconList()
{
    if (!iconList) {
        return;
    }
    const SetupIconChoice choice = roomView.iconChoice(result.iconIndex);
    // Blocked so that clearing and refilling emit no index signals.
    const QSignalBlocker quiet(iconList);
    iconList->clear();
    for (const int icon : choice.icons) {
        // Each item's text is a space; the icon number is kept in the item's data, and the painter
        // draws the icon.
        iconList->addItem(QStringLiteral(" "), icon);
    }
    if (choice.selected >= 0) {
        iconList->setCurrentIndex(choice.selected);
    }
    // roomView may hand back a different held icon than it was given.
    result.iconIndex = choice.heldIcon;
    // Disabled when roomView offers no icons.
    iconList->setEnabled(!choice.icons.empty());
    iconList->update();
}

void NativeSetupWindow::iconChosen()
{
    bool ok = false;
    const int icon = iconList->currentData().toInt(&ok);
    // Missing item data, or an icon roomView reports as not free, leaves the held icon unchanged.
    if (!ok || !roomView.iconFree(icon)) {
        return;
    }
    result.iconIndex = icon;
    updateRoomActionButtons();
}

void NativeSetupWindow::updateRoomActionButtons()
{
    // Create, start and the status text all come from one roomView answer for the selected row,
    // PIN, own room and held icon.
    const SetupRoomActions actions
        = roomView.actions(selectedRoomRow(), pinText(), SetupRoomList::ownRoom(source), result.iconIndex);
    if (createButton) {
        createButton->setEnabled(actions.createEnabled);
    }
    if (startButton) {
        startButton->setEnabled(actions.startEnabled);
    }
    if (roomStatus) {
        roomStatus->setText(qtext(actions.status));
    }
}

void NativeSetupWindow::createRoomClicked()
{
    std::optional<SetupRoomCreationRequest> request
        = SetupRoomList::creation(readText(roomNameField, kNickBufferChars), pinText());
    if (!request) {
        return;
    }
    // Captured first so that the request carries the trimmed nick and the held icon.
    captureSetupValues();
    request->nick = result.nick;
    request->iconIndex = result.iconIndex;
    if (roomStatus) {
        roomStatus->setText(qtext(kCreating));
        // Painted at once, so the text shows before createRoom runs on this thread.
        roomStatus->repaint();
    }
    // Kept disabled until the attempt ends, so a second click cannot send a second request.
    createButton->setEnabled(false);

    const std::optional<RoomInfo> made = SetupRoomList::createRoom(source, *request);
    if (made) {
        // On success the PIN is cleared and the list is refreshed by force so that it shows the
        // new room.
        roomView.created(*made);
        if (pinField) {
            pinField->clear();
        }
        refreshRooms(true);
        return;
    }
    // Runs before the failure text, because updateRoomActionButtons overwrites the status label.
    updateRoomActionButtons();
    if (roomStatus) {
        roomStatus->setText(qtext(kCreateFailed));
    }
}

// Microphone test and key capture.

void NativeSetupWindow::microphoneTest()
{
    // The test runs at the volume slider's current position.
    sensitivityPosition = sensitivitySlider->value();
    volumePosition = volumeSlider->value();
    StatusView view(*this);
    runMicrophoneTest(MicrophoneTestDevices { capture, playback, wait }, volumePosition, view);
}

void NativeSetupWindow::armKeyCapture()
{
    keyCapture.arm();
    // The button shows the prompt until keyCaptured replaces it with the chosen key's label.
    keyButton->setText(qtext(kPressKey));
    // The next key press must reach the window, not the button.
    setFocus(Qt::OtherFocusReason);
}

void NativeSetupWindow::keyCaptured(int code)
{
    // Stored both in the window state and directly in the result.
    pushToTalkKey = code;
    result.pushToTalkVirtualKey = code;
    keyButton->setText(qtext(virtualKeyLabel(code)));
}

// x = (screen − window) ÷ 2 on each axis, rounded toward zero.
void centreOnScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        // With no primary screen the window stays where Qt put it.
        return;
    }
    const QRect area = screen->geometry();
    const QSize outer = window.frameGeometry().size();
    window.move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

} // namespace

SetupResult SetupWindow::showModal(const AppSettings& settings, SetupRoomSource source)
{
    // Uses the default services: ALSA devices, the window's own Qt timer and the shot mixer.
    return showModal(settings, std::move(source), SetupWindowServices {});
}

SetupResult SetupWindow::showModal(const AppSettings& settings, SetupRoomSource source, const SetupWindowServices& services)
{
    // Widgets need the application object; without it the window cannot be made, and the
    // lobby answers with the settings' own values, accepted, leaving the room to the caller.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        SetupResult fallback = initialSetupResult(settings);
        fallback.accepted = true;
        return fallback;
    }
    NativeSetupWindow window(settings, std::move(source), services);
    QEventLoop loop;
    // finish calls this, which ends loop.exec below.
    window.onClosed = [&loop] { loop.quit(); };
    // The window's class, as the window manager sees it, is set before it is first mapped.
    setX11WindowClass(static_cast<std::uintptr_t>(window.winId()), kSetupClassName);
    centreOnScreen(window);
    window.show();
    window.activateWindow();
    if (services.onShown) {
        // Deferred with a zero timer, so onShown runs once the event loop is running; the window
        // is the context object.
        QTimer::singleShot(0, &window, [&window, &services] { services.onShown(window); });
    }
    // A quit called before exec would not end a loop started after it, so a window already closed
    // skips the loop.
    if (!window.closed) {
        loop.exec();
    }
    // The result is copied out before the window is destroyed at the end of this scope.
    return window.result;
}

} // namespace kxo
