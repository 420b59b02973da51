/*
 * Drives Application end to end over test doubles. ApplicationTest assembles ApplicationServices
 * from a manual clock, scripted voice devices and audio system, a FakeCoordinator whose onSend
 * script answers hello, join and create requests, a fake UDP network and a queue of scripted lobby
 * answers. The injected sleep is the main loop's heartbeat: each pass records volume requests,
 * advances the clock, runs onPass and, once stopAfterPasses is reached, issues the tray exit. The
 * tests cover start-up output and identity, room choice with and without the lobby, loop cadences
 * and exit paths, and the settings-window callbacks through ApplicationCallbacksTest, which builds
 * a connected room without calling run().
 */
#include "app/Application.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ClientSettings.h"
#include "net/FlatJson.h"
#include "platform/desktop/ExitSignals.h"
#include "support/ManualClock.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/net/FakeUdpNetwork.h"
#include "support/net/FakeWebSocket.h"
#include "support/platform/RecordingOtherAudioSessions.h"
#include "support/ui/QtTestApp.h"
#include "support/voice/ScriptedAudioSystem.h"
#include "support/voice/ScriptedVoiceDevices.h"

namespace kxo {
namespace {

    using namespace std::chrono_literals;
    using test::FakeCoordinator;
    using test::ScopedEnvironment;

    // Compared byte for byte with every notice in SetupLoopActsOnEachRoomAction, so it must match
    // the application's text exactly.
    constexpr const char* kRoomLostText
        = "Комната уже закрыта, заполнена или вы уже создали другую. Выберите комнату еще раз.";

    // Every variable the client reads, unset for the test unless it sets one itself.
    const char* const kClientVariables[] = { "KXO_NICK", "KXO_COORDINATOR_URL", "KXO_ROOM_PASSWORD",
        "KXO_GAME_GAIN", "KXO_GAME_VOLUME", "KXO_AUDIO_CODEC", "KXO_VOICE_CODEC", "KXO_VOICE_TRANSPORT",
        "KXO_TRANSPORT", "KXO_PUSH_TO_TALK", "KXO_PTT", "KXO_SKIP_SETUP", "KXO_RECORD_ON_START",
        "KXO_DIAGNOSTIC_RECORD_ON_START", "KXO_SHOW_SETTINGS_ON_START", "KXO_SHOW_ROOM_SETTINGS_ON_START",
        "KXO_SMOKE_EXIT_MS", "KXO_EXIT_FILE", "KXO_DISABLE_DIRECT_UDP", "KXO_DISABLE_RELAY_FALLBACK",
        "KXO_DIRECT_UDP_PORT", "KXO_STUN_SERVERS", "KXO_INPUT_DEVICE", "KXO_OUTPUT_DEVICE" };

    // A room as the coordinator lists it. Ids are never key names of the room object: the
    // flat reader would take them for the key.
    struct ListedRoom {
        // Also the key that join_room and the expected requests use, e.g. "join second".
        std::string id;
        bool locked = false;
        bool lanOnly = false;
        // The defaults (1 of 10, unlocked, shared, accepting) describe a room the automatic choice
        // may pick.
        int peerCount = 1;
        int maxPeers = 10;
        // Never sent in the listing: it only decides the fake coordinator's answer to join_room,
        // so a room can look fit and still be refused.
        bool acceptsJoin = true;
    };

    // Concatenates one room object without escaping, so id and name must hold no quotes. Host and
    // peer list are fixed to peer_host; e.g. roomJson("a", "Room a") gives peerCount 1, maxPeers
    // 10, locked false.
    std::string roomJson(const std::string& id, const std::string& name, int peerCount = 1, int maxPeers = 10,
        bool locked = false, bool lanOnly = false)
    {
        // The joined room therefore always lists peer_host, which is why a joined session ends
        // with peer_me and peer_host.
        return R"({"id":")" + id + R"(","name":")" + name + R"(","hostPeerId":"peer_host","hostNick":"Boss",)"
            + R"("peerCount":)" + std::to_string(peerCount) + R"(,"maxPeers":)" + std::to_string(maxPeers)
            + R"(,"locked":)" + (locked ? "true" : "false") + R"(,"lanOnly":)" + (lanOnly ? "true" : "false")
            + R"(,"peers":["peer_host"]})";
    }

    // The application over doubles: a manual clock that the main loop's sleep moves on,
    // scripted voice devices, a scripted coordinator (or none), a fake UDP network, a lobby
    // that follows the test's script and recorders for the notice and the other
    // applications' volume.
    class ApplicationTest : public ::testing::Test {
    protected:
        using Lobby = std::function<SetupResult(const AppSettings&, SetupRoomSource&)>;

        // Each client variable is unset for the lifetime of the fixture; the guards restore the
        // outer values when `environment` is destroyed.
        ApplicationTest()
        {
            // Runs before any Application is built in this fixture.
            test::qtTestApp();
            for (const char* name : kClientVariables) {
                // Holding the guards by pointer keeps each one at a fixed address while the vector
                // grows.
                environment.push_back(std::make_unique<ScopedEnvironment>(name, std::nullopt));
            }
        }

        void setEnv(const char* name, const std::string& value)
        {
            // Setting a name again stacks a second guard, and the newest value is the one in
            // effect, as the codec loop relies on.
            environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }

        // The coordinator answers hello with `rooms`, joins of rooms that accept and a
        // creation when `createAllowed`.
        void coordinatorUp(std::vector<ListedRoom> rooms = {}, bool createAllowed = true)
        {
            // Kept in a member because the script reads `listed` when a request arrives, not when
            // it is installed.
            listed = std::move(rooms);
            // Replaces any earlier script on the current coordinator; tests that wrap it capture
            // this handler as `previous` afterwards.
            far->onSend = [this, createAllowed](FakeCoordinator& f, const FakeCoordinator::Sent& sent) {
                // Binary frames get no answer.
                if (sent.type != WebSocketBufferType::Utf8Message) {
                    return;
                }
                const std::string type = extractJsonString(sent.data, "type").value_or("");
                if (type == "hello") {
                    // hello yields two messages in order: the assigned peer id peer_me, then the
                    // room list.
                    f.pushText(R"({"type":"hello","peerId":"peer_me","binaryVoice":true})");
                    std::string list;
                    for (const ListedRoom& r : listed) {
                        list += (list.empty() ? "" : ",")
                            + roomJson(r.id, "Room " + r.id, r.peerCount, r.maxPeers, r.locked, r.lanOnly);
                    }
                    f.pushText(R"({"type":"rooms","rooms":[)" + list + "]}");
                } else if (type == "join_room") {
                    const std::string id = extractJsonString(sent.data, "roomId").value_or("");
                    // A room joins if the test named it in joinableIds or a listed room of that id
                    // accepts; e.g. "picked" is unlisted and joins only through joinableIds, while
                    // "gone" is refused with "room is full".
                    bool accepts = joinableIds.count(id) > 0;
                    for (const ListedRoom& r : listed) {
                        accepts = accepts || (r.id == id && r.acceptsJoin);
                    }
                    // The joined room reports peerCount 2, which the session keeps.
                    f.pushText(accepts ? R"({"type":"joined_room","room":)" + roomJson(id, "Room " + id, 2) + "}"
                                       : std::string(R"({"type":"error","error":"room is full"})"));
                } else if (type == "create_room") {
                    const std::string name = extractJsonString(sent.data, "name").value_or("");
                    // Every accepted creation gets id made-1 and echoes the requested name.
                    f.pushText(createAllowed
                            ? R"({"type":"room_created","room":)" + roomJson("made-1", name) + "}"
                            : std::string(R"({"type":"error","error":"creation refused"})"));
                }
            };
        }

        // Used where the coordinator must be unreachable, so the run takes the LAN fallback.
        void coordinatorDown() { far->steps.host = false; }

        // Every service points at fixture members, which outlive each Application that run()
        // replaces.
        ApplicationServices services()
        {
            ApplicationServices s;
            s.clock = &clock;
            s.voiceDevices = &devices;
            s.audioSystem = &audioSystem;
            s.webSocketFactory = [this] { return std::make_unique<test::FakeWebSocket>(far); };
            // Bounds how long the application waits on signaling answers.
            s.signalingWaitLimit = 2s;
            s.directTransport.network = &network;
            // Empty lists: the direct transport is given no built-in STUN server and no
            // public-address service.
            s.directTransport.builtInStunServers = std::vector<std::string> {};
            s.directTransport.publicAddressServices = std::vector<PublicAddressService> {};
            // Each call consumes one scripted answer; an empty queue answers as a closed window
            // (accepted false).
            s.showSetup = [this](const AppSettings& settings, SetupRoomSource source) {
                ++lobbyShown;
                if (lobby.empty()) {
                    SetupResult closed;
                    closed.accepted = false;
                    return closed;
                }
                Lobby next = std::move(lobby.front());
                lobby.pop_front();
                return next(settings, source);
            };
            s.showNotice = [this](const std::string& caption, const std::string& text) {
                notices.push_back(caption + "|" + text);
            };
            s.otherAudioSessions = &otherSessions;
            // Stamps pending volume requests before advancing, so they carry the time of the pass
            // that made them. onPass then sees the clock one step later.
            s.sleep = [this](std::chrono::milliseconds step) {
                takeVolumes();
                clock.advance(step);
                ++passes;
                if (onPass) {
                    onPass(*app);
                }
                // stopAfterPasses 0 disables this exit and leaves the run to another stop
                // condition.
                if (stopAfterPasses > 0 && passes >= stopAfterPasses) {
                    app->tray.handleCommand(TrayIcon::kCommandExit);
                }
            };
            s.out = &out;
            s.err = &err;
            return s;
        }

        // The volumes set on the other applications since the last look, stamped now.
        void takeVolumes()
        {
            // volumesSeen indexes into requested, so each request is stamped exactly once.
            for (; volumesSeen < otherSessions.requested.size(); ++volumesSeen) {
                volumes.push_back({ sinceStart(), otherSessions.requested[volumesSeen] });
            }
        }

        int run()
        {
            // A fresh Application per call lets one test run several times; the previous instance
            // is destroyed when replaced.
            app = std::make_unique<Application>(services());
            return app->run();
        }

        long long sinceStart() const
        {
            // Milliseconds since the fixture was built, which is where every run starts on the
            // manual clock.
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        }

        // The room requests sent to the coordinator, in order: "join <id>", "create <name>", "leave".
        std::vector<std::string> roomRequests() const
        {
            // Every other message type is ignored, so presence and voice traffic never appear
            // here.
            std::vector<std::string> requests;
            for (const std::string& text : far->sentTexts()) {
                const std::string type = extractJsonString(text, "type").value_or("");
                if (type == "join_room") {
                    requests.push_back("join " + extractJsonString(text, "roomId").value_or(""));
                } else if (type == "create_room") {
                    requests.push_back("create " + extractJsonString(text, "name").value_or(""));
                } else if (type == "leave_room") {
                    requests.push_back("leave");
                }
            }
            return requests;
        }

        // Declared first, so it is destroyed last, after the application and everything else.
        test::TempDir dir { test::TempDir::Enter::Yes };
        std::vector<std::unique_ptr<ScopedEnvironment>> environment;
        test::ManualClock clock;
        // Relies on clock being declared, and so initialised, before this member.
        const Clock::TimePoint start = clock.now();
        test::ScriptedVoiceDevices devices;
        test::ScriptedAudioSystem audioSystem;
        // The socket factory reads `far` at call time, so replacing it, as the lobby loop does,
        // sends new connections to the new coordinator.
        std::shared_ptr<FakeCoordinator> far = std::make_shared<FakeCoordinator>();
        std::vector<ListedRoom> listed;
        std::set<std::string> joinableIds;
        test::FakeUdpNetwork network { &clock };
        std::ostringstream out;
        std::ostringstream err;
        std::deque<Lobby> lobby;
        int lobbyShown = 0;
        std::vector<std::string> notices;
        std::vector<std::pair<long long, float>> volumes;
        test::RecordingOtherAudioSessions otherSessions;
        size_t volumesSeen = 0;
        int passes = 0;
        // By default the run ends after its first pass.
        int stopAfterPasses = 1;
        std::function<void(Application&)> onPass;
        // Declared last, so it is destroyed first, while the doubles it points to still exist.
        std::unique_ptr<Application> app;
    };

    // A confirmed lobby whose values are checked later: nick Ace, icon 4, key 5, push-to-talk on,
    // gain 1.5, threshold 0.03. Action 0 joins automatically, 2 joins roomId and 3 enters the
    // created room, as the lobby cases show.
    SetupResult accepted(int action, std::string roomId = {}, std::string pin = {})
    {
        SetupResult result;
        result.nick = "Ace";
        result.iconIndex = 4;
        result.vadThreshold = 0.03f;
        result.inputGain = 1.5f;
        result.pushToTalk = true;
        result.pushToTalkVirtualKey = 5;
        result.roomAction = action;
        result.roomId = std::move(roomId);
        result.roomPin = std::move(pin);
        return result;
    }

    // ---- start-up ----

    TEST_F(ApplicationTest, BootLinesAndIdentityWithDefaults)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorUp();
        ASSERT_EQ(run(), 0);
        // With nothing configured: the default coordinator URL, one ICE server, and opus with auto
        // transport.
        EXPECT_EQ(out.str(),
            "MIRVEL core boot\nCoordinator: ws://127.0.0.1:8080/ws\nICE servers: 1\n"
            "Voice codec: opus, transport: auto\n");
        EXPECT_EQ(app->settings.nick, "Host");
        const std::string& id = app->settings.userId;
        // "user_" plus one to 32 lowercase hex characters.
        ASSERT_GE(id.size(), 6u);
        ASSERT_LE(id.size(), 37u);
        EXPECT_EQ(id.rfind("user_", 0), 0u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 5), std::string::npos) << id;
        // Nothing was confirmed and nothing applied: the file is not written.
        EXPECT_FALSE(std::filesystem::exists(savedClientSettingsPath()));
    }

    TEST_F(ApplicationTest, BootLineNamesTheCodecAndTransport)
    {
        struct Case {
            const char* codec;
            const char* transport;
            const char* line;
        };
        const Case cases[] = {
            { "adpcm", "udp", "Voice codec: adpcm, transport: udp\n" },
            { "pcm", "relay", "Voice codec: pcm, transport: relay\n" },
        };
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorDown();
        // Output is cleared each time because every run prints its boot lines again.
        for (const Case& c : cases) {
            setEnv("KXO_AUDIO_CODEC", c.codec);
            setEnv("KXO_TRANSPORT", c.transport);
            out.str("");
            ASSERT_EQ(run(), 0);
            EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
        }
    }

    TEST_F(ApplicationTest, StoredIdentityIsKept)
    {
        AppSettings stored;
        stored.nick = "Raven";
        stored.userId = "user_abc";
        // Written before the run, so the stored nick and user id replace the defaults.
        saveClientSettings(stored);
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorDown();
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(app->settings.nick, "Raven");
        EXPECT_EQ(app->settings.userId, "user_abc");
    }

    // ---- the room choice with the lobby switched off ----

    TEST_F(ApplicationTest, WithoutCoordinatorALanRoomIsMade)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        setEnv("KXO_ROOM_PASSWORD", "secret");
        coordinatorDown();
        ASSERT_EQ(run(), 0);
        EXPECT_NE(err.str().find("Coordinator unavailable, using LAN fallback\n"), std::string::npos);
        const auto& room = app->session.currentRoom();
        ASSERT_TRUE(room);
        EXPECT_EQ(room->name, "LAN squad");
        // The LAN room is locked because a room password is set, and its host id is built from the
        // default nick Host.
        EXPECT_EQ(room->id.rfind("lan_", 0), 0u);
        EXPECT_EQ(room->hostPeerId, "peer_lan_Host");
        EXPECT_TRUE(room->lanOnly);
        EXPECT_TRUE(room->locked);
        EXPECT_EQ(app->session.localPeer().peerId, "peer_lan_Host");
        EXPECT_EQ(devices.capture->created, 1); // the engine started
        ASSERT_EQ(app->lanDiscovery.announcements().size(), 1u);
        EXPECT_EQ(app->lanDiscovery.announcements()[0].room.id, room->id);
    }

    TEST_F(ApplicationTest, AutomaticChoiceSkipsUnfitRoomsAndMovesOnAfterARefusal)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorUp({
            { "shut", /*locked=*/true },
            { "home", false, /*lanOnly=*/true },
            { "packed", false, false, 10, 10 },
            { "refuses", false, false, 1, 10, /*acceptsJoin=*/false },
            { "second", false, false, 3, 10 },
            { "third" },
        });
        ASSERT_EQ(run(), 0);
        // shut is locked, home is LAN-only and packed is full at 10 of 10, so refuses is the first
        // candidate; its error moves the choice on to second, and third is never asked for.
        EXPECT_EQ(roomRequests(), (std::vector<std::string> { "join refuses", "join second" }));
        ASSERT_TRUE(app->session.currentRoom());
        EXPECT_EQ(app->session.currentRoom()->id, "second");
        EXPECT_EQ(app->session.localPeer().peerId, "peer_me");
    }

    TEST_F(ApplicationTest, AutomaticChoiceCreatesTheFactorySquadWhenNothingFits)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        setEnv("KXO_ROOM_PASSWORD", "secret");
        coordinatorUp({ { "shut", true } });
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(roomRequests(), (std::vector<std::string> { "create Factory squad" }));
        // Only the last create_room text decides, and here there is just one.
        bool lockedCreate = false;
        for (const std::string& text : far->sentTexts()) {
            if (text.find(R"("type":"create_room")") != std::string::npos) {
                lockedCreate = text.find(R"("locked":true)") != std::string::npos;
            }
        }
        EXPECT_TRUE(lockedCreate);
        ASSERT_TRUE(app->session.currentRoom());
        EXPECT_EQ(app->session.currentRoom()->id, "made-1");
    }

    TEST_F(ApplicationTest, NoRoomWithoutLobbyEndsWithCodeTwo)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorUp({ { "packed", false, false, 10, 10 }, { "home", false, true } }, /*createAllowed=*/false);
        EXPECT_EQ(run(), 2);
        EXPECT_EQ(err.str(), "Failed to select a room\n");
        // Neither the engine nor the main loop ever started, and signaling ends disconnected.
        EXPECT_EQ(devices.capture->created, 0);
        EXPECT_EQ(passes, 0);
        EXPECT_FALSE(app->signaling.connected());
    }

    // ---- the room choice with the lobby ----

    struct LobbyCase {
        const char* name;
        bool coordinator;
        // Lobby answers in the order they are shown; each one sees the room source.
        std::vector<std::function<SetupResult(SetupRoomSource&)>> passes;
        // Ids the coordinator accepts beyond the listed room "open".
        std::set<std::string> joinable;
        std::optional<int> code; // none: the run reaches the main loop
        std::optional<std::string> roomId;
        // Expected room requests in order, as roomRequests() reports them.
        std::vector<std::string> requests;
        // How many room-lost notices the run must show.
        int notices;
    };

    TEST_F(ApplicationTest, SetupLoopActsOnEachRoomAction)
    {
        // Builds a lobby answer that creates a room under the given name and enters it with action
        // 3, naming "none" if creation failed.
        const auto make = [](std::string name) {
            return [name](SetupRoomSource& source) {
                SetupRoomCreationRequest request { name, "", "Ace", 2 };
                const auto room = source.createRoom(request);
                return accepted(3, room ? room->id : "none");
            };
        };
        const LobbyCase cases[] = {
            { "closed window", true, {}, {}, 0, std::nullopt, {}, 0 },
            { "action 0 joins the listed room", true, { [](SetupRoomSource&) { return accepted(0); } }, {},
                std::nullopt, "open", { "join open" }, 0 },
            { "action 2 joins the picked room", true,
                { [](SetupRoomSource&) { return accepted(2, "picked", "1234"); } }, { "picked" }, std::nullopt,
                "picked", { "join picked" }, 0 },
            { "a failed join shows the notice and the lobby again", true,
                { [](SetupRoomSource&) { return accepted(2, "gone"); },
                    [](SetupRoomSource&) { return accepted(2, "picked"); } },
                { "picked" }, std::nullopt, "picked", { "join gone", "join picked" }, 1 },
            { "the room made in the lobby is entered without a request", true, { make("Den") }, {}, std::nullopt,
                "made-1", { "create Den" }, 0 },
            { "a second creation is refused", true,
                { [](SetupRoomSource& source) {
                    // An empty name is sent as "Squad room", as the expected request shows.
                    source.createRoom({ "", "", "Ace", 0 });
                    // The source allows one creation per lobby, so this second call must return no
                    // room and send nothing.
                    const bool second = source.createRoom({ "Again", "", "Ace", 0 }).has_value();
                    const auto made = source.createdRoom();
                    return accepted(3, second || !made ? "wrong" : made->id);
                } },
                {}, std::nullopt, "made-1", { "create Squad room" }, 0 },
            { "picking another room leaves the made one first", true,
                { [](SetupRoomSource& source) {
                    // The made room is left before the picked one is joined.
                    source.createRoom({ "Den", "", "Ace", 0 });
                    return accepted(2, "picked");
                } },
                { "picked" },
                std::nullopt, "picked", { "create Den", "leave", "join picked" }, 0 },
            { "action 3 naming another room loses it", true,
                { [](SetupRoomSource& source) {
                    // Action 3 names a room other than the one created, so no room is entered:
                    // code 0, one notice.
                    source.createRoom({ "Den", "", "Ace", 0 });
                    return accepted(3, "other");
                } },
                {}, 0, std::nullopt, { "create Den" }, 1 },
            { "without coordinator action 0 makes a LAN room", false,
                { [](SetupRoomSource&) { return accepted(0); } }, {}, std::nullopt, "lan", {}, 0 },
            { "without coordinator action 2 keeps the lobby's LAN room", false,
                { [](SetupRoomSource& source) {
                    // Without a coordinator, the source gives a LAN room, named LAN squad and
                    // locked by the pin; action 2 then keeps that LAN room whatever id is given.
                    const auto room = source.createRoom({ "", "1234", "Ace", 3 });
                    return accepted(2, room && room->name == "LAN squad" && room->locked ? "x" : "wrong");
                } },
                {}, std::nullopt, "lan", {}, 0 },
        };
        for (const LobbyCase& c : cases) {
            SCOPED_TRACE(c.name);
            // A new coordinator per case keeps sentTexts to this run; coordinatorUp then scripts
            // the new one.
            far = std::make_shared<FakeCoordinator>();
            if (c.coordinator) {
                coordinatorUp({ { "open" } });
            } else {
                coordinatorDown();
            }
            joinableIds = c.joinable;
            lobby.clear();
            for (const auto& pass : c.passes) {
                lobby.push_back([pass](const AppSettings&, SetupRoomSource& source) { return pass(source); });
            }
            notices.clear();
            passes = 0;
            // Removing the file lets the existence check below reflect only this case.
            std::filesystem::remove(savedClientSettingsPath());

            const int code = run();
            // An expected code means the run ended before the loop, so no pass was made.
            if (c.code) {
                EXPECT_EQ(code, *c.code);
                EXPECT_EQ(passes, 0);
            } else {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(passes, 1);
            }
            const auto& room = app->session.currentRoom();
            if (c.roomId) {
                ASSERT_TRUE(room);
                if (*c.roomId == "lan") {
                    EXPECT_EQ(room->id.rfind("lan_", 0), 0u);
                } else {
                    EXPECT_EQ(room->id, *c.roomId);
                }
            }
            EXPECT_EQ(roomRequests(), c.requests);
            ASSERT_EQ(notices.size(), static_cast<size_t>(c.notices));
            for (const std::string& notice : notices) {
                EXPECT_EQ(notice, std::string("МИРВЕЛ|") + kRoomLostText);
            }
            // Closing the window saves nothing; confirming it saves the lobby's values.
            EXPECT_EQ(std::filesystem::exists(savedClientSettingsPath()), !c.passes.empty());
            EXPECT_FALSE(app->signaling.connected());
        }
    }

    // Nobody pumps the coordinator's events while the lobby is open: what the room made there
    // sent must not reach the room picked afterwards.
    TEST_F(ApplicationTest, TheRoomLeftInTheLobbyBringsNoOneIntoTheRoomPicked)
    {
        coordinatorUp({ { "open" } });
        joinableIds = { "picked" };
        // Wraps the usual script. A leave gets no forwarded answer, only a stray status and a
        // room_closed, both queued ahead of the join.
        far->onSend = [previous = far->onSend](FakeCoordinator& f, const FakeCoordinator::Sent& s) {
            const std::string type = extractJsonString(s.data, "type").value_or("");
            const auto stranger = [&f](const std::string& type) {
                f.pushText(R"({"type":")" + type + R"(","peerId":"peer_stranger","nick":"Stranger"})");
            };
            if (type == "leave_room") {
                stranger("peer_status"); // on its way before the leave was taken
                f.pushText(R"({"type":"room_closed","roomId":"made-1"})");
                return;
            }
            previous(f, s);
            // After room_created, a stranger joins, reports status and sends voice, all still
            // queued when the lobby picks another room.
            if (type == "create_room") {
                stranger("peer_joined");
                stranger("peer_status");
                f.pushText(
                    R"({"type":"voice_frame","peerId":"peer_stranger","payload":{"sequence":1,"audio":"AQID"}})");
            }
        };
        lobby.push_back([](const AppSettings&, SetupRoomSource& source) {
            source.createRoom({ "Den", "", "Ace", 0 });
            return accepted(2, "picked");
        });
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(roomRequests(), (std::vector<std::string> { "create Den", "leave", "join picked" }));
        const auto& room = app->session.currentRoom();
        ASSERT_TRUE(room);
        EXPECT_EQ(room->id, "picked");
        std::vector<std::string> members;
        for (const PeerStatus& peer : app->session.peers()) {
            members.push_back(peer.peerId);
        }
        // Only the joined room's members remain, and the count comes from the joined_room message
        // (2).
        EXPECT_EQ(members, (std::vector<std::string> { "peer_me", "peer_host" }));
        EXPECT_EQ(room->peerCount, 2u);
    }

    TEST_F(ApplicationTest, ConfirmedLobbyIsSavedBeforeTheRoomIsChosen)
    {
        coordinatorUp({ { "open" } });
        std::string fileAtJoin;
        // Reads the saved file at the moment join_room leaves, so it shows what was saved before
        // the room request.
        far->onSend = [previous = far->onSend, &fileAtJoin](FakeCoordinator& f, const FakeCoordinator::Sent& s) {
            if (s.data.find(R"("type":"join_room")") != std::string::npos) {
                AppSettings read;
                loadSavedClientSettings(read);
                fileAtJoin = read.nick + "/" + std::to_string(read.iconIndex) + "/"
                    + std::to_string(read.audio.pushToTalkVirtualKey) + (read.audio.pushToTalk ? "/ptt" : "/vad");
            }
            previous(f, s);
        };
        lobby.push_back([](const AppSettings& shown, SetupRoomSource&) {
            EXPECT_EQ(shown.nick, "Host");
            return accepted(0);
        });
        ASSERT_EQ(run(), 0);
        // Nick, icon, key and push-to-talk from accepted() were already on disk.
        EXPECT_EQ(fileAtJoin, "Ace/4/5/ptt");
        EXPECT_EQ(app->settings.audio.inputGain, 1.5f);
        EXPECT_EQ(app->settings.audio.vadThreshold, 0.03f);
    }

    // ---- the main loop ----

    // The overlay's rows are replaced on every refresh: a marker row shows whether the
    // pass that follows refreshed them.
    const OverlayRow& markerRow()
    {
        // Static so the returned reference stays valid; the name is what the check compares.
        static const OverlayRow row { "marker", 9, false, false, 0.0f, {} };
        return row;
    }

    TEST_F(ApplicationTest, MainLoopCadences)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        setEnv("KXO_GAME_GAIN", "0.5");
        // The loop leaves after 4100 ms of manual time.
        setEnv("KXO_SMOKE_EXIT_MS", "4100");
        coordinatorUp();
        // Only the smoke timer may end the run.
        stopAfterPasses = 0;

        std::vector<long long> overlayRefreshes;
        std::vector<std::pair<long long, bool>> presence; // time, muted
        far->onSend = [previous = far->onSend, this, &presence](FakeCoordinator& f, const FakeCoordinator::Sent& s) {
            if (s.data.find(R"("type":"peer_status")") != std::string::npos) {
                presence.push_back({ sinceStart(), s.data.find(R"("muted":true)") != std::string::npos });
            }
            previous(f, s);
        };
        onPass = [&](Application& a) {
            // Minus the 10 ms step the sleep has just added.
            const long long passTime = sinceStart() - 10; // the sleep has just moved the clock on
            // A refresh replaces the rows, so a surviving lone marker means this pass did not
            // refresh.
            if (a.overlay.rows.size() != 1 || a.overlay.rows[0].name != markerRow().name) {
                overlayRefreshes.push_back(passTime);
            }
            a.overlay.rows = { markerRow() };
        };

        ASSERT_EQ(run(), 0);

        // The timer leaves at 4100 ms: passes at 0, 10, ... 4090.
        EXPECT_EQ(passes, 410);
        // The game volume: once at start-up, then every 2 s.
        EXPECT_EQ(volumes, (std::vector<std::pair<long long, float>> { { 0, 0.5f }, { 2000, 0.5f }, { 4000, 0.5f } }));
        // The overlay: on the first pass, then on the first pass 33 ms after the last.
        ASSERT_FALSE(overlayRefreshes.empty());
        for (size_t i = 0; i < overlayRefreshes.size(); ++i) {
            // With 10 ms passes, the first pass at least 33 ms after a refresh is 40 ms later: 0,
            // 40, 80 and so on.
            EXPECT_EQ(overlayRefreshes[i], static_cast<long long>(i) * 40) << i;
        }
        // Refreshes at 0 through 4080 in steps of 40: 4080 / 40 + 1 = 103.
        EXPECT_EQ(overlayRefreshes.size(), 103u); // 0 .. 4080
        // Presence every 150 ms from the engine's metrics, and the smoke test's one mute at once
        // (after half the time), outside the throttle; off screen no hotkey is registered, and
        // the toggle comes all the same.
        std::vector<std::pair<long long, bool>> expected;
        for (long long t = 0; t < 4100; t += 150) {
            // Inserts the mute once: at t = 2100 the last entry is 1950, so {2060, true} goes in;
            // afterwards the last entry is at least 2060 and nothing more is added.
            if (t > 2050 && (expected.empty() || expected.back().first < 2060)) {
                expected.push_back({ 2060, true });
            }
            // Regular reports every 150 ms from 0 to 4050; those after 2060 report muted.
            expected.push_back({ t, t > 2060 });
        }
        EXPECT_EQ(presence, expected);
        EXPECT_TRUE(app->session.localPeer().muted);

        // Shut down in order: nothing left running or registered.
        EXPECT_FALSE(app->engine.running());
        EXPECT_FALSE(app->directTransport.isRunning());
        EXPECT_FALSE(app->signaling.connected());
        EXPECT_FALSE(app->hotkeys.registered);
        EXPECT_FALSE(app->tray.created);
    }

    TEST_F(ApplicationTest, UnparsableSmokeTimerLeavesTheLoopRunning)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorDown();
        // None of these values is taken as a timer, so only the 300-pass stop ends each run.
        for (const char* value : { "0", "-50", "soon", "99999999999" }) {
            setEnv("KXO_SMOKE_EXIT_MS", value);
            stopAfterPasses = 300;
            passes = 0;
            ASSERT_EQ(run(), 0);
            EXPECT_EQ(passes, 300) << value;
        }
        // Accepted as 30 ms despite the space, sign and unit: passes at 0, 10 and 20 make 3, well
        // before the 300 left from the loop.
        setEnv("KXO_SMOKE_EXIT_MS", " +30ms");
        passes = 0;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(passes, 3);
    }

    TEST_F(ApplicationTest, ExitFileEndsTheLoopOnTheNextPass)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorDown();
        const auto path = dir.path() / "stop-here";
        setEnv("KXO_EXIT_FILE", path.string());
        stopAfterPasses = 0;
        onPass = [&](Application&) {
            if (passes == 5) {
                // Created during pass 5; the loop sees it before sleeping again, so the count
                // stays at 5.
                std::filesystem::create_directory(path); // a directory counts too
            }
            // Guard so a missed exit condition fails the test instead of looping forever.
            if (passes > 100) {
                ADD_FAILURE() << "the exit file was not seen";
                app->tray.handleCommand(TrayIcon::kCommandExit);
            }
        };
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(passes, 5);
    }

    TEST_F(ApplicationTest, EndSignalLeavesTheLoopLikeTheTrayExit)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        coordinatorUp();
        stopAfterPasses = 0;
        for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
            clearExitSignal();
            // Handlers are installed on each iteration because the default action is restored at
            // the end of it.
            installExitSignalHandlers();
            passes = 0;
            onPass = [&](Application&) {
                if (passes == 3) {
                    // Raised inside pass 3; the loop stops before a fourth sleep.
                    std::raise(signal);
                }
                if (passes > 100) {
                    ADD_FAILURE() << "the signal did not end the loop";
                    app->tray.handleCommand(TrayIcon::kCommandExit);
                }
            };
            EXPECT_EQ(run(), 0);
            EXPECT_EQ(passes, 3) << signal;
            EXPECT_FALSE(app->engine.running());
            EXPECT_FALSE(app->signaling.connected());
            EXPECT_FALSE(app->directTransport.isRunning());
            // Restores the default so a later signal of this kind is not swallowed.
            std::signal(signal, SIG_DFL);
        }
        // Leaves no pending exit flag for later tests.
        clearExitSignal();
    }

    TEST_F(ApplicationTest, TrayRequestsOpenTheWindowsOnTheFirstPass)
    {
        devices.waveInNames = { "USB Mic" };
        // sink-2 has no name and src-1 is a capture endpoint, so Speakers is the only output
        // offered; inputs come from the wave-in names.
        audioSystem.endpoints = { { "sink-1", "Speakers", AudioFlow::Render, {} },
            { "sink-2", std::nullopt, AudioFlow::Render, {} }, { "src-1", "Line In", AudioFlow::Capture, {} } };
        setEnv("KXO_SKIP_SETUP", "1");
        setEnv("KXO_SHOW_SETTINGS_ON_START", "1");
        setEnv("KXO_SHOW_ROOM_SETTINGS_ON_START", "1");
        coordinatorDown();
        bool shown = false;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        onPass = [&](Application& a) {
            auto* window = a.audioSettingsWindow.nativeWindow();
            shown = window != nullptr && a.roomSettingsWindow.nativeWindow() != nullptr && window->isVisible();
            // The decltype operand is unevaluated, so a null window yields an empty list without
            // being dereferenced.
            for (const auto& choice : window ? window->inputDevices : decltype(window->inputDevices) {}) {
                inputs.push_back(choice.id);
            }
            for (const auto& choice : window ? window->outputDevices : decltype(window->outputDevices) {}) {
                outputs.push_back(choice.id);
            }
        };
        ASSERT_EQ(run(), 0);
        EXPECT_TRUE(shown);
        // The lists name this machine's devices after the default entry.
        EXPECT_EQ(inputs, (std::vector<std::string> { "", "USB Mic" }));
        EXPECT_EQ(outputs, (std::vector<std::string> { "", "Speakers" }));
        // Closed in the shutdown.
        EXPECT_FALSE(app->audioSettingsWindow.nativeWindow() && app->audioSettingsWindow.nativeWindow()->isVisible());
    }

    TEST_F(ApplicationTest, PushToTalkWithTheKeyUpBroadcastsSilence)
    {
        setEnv("KXO_SKIP_SETUP", "1");
        setEnv("KXO_PTT", "1");
        coordinatorUp();
        // Loud capture, but with the key up the presence must report level 0 and none of the 0.5
        // band values.
        devices.capture->level = 0.8f;
        devices.capture->bands.fill(0.5f);
        stopAfterPasses = 3;
        ASSERT_EQ(run(), 0);
        const auto sent = far->sentTexts();
        bool any = false;
        for (const std::string& text : sent) {
            if (text.find(R"("type":"peer_status")") != std::string::npos) {
                any = true;
                EXPECT_NE(text.find(R"("micLevel":0,)"), std::string::npos) << text;
                EXPECT_EQ(text.find("0.5"), std::string::npos) << text;
            }
        }
        EXPECT_TRUE(any);
    }

    // ---- settings-window callbacks ----

    class ApplicationCallbacksTest : public ApplicationTest {
    protected:
        // Builds the application without run(): signaling connected, room r1 locked with peer_me
        // as host, one other peer and a running engine. The sleep is never called, so volumes
        // appear only through explicit takeVolumes.
        void SetUp() override
        {
            coordinatorUp();
            app = std::make_unique<Application>(services());
            ASSERT_TRUE(app->signaling.connect("ws://coordinator.test/ws", "Ace", "user_1", 0));
            RoomInfo room;
            room.id = "r1";
            room.name = "Den";
            room.locked = true;
            app->session.createRoom(room, "peer_me", "Ace");
            PeerStatus other;
            other.peerId = "peer_other";
            other.nick = "Bee";
            app->session.addOrUpdatePeer(other);
            app->engine.setSettings(app->settings.audio);
            app->engine.start();
        }

        // Number of presence messages sent so far.
        size_t presenceSent() const
        {
            size_t n = 0;
            for (const std::string& text : far->sentTexts()) {
                n += text.find(R"("type":"peer_status")") != std::string::npos ? 1 : 0;
            }
            return n;
        }
    };

    TEST_F(ApplicationCallbacksTest, DeviceChangeRestartsTheEngineKeepingMuteAndRecording)
    {
        // Mute is set in both the session and the engine, so the restart must carry the engine's
        // state over.
        app->session.toggleLocalMute();
        app->engine.setMuted(true);
        ASSERT_TRUE(app->toggleDiagnosticRecording());
        const int opened = devices.capture->created;

        AudioSettings changed = app->settings.audio;
        changed.outputDeviceName = "Headset";
        // An output device change reopens the capture device once.
        app->applyAudioSettings(changed);
        takeVolumes();

        EXPECT_EQ(devices.capture->created, opened + 1);
        EXPECT_TRUE(app->engine.running());
        EXPECT_TRUE(app->engine.currentMetrics().muted);
        EXPECT_TRUE(app->engine.diagnosticRecordingActive());
        EXPECT_TRUE(app->tray.recordingActive);
        EXPECT_EQ(app->settings.audio.outputDeviceName, "Headset");
        AppSettings saved;
        loadSavedClientSettings(saved);
        EXPECT_EQ(saved.audio.outputDeviceName, "Headset");
        // The restart sends exactly one presence update.
        EXPECT_EQ(presenceSent(), 1u);
        // Applied at once even at full volume.
        EXPECT_EQ(volumes, (std::vector<std::pair<long long, float>> { { 0, 1.0f } }));
        EXPECT_EQ(app->lastGameVolumeApply, clock.now());
    }

    TEST_F(ApplicationCallbacksTest, OtherChangesNeedNoRestart)
    {
        AudioSettings changed = app->settings.audio;
        changed.codec = AudioCodec::Adpcm;
        // Above the 0 to 1 range; the request below shows it clamped to 1.0.
        changed.gameVolume = 1.7f;
        const int opened = devices.capture->created;
        app->applyAudioSettings(changed);
        takeVolumes();
        // Codec and volume changes keep the device open.
        EXPECT_EQ(devices.capture->created, opened);
        EXPECT_EQ(app->engine.audioSettings().codec, AudioCodec::Adpcm);
        EXPECT_FALSE(app->engine.currentMetrics().muted);
        EXPECT_EQ(volumes, (std::vector<std::pair<long long, float>> { { 0, 1.0f } })); // clamped
    }

    TEST_F(ApplicationCallbacksTest, RecordingToggles)
    {
        EXPECT_TRUE(app->toggleDiagnosticRecording());
        EXPECT_TRUE(app->tray.recordingActive);
        EXPECT_FALSE(app->toggleDiagnosticRecording());
        EXPECT_FALSE(app->tray.recordingActive);
        EXPECT_FALSE(app->engine.diagnosticRecordingActive());
    }

    TEST_F(ApplicationCallbacksTest, SnapshotOfTheRoom)
    {
        app->applyParticipantMix("peer_other", 1.5f, true);
        // The own row and an empty id change nothing, so peer_me keeps gain 1.0.
        app->applyParticipantMix("peer_me", 0.2f, true); // the own row: ignored
        app->applyParticipantMix("", 0.2f, true);

        const RoomSettingsSnapshot snapshot = app->roomSettingsSnapshot();
        EXPECT_EQ(snapshot.roomName, "Den");
        EXPECT_TRUE(snapshot.locked);
        EXPECT_FALSE(snapshot.lanOnly);
        EXPECT_EQ(snapshot.localNick, "Ace");
        ASSERT_EQ(snapshot.participants.size(), 2u);
        // The local participant comes first and is the host because it created the room.
        EXPECT_EQ(snapshot.participants[0].peer.peerId, "peer_me");
        EXPECT_TRUE(snapshot.participants[0].isLocal);
        EXPECT_TRUE(snapshot.participants[0].isHost);
        EXPECT_EQ(snapshot.participants[0].volume, 1.0f);
        EXPECT_FALSE(snapshot.participants[0].localMuted);
        EXPECT_EQ(snapshot.participants[1].peer.peerId, "peer_other");
        EXPECT_FALSE(snapshot.participants[1].isLocal);
        EXPECT_FALSE(snapshot.participants[1].isHost);
        EXPECT_EQ(snapshot.participants[1].volume, 1.5f);
        EXPECT_TRUE(snapshot.participants[1].localMuted);
        EXPECT_EQ(app->engine.remotePeerMixSettings("peer_me").gain, 1.0f);

        app->session.leaveRoom();
        app->settings.nick = "Stored";
        // Outside a room the snapshot is empty except for the nick taken from the settings.
        const RoomSettingsSnapshot outside = app->roomSettingsSnapshot();
        EXPECT_EQ(outside.roomName, "");
        EXPECT_FALSE(outside.locked);
        EXPECT_FALSE(outside.lanOnly);
        EXPECT_EQ(outside.localNick, "Stored");
        EXPECT_TRUE(outside.participants.empty());
    }

    TEST_F(ApplicationCallbacksTest, NickSaves)
    {
        const std::string hundred(100, 'n');
        // 95 ASCII bytes plus two 2-byte characters: a 96-byte cut would split the first one, so
        // only the 95 a's remain.
        const std::string cyrillic = std::string(95, 'a') + "яя"; // the 96th byte starts a character
        struct Case {
            std::string given;
            // The given nick is trimmed, and a blank one changes nothing. The rest is cut to at
            // most 96 bytes, without splitting a character.
            std::optional<std::string> stored; // none: nothing changes
        };
        const Case cases[] = {
            { " \t\r\n ", std::nullopt },
            { "", std::nullopt },
            { "  Wolf\t", "Wolf" },
            { hundred, std::string(96, 'n') },
            { cyrillic, std::string(95, 'a') },
            { std::string(94, 'a') + "я" + "z", std::string(94, 'a') + "я" },
        };
        for (const Case& c : cases) {
            // Removed so the existence check shows whether this case saved anything.
            std::filesystem::remove(savedClientSettingsPath());
            app->settings.nick = "Before";
            const size_t presenceBefore = presenceSent();
            app->applyIdentity(c.given);
            if (!c.stored) {
                EXPECT_EQ(app->settings.nick, "Before");
                EXPECT_FALSE(std::filesystem::exists(savedClientSettingsPath()));
                EXPECT_EQ(presenceSent(), presenceBefore);
                continue;
            }
            EXPECT_EQ(app->settings.nick, *c.stored);
            EXPECT_EQ(app->session.localPeer().nick, *c.stored);
            EXPECT_EQ(app->session.currentRoom()->hostNick, *c.stored);
            AppSettings saved;
            loadSavedClientSettings(saved);
            EXPECT_EQ(saved.nick, *c.stored);
            EXPECT_EQ(presenceSent(), presenceBefore + 1);
            const auto texts = far->sentTexts();
            // The newest text is the presence update carrying the new nick.
            EXPECT_NE(texts.back().find(R"("nick":")" + *c.stored + "\""), std::string::npos);
            ASSERT_FALSE(app->overlay.rows.empty());
            EXPECT_EQ(app->overlay.rows[0].name, *c.stored);
        }
    }

} // namespace
} // namespace kxo
