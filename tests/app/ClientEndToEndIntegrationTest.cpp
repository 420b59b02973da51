// Client programs talking to each other on loopback, each with its own audio server, inside
// a network namespace of the test's own where only loopback exists.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/SignalingClient.h"
#include "support/NotRun.h"
#include "support/TempDir.h"
#include "support/WebSocketTestServer.h"
#include "support/app/ChildProcess.h"
#include "support/app/EndToEnd.h"
#include "support/app/PrivateNetwork.h"
#include "support/app/TestClient.h"
#include "support/net/CoordinatorProcess.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using test::TestClient;

class ClientEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXO_SKIP_IF_UNAVAILABLE(test::endToEndUnavailable(false));
    }

    static std::string clientPath() { return test::clientProgram(); }

    std::unique_ptr<TestClient> makeClient(const std::string& name, int udpPort, const std::string& transport)
    {
        auto client = std::make_unique<TestClient>(root.path(), name);
        EXPECT_TRUE(client->audio().ready()) << client->audio().log();
        client->env["KXO_DIRECT_UDP_PORT"] = std::to_string(udpPort);
        client->env["KXO_VOICE_TRANSPORT"] = transport;
        if (coordinator.port() != 0) {
            client->env["KXO_COORDINATOR_URL"] = coordinator.url() + "/ws";
        }
        return client;
    }

    // Starts the client and waits until it sits in a room (its coordinator log says so).
    void startInRoom(TestClient& client)
    {
        ASSERT_TRUE(client.start(clientPath()));
        ASSERT_TRUE(client.waitForLog("signaling.log", " room ", 15s)) << client.describe();
    }

    void startCoordinator()
    {
        ASSERT_TRUE(coordinator.start(KXO_COORDINATOR_PATH)) << "the coordinator did not start";
    }

    test::TempDir root;
    test::CoordinatorProcess coordinator;
};

// Waits until the relay has carried nothing for a second: in auto mode that happens once
// every member has a live direct route. Returns the relay's count then, or -1.
long long waitForRelayToFallSilent(test::CoordinatorProcess& coordinator, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    long long before = coordinator.relayedFrames();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        const long long now = coordinator.relayedFrames();
        if (now == before && now >= 0) {
            return now;
        }
        before = now;
    }
    return -1;
}

// One relayed room of three: A (game volume 40 %, holding the single-instance guard), B,
// and C, a smoke-test run that toggles mute once and leaves (on an X server: the toggle goes
// through the registered mute hotkey, which the offscreen platform cannot register). Also
// watched by a coordinator client of the test's own, which sees C's presence. C stays
// silent, A speaks: each client's record of its overlay tells how it showed the others.
TEST_F(ClientEndToEnd, RelayedRoomCarriesVoiceBothWaysAndClientsEndCleanly)
{
    startCoordinator();
    auto a = makeClient("a", 41001, "relay");
    auto b = makeClient("b", 41002, "relay");
    auto c = makeClient("c", 41003, "relay");
    a->env.erase("KXO_ALLOW_MULTIPLE_INSTANCES");
    a->env["KXO_GAME_VOLUME"] = "40";
    c->env["KXO_SMOKE_EXIT_MS"] = "1000";
    const test::VirtualDisplay display(root.path() / "x11");
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    c->env["QT_QPA_PLATFORM"] = "xcb";
    c->env["DISPLAY"] = display.display();
    for (TestClient* client : {a.get(), b.get(), c.get()}) {
        client->audio().startSamples({});
        ASSERT_TRUE(client->audio().startRecording());
    }
    startInRoom(*a);
    EXPECT_TRUE(a->waitForOutput("Voice codec: opus, transport: relay", 5s)) << a->describe();
    startInRoom(*b);

    // A second copy without the switch, under the same user runtime directory as A: it ends
    // at once with 0 and says nothing.
    {
        test::ChildProcess second;
        test::ChildProcess::Environment env = a->env;
        const std::filesystem::path dir = root.path() / "second";
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(second.start({clientPath()}, env, dir, dir / "stdout.txt", dir / "stderr.txt"));
        EXPECT_EQ(second.waitForExit(5s), 0);
        EXPECT_EQ(test::readTextFile(dir / "stdout.txt"), "");
        EXPECT_EQ(test::readTextFile(dir / "stderr.txt"), "");
        EXPECT_FALSE(std::filesystem::exists(dir / "logs"));
    }

    // The watcher joins the room before C comes.
    SignalingClient watcher;
    std::vector<SignalingEvent> seen;
    watcher.setEventCallback([&](const SignalingEvent& event) { seen.push_back(event); });
    ASSERT_TRUE(watcher.connect(coordinator.url() + "/ws", "watcher", "user_watcher", 0));
    const std::vector<RoomInfo> rooms = watcher.listRooms();
    ASSERT_EQ(rooms.size(), 1u);
    ASSERT_TRUE(watcher.joinRoom({rooms[0].id, "watcher", "", ""}).has_value());

    ASSERT_TRUE(c->start(clientPath()));
    EXPECT_EQ(c->process().waitForExit(15s), 0) << c->describe();
    for (int i = 0; i < 20; ++i) {
        watcher.pump();
        std::this_thread::sleep_for(20ms);
    }
    std::vector<bool> cMuted;
    std::string aId;
    std::string cId;
    for (const SignalingEvent& event : seen) {
        if (event.type == "peer_status" && event.peer.nick == "c") {
            cMuted.push_back(event.peer.muted);
            cId = event.peer.peerId;
        }
        if (event.type == "peer_status" && event.peer.nick == "a") {
            aId = event.peer.peerId;
        }
    }
    ASSERT_FALSE(cMuted.empty()) << "no presence of C was seen";
    const auto firstMuted = std::find(cMuted.begin(), cMuted.end(), true);
    EXPECT_NE(firstMuted, cMuted.end()) << "C's mute toggle was not broadcast";
    EXPECT_EQ(std::find(firstMuted, cMuted.end(), false), cMuted.end()) << "C toggled mute more than once";
    watcher.disconnect();

    // Another application's stream on A's audio server is turned down to the game volume (a
    // linear factor of 0.4).
    test::ChildProcess other;
    test::ChildProcess::Environment otherEnv = test::currentEnvironment();
    otherEnv["PULSE_SERVER"] = a->audio().serverAddress();
    ASSERT_TRUE(other.start({"sh", "-c", "exec pacat --playback --raw --client-name=kxo-game < /dev/zero"}, otherEnv,
        root.path()));
    EXPECT_TRUE(test::waitUntil(8s, [&] {
        const std::vector<double> volumes = test::streamVolumes(a->audio().serverAddress(), "kxo-game");
        return volumes.size() == 1 && std::abs(volumes[0] - 0.4) < 0.005;
    })) << "the other application's stream was not set to 40 %";
    other.stop();

    {
        SCOPED_TRACE("relayed");
        test::expectBothHear(*a, *b);
    }

    // SIGTERM ends B like the tray's exit: code 0, and its logs hold the whole run.
    b->process().signal(SIGTERM);
    EXPECT_EQ(b->process().waitForExit(10s), 0) << b->describe();
    const std::string bDirect = b->log("p2p-voice.log");
    EXPECT_NE(bDirect.find("direct voice transport started on UDP port 41002"), std::string::npos) << bDirect;
    EXPECT_NE(bDirect.find("learned peer UDP endpoint"), std::string::npos) << bDirect;
    EXPECT_NE(b->log("voice.log").find("sent voice frame seq="), std::string::npos);
    EXPECT_EQ(a->exitAndWait(), 0) << a->describe();

    // C sent its silence until it muted, and A played it: A showed C idle, never speaking.
    // B showed A speaking while A spoke.
    ASSERT_FALSE(aId.empty()) << "no presence of A was seen";
    const std::string aShown = a->shownMembers();
    EXPECT_NE(aShown.find("member " + cId + " shown idle\n"), std::string::npos) << aShown;
    EXPECT_EQ(aShown.find("member " + cId + " shown speaking\n"), std::string::npos) << aShown;
    const std::string bShown = b->shownMembers();
    EXPECT_NE(bShown.find("member " + aId + " shown speaking\n"), std::string::npos) << bShown;
}

// Auto mode: once the direct routes are live the relay carries no voice, both still hear
// each other, and they go on doing so after the coordinator is killed.
TEST_F(ClientEndToEnd, AutoModeSendsVoiceDirectlyAndSurvivesTheCoordinator)
{
    startCoordinator();
    auto a = makeClient("a", 41011, "auto");
    auto b = makeClient("b", 41012, "auto");
    for (TestClient* client : {a.get(), b.get()}) {
        client->audio().startSamples({});
        ASSERT_TRUE(client->audio().startRecording());
    }
    startInRoom(*a);
    startInRoom(*b);
    const long long relayed = waitForRelayToFallSilent(coordinator, 15s);
    ASSERT_GE(relayed, 0) << "the relay never fell silent\n" << a->describe() << b->describe();

    {
        SCOPED_TRACE("direct, coordinator up");
        test::expectBothHear(*a, *b);
    }
    EXPECT_EQ(coordinator.relayedFrames(), relayed) << "the relay carried voice of members with live routes";

    EXPECT_EQ(coordinator.signal(SIGKILL), -1);
    {
        SCOPED_TRACE("direct, coordinator killed");
        test::expectBothHear(*a, *b);
    }

    EXPECT_EQ(a->exitAndWait(), 0) << a->describe();
    EXPECT_EQ(b->exitAndWait(), 0) << b->describe();
    for (TestClient* client : {a.get(), b.get()}) {
        EXPECT_NE(client->log("p2p-voice.log").find("received UDP voice from "), std::string::npos)
            << client->describe();
    }
}

// Without any coordinator the client makes a local room and runs; it never ends with 2.
TEST_F(ClientEndToEnd, WithoutCoordinatorFallsBackToLanRoom)
{
    auto a = makeClient("a", 41021, "auto");
    a->env["KXO_COORDINATOR_URL"] = "ws://127.0.0.1:9/ws";
    // As from a root shell or a service: Qt's complaint about it stays off the terminal too.
    a->env.erase("XDG_RUNTIME_DIR");
    a->audio().startSamples({});
    ASSERT_TRUE(a->start(clientPath()));
    EXPECT_TRUE(a->waitForOutput("Coordinator unavailable, using LAN fallback", 15s)) << a->describe();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(a->process().running()) << a->describe();
    EXPECT_EQ(a->exitAndWait(), 0) << a->describe();
    const std::string out = a->standardOutput();
    EXPECT_EQ(out.rfind("MIRVEL core boot\nCoordinator: ws://127.0.0.1:9/ws\nICE servers: 1\n"
                        "Voice codec: opus, transport: auto\n", 0),
        0u)
        << out;
    EXPECT_EQ(a->standardError().find("Failed to select a room"), std::string::npos);
    for (const char* complaint : { "This plugin does not support", "QStandardPaths" }) {
        EXPECT_EQ(a->standardError().find(complaint), std::string::npos)
            << "the platform's complaints stay off the terminal: " << a->standardError();
    }
    EXPECT_NE(a->log("p2p-voice.log").find("direct voice transport started on UDP port 41021"), std::string::npos);
}

// A coordinator whose every room is locked, full or LAN-only and that refuses to create
// one: with the lobby off the client gives up with 2.
TEST_F(ClientEndToEnd, NoRoomToChooseEndsWithTwo)
{
    std::mutex receivedMutex;
    std::vector<std::string> received;
    test::WebSocketTestServer server([&](test::WebSocketTestServer::Connection& connection) {
        test::WebSocketTestServer::Message message;
        while (connection.read(message)) {
            {
                std::lock_guard lock(receivedMutex);
                received.push_back(message.data);
            }
            if (message.data.find("\"type\":\"hello\"") != std::string::npos) {
                connection.write({true, R"({"type":"hello","peerId":"peer_scripted","binaryVoice":true})"});
                connection.write({true, R"({"type":"rooms","rooms":[)"
                                        R"({"id":"room_locked","name":"Locked","peerCount":1,"maxPeers":10,"locked":true},)"
                                        R"({"id":"room_full","name":"Full","peerCount":10,"maxPeers":10,"locked":false},)"
                                        R"({"id":"room_lan","name":"LAN","peerCount":1,"maxPeers":10,"lanOnly":true}]})"});
            } else if (message.data.find("\"type\":\"create_room\"") != std::string::npos) {
                connection.write({true, R"({"type":"error","error":"room creation is closed"})"});
            } else if (message.data.find("\"type\":\"join_room\"") != std::string::npos) {
                connection.write({true, R"({"type":"error","error":"no entry"})"});
            }
        }
    });
    auto a = makeClient("a", 41031, "auto");
    a->env["KXO_COORDINATOR_URL"] = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
    ASSERT_TRUE(a->start(clientPath()));
    EXPECT_EQ(a->process().waitForExit(20s), 2) << a->describe();
    EXPECT_NE(a->standardError().find("Failed to select a room\n"), std::string::npos) << a->describe();
    EXPECT_EQ(a->standardError().find("Coordinator unavailable"), std::string::npos);
    bool created = false;
    std::lock_guard lock(receivedMutex);
    for (const std::string& text : received) {
        EXPECT_EQ(text.find("\"type\":\"join_room\""), std::string::npos) << "joined a room it should skip: " << text;
        created = created || text.find("\"name\":\"Factory squad\"") != std::string::npos;
    }
    EXPECT_TRUE(created) << "no room creation was asked for";
}

} // namespace
} // namespace kxo
