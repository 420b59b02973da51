/*
 * Runs the client from start-up to exit: it loads identity and settings, connects to the
 * coordinator, and lets the setup window, or KXO_SKIP_SETUP, settle on a room, creating a LAN room
 * when no coordinator answers. It then starts voice over a hybrid of direct and relay transport
 * and repeats a loop with a 10 ms sleep until exit, which ends in shutdown(). Every part takes its
 * clock, devices, sockets, windows and streams from ApplicationServices and falls back to the
 * system default when a service is absent. A RoomChoice on run()'s stack is shared by the lobby
 * callbacks and the room-action logic, and its roomReady marks that a room is held. Environment
 * variables steer test runs.
 */
#include "app/Application.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "app/AudioDeviceNames.h"
#include "app/ClientSettings.h"
#include "app/CoordinatorEvents.h"
#include "app/HybridVoiceTransport.h"
#include "app/ModalNotice.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/desktop/ExitSignals.h"
#include "platform/net/WebSocketClient.h"
#include "setup/SetupWindow.h"

namespace kxo {
namespace {

    using namespace std::chrono_literals;

    // The nick used before saved settings load; the settings file or the environment may replace
    // it.
    constexpr const char* kHostNick = "Host";
    constexpr const char* kUserIdPrefix = "user_";
    constexpr int kUserIdWords = 4;
    // The one entry handed out by defaultIceServers.
    constexpr const char* kDefaultIceServerUrl = "stun:stun.l.google.com:19302";

    // SetupResult::roomAction values with their own path in actOnRoomAction; any other value means
    // automatic choice when connected and a LAN room when not.
    constexpr int kRoomActionJoin = 2;
    constexpr int kRoomActionLobbyRoom = 3;
    constexpr const char* kAutomaticRoomName = "Factory squad";
    constexpr const char* kLobbyRoomName = "Squad room";
    constexpr const char* kLanRoomName = "LAN squad";
    constexpr const char* kLanRoomIdPrefix = "lan_";
    constexpr const char* kLanHostPeerIdPrefix = "peer_lan_";
    constexpr uint64_t kLanRoomMaxPeers = 10;
    constexpr uint16_t kLanDiscoveryPort = 40770;

    constexpr const char* kNoticeCaption = "МИРВЕЛ";
    constexpr const char* kRoomLostNotice
        = "Комната уже закрыта, заполнена или вы уже создали другую. Выберите комнату еще раз.";

    constexpr auto kLoopSleep = 10ms;
    constexpr auto kGameVolumeInterval = 2s;
    constexpr auto kOverlayInterval = 33ms;
    constexpr auto kPresenceInterval = 150ms;
    // A clamped game volume at or above this counts as untouched, so unforced passes leave other
    // programs' volume alone; only a forced pass sets it anyway.
    constexpr float kGameVolumeUntouched = 0.995f;
    constexpr size_t kMaxNickBytes = 96;

    // "user_" followed by four random 32-bit words in unpadded hex, so 4 to 32 hex digits; a word
    // of 0 writes "0".
    std::string makeUserId()
    {
        std::random_device random;
        std::string id = kUserIdPrefix;
        for (int i = 0; i < kUserIdWords; ++i) {
            const uint32_t word = static_cast<uint32_t>(random());
            std::array<char, 8> digits {};
            // Eight characters always suffice for a 32-bit value in hex, so the write cannot run
            // short; 0x00ab12cd writes "ab12cd".
            const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), word, 16);
            id.append(digits.data(), written.ptr);
        }
        return id;
    }

    // The leading decimal integer of KXO_SMOKE_EXIT_MS (blanks and a sign allowed); 0, the
    // timer off, when there is none or it leaves the 32-bit range.
    int readSmokeExitMs()
    {
        const char* text = std::getenv("KXO_SMOKE_EXIT_MS");
        if (text == nullptr || *text == '\0') {
            return 0;
        }
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        // end == text catches input with no digits, ERANGE catches overflow of long, and the INT
        // bounds catch values that fit a long but not an int. A negative value is returned as is;
        // runMainLoop acts only on values above 0.
        if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            return 0;
        }
        return static_cast<int>(value);
    }

    // Only unset or empty is rejected; whether the path exists is not checked here.
    std::optional<std::filesystem::path> readShownMembersPath()
    {
        const char* text = std::getenv("KXO_SHOWN_MEMBERS_FILE");
        if (text == nullptr || *text == '\0') {
            return std::nullopt;
        }
        return std::filesystem::path(text);
    }

    std::optional<std::filesystem::path> readExitFilePath()
    {
        const char* text = std::getenv("KXO_EXIT_FILE");
        if (text == nullptr || *text == '\0') {
            return std::nullopt;
        }
        return std::filesystem::path(text);
    }

    // Anything at all at the path counts; an error while asking counts as nothing.
    bool somethingExistsAt(const std::filesystem::path& path)
    {
        std::error_code error;
        // symlink_status does not follow links, so a dangling symlink at the path still counts.
        const auto status = std::filesystem::symlink_status(path, error);
        return !error && std::filesystem::exists(status);
    }

    // At most `limit` bytes, without cutting a UTF-8 character in two.
    void cutUtf8(std::string& text, size_t limit)
    {
        if (text.size() <= limit) {
            return;
        }
        size_t cut = limit;
        // Steps back over continuation bytes (10xxxxxx) so the cut falls on a lead byte, which is
        // dropped along with the rest. For a two-byte character in bytes 1-2 and a limit of 2,
        // text[2] is a continuation byte, cut becomes 1 and only byte 0 remains.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }

    // Sets the master volume of every other process's playback on the default output.
    void applyOtherAudioSessionsVolume(OtherAudioSessions& sessions, float volume) { sessions.setVolume(volume); }

    // One PulseAudio instance, built on first use and kept for the whole process; used only when
    // services supply none.
    OtherAudioSessions& systemOtherAudioSessions()
    {
        static PulseOtherAudioSessions sessions;
        return sessions;
    }

    const Clock& clockOf(const ApplicationServices& services)
    {
        return services.clock ? *services.clock : systemClock();
    }

    const VoiceDeviceFactory& voiceDevicesOf(const ApplicationServices& services)
    {
        return services.voiceDevices ? *services.voiceDevices : nativeVoiceDevices();
    }

    // The direct transport gets the injected clock unless its own options already name one.
    DirectTransportOptions directOptions(const ApplicationServices& services)
    {
        DirectTransportOptions options = services.directTransport;
        if (options.clock == nullptr) {
            options.clock = services.clock;
        }
        return options;
    }

    SignalingClient::WebSocketFactory webSocketFactory(const ApplicationServices& services)
    {
        if (services.webSocketFactory) {
            return services.webSocketFactory;
        }
        return [] { return std::make_unique<WebSocketClient>(); };
    }

    // The words written to the shown-members file for PeerStatus::state; every code other than 0
    // to 2 reads as offline.
    const char* shownStateWord(int state)
    {
        switch (state) {
        case 0:
            return "idle";
        case 1:
            return "speaking";
        case 2:
            return "muted";
        default:
            return "offline";
        }
    }

} // namespace

std::vector<IceServer> defaultIceServers() { return { IceServer { kDefaultIceServerUrl, "", "" } }; }

Application::Application()
    : Application(ApplicationServices {})
{
}

// Members initialize in declaration order, not list order. The first four read `given`, and clock
// and links read `services` after it is moved, so `services` must be declared after the members
// that read `given` and before those that read it. links also holds a reference into
// settings.audio.
Application::Application(ApplicationServices given)
    : session(clockOf(given))
    , engine(voiceDevicesOf(given), clockOf(given))
    , directTransport(directOptions(given))
    , signaling(clockOf(given), webSocketFactory(given), given.signalingWaitLimit)
    , services(std::move(given))
    , clock(clockOf(services))
    , links(std::make_unique<VoiceCoreAdapter>(engine, session, directTransport, signaling, settings.audio))
{
    // Device names are gathered once, here, from the injected audio system or from PulseAudio.
    audioSettingsWindow.setDeviceNames(
        audioDeviceNames(voiceDevicesOf(services), services.audioSystem ? *services.audioSystem : pulseAudioSystem()));
}

// The adapter's core, with its error stream replaced by this application's.
VoiceCore Application::voiceCore() const
{
    const VoiceCore core = links->core();
    return VoiceCore { core.engine, core.session, core.direct, core.coordinator, core.audio, err() };
}

std::ostream& Application::out() const { return services.out ? *services.out : std::cout; }

std::ostream& Application::err() const { return services.err ? *services.err : std::cerr; }

// ---- start-up ----

int Application::run()
{
    // The order matters: identity is settled before connect sends it, and the password gate is set
    // before a room is chosen, because the LAN and automatic paths read it.
    prepareIdentity();
    signaling.setEventCallback([this](const SignalingEvent& event) { handleSignalingEvent(event); });
    signaling.connect(settings.coordinatorUrl, settings.nick, settings.userId, settings.iconIndex);
    passwordGate.setPassword(settings.roomPassword);
    writeBootLines();

    RoomChoice choice;
    // A value is the exit code: 0 when setup is cancelled, 2 when a skipped setup finds no room.
    // nullopt means a room is held.
    if (const std::optional<int> code = chooseRoom(choice)) {
        return *code;
    }

    const VoiceCore core = voiceCore();
    // hybrid lives on this stack through the whole loop, and the engine's pointer to it is cleared
    // before it goes out of scope.
    HybridVoiceTransport hybrid(&core.direct, &core.coordinator, &core.session, &core.audio);
    startVoice(choice.chosenRoom, hybrid);
    const int code = runMainLoop();
    engine.setTransport(nullptr);
    return code;
}

void Application::prepareIdentity()
{
    // Host survives only when neither the settings file nor the environment gives a nick; a user
    // id is made only when both leave it empty.
    settings.nick = kHostNick;
    loadSavedClientSettings(settings);
    applyEnvironmentOverrides(settings);
    if (settings.userId.empty()) {
        settings.userId = makeUserId();
    }
}

void Application::writeBootLines()
{
    std::ostream& o = out();
    o << "MIRVEL core boot\n";
    o << "Coordinator: " << settings.coordinatorUrl << '\n';
    o << "ICE servers: " << defaultIceServers().size() << '\n';
    o << "Voice codec: " << codecWord(settings.audio.codec) << ", transport: "
      << transportWord(settings.audio.transport) << '\n';
    o.flush();
}

std::optional<int> Application::chooseRoom(RoomChoice& choice)
{
    // With setup skipped, result stays default-built, nothing is saved, and there is one attempt
    // only: failing it returns 2.
    const bool skipSetup = envFlagEnabled("KXO_SKIP_SETUP");
    for (;;) {
        SetupResult result;
        if (!skipSetup) {
            result = services.showSetup ? services.showSetup(settings, roomSource(choice))
                                        : SetupWindow::showModal(settings, roomSource(choice));
            if (!result.accepted) {
                signaling.disconnect();
                return 0;
            }
            settings.nick = result.nick;
            settings.iconIndex = result.iconIndex;
            settings.audio.vadThreshold = result.vadThreshold;
            settings.audio.inputGain = result.inputGain;
            settings.audio.pushToTalk = result.pushToTalk;
            settings.audio.pushToTalkVirtualKey = result.pushToTalkVirtualKey;
            // Saved after each accepted window, before the room action runs, so a failed room
            // still keeps these choices.
            saveClientSettings(settings);
        }

        actOnRoomAction(choice, result);
        if (choice.roomReady) {
            return std::nullopt;
        }
        // When the window is shown, a lost room brings the notice and then the window again, with
        // no limit on retries.
        if (!skipSetup) {
            if (services.showNotice) {
                services.showNotice(kNoticeCaption, kRoomLostNotice);
            } else {
                showModalNotice(kNoticeCaption, kRoomLostNotice);
            }
            continue;
        }
        err() << "Failed to select a room\n" << std::flush;
        signaling.disconnect();
        return 2;
    }
}

void Application::actOnRoomAction(RoomChoice& choice, const SetupResult& result)
{
    const bool connected = signaling.connected();
    if (connected) {
        signaling.updateIdentity(settings.nick, settings.iconIndex);
    }
    // The lobby reports a room it made: it stays chosen only if the id matches the held room;
    // otherwise roomReady is cleared and chooseRoom shows the notice.
    if (result.roomAction == kRoomActionLobbyRoom) {
        if (!(choice.roomReady && choice.chosenRoom.id == result.roomId)) {
            choice.roomReady = false;
        }
        return;
    }
    if (result.roomAction == kRoomActionJoin) {
        if (!connected) {
            return; // a room made in the lobby stays the choice
        }
        // Moving to a different room leaves the old one in both the coordinator and the session
        // first. A failed join after that leaves roomReady false.
        if (choice.roomReady && choice.chosenRoom.id != result.roomId) {
            signaling.leaveRoom();
            session.leaveRoom();
            choice.roomReady = false;
        }
        if (auto joined = signaling.joinRoom(JoinRoomRequest { result.roomId, settings.nick, "", result.roomPin })) {
            choice.chosenRoom = std::move(*joined);
            session.joinRoom(choice.chosenRoom, signaling.peerId(), settings.nick);
            choice.roomReady = true;
        }
        return;
    }
    if (connected) {
        chooseAutomatically(choice);
        return;
    }
    err() << "Coordinator unavailable, using LAN fallback\n" << std::flush;
    RoomInfo room;
    room.name = kLanRoomName;
    // A LAN room is locked exactly when a room password is configured.
    room.locked = passwordGate.hasPassword();
    enterLanRoom(choice, std::move(room), settings.nick);
}

void Application::chooseAutomatically(RoomChoice& choice)
{
    // The first listed room that is not LAN-only, locked or full and accepts the join wins; a
    // refused join moves on to the next room.
    for (const RoomInfo& listed : signaling.listRooms()) {
        if (listed.lanOnly || listed.locked || listed.peerCount >= listed.maxPeers) {
            continue;
        }
        if (auto joined = signaling.joinRoom(JoinRoomRequest { listed.id, settings.nick, "", "" })) {
            choice.chosenRoom = std::move(*joined);
            session.joinRoom(choice.chosenRoom, signaling.peerId(), settings.nick);
            choice.roomReady = true;
            return;
        }
    }
    if (choice.roomReady) {
        return; // the room made in the lobby is kept
    }
    // No listed room took us and the lobby made none, so a room is created, locked when a password
    // exists. If creation fails, roomReady stays false.
    const CreateRoomRequest request { kAutomaticRoomName, settings.nick, "", passwordGate.hasPassword() };
    if (auto created = signaling.createRoom(request)) {
        choice.chosenRoom = std::move(*created);
        session.createRoom(choice.chosenRoom, signaling.peerId(), settings.nick);
        choice.roomReady = true;
    }
}

// `room` brings its name and locked flag; the rest is the local room's own.
void Application::enterLanRoom(RoomChoice& choice, RoomInfo room, const std::string& nick)
{
    // The id is "lan_" plus milliseconds on the clock since its epoch; 5000 ms gives "lan_5000".
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch());
    room.id = kLanRoomIdPrefix + std::to_string(sinceEpoch.count());
    // "peer_lan_" plus the nick serves as both the room host id and the local peer id in the
    // session.
    room.hostPeerId = kLanHostPeerIdPrefix + nick;
    room.hostNick = nick;
    room.peerCount = 1;
    room.maxPeers = kLanRoomMaxPeers;
    room.lanOnly = true;
    room.createdAtUnixMs = 0;
    // Peers are cleared but members are kept, so the creator entry added by createRoomFromLobby
    // stays.
    room.peers.clear();
    choice.chosenRoom = std::move(room);
    session.createRoom(choice.chosenRoom, choice.chosenRoom.hostPeerId, nick);
    choice.roomReady = true;
}

std::optional<RoomInfo> Application::createRoomFromLobby(RoomChoice& choice, const SetupRoomCreationRequest& request)
{
    if (choice.roomReady) {
        return std::nullopt; // one room per start-up
    }
    if (signaling.connected()) {
        signaling.updateIdentity(request.nick, request.iconIndex);
        // A blank name takes the default, and any pin makes the room locked.
        const CreateRoomRequest create { request.name.empty() ? kLobbyRoomName : request.name, request.nick,
            request.pin, !request.pin.empty() };
        auto created = signaling.createRoom(create);
        if (!created) {
            return std::nullopt;
        }
        choice.chosenRoom = std::move(*created);
        session.createRoom(choice.chosenRoom, signaling.peerId(), request.nick);
        choice.roomReady = true;
        return choice.chosenRoom;
    }
    RoomInfo room;
    room.name = request.name.empty() ? kLanRoomName : request.name;
    room.locked = !request.pin.empty();
    // Uses the same derived peer id that enterLanRoom gives the host.
    room.members.push_back(
        RoomInfo::Member { kLanHostPeerIdPrefix + request.nick, request.nick, request.iconIndex, true });
    enterLanRoom(choice, std::move(room), request.nick);
    return choice.chosenRoom;
}

SetupRoomSource Application::roomSource(RoomChoice& choice)
{
    SetupRoomSource source;
    // These callbacks capture `this` and `choice` by reference, and choice lives in run()'s frame,
    // so the source must not be used once chooseRoom has returned.
    source.connected = [this] { return signaling.connected(); };
    source.listRooms = [this] {
        // Asks the coordinator for a fresh list, then returns whatever list signaling holds at
        // that moment.
        signaling.requestRooms();
        return signaling.listRooms();
    };
    source.createdRoom = [&choice]() -> std::optional<RoomInfo> {
        if (choice.roomReady) {
            return choice.chosenRoom;
        }
        return std::nullopt;
    };
    source.createRoom = [this, &choice](const SetupRoomCreationRequest& request) {
        return createRoomFromLobby(choice, request);
    };
    return source;
}

void Application::startVoice(const RoomInfo& room, VoiceTransport& hybrid)
{
    lanDiscovery.start(kLanDiscoveryPort);
    session.setLocalIcon(settings.iconIndex);
    lanDiscovery.announce(room);

    // Both callbacks rebuild voiceCore() on every call rather than keeping one.
    directTransport.setSignalCallback(
        [this](const std::string& peerId, const std::string& type, const std::string& payload) {
            forwardDirectSignal(voiceCore(), peerId, type, payload);
        });
    directTransport.setFrameCallback([this](const EncodedVoiceFrame& frame) { handleDirectFrame(voiceCore(), frame); });
    // Failure is not fatal; voice can still go through the relay side of the hybrid.
    if (!directTransport.start(room.id, session.localPeer().peerId)) {
        err() << "Direct voice transport unavailable; relay fallback may be used\n" << std::flush;
    }

    // Settings go in before the transport, and the transport before start.
    engine.setSettings(settings.audio);
    engine.setTransport(&hybrid);
    engine.setMetricsCallback([this](const VoiceMetrics& metrics) { onMetrics(metrics); });
    engine.start();

    // Unforced, so it changes other programs only when the saved game volume is below the
    // untouched mark.
    applyGameVolumeBalance(false);

    overlay.create();
    overlay.show();
    tray.create();
    if (envFlagEnabled("KXO_RECORD_ON_START") || envFlagEnabled("KXO_DIAGNOSTIC_RECORD_ON_START")) {
        engine.startDiagnosticRecording();
        tray.setRecordingActive(engine.diagnosticRecordingActive());
    }
    if (envFlagEnabled("KXO_SHOW_SETTINGS_ON_START")) {
        tray.requestSettings();
    }
    if (envFlagEnabled("KXO_SHOW_ROOM_SETTINGS_ON_START")) {
        tray.requestRoomSettings();
    }
    hotkeys.registerMuteHotkey(settings.hotkey, [this] { onMute(); });
}

// ---- main loop ----

int Application::runMainLoop()
{
    // Read once when the loop starts; changing these variables later has no effect.
    const int smokeExitMs = readSmokeExitMs();
    const std::optional<std::filesystem::path> exitFilePath = readExitFilePath();
    if (const auto path = readShownMembersPath()) {
        // Appends, so several runs can share one file.
        shownMembers.open(*path, std::ios::app);
    }

    const auto onApply = [this](const AudioSettings& s) { applyAudioSettings(s); };
    const auto onToggleTestRecording = [this] { return toggleDiagnosticRecording(); };
    const auto onPump = [this] { pumpRealtime(); };
    const auto getSnapshot = [this] { return roomSettingsSnapshot(); };
    const auto onPeerAudio
        = [this](const std::string& peerId, float volume, bool muted) { applyParticipantMix(peerId, volume, muted); };
    const auto onSaveName = [this](std::string nick) { applyIdentity(std::move(nick)); };

    // The tray and exit signals end the loop here; an exit file or the smoke timer breaks out
    // below.
    const auto exitRequested = [this] { return tray.exitRequested() || exitSignalReceived(); };
    const Clock::TimePoint loopStart = now();
    bool smokeMuteDone = false;
    std::optional<Clock::TimePoint> lastOverlayRefresh;

    while (!exitRequested()) {
        if (exitFilePath && somethingExistsAt(*exitFilePath)) {
            break;
        }
        if (smokeExitMs > 0) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - loopStart).count();
            // Mutes once half the time has passed, then exits: with KXO_SMOKE_EXIT_MS=4000 the
            // mute fires after 2000 ms and the loop ends at 4000 ms.
            if (!smokeMuteDone && elapsed > smokeExitMs / 2) {
                // Where the system refuses global hotkeys (no X11) the self-test still
                // exercises the mute path.
                if (hotkeys.registered) {
                    hotkeys.triggerMuteForSmokeTest();
                } else {
                    onMute();
                }
                smokeMuteDone = true;
            }
            if (elapsed >= smokeExitMs) {
                break;
            }
        }

        hotkeys.poll();
        if (tray.consumeSettingsRequest()) {
            // onPump is passed in so the window can keep pumping signaling, discovery, transport
            // and the engine.
            audioSettingsWindow.show(
                settings.audio, onApply, onToggleTestRecording, engine.diagnosticRecordingActive(), onPump);
        }
        if (tray.consumeRoomSettingsRequest()) {
            roomSettingsWindow.show(getSnapshot, onPeerAudio, onSaveName, onPump);
        }
        if (tray.consumeRecordingToggleRequest()) {
            toggleDiagnosticRecording();
        }
        pumpRealtime();
        session.tick(now());

        const Clock::TimePoint passTime = now();
        // A zero time point means never applied, so the first pass applies it; after that, every 2
        // s.
        if (lastGameVolumeApply == Clock::TimePoint {} || passTime - lastGameVolumeApply >= kGameVolumeInterval) {
            applyGameVolumeBalance(false);
        }
        // The overlay is redrawn at most once every 33 ms, and always on the first pass.
        if (!lastOverlayRefresh || passTime - *lastOverlayRefresh >= kOverlayInterval) {
            updateOverlay();
            overlay.render();
            lastOverlayRefresh = passTime;
        }

        if (services.sleep) {
            services.sleep(kLoopSleep);
        } else {
            std::this_thread::sleep_for(kLoopSleep); // resumes after a signal for the rest
        }
    }
    // Every exit path through the loop returns 0.
    shutdown();
    return 0;
}

void Application::shutdown()
{
    // Windows and tray go first, then the engine stops before the transports it sends through,
    // then signaling and hotkeys.
    roomSettingsWindow.close();
    audioSettingsWindow.close();
    tray.destroy();
    engine.stop();
    directTransport.stop();
    signaling.disconnect();
    hotkeys.unregisterAll();
}

void Application::pumpRealtime()
{
    signaling.pump();
    lanDiscovery.pump();
    directTransport.pump();
    // Without push-to-talk the key always counts as held, so the engine is always allowed to send.
    const bool keyHeld
        = settings.audio.pushToTalk ? hotkeys.isKeyDown(settings.audio.pushToTalkVirtualKey) : true;
    engine.setPushToTalkActive(keyHeld);
    engine.pump();
}

void Application::updateOverlay()
{
    // Members are recorded before rows are built, so the file and the overlay see the same list.
    const std::vector<PeerStatus> members = session.peers();
    if (shownMembers.is_open()) {
        recordShownMembers(members);
    }
    overlay.setRows(makeOverlayRows(members));
}

// A test run names a file in KXO_SHOWN_MEMBERS_FILE to learn who the overlay showed
// speaking or muted: one line whenever what it shows of a member, the local one included,
// changes (also when the member first appears).
void Application::recordShownMembers(const std::vector<PeerStatus>& members)
{
    // States of members who have left are dropped, so one who returns is logged again as a first
    // appearance.
    for (auto it = shownStates.begin(); it != shownStates.end();) {
        const bool present = std::any_of(members.begin(), members.end(),
            [&](const PeerStatus& peer) { return peer.peerId == it->first; });
        it = present ? std::next(it) : shownStates.erase(it);
    }
    for (const PeerStatus& peer : members) {
        if (peer.peerId.empty())
            continue;
        // A new member is logged at once; an existing one only when its state has changed. Entries
        // with an empty id never enter the map.
        const auto [shown, added] = shownStates.try_emplace(peer.peerId, peer.state);
        if (!added && shown->second == peer.state)
            continue;
        shown->second = peer.state;
        // Flushed per line so a test reading the file sees each change right away.
        shownMembers << "member " << peer.peerId << " shown " << shownStateWord(peer.state) << '\n' << std::flush;
    }
}

void Application::onMetrics(const VoiceMetrics& metrics)
{
    float level = metrics.level;
    std::array<float, kSpectrumBands> bands = metrics.spectrum;
    // With the push-to-talk key up, the local level and spectrum read as silence whatever the
    // microphone picks up.
    if (settings.audio.pushToTalk && !hotkeys.isKeyDown(settings.audio.pushToTalkVirtualKey)) {
        level = 0.0f;
        bands.fill(0.0f);
    }
    session.setLocalMicLevel(level);
    session.setLocalSpectrum(bands);
    const Clock::TimePoint t = now();
    // Presence goes out at most every 150 ms; the first call always sends.
    if (!lastStatusBroadcast || t - *lastStatusBroadcast >= kPresenceInterval) {
        lastStatusBroadcast = t;
        signaling.broadcastStatus(session.localPeer());
    }
}

void Application::onMute()
{
    // The engine follows the session's new mute state, and the broadcast is not throttled.
    session.toggleLocalMute();
    engine.setMuted(session.localPeer().muted);
    signaling.broadcastStatus(session.localPeer());
}

// ---- game volume ----

void Application::applyGameVolumeBalance(bool force)
{
    float volume = settings.audio.gameVolume;
    // Clamped to 0..1. For 1.3 this gives 1.0, above the untouched mark, so only a forced pass
    // applies it.
    volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    if (force || volume < kGameVolumeUntouched) {
        applyOtherAudioSessionsVolume(
            services.otherAudioSessions ? *services.otherAudioSessions : systemOtherAudioSessions(), volume);
    }
    // Stamped even when nothing was applied, so the 2 s interval keeps counting.
    lastGameVolumeApply = now();
}

// ---- settings-window callbacks ----

void Application::applyAudioSettings(const AudioSettings& s)
{
    // Captured before the new settings overwrite anything, so the restart below can restore them.
    const bool wasRunning = engine.running();
    const bool wasMuted = session.localPeer().muted;
    const bool wasRecording = engine.diagnosticRecordingActive();
    const bool deviceChanged = s.inputDeviceName != settings.audio.inputDeviceName
        || s.outputDeviceName != settings.audio.outputDeviceName;

    settings.audio = s;
    saveClientSettings(settings);
    engine.setSettings(settings.audio);
    // Forced, so moving the volume back to 1.0 also restores other programs.
    applyGameVolumeBalance(true);

    if (wasRunning) {
        // A device change restarts the engine and then restores mute and, if it was on, diagnostic
        // recording; otherwise only mute is reapplied.
        if (deviceChanged) {
            engine.stop();
            engine.setSettings(settings.audio);
            engine.start();
            engine.setMuted(wasMuted);
            if (wasRecording) {
                engine.startDiagnosticRecording();
            }
        } else {
            engine.setMuted(wasMuted);
        }
    }
    // The tray mirrors the engine's actual recording state, not the requested one.
    tray.setRecordingActive(engine.diagnosticRecordingActive());
    signaling.broadcastStatus(session.localPeer());
}

bool Application::toggleDiagnosticRecording()
{
    // Stopping reports false; starting reports whatever startDiagnosticRecording returned.
    bool active = false;
    if (engine.diagnosticRecordingActive()) {
        engine.stopDiagnosticRecording();
    } else {
        active = engine.startDiagnosticRecording();
    }
    tray.setRecordingActive(active);
    return active;
}

RoomSettingsSnapshot Application::roomSettingsSnapshot() const
{
    RoomSettingsSnapshot snapshot;
    const std::optional<RoomInfo>& room = session.currentRoom();
    if (room) {
        snapshot.roomName = room->name;
        snapshot.locked = room->locked;
        snapshot.lanOnly = room->lanOnly;
    }
    const PeerStatus& local = session.localPeer();
    // The session's local nick, or the saved one while the session has none.
    snapshot.localNick = local.nick.empty() ? settings.nick : local.nick;
    for (const PeerStatus& peer : session.peers()) {
        RoomSettingsSnapshot::Participant row;
        row.peer = peer;
        row.isLocal = peer.peerId == local.peerId;
        row.isHost = room && peer.peerId == room->hostPeerId;
        // Only remote rows carry the engine's mix values; the local row keeps the defaults.
        if (!row.isLocal) {
            const RemotePeerMixSettings mix = engine.remotePeerMixSettings(peer.peerId);
            row.volume = mix.gain;
            row.localMuted = mix.muted;
        }
        snapshot.participants.push_back(std::move(row));
    }
    return snapshot;
}

void Application::applyParticipantMix(const std::string& peerId, float volume, bool muted)
{
    // Mix changes for an empty id or the local peer are ignored.
    if (peerId.empty() || peerId == session.localPeer().peerId) {
        return;
    }
    engine.setRemotePeerMixSettings(peerId, volume, muted);
}

void Application::applyIdentity(std::string nick)
{
    // Blanks are trimmed, and an empty result changes nothing. Longer names are cut to 96 bytes on
    // a character boundary before being broadcast and saved.
    nick = trim(nick);
    if (nick.empty()) {
        return;
    }
    cutUtf8(nick, kMaxNickBytes);
    settings.nick = nick;
    session.setLocalNick(nick);
    signaling.updateIdentity(settings.nick, settings.iconIndex);
    signaling.broadcastStatus(session.localPeer());
    saveClientSettings(settings);
    updateOverlay();
}

// ---- coordinator events ----

void Application::handleSignalingEvent(const SignalingEvent& event) { kxo::handleSignalingEvent(voiceCore(), event); }

} // namespace kxo
