#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/Canvas.h"
#include "ui/RoomSettingsSnapshot.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace kxo {

// The participants window: per-member playback volume and local mute on this computer,
// group buttons, and the user's own nick. It keeps no settings: it shows the snapshot the
// application hands it (fresh every 250 ms while visible) and reports every change.
class RoomSettingsWindow {
public:
    static constexpr const char* kWindowClassName = "MirvelRoomSettingsWindow";

    using SnapshotSource = std::function<RoomSettingsSnapshot()>;
    using PeerAudioHandler = std::function<void(const std::string& peerId, float volume, bool muted)>;
    using SaveNameHandler = std::function<void(std::string nick)>;
    using PumpHandler = std::function<void()>;

    class NativeWindow;

    RoomSettingsWindow();
    ~RoomSettingsWindow();
    RoomSettingsWindow(const RoomSettingsWindow&) = delete;
    RoomSettingsWindow& operator=(const RoomSettingsWindow&) = delete;

    // False only when the window cannot be made (no application object for widgets).
    bool show(SnapshotSource getSnapshot, PeerAudioHandler onPeerAudio, SaveNameHandler onSaveName,
        PumpHandler onPump);
    void close();

    NativeWindow* nativeWindow() const { return native.get(); }

private:
    std::unique_ptr<NativeWindow> native;
};

// The window itself. Its members are open so that tests can drive the controls the way the
// user does and check what the window shows.
class RoomSettingsWindow::NativeWindow final : public QWidget {
public:
    // Command ids of the buttons and the first ids of the row controls.
    enum CommandId {
        kMuteAllId = 1001,
        kUnmuteAllId = 1002,
        kResetLevelsId = 1003,
        kCloseId = 1004,
        kSaveNameId = 1005,
        kFirstSliderId = 2000,
        kFirstMuteBoxId = 3000,
    };
    // Timer ids: the snapshot refresh and the pump during a platform move loop.
    enum TimerId { kRefreshTimerId = 1, kMoveLoopTimerId = 2 };

    struct Row {
        std::string peerId;
        QSlider* slider = nullptr;
        QCheckBox* muteBox = nullptr;
    };

    // How an owner-drawn button is to be drawn.
    struct ButtonState {
        bool pressed = false;
        bool disabled = false;
        bool focused = false;
    };

    // Makes the fonts, the brush and the controls, centred on the primary screen; needs
    // the application object.
    NativeWindow();
    ~NativeWindow() override;

    void refreshSnapshot(bool force);
    void rebuildRowControls();
    void handleCommand(int id, int code);
    void timerFired(int id);
    void enterSizeMove();
    void exitSizeMove();
    void layoutControls();

    void paint(Canvas& canvas) const;
    void drawButton(
        Canvas& canvas, int id, const IntRect& rect, std::u16string_view text, ButtonState state) const;

    QLineEdit* nickEdit = nullptr;
    QPushButton* saveNameButton = nullptr;
    QPushButton* muteAllButton = nullptr;
    QPushButton* unmuteAllButton = nullptr;
    QPushButton* resetLevelsButton = nullptr;
    QPushButton* closeButton = nullptr;

    Font titleFont;
    Font nameFont;
    Font bodyFont;
    Font smallFont;
    Brush backgroundBrush;

    SnapshotSource getSnapshot;
    PeerAudioHandler onPeerAudio;
    SaveNameHandler onSaveName;
    PumpHandler onPump;

    RoomSettingsSnapshot snapshot;
    std::vector<Row> rows;
    bool inMoveLoop = false;
    bool visible = false;

    QTimer refreshTimer;
    QTimer moveLoopTimer;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sliderMoved(const QSlider* slider);
    void destroyRowControls();
    QPushButton* makeButton(int id, const char* text);
};

} // namespace kxo
