/*
 * Drives the audio-settings window through its Qt widgets, using scripted audio layers and
 * recorded callbacks. The fixture opens the window through show and records each applied settings
 * copy, each test-recording toggle and each pump. The tests move sliders, lists, radios and
 * buttons and send synthetic key and mouse events. They then check which settings were applied,
 * when, and with what values. Showing again reuses the same native window and reloads its
 * controls, while close destroys it. A separate test writes a screenshot when an environment
 * variable names a folder.
 */
#include "ui/AudioSettingsWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "support/ui/QtTestApp.h"
#include "support/ui/RecordingCanvas.h"
#include "support/voice/ScriptedAudioSystem.h"
#include "support/voice/ScriptedLegacyCapture.h"
#include "ui/KeyLabels.h"

namespace kxo {
namespace {

using Native = AudioSettingsWindow::NativeWindow;

QString text(std::u16string_view s)
{
    // Builds the QString from an explicit length, so the view need not be null-terminated.
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

void pressKey(QWidget& target, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
    // sendEvent delivers synchronously, so the window has handled the key before the helper
    // returns.
    QCoreApplication::sendEvent(&target, &press);
}

void pressMouse(QWidget& target, Qt::MouseButton button)
{
    // The press lands at local point (5, 5), and the same button is passed both as the changing
    // button and as the held buttons.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)), button,
        button, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
}

// The window under test with its callbacks recorded.
class AudioSettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApp(); }

    // Shows the window with callbacks that record into the fixture, expects the show to succeed,
    // and returns the native window for the test to drive.
    Native& open(const AudioSettings& settings, bool recording = false)
    {
        const bool shown = window.show(
            settings, [this](const AudioSettings& s) { applied.push_back(s); },
            [this] {
                ++toggles;
                // Reports toggleResult, which a test sets to choose the state the test-recording
                // button shows after a click.
                return toggleResult;
            },
            recording, [this] { ++pumps; });
        EXPECT_TRUE(shown);
        return *window.nativeWindow();
    }

    test::ScriptedAudioSystem audio;
    test::ScriptedLegacyCapture legacy;
    // Declared after `audio` and `legacy`, so the window is built after them and destroyed before
    // them.
    AudioSettingsWindow window { audio, legacy };
    std::vector<AudioSettings> applied;
    int toggles = 0;
    bool toggleResult = true;
    int pumps = 0;
};

TEST_F(AudioSettingsWindowTest, SettingsLoadIntoSlidersAndApplyBack)
{
    struct Case {
        float threshold;
        float inputGain;
        float gameVolume;
        float outputGain;
        int sensitivity;
        int microphone;
        int game;
        int application;
        float appliedThreshold;
        float appliedInputGain;
        float appliedGameVolume;
        float appliedOutputGain;
    };
    // The sensitivity column fits threshold = 0.005 + (100 − slider) × 0.0008 in all four cases.
    // For example, 0.01 loads as 93.75, shows as 94 and saves back as 0.0098. The other three
    // sliders show the value × 100, capped at 100 for game and at 200 for the rest.
    const Case cases[] = {
        { 0.01f, 1.0f, 1.0f, 1.0f, 94, 100, 100, 100, 0.0098f, 1.0f, 1.0f, 1.0f },
        { 0.045f, 0.5f, 0.25f, 1.5f, 50, 50, 25, 150, 0.045f, 0.5f, 0.25f, 1.5f },
        // Out of range both ways: clamped into the slider, then applied back at the limit.
        { 0.0f, 2.5f, 1.5f, 2.5f, 100, 200, 100, 200, 0.005f, 2.0f, 1.0f, 2.0f },
        { 0.1f, -1.0f, -0.5f, -3.0f, 0, 0, 0, 0, 0.085f, 0.0f, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        AudioSettings settings;
        settings.vadThreshold = c.threshold;
        settings.inputGain = c.inputGain;
        settings.gameVolume = c.gameVolume;
        settings.outputGain = c.outputGain;
        Native& native = open(settings);
        EXPECT_EQ(native.sensitivitySlider->value(), c.sensitivity);
        EXPECT_EQ(native.microphoneSlider->value(), c.microphone);
        EXPECT_EQ(native.gameSlider->value(), c.game);
        EXPECT_EQ(native.applicationSlider->value(), c.application);
        EXPECT_EQ(native.sensitivityLabel->text(), text(percentText(c.sensitivity)));
        EXPECT_EQ(native.microphoneLabel->text(), text(percentText(c.microphone)));
        EXPECT_EQ(native.gameLabel->text(), text(percentText(c.game)));
        EXPECT_EQ(native.applicationLabel->text(), text(percentText(c.application)));
        EXPECT_TRUE(applied.empty()) << "loading applies nothing";

        // Save applies the slider positions rather than the loaded values, so out-of-range inputs
        // come back clamped.
        native.saveButton->click();
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_NEAR(applied[0].vadThreshold, c.appliedThreshold, 1e-6f); // single precision
        EXPECT_FLOAT_EQ(applied[0].inputGain, c.appliedInputGain);
        EXPECT_FLOAT_EQ(applied[0].gameVolume, c.appliedGameVolume);
        EXPECT_FLOAT_EQ(applied[0].outputGain, c.appliedOutputGain);
        applied.clear();
    }
}

TEST_F(AudioSettingsWindowTest, SliderMovesRelabelAndApplyAtOnceWithoutHiding)
{
    AudioSettings settings;
    settings.receiveBufferMs = 80;
    settings.voicePacketMs = 40;
    settings.codec = AudioCodec::Adpcm;
    settings.transport = VoiceTransportMode::Relay;
    Native& native = open(settings);

    // Each setValue applies at once, so three moves give three applied copies.
    native.microphoneSlider->setValue(200);
    EXPECT_EQ(native.microphoneLabel->text(), QStringLiteral("200%"));
    native.microphoneSlider->setValue(0);
    EXPECT_EQ(native.microphoneLabel->text(), QStringLiteral("0%"));
    native.sensitivitySlider->setValue(50);
    EXPECT_EQ(native.sensitivityLabel->text(), QStringLiteral("50%"));

    ASSERT_EQ(applied.size(), 3u);
    EXPECT_FLOAT_EQ(applied[0].inputGain, 2.0f);
    EXPECT_FLOAT_EQ(applied[1].inputGain, 0.0f);
    EXPECT_FLOAT_EQ(applied[2].vadThreshold, 0.045f);
    // The last applied copy still carries the fields these moves did not touch, unchanged from the
    // shown settings.
    EXPECT_EQ(applied[2].receiveBufferMs, 80);
    EXPECT_EQ(applied[2].voicePacketMs, 40);
    EXPECT_EQ(applied[2].codec, AudioCodec::Adpcm);
    EXPECT_EQ(applied[2].transport, VoiceTransportMode::Relay);
    // Applying from a slider leaves the window open, unlike Save.
    EXPECT_TRUE(native.isVisible());
}

TEST_F(AudioSettingsWindowTest, NoiseLevelSelectionAndEchoBox)
{
    // Each pair is a stored level and the list row it should select; levels 7 and −2 select row 0.
    const std::pair<int, int> loads[] = { { 0, 0 }, { 1, 1 }, { 3, 3 }, { 7, 0 }, { -2, 0 } };
    for (const auto& [level, index] : loads) {
        AudioSettings settings;
        settings.noiseSuppression = static_cast<NoiseSuppressionLevel>(level);
        EXPECT_EQ(open(settings).noiseSuppressionList->currentIndex(), index) << level;
    }
    EXPECT_EQ(window.nativeWindow()->noiseSuppressionList->itemText(0), QStringLiteral("без подавления"));

    Native& native = open(AudioSettings {});
    // The user steps the list to "LOW": applied at once.
    pressKey(*native.noiseSuppressionList, Qt::Key_Down);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(native.noiseSuppressionList->currentText(), QStringLiteral("LOW"));
    EXPECT_EQ(applied[0].noiseSuppression, NoiseSuppressionLevel::Low);

    // The box starts unchecked under default settings, so one click applies true.
    native.echoCancellationBox->click();
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_TRUE(applied[1].echoCancellation);
}

TEST_F(AudioSettingsWindowTest, DeviceListsComeFromTheAudioLayerAtEachLoad)
{
    // The second device has no readable name and the third has an empty one.
    legacy.devices = { "USB Mic", std::nullopt, "" };
    audio.endpoints = {
        { "in", "Headset Microphone", AudioFlow::Capture, {} },
        { "out1", "Наушники", AudioFlow::Render, {} },
        { "out2", std::nullopt, AudioFlow::Render, {} }, // no readable name: left out
        { "out3", "Speakers", AudioFlow::Render, {} },
    };
    const auto items = [](const QComboBox& list) {
        QStringList texts;
        for (int i = 0; i < list.count(); ++i)
            texts << list.itemText(i);
        return texts;
    };
    Native& native = open(AudioSettings {});
    // The default entry leads. The nameless device is dropped, and the empty name gets a numbered
    // entry from its 1-based position, 3.
    EXPECT_EQ(items(*native.inputDeviceList),
        (QStringList { QStringLiteral("Системный микрофон по умолчанию"), QStringLiteral("USB Mic"),
            QStringLiteral("Микрофон 3") }));
    // The capture endpoint is not listed among the outputs, and the endpoint without a name is
    // skipped.
    EXPECT_EQ(items(*native.outputDeviceList),
        (QStringList { QStringLiteral("Системные наушники по умолчанию"), QStringLiteral("Наушники"),
            QStringLiteral("Speakers") }));

    // Plugged in while the window was hidden: the next show lists it.
    legacy.devices.push_back("Webcam");
    audio.endpoints.push_back({ "out4", "HDMI", AudioFlow::Render, {} });
    open(AudioSettings {});
    // Newly listed devices appear after the earlier ones.
    EXPECT_EQ(native.inputDeviceList->itemText(native.inputDeviceList->count() - 1), QStringLiteral("Webcam"));
    EXPECT_EQ(native.outputDeviceList->itemText(native.outputDeviceList->count() - 1), QStringLiteral("HDMI"));

    // An audio service that cannot be listed leaves the default entry.
    audio.failAt(test::AudioStep::ActiveEndpoints);
    open(AudioSettings {});
    EXPECT_EQ(items(*native.outputDeviceList), QStringList { QStringLiteral("Системные наушники по умолчанию") });
}

TEST_F(AudioSettingsWindowTest, DeviceListsAndSelection)
{
    AudioSettingsWindow::DeviceNames names;
    names.inputDevices = [] {
        return std::vector<std::optional<std::string>> { "USB Mic", std::nullopt, "", "USB Mic" };
    };
    names.outputDevices = [] { return std::vector<std::string> { "Наушники", "Speakers" }; };
    // Device names now come from these callbacks instead of the scripted systems.
    window.setDeviceNames(names);

    AudioSettings settings;
    settings.inputDeviceName = "USB Mic";
    settings.outputDeviceName = "Наушники";
    Native& native = open(settings);

    // Four rows: the default, USB Mic, the numbered entry for the empty name, and USB Mic again;
    // the nameless device adds no row.
    ASSERT_EQ(native.inputDeviceList->count(), 4);
    EXPECT_EQ(native.inputDeviceList->itemText(0), QStringLiteral("Системный микрофон по умолчанию"));
    // The unreadable second device is left out but still counts for the numbering.
    EXPECT_EQ(native.inputDeviceList->itemText(2), QStringLiteral("Микрофон 3"));
    EXPECT_EQ(native.inputDeviceList->currentIndex(), 3) << "the later of two equal names";
    EXPECT_EQ(native.outputDeviceList->itemText(0), QStringLiteral("Системные наушники по умолчанию"));
    EXPECT_EQ(native.outputDeviceList->currentIndex(), 1);

    // A new choice waits: closing keeps the old device, any later change applies it.
    native.outputDeviceList->setCurrentIndex(2);
    native.closeButton->click();
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(native.isVisible());
    EXPECT_EQ(native.settings.outputDeviceName, "Наушники");

    // The list still shows row 2. The next apply, made here by the game slider, carries Speakers
    // along with the input choice.
    native.outputDeviceList->setCurrentIndex(2);
    native.gameSlider->setValue(40);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].outputDeviceName, "Speakers");
    // Row 3, the later duplicate, maps back to the same name.
    EXPECT_EQ(applied[0].inputDeviceName, "USB Mic");

    // A stored device that is gone selects the default and applies as the default.
    settings.inputDeviceName = "Unplugged";
    open(settings);
    EXPECT_EQ(native.inputDeviceList->currentIndex(), 0);
    native.saveButton->click();
    // The default row saves as an empty device name.
    EXPECT_EQ(applied.back().inputDeviceName, "");
}

TEST_F(AudioSettingsWindowTest, KeyCaptureTakesTheNextKeyOrSideButton)
{
    struct Case {
        const char* what;
        std::function<void(Native&)> press;
        int key;
    };
    // Each case pairs a press with the key code the window should store for it.
    const Case cases[] = {
        { "F5", [](Native& n) { pressKey(n, Qt::Key_F5); }, 116 },
        { "Tab", [](Native& n) { pressKey(n, Qt::Key_Tab); }, 9 },
        { "Alt", [](Native& n) { pressKey(n, Qt::Key_Alt, Qt::AltModifier); }, 18 },
        { "keypad 5", [](Native& n) { pressKey(n, Qt::Key_5, Qt::KeypadModifier); }, 101 },
        { "V under a Russian layout",
            [](Native& n) {
                // The Qt key and the text are a Cyrillic letter and the native virtual key is
                // zero, yet the expected stored key is 'V'.
                QKeyEvent press(QEvent::KeyPress, 0x041c, Qt::NoModifier, 55, 0, 0, QStringLiteral("м"));
                QCoreApplication::sendEvent(&n, &press);
            },
            'V' },
        { "middle button", [](Native& n) { pressMouse(n, Qt::MiddleButton); }, 4 },
        { "side button 1", [](Native& n) { pressMouse(n, Qt::XButton1); }, 5 },
        { "side button 2", [](Native& n) { pressMouse(n, Qt::XButton2); }, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioSettings settings;
        settings.pushToTalk = false;
        Native& native = open(settings);
        // Clears the previous case's save, so each case counts applies from zero.
        applied.clear();
        EXPECT_FALSE(native.pushToTalkKeyButton->isEnabled());

        // Choosing push-to-talk applies at once. That apply is cleared so the test can show the
        // captured key waiting for Save.
        native.pushToTalkRadio->click();
        applied.clear();
        // The key button enters capture mode and shows its prompt, and the push-to-talk radio
        // stays checked.
        native.pushToTalkKeyButton->click();
        EXPECT_TRUE(native.pushToTalkRadio->isChecked());
        EXPECT_FALSE(native.voiceActivationRadio->isChecked());
        EXPECT_EQ(native.pushToTalkKeyButton->text(), QStringLiteral("Нажмите клавишу..."));

        // Left and right clicks keep working on the controls and are not taken.
        pressMouse(native, Qt::LeftButton);
        pressMouse(native, Qt::RightButton);
        EXPECT_TRUE(native.capturingKey);

        // The case's press ends capture and relabels the button with the stored key's label.
        c.press(native);
        EXPECT_FALSE(native.capturingKey);
        EXPECT_EQ(native.pushToTalkKeyButton->text(), text(virtualKeyLabel(c.key)));
        EXPECT_TRUE(applied.empty()) << "the key waits for the next apply";

        // Save applies the captured key together with push-to-talk and hides the window.
        native.saveButton->click();
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_TRUE(applied[0].pushToTalk);
        EXPECT_EQ(applied[0].pushToTalkVirtualKey, c.key);
        EXPECT_FALSE(native.isVisible());
    }
}

TEST_F(AudioSettingsWindowTest, KeysOutsideCaptureAreNotTaken)
{
    AudioSettings settings;
    settings.pushToTalk = true;
    settings.pushToTalkVirtualKey = 'V';
    Native& native = open(settings);
    // With no capture in progress, the key and middle-button presses reach the window but change
    // no setting.
    pressKey(native, Qt::Key_F5);
    pressMouse(native, Qt::MiddleButton);
    native.saveButton->click();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].pushToTalkVirtualKey, 'V');
}

TEST_F(AudioSettingsWindowTest, ModeRadiosEnableTheKeyButtonAndApply)
{
    Native& native = open(AudioSettings {});
    // Default settings start in voice activation with the key button disabled.
    EXPECT_TRUE(native.voiceActivationRadio->isChecked());
    EXPECT_FALSE(native.pushToTalkKeyButton->isEnabled());

    native.pushToTalkRadio->click();
    EXPECT_TRUE(native.pushToTalkKeyButton->isEnabled());
    native.voiceActivationRadio->click();
    EXPECT_FALSE(native.pushToTalkKeyButton->isEnabled());
    // Each radio click applies on its own.
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_TRUE(applied[0].pushToTalk);
    EXPECT_FALSE(applied[1].pushToTalk);
}

TEST_F(AudioSettingsWindowTest, HidingKeepsTheWindowAndShowReloads)
{
    AudioSettings settings;
    settings.echoCancellation = true;
    Native& native = open(settings);

    // The close box hides only.
    native.echoCancellationBox->setChecked(false);
    QCloseEvent closeBox;
    QCoreApplication::sendEvent(&native, &closeBox);
    EXPECT_FALSE(native.isVisible());
    EXPECT_EQ(window.nativeWindow(), &native);

    // Showing again overwrites the unsaved control state from the given settings.
    Native& again = open(settings);
    EXPECT_EQ(&again, &native);
    EXPECT_TRUE(native.isVisible());
    EXPECT_TRUE(native.echoCancellationBox->isChecked());

    // A show with the window's own copy keeps it.
    native.echoCancellationBox->click();
    // The click applied at once, so the window's copy already holds the unchecked box, and
    // reloading from it keeps the box unchecked.
    open(native.settings);
    EXPECT_FALSE(native.echoCancellationBox->isChecked());

    // Close destroys the native window. Closing again with no window must not fail, and the next
    // show builds a fresh window loaded from settings.
    window.close();
    EXPECT_EQ(window.nativeWindow(), nullptr);
    window.close();
    EXPECT_TRUE(open(settings).echoCancellationBox->isChecked());
}

TEST_F(AudioSettingsWindowTest, TestRecordingButtonFollowsTheCallback)
{
    Native& native = open(AudioSettings {}, true);
    // Shown with recording on, so the button offers to stop.
    EXPECT_EQ(native.testRecordingButton->text(), QStringLiteral("Остановить"));
    toggleResult = false;
    // The click calls the toggle callback and labels the button from its result, where false means
    // not recording.
    native.testRecordingButton->click();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(native.testRecordingButton->text(), QStringLiteral("Записать тест"));

    // This show passes no callbacks and replaces the earlier ones. The next click calls nothing,
    // and the label stays on the stop text set by recording.
    window.show(AudioSettings {}, nullptr, nullptr, true, nullptr);
    native.testRecordingButton->click();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(native.testRecordingButton->text(), QStringLiteral("Остановить"));
}

TEST_F(AudioSettingsWindowTest, MoveLoopTimerPumps)
{
    Native& native = open(AudioSettings {});
    native.moveLoopTimerFired();
    EXPECT_EQ(pumps, 0) << "outside a move loop";
    // Entering a move or resize starts a 10 ms timer; each fire pumps once, and leaving stops the
    // timer.
    native.enterSizeMove();
    EXPECT_TRUE(native.moveLoopTimer.isActive());
    EXPECT_EQ(native.moveLoopTimer.interval(), 10);
    native.moveLoopTimerFired();
    native.moveLoopTimerFired();
    EXPECT_EQ(pumps, 2);
    native.exitSizeMove();
    EXPECT_FALSE(native.moveLoopTimer.isActive());
}

TEST_F(AudioSettingsWindowTest, ControlsAndPaintFollowTheLayout)
{
    Native& native = open(AudioSettings {});
    EXPECT_EQ(native.windowTitle(), QStringLiteral("Настройки МИРВЕЛА"));
    EXPECT_EQ(native.objectName(), QStringLiteral("MirvelAudioSettingsWindow"));
    EXPECT_EQ(native.size(), QSize(540, 800));
    EXPECT_EQ(native.sensitivitySlider->geometry(), QRect(214, 166, 222, 34));
    EXPECT_EQ(native.applicationSlider->maximum(), 200);
    EXPECT_EQ(native.gameSlider->maximum(), 100);
    EXPECT_EQ(native.saveButton->geometry(), QRect(286, 712, 104, 34));
    EXPECT_EQ(native.inputDeviceList->x(), 42);

    test::RecordingCanvas canvas;
    // Painting to a recording canvas lets the test count draw calls by kind: one background fill,
    // one rounded panel and two texts.
    native.paint(canvas);
    const auto fills = canvas.callsOf<test::FillRectCall>();
    ASSERT_EQ(fills.size(), 1u);
    // The background fill covers the whole 540 × 800 window.
    EXPECT_EQ(fills[0].rect, (IntRect { 0, 0, 540, 800 }));
    EXPECT_EQ(fills[0].colour, rgb(18, 25, 32));
    const auto panels = canvas.callsOf<test::RoundRectCall>();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].rect, (IntRect { 18, 74, 522, 778 }));
    EXPECT_EQ(panels[0].cornerWidth, 16);
    EXPECT_EQ(panels[0].pen, Pen::solid(rgb(67, 87, 99), 1));
    EXPECT_EQ(panels[0].brush, Brush::solid(rgb(28, 37, 46)));
    const auto texts = canvas.callsOf<test::TextCall>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"Настройки МИРВЕЛА");
    EXPECT_EQ(texts[0].rect, (IntRect { 28, 20, 512, 48 }));
    EXPECT_EQ(texts[0].font, (Font { "Segoe UI", -24, 700, false }));
    EXPECT_EQ(texts[0].colour, rgb(235, 242, 248));
    EXPECT_EQ(texts[1].rect, (IntRect { 30, 48, 512, 70 }));
    EXPECT_EQ(texts[1].colour, rgb(153, 170, 181));
    EXPECT_EQ(texts[1].flags, kTextSingleLine | kTextVCenter);
}

// Writes a picture of the window in a known state when KXO_SCREENSHOT_DIR names a folder.
TEST(Screenshots, AudioSettingsWindow)
{
    // An unset or empty variable skips the test rather than failing it.
    const char* dir = std::getenv("KXO_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') {
        GTEST_SKIP() << "KXO_SCREENSHOT_DIR is not set";
    }
    test::qtTestApp();
    AudioSettingsWindow window;
    AudioSettingsWindow::DeviceNames names;
    names.inputDevices = [] { return std::vector<std::optional<std::string>> { "USB Microphone" }; };
    names.outputDevices = [] { return std::vector<std::string> { "Built-in Audio Analog Stereo" }; };
    // Fixed device names keep the picture independent of the machine's own audio devices.
    window.setDeviceNames(names);
    AudioSettings settings;
    settings.pushToTalk = true;
    settings.inputGain = 1.3f;
    settings.noiseSuppression = NoiseSuppressionLevel::Medium;
    ASSERT_TRUE(window.show(settings, nullptr, nullptr, false, nullptr));
    // The folder is created first, so a path that does not exist yet still works.
    std::filesystem::create_directories(dir);
    const QString path = QString::fromStdString((std::filesystem::path(dir) / "audio-settings.png").string());
    EXPECT_TRUE(window.nativeWindow()->grab().save(path));
}

} // namespace
} // namespace kxo
