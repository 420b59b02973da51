#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/Canvas.h"
#include "voice/VoiceTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace kxo {

class AudioSystem;
class LegacyCaptureSystem;

inline constexpr const char* kSettingsClassName = "MirvelAudioSettingsWindow";

// The non-modal window that edits a private copy of the audio settings and hands every
// change back through onApply; it stores nothing itself.
class AudioSettingsWindow {
public:
    // Where the device lists come from; the application passes the audio layer's names,
    // tests their own. Unset functions give empty lists.
    struct DeviceNames {
        // One entry per capture device number; nullopt for a device whose details
        // cannot be read (it is left out, but its number still counts).
        std::function<std::vector<std::optional<std::string>>()> inputDevices;
        // Friendly names of the active playback endpoints, as many as could be read.
        std::function<std::vector<std::string>()> outputDevices;
    };

    // The lists as the audio layer gives them, read afresh at each call: the legacy capture's
    // product names and the friendly names of the active render endpoints.
    static DeviceNames audioLayerDeviceNames(AudioSystem& audio, LegacyCaptureSystem& legacy);

    class NativeWindow;

    // Lists the devices of the process's audio layer.
    AudioSettingsWindow();
    // Lists the devices of the given audio layer (tests pass doubles).
    AudioSettingsWindow(AudioSystem& audio, LegacyCaptureSystem& legacy);
    ~AudioSettingsWindow();
    AudioSettingsWindow(const AudioSettingsWindow&) = delete;
    AudioSettingsWindow& operator=(const AudioSettingsWindow&) = delete;

    // Taken by the window at its next show, in place of the audio layer's lists.
    void setDeviceNames(DeviceNames names);

    // False only when the window cannot be made (no application object for widgets).
    bool show(const AudioSettings& settings, std::function<void(const AudioSettings&)> onApply,
        std::function<bool()> onToggleTestRecording, bool recordingActive, std::function<void()> onPump);
    void close();

    NativeWindow* nativeWindow() const { return native.get(); }

private:
    std::unique_ptr<NativeWindow> native;
    DeviceNames deviceNames;
};

// The window itself. Its members are open so that tests can drive the controls the way
// the user does and read what the window shows.
class AudioSettingsWindow::NativeWindow final : public QWidget {
public:
    // Makes the fonts, the brush and the controls, centred on the primary screen; needs
    // the application object.
    NativeWindow();
    ~NativeWindow() override;

    void loadSettings();
    void applyCurrentSettings(bool hide);
    void setRecordingButtonText();

    // The platform's modal move loop, where there is one: the pump timer keeps the
    // application's real-time work going while the user drags the window.
    void enterSizeMove();
    void exitSizeMove();
    void moveLoopTimerFired();

    void paint(Canvas& canvas) const;

    QComboBox* inputDeviceList = nullptr;
    QComboBox* outputDeviceList = nullptr;
    QComboBox* noiseSuppressionList = nullptr;
    QCheckBox* echoCancellationBox = nullptr;
    QSlider* sensitivitySlider = nullptr;
    QSlider* microphoneSlider = nullptr;
    QSlider* gameSlider = nullptr;
    QSlider* applicationSlider = nullptr;
    QLabel* sensitivityLabel = nullptr;
    QLabel* microphoneLabel = nullptr;
    QLabel* gameLabel = nullptr;
    QLabel* applicationLabel = nullptr;
    QRadioButton* voiceActivationRadio = nullptr;
    QRadioButton* pushToTalkRadio = nullptr;
    QPushButton* pushToTalkKeyButton = nullptr;
    QPushButton* testRecordingButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* closeButton = nullptr;

    Font titleFont;
    Font bodyFont;
    Font labelFont;
    Brush backgroundBrush;

    AudioSettings settings;
    std::function<void(const AudioSettings&)> onApply;
    std::function<bool()> onToggleTestRecording;
    std::function<void()> onPump;

    struct InputDeviceChoice {
        std::string id; // stored in the settings; empty = the system default
        QString label;
    };
    std::vector<InputDeviceChoice> inputDevices;
    std::vector<InputDeviceChoice> outputDevices;
    DeviceNames deviceNames;

    int sensitivityPosition = 60;
    int microphonePosition = 100;
    int gamePosition = 100;
    int applicationPosition = 100;
    int pushToTalkKey = 86;
    bool capturingKey = false;
    bool recordingActive = false;
    bool inMoveLoop = false;

    QTimer moveLoopTimer;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void sliderMoved();
    void keyButtonClicked();
    void modeChanged();
    void toggleTestRecording();
    void finishCapture(int key);
    void refreshKeyButtonEnabled();
};

} // namespace kxo
