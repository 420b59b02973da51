/*
 * Implements the audio settings window as a fixed-size Qt widget that edits a private copy of
 * AudioSettings. show() creates the NativeWindow once and reuses it, and on each call it hands
 * over the callbacks, the settings and the device-name functions before loadSettings() copies them
 * into the controls. User edits to sliders, mode radios, noise suppression and echo cancellation
 * go through applyCurrentSettings(), which turns control positions back into settings values and
 * passes them to onApply. Save applies and then hides. While a push-to-talk key is being captured,
 * event() and mousePressEvent() take the next key or extra mouse button. The move-loop timer calls
 * onPump while the window is dragged.
 */
#include "ui/AudioSettingsWindow.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include "platform/audio/AlsaLegacyCapture.h"
#include "platform/audio/AudioEndpointNames.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/desktop/X11Display.h"
#include "ui/Canvas.h"
#include "ui/ControlColours.h"
#include "ui/KeyLabels.h"
#include "ui/QtCanvas.h"
#include "ui/QtVirtualKey.h"
#include "ui/WindowPlacement.h"

namespace kxo {

namespace {

constexpr int kWindowWidth = 540;
constexpr int kWindowHeight = 800;
// Pump interval in milliseconds, used only while enterSizeMove() has started the timer.
constexpr int kMoveLoopPumpMs = 10;

constexpr Colour kBackgroundColour = rgb(18, 25, 32);
constexpr Colour kControlTextColour = rgb(235, 242, 248);
constexpr Colour kPanelFill = rgb(28, 37, 46);
constexpr Colour kPanelOutline = rgb(67, 87, 99);
constexpr Colour kSubtitleColour = rgb(153, 170, 181);
constexpr int kPanelCornerPx = 16;

// Voice-activation sensitivity: slider 0..100 runs the threshold from 0.085 down by 0.0008 a step.
constexpr float kThresholdAtZero = 0.085f;
// At slider 100 the threshold is 0.085 - 0.08 = 0.005, which equals kThresholdMin, so the clamp in
// applyCurrentSettings only matters for positions outside 0..100.
constexpr float kThresholdPerStep = 0.0008f;
constexpr float kThresholdMin = 0.005f;
constexpr float kThresholdMax = 0.085f;

constexpr int kSensitivityMax = 100;
// Microphone and application sliders reach 200, which is a gain of 2.0; the game slider stops at
// 100, a volume of 1.0.
constexpr int kMicrophoneMax = 200;
constexpr int kGameMax = 100;
constexpr int kApplicationMax = 200;

constexpr std::u16string_view kTitle = u"Настройки МИРВЕЛА";
constexpr std::u16string_view kSubtitle = u"Микрофон и режим передачи применяются сразу после сохранения";
const char* const kRecordingStop = "Остановить";
const char* const kRecordingStart = "Записать тест";
const char* const kPressAKey = "Нажмите клавишу...";
const char* const kDefaultMicrophone = "Системный микрофон по умолчанию";
const char* const kDefaultHeadphones = "Системные наушники по умолчанию";
// A number is appended to this text for a capture device that reports an empty name.
const char* const kNumberedMicrophone = "Микрофон ";

// A settings value scaled to slider steps: rounded half up, truncated, kept in 0..maxPosition.
// Values that are not numbers land at 0.
int sliderPosition(float scaled, int maxPosition)
{
    // Worked example: a gain of 1.234 scales to 123.4, plus 0.5 is 123.9, which truncates to 123.
    // A value of -3 becomes -2.5 and returns 0.
    const float rounded = scaled + 0.5f;
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0.
    if (!(rounded >= 0.0f))
        return 0;
    // Also catches positive infinity before the int cast.
    if (rounded >= static_cast<float>(maxPosition))
        return maxPosition;
    return static_cast<int>(rounded);
}

QString toQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Returns the index of the entry whose id equals stored; the last match wins if ids repeat. An
// empty or unmatched id gives 0, the system-default entry.
int selectionOf(
    const std::vector<AudioSettingsWindow::NativeWindow::InputDeviceChoice>& list, const std::string& stored)
{
    int selected = 0;
    if (stored.empty())
        return selected;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == stored)
            selected = static_cast<int>(i);
    }
    return selected;
}

void fillCombo(QComboBox& combo,
    const std::vector<AudioSettingsWindow::NativeWindow::InputDeviceChoice>& list, const std::string& stored)
{
    // Blocks the combo's signals while it is cleared, refilled and reselected.
    const QSignalBlocker quiet(combo);
    combo.clear();
    for (const auto& choice : list)
        combo.addItem(choice.label);
    combo.setCurrentIndex(selectionOf(list, stored));
}

std::string idAtSelection(
    const QComboBox& combo, const std::vector<AudioSettingsWindow::NativeWindow::InputDeviceChoice>& list)
{
    // currentIndex() is -1 for an empty combo; that case yields an empty id, the same as the
    // system default.
    const int index = combo.currentIndex();
    if (index < 0 || index >= static_cast<int>(list.size()))
        return {};
    return list[static_cast<size_t>(index)].id;
}

NoiseSuppressionLevel noiseLevelOfIndex(int index)
{
    // The combo's items 1..3 are cast straight to the enum's values 1..3. Any other index,
    // including -1 for no selection, is Off.
    return index >= 1 && index <= 3 ? static_cast<NoiseSuppressionLevel>(index) : NoiseSuppressionLevel::Off;
}

} // namespace

AudioSettingsWindow::DeviceNames AudioSettingsWindow::audioLayerDeviceNames(AudioSystem& audio, LegacyCaptureSystem& legacy)
{
    DeviceNames names;
    // The lambdas keep references to audio and legacy, so both systems must outlive every copy of
    // the returned DeviceNames, including the one that show() hands to the window.
    names.inputDevices = [&legacy] {
        std::vector<std::optional<std::string>> products;
        const unsigned count = legacy.deviceCount();
        // Unreadable devices stay as nullopt entries, so each position in the list still equals
        // its device number.
        for (unsigned i = 0; i < count; ++i)
            products.push_back(legacy.productName(i));
        return products;
    };
    names.outputDevices = [&audio] {
        std::vector<std::string> friendlyNames;
        for (EndpointName& endpoint : activeEndpointNames(audio, AudioFlow::Render)) {
            // Endpoints without a friendly name are dropped, so this list can be shorter than the
            // endpoint list.
            if (endpoint.friendlyName)
                friendlyNames.push_back(std::move(*endpoint.friendlyName));
        }
        return friendlyNames;
    };
    return names;
}

AudioSettingsWindow::AudioSettingsWindow()
    : AudioSettingsWindow(pulseAudioSystem(), alsaLegacyCapture())
{
}

AudioSettingsWindow::AudioSettingsWindow(AudioSystem& audio, LegacyCaptureSystem& legacy)
    : deviceNames(audioLayerDeviceNames(audio, legacy))
{
}

AudioSettingsWindow::~AudioSettingsWindow()
{
    // Destroys the native window, and Qt destroys its child controls with it.
    close();
}

void AudioSettingsWindow::setDeviceNames(DeviceNames names)
{
    deviceNames = std::move(names);
}

bool AudioSettingsWindow::show(const AudioSettings& settings,
    std::function<void(const AudioSettings&)> onApply, std::function<bool()> onToggleTestRecording,
    bool recordingActive, std::function<void()> onPump)
{
    // The window is built only once. Later calls reuse it, so its position is kept, but the
    // controls are reloaded and any unsaved edits are lost.
    if (!native) {
        // Widgets need the application object; without it there is no window to make.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
            return false;
        native = std::make_unique<NativeWindow>();
    }
    native->onApply = std::move(onApply);
    native->onToggleTestRecording = std::move(onToggleTestRecording);
    native->onPump = std::move(onPump);
    // A caller may pass nativeWindow()->settings back in; in that case the copy is skipped.
    if (&settings != &native->settings)
        native->settings = settings;
    native->recordingActive = recordingActive;
    // Copied at every show, which is how setDeviceNames() takes effect at the next show and how
    // device lists are read afresh.
    native->deviceNames = deviceNames;

    // Must run after settings and deviceNames are assigned, because it builds the lists and
    // positions from them.
    native->loadSettings();
    native->setRecordingButtonText();

    // The window's class, as the window manager sees it, is set before it is first mapped.
    setX11WindowClass(static_cast<std::uintptr_t>(native->winId()), kSettingsClassName);
    showInFront(*native);
    return true;
}

void AudioSettingsWindow::close()
{
    // Also drops the callbacks the window holds.
    native.reset();
}

AudioSettingsWindow::NativeWindow::NativeWindow()
{
    // There is no maximize hint; together with setFixedSize, the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(toQString(kTitle));
    // The object name matches the X11 class that show() sets.
    setObjectName(QString::fromLatin1(kSettingsClassName));
    // The paint fills the whole client area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kWindowWidth, kWindowHeight);

    titleFont = Font { "Segoe UI", -24, 700, false };
    bodyFont = Font { "Segoe UI", -16, 400, false };
    labelFont = Font { "Segoe UI", -14, 600, false };
    backgroundBrush = Brush::solid(kBackgroundColour);
    createControls();

    // Only enterSizeMove() starts the timer; the constructor merely configures it.
    moveLoopTimer.setInterval(kMoveLoopPumpMs);
    QObject::connect(&moveLoopTimer, &QTimer::timeout, this, [this] { moveLoopTimerFired(); });

    centreOnPrimaryScreen(*this);
}

AudioSettingsWindow::NativeWindow::~NativeWindow()
{
    moveLoopTimer.stop();
}

void AudioSettingsWindow::NativeWindow::createControls()
{
    // Every helper parents the new control to this window, so Qt owns it; the member pointers do
    // not own what they point to.
    auto label = [this](const char* text, int x, int y, int w, int h) {
        auto* control = new QLabel(QString::fromUtf8(text), this);
        control->setGeometry(x, y, w, h);
        control->setFont(toQFont(labelFont));
        control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        paintControlOnBrush(*control, kControlTextColour, kBackgroundColour);
        return control;
    };
    auto combo = [this](int x, int y, int w) {
        auto* control = new QComboBox(this);
        control->setFont(toQFont(bodyFont));
        control->setGeometry(x, y, w, control->sizeHint().height());
        return control;
    };
    auto slider = [this](int maximum, int x, int y) {
        auto* control = new QSlider(Qt::Horizontal, this);
        control->setRange(0, maximum);
        control->setTickPosition(QSlider::NoTicks);
        // Gives the slider keyboard focus, so arrow keys can move it; each step then fires
        // valueChanged.
        control->setFocusPolicy(Qt::StrongFocus);
        control->setGeometry(x, y, 222, 34);
        return control;
    };
    auto button = [this](const QString& text, const Font& font, int x, int y, int w, int h) {
        auto* control = new QPushButton(text, this);
        control->setFont(toQFont(font));
        control->setGeometry(x, y, w, h);
        return control;
    };

    // Layout in window pixels: captions at x 42, controls at x 214, percent labels at x 448. The
    // panel painted in paint() frames everything from y 100 down to the buttons.
    label("Устройство ввода", 42, 100, 180, 22);
    inputDeviceList = combo(42, 126, 450);
    label("Чувствительность", 42, 174, 170, 22);
    sensitivitySlider = slider(kSensitivityMax, 214, 166);
    sensitivityLabel = label("0%", 448, 174, 54, 22);
    label("Громкость микрофона", 42, 220, 170, 22);
    microphoneSlider = slider(kMicrophoneMax, 214, 212);
    microphoneLabel = label("0%", 448, 220, 54, 22);
    label("Режим ввода", 42, 266, 170, 22);
    voiceActivationRadio = new QRadioButton(QString::fromUtf8("Активация по речи"), this);
    voiceActivationRadio->setGeometry(214, 264, 190, 24);
    pushToTalkRadio = new QRadioButton(QStringLiteral("Push-to-talk"), this);
    pushToTalkRadio->setGeometry(214, 292, 160, 24);
    for (QRadioButton* radio : { voiceActivationRadio, pushToTalkRadio }) {
        radio->setFont(toQFont(bodyFont));
        paintControlOnBrush(*radio, kControlTextColour, kBackgroundColour);
    }
    label("Кнопка PTT", 42, 332, 170, 22);
    // Shows the default key; loadSettings() replaces this text.
    pushToTalkKeyButton = button(toQString(virtualKeyLabel(pushToTalkKey)), bodyFont, 214, 324, 170, 34);
    label("Устройство вывода", 42, 382, 180, 22);
    outputDeviceList = combo(42, 408, 450);
    label("Баланс звука", 42, 462, 220, 22);
    label("Звук в игре", 42, 496, 170, 22);
    gameSlider = slider(kGameMax, 214, 488);
    gameLabel = label("100%", 448, 496, 54, 22);
    label("Звук в приложении", 42, 542, 170, 22);
    applicationSlider = slider(kApplicationMax, 214, 534);
    applicationLabel = label("100%", 448, 542, 54, 22);
    label("Обработка звука", 42, 590, 220, 22);
    label("Подавление шума", 42, 624, 170, 22);
    noiseSuppressionList = combo(214, 616, 222);
    // The item order is the index mapping used by noiseLevelOfIndex() and loadSettings(): index 0
    // is off, indices 1..3 are the levels.
    for (const char* item : { "без подавления", "LOW", "Medium", "HIGH" }) {
        noiseSuppressionList->addItem(QString::fromUtf8(item));
    }
    label("Эхоподавление", 42, 664, 170, 22);
    echoCancellationBox = new QCheckBox(QString::fromUtf8("вкл"), this);
    echoCancellationBox->setGeometry(214, 660, 100, 26);
    echoCancellationBox->setFont(toQFont(bodyFont));
    paintControlOnBrush(*echoCancellationBox, kControlTextColour, kBackgroundColour);
    testRecordingButton = button(QString::fromUtf8(kRecordingStart), labelFont, 42, 712, 170, 34);
    saveButton = button(QString::fromUtf8("Сохранить"), labelFont, 286, 712, 104, 34);
    saveButton->setDefault(true);
    closeButton = button(QString::fromUtf8("Закрыть"), labelFont, 404, 712, 88, 34);

    // valueChanged fires on every step of a drag, so each step is applied at once. loadSettings()
    // blocks these signals while it sets positions.
    for (QSlider* control : { sensitivitySlider, microphoneSlider, gameSlider, applicationSlider }) {
        QObject::connect(control, &QSlider::valueChanged, this, [this] { sliderMoved(); });
    }
    // clicked fires only on user action, so setChecked() in loadSettings() and keyButtonClicked()
    // does not call modeChanged().
    for (QRadioButton* radio : { voiceActivationRadio, pushToTalkRadio }) {
        QObject::connect(radio, &QRadioButton::clicked, this, [this] { modeChanged(); });
    }
    QObject::connect(pushToTalkKeyButton, &QPushButton::clicked, this, [this] { keyButtonClicked(); });
    QObject::connect(saveButton, &QPushButton::clicked, this, [this] { applyCurrentSettings(true); });
    // Hides without applying; anything already applied stays applied.
    QObject::connect(closeButton, &QPushButton::clicked, this, [this] { hide(); });
    QObject::connect(testRecordingButton, &QPushButton::clicked, this, [this] { toggleTestRecording(); });
    // activated fires only for the user's choice, not for setCurrentIndex() in loadSettings().
    QObject::connect(
        noiseSuppressionList, &QComboBox::activated, this, [this] { applyCurrentSettings(false); });
    QObject::connect(echoCancellationBox, &QCheckBox::clicked, this, [this] { applyCurrentSettings(false); });
    // A new device choice waits for the next apply of any kind.
}

void AudioSettingsWindow::NativeWindow::loadSettings()
{
    // Both lists are rebuilt on every load. Entry 0 always has an empty id, which stands for the
    // system default.
    inputDevices.clear();
    inputDevices.push_back({ std::string(), QString::fromUtf8(kDefaultMicrophone) });
    if (deviceNames.inputDevices) {
        const auto names = deviceNames.inputDevices();
        for (size_t i = 0; i < names.size(); ++i) {
            // A device whose details cannot be read is left out, but i still advances, so later
            // numbers stay aligned with device numbers.
            if (!names[i])
                continue;
            QString label = QString::fromUtf8(*names[i]);
            if (label.isEmpty())
                label = QString::fromUtf8(kNumberedMicrophone) + QString::number(i + 1);
            inputDevices.push_back({ label.toStdString(), label });
        }
    }
    fillCombo(*inputDeviceList, inputDevices, settings.inputDeviceName);

    outputDevices.clear();
    outputDevices.push_back({ std::string(), QString::fromUtf8(kDefaultHeadphones) });
    if (deviceNames.outputDevices) {
        for (const std::string& name : deviceNames.outputDevices()) {
            const QString label = QString::fromUtf8(name);
            outputDevices.push_back({ label.toStdString(), label });
        }
    }
    fillCombo(*outputDeviceList, outputDevices, settings.outputDeviceName);

    // Inverse of the formula in applyCurrentSettings. Example: a threshold of 0.037 gives (0.085 -
    // 0.037) / 0.0008 = 60, plus 0.5 truncates to 60. A threshold above 0.085 goes negative and
    // lands at 0.
    sensitivityPosition
        = sliderPosition((kThresholdAtZero - settings.vadThreshold) / kThresholdPerStep, kSensitivityMax);
    microphonePosition = sliderPosition(settings.inputGain * 100.0f, kMicrophoneMax);
    gamePosition = sliderPosition(settings.gameVolume * 100.0f, kGameMax);
    applicationPosition = sliderPosition(settings.outputGain * 100.0f, kApplicationMax);
    pushToTalkKey = settings.pushToTalkVirtualKey;

    // Setting a position is not a user's move: it must not apply anything.
    const std::pair<QSlider*, int> positions[]
        = { { sensitivitySlider, sensitivityPosition }, { microphoneSlider, microphonePosition },
              { gameSlider, gamePosition }, { applicationSlider, applicationPosition } };
    for (const auto& [control, position] : positions) {
        const QSignalBlocker quiet(control);
        control->setValue(position);
    }

    const int noise = static_cast<int>(settings.noiseSuppression);
    // Out-of-range stored levels show as "off" rather than as an invalid index.
    noiseSuppressionList->setCurrentIndex(noise >= 1 && noise <= 3 ? noise : 0);
    echoCancellationBox->setChecked(settings.echoCancellation);
    // Exclusive radios refuse to clear the checked one, so check the wanted one.
    (settings.pushToTalk ? pushToTalkRadio : voiceActivationRadio)->setChecked(true);

    pushToTalkKeyButton->setText(toQString(virtualKeyLabel(pushToTalkKey)));
    sensitivityLabel->setText(toQString(percentText(sensitivityPosition)));
    microphoneLabel->setText(toQString(percentText(microphonePosition)));
    gameLabel->setText(toQString(percentText(gamePosition)));
    applicationLabel->setText(toQString(percentText(applicationPosition)));
    // The key button is usable only in push-to-talk mode.
    refreshKeyButtonEnabled();
}

void AudioSettingsWindow::NativeWindow::applyCurrentSettings(bool hideAfter)
{
    // Slider values are read back first so that the stored positions match what the user sees.
    sensitivityPosition = sensitivitySlider->value();
    microphonePosition = microphoneSlider->value();
    gamePosition = gameSlider->value();
    applicationPosition = applicationSlider->value();

    // Starts from the current copy, so fields with no control in this window keep their values.
    AudioSettings result = settings;
    // Example: position 60 gives 0.085 - 0.048 = 0.037.
    result.vadThreshold
        = std::clamp(kThresholdAtZero - kThresholdPerStep * static_cast<float>(sensitivityPosition),
            kThresholdMin, kThresholdMax);
    result.inputGain = std::clamp(static_cast<float>(microphonePosition) / 100.0f, 0.0f, 2.0f);
    result.outputGain = std::clamp(static_cast<float>(applicationPosition) / 100.0f, 0.0f, 2.0f);
    result.gameVolume = std::clamp(static_cast<float>(gamePosition) / 100.0f, 0.0f, 1.0f);
    result.noiseSuppression = noiseLevelOfIndex(noiseSuppressionList->currentIndex());
    result.echoCancellation = echoCancellationBox->isChecked();
    result.pushToTalk = pushToTalkRadio->isChecked();
    result.pushToTalkVirtualKey = pushToTalkKey;
    // This is the only place a combo's device choice enters the settings.
    result.inputDeviceName = idAtSelection(*inputDeviceList, inputDevices);
    result.outputDeviceName = idAtSelection(*outputDeviceList, outputDevices);

    // Stored before the callback, so the window already holds the new values if onApply reads them
    // or calls show() again.
    settings = result;
    if (onApply)
        onApply(settings);
    // Only the save button passes true.
    if (hideAfter)
        hide();
}

void AudioSettingsWindow::NativeWindow::setRecordingButtonText()
{
    testRecordingButton->setText(QString::fromUtf8(recordingActive ? kRecordingStop : kRecordingStart));
}

void AudioSettingsWindow::NativeWindow::enterSizeMove()
{
    // Called from outside this file around a modal move loop; the timer then calls onPump every 10
    // ms.
    inMoveLoop = true;
    moveLoopTimer.start();
}

void AudioSettingsWindow::NativeWindow::exitSizeMove()
{
    inMoveLoop = false;
    moveLoopTimer.stop();
}

void AudioSettingsWindow::NativeWindow::moveLoopTimerFired()
{
    // Checks inMoveLoop again so that a tick delivered after exitSizeMove() does nothing.
    if (inMoveLoop && onPump)
        onPump();
}

void AudioSettingsWindow::NativeWindow::sliderMoved()
{
    // All four labels are refreshed whichever slider moved, then the whole settings set is
    // applied.
    sensitivityLabel->setText(toQString(percentText(sensitivitySlider->value())));
    microphoneLabel->setText(toQString(percentText(microphoneSlider->value())));
    gameLabel->setText(toQString(percentText(gameSlider->value())));
    applicationLabel->setText(toQString(percentText(applicationSlider->value())));
    applyCurrentSettings(false);
}

void AudioSettingsWindow::NativeWindow::modeChanged()
{
    refreshKeyButtonEnabled();
    applyCurrentSettings(false);
}

void AudioSettingsWindow::NativeWindow::keyButtonClicked()
{
    // Switches to push-to-talk without emitting clicked, so the new mode, like the captured key,
    // reaches the settings only at the next apply.
    pushToTalkRadio->setChecked(true);
    refreshKeyButtonEnabled();
    capturingKey = true;
    pushToTalkKeyButton->setText(QString::fromUtf8(kPressAKey));
    // The next key press must reach the window, not the button.
    setFocus(Qt::OtherFocusReason);
}

void AudioSettingsWindow::NativeWindow::toggleTestRecording()
{
    if (!onToggleTestRecording)
        return;
    // The callback's return value decides the button text. Without a callback, both the button and
    // the state stay as they are.
    recordingActive = onToggleTestRecording();
    setRecordingButtonText();
}

void AudioSettingsWindow::NativeWindow::finishCapture(int key)
{
    // Does not call onApply; the key is stored at the next apply, such as save, a slider move or a
    // mode click.
    pushToTalkKey = key;
    capturingKey = false;
    pushToTalkKeyButton->setText(toQString(virtualKeyLabel(pushToTalkKey)));
}

void AudioSettingsWindow::NativeWindow::refreshKeyButtonEnabled()
{
    pushToTalkKeyButton->setEnabled(pushToTalkRadio->isChecked());
}

bool AudioSettingsWindow::NativeWindow::event(QEvent* event)
{
    // Taken before focus navigation and shortcuts, so Tab or Alt combinations can be the key.
    if (capturingKey && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = virtualKeyFromKeyEvent(*key);
        // Keys with no virtual-key code fall through to normal handling, and capture stays active.
        if (code > 0) {
            if (event->type() == QEvent::KeyPress)
                finishCapture(code);
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void AudioSettingsWindow::NativeWindow::mousePressEvent(QMouseEvent* event)
{
    if (capturingKey) {
        // Middle and the two extra mouse buttons are stored as key codes 4, 5 and 6. Left and
        // right clicks fall through, so controls still work and capture continues.
        switch (event->button()) {
        case Qt::MiddleButton:
            finishCapture(4);
            return;
        case Qt::XButton1:
            finishCapture(5);
            return;
        case Qt::XButton2:
            finishCapture(6);
            return;
        default:
            break;
        }
    }
    QWidget::mousePressEvent(event);
}

void AudioSettingsWindow::NativeWindow::closeEvent(QCloseEvent* event)
{
    // The close box only hides; the window and its state stay for the next show.
    event->ignore();
    hide();
}

void AudioSettingsWindow::NativeWindow::paintEvent(QPaintEvent*)
{
    // Wraps the painter in a Canvas so that paint() can also draw onto other Canvas
    // implementations.
    QPainter painter(this);
    QtCanvas canvas(painter);
    paint(canvas);
}

void AudioSettingsWindow::NativeWindow::paint(Canvas& canvas) const
{
    const int right = width();
    const int bottom = height();
    // Fills the whole client area, which WA_OpaquePaintEvent relies on.
    canvas.fillRect({ 0, 0, right, bottom }, backgroundBrush.colour);
    // Rectangles here are left, top, right, bottom. At 540 x 800 the panel spans 18..522 by
    // 74..778, enclosing the controls from y 100 to the buttons ending at 746.
    canvas.roundRect({ 18, 74, right - 18, bottom - 22 }, kPanelCornerPx, kPanelCornerPx,
        Pen::solid(kPanelOutline, 1), Brush::solid(kPanelFill));
    // The title band at 20..48 and the subtitle band at 48..70 sit above the panel's top edge at
    // 74.
    canvas.drawText(
        kTitle, { 28, 20, right - 28, 48 }, kTextSingleLine | kTextVCenter, titleFont, kControlTextColour);
    canvas.drawText(
        kSubtitle, { 30, 48, right - 28, 70 }, kTextSingleLine | kTextVCenter, bodyFont, kSubtitleColour);
}

} // namespace kxo
