#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "setup/HeaderGame.h"
#include "setup/SetupWindow.h"
#include "support/ManualClock.h"
#include "support/setup/LobbyRooms.h"
#include "support/setup/ManualSetupTimer.h"
#include "support/voice/ScriptedLegacyCapture.h"
#include "support/voice/ScriptedLegacyPlayback.h"

namespace kxo::test {

// The lobby as the tests open it: a scripted room source, the legacy devices' doubles, a
// manual clock and timer, silent game sounds and a recorded warning box. `run` opens the
// window with showModal and drives it with the script inside its modal loop; a script that
// leaves it open has it closed afterwards.
class LobbyHarness {
public:
    struct Warning {
        std::u16string caption;
        std::u16string text;
    };

    AppSettings settings;
    // The room source's answers; `createRoom` is answered by `create` (nothing when empty).
    bool connected = true;
    std::vector<RoomInfo> listed;
    std::optional<RoomInfo> created;
    std::function<std::optional<RoomInfo>(const SetupRoomCreationRequest&)> create;
    std::vector<SetupRoomCreationRequest> requests;
    int connectedCalls = 0;
    int listCalls = 0;

    ManualClock clock;
    ManualSetupTimer timer;
    ScriptedLegacyCapture capture;
    ScriptedLegacyPlayback playback;
    SilentHeaderGameSounds sounds;
    std::vector<Warning> warnings;

    SetupRoomSource source()
    {
        SetupRoomSource s;
        s.connected = [this] {
            ++connectedCalls;
            return connected;
        };
        s.listRooms = [this] {
            ++listCalls;
            return listed;
        };
        s.createdRoom = [this] { return created; };
        s.createRoom = [this](const SetupRoomCreationRequest& request) -> std::optional<RoomInfo> {
            requests.push_back(request);
            return create ? create(request) : std::nullopt;
        };
        return s;
    }

    SetupResult run(const std::function<void(QWidget&)>& script, std::optional<SetupRoomSource> custom = std::nullopt)
    {
        SetupWindowServices services;
        services.capture = &capture;
        services.playback = &playback;
        services.wait.clock = &clock;
        services.wait.sleep = [this](std::chrono::milliseconds d) { clock.advance(d); };
        services.timer = &timer;
        services.sounds = &sounds;
        services.warningBox = [this](QWidget&, std::u16string_view caption, std::u16string_view text) {
            warnings.push_back({ std::u16string(caption), std::u16string(text) });
        };
        services.onShown = [&script](QWidget& window) {
            script(window);
            if (window.isVisible()) {
                window.close();
            }
        };
        return SetupWindow::showModal(settings, custom ? std::move(*custom) : source(), services);
    }
};

// A lobby control by its id.
template <class T> T* lobbyControl(QWidget& window, int id)
{
    return window.findChild<T*>(QString::number(id));
}

inline std::u16string textOf(const QLabel* label) { return label ? label->text().toStdU16String() : u"<none>"; }
inline std::u16string textOf(const QPushButton* button) { return button ? button->text().toStdU16String() : u"<none>"; }

} // namespace kxo::test
