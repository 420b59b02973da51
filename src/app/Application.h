#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/VoiceCore.h"
#include "app/VoiceSession.h"
#include "net/DirectVoiceTransport.h"
#include "net/LanDiscovery.h"
#include "net/PasswordGate.h"
#include "net/SignalingClient.h"
#include "platform/Clock.h"
#include "platform/audio/AudioEndpoints.h"
#include "platform/audio/OtherAudioSessions.h"
#include "setup/SetupTypes.h"
#include "ui/AudioSettingsWindow.h"
#include "ui/HotkeyManager.h"
#include "ui/OverlayWindow.h"
#include "ui/RoomSettingsSnapshot.h"
#include "ui/RoomSettingsWindow.h"
#include "ui/TrayIcon.h"
#include "voice/VoiceDevices.h"
#include "voice/VoiceEngine.h"

namespace kxo {

// A configured ICE/STUN server; only the number of entries is shown (boot lines).
struct IceServer {
    std::string url;
    std::string username;
    std::string credential;
};

std::vector<IceServer> defaultIceServers();

// What the application takes from its surroundings. Every part left empty is the real one;
// tests hand in doubles so that start-up, the main loop and the callbacks run on a manual
// clock without devices, network or windows of the desktop.
struct ApplicationServices {
    const Clock* clock = nullptr;
    const VoiceDeviceFactory* voiceDevices = nullptr;
    // The audio system whose playback endpoints the audio-settings window lists.
    AudioSystem* audioSystem = nullptr;
    SignalingClient::WebSocketFactory webSocketFactory;
    std::chrono::steady_clock::duration signalingWaitLimit = SignalingClient::kWaitLimit;
    DirectTransportOptions directTransport;
    // The lobby; SetupWindow::showModal when empty.
    std::function<SetupResult(const AppSettings&, SetupRoomSource)> showSetup;
    // A modal notice the user dismisses (caption, text; UTF-8); a message box when empty.
    std::function<void(const std::string& caption, const std::string& text)> showNotice;
    // The other applications' playback on the default output, whose volume the game volume
    // sets; the audio server's streams when null.
    OtherAudioSessions* otherAudioSessions = nullptr;
    // The main loop's pause between passes; a real sleep when empty.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Standard output and standard error when null.
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// The one object that owns every component of the client for the life of the process.
// Members are destroyed in reverse order; run() has disconnected from the coordinator and
// stopped what it started before it returns, so teardown sends and saves nothing.
class Application {
public:
    Application();
    explicit Application(ApplicationServices services);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up, room choice, the main loop and shutdown; the process's exit code.
    int run();

    // One real-time step; the settings windows call it while a move loop holds the main loop.
    void pumpRealtime();
    void updateOverlay();
    void applyGameVolumeBalance(bool force);

    void handleSignalingEvent(const SignalingEvent& event);

    // Callbacks of the two settings windows.
    void applyAudioSettings(const AudioSettings& s);
    bool toggleDiagnosticRecording();
    RoomSettingsSnapshot roomSettingsSnapshot() const;
    void applyParticipantMix(const std::string& peerId, float volume, bool muted);
    void applyIdentity(std::string nick);

    AppSettings settings;
    VoiceSession session;
    VoiceEngine engine;
    DirectVoiceTransport directTransport;
    SignalingClient signaling;
    LanDiscovery lanDiscovery;
    OverlayWindow overlay;
    HotkeyManager hotkeys;
    TrayIcon tray;
    AudioSettingsWindow audioSettingsWindow;
    RoomSettingsWindow roomSettingsWindow;
    PasswordGate passwordGate;
    Clock::TimePoint lastGameVolumeApply {};

private:
    // The room held during start-up: made in the lobby, joined, created or a LAN room.
    struct RoomChoice {
        RoomInfo chosenRoom;
        bool roomReady = false;
    };

    void prepareIdentity();
    void writeBootLines();
    // The setup loop; an exit code when run must end without a room.
    std::optional<int> chooseRoom(RoomChoice& choice);
    void actOnRoomAction(RoomChoice& choice, const SetupResult& result);
    void chooseAutomatically(RoomChoice& choice);
    void enterLanRoom(RoomChoice& choice, RoomInfo room, const std::string& nick);
    std::optional<RoomInfo> createRoomFromLobby(RoomChoice& choice, const SetupRoomCreationRequest& request);
    SetupRoomSource roomSource(RoomChoice& choice);
    void startVoice(const RoomInfo& room, VoiceTransport& hybrid);
    int runMainLoop();
    void shutdown();

    void recordShownMembers(const std::vector<PeerStatus>& members);
    // Presence from the engine's metrics, at most every 150 ms.
    void onMetrics(const VoiceMetrics& metrics);
    void onMute();
    // The routing and event rules' view of the members, with this object's error stream.
    VoiceCore voiceCore() const;

    Clock::TimePoint now() const { return clock.now(); }
    std::ostream& out() const;
    std::ostream& err() const;

    ApplicationServices services;
    const Clock& clock;
    std::unique_ptr<VoiceCoreAdapter> links;
    std::optional<Clock::TimePoint> lastStatusBroadcast;
    // What the overlay last showed of each other member (its state), for a test's record.
    std::ofstream shownMembers;
    std::map<std::string, int> shownStates;
};

} // namespace kxo
