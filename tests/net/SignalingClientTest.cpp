/*
 * Drives SignalingClient against a scripted FakeCoordinator reached through FakeWebSocket, with a
 * ManualClock for request spacing and a temporary working directory that holds logs/signaling.log.
 * Cases cover URL parsing, the own peer id, each connect step that can fail, the blocking create
 * and join waits, sends while connected or not, binary versus JSON voice, and the event queue that
 * pump drains into the callback. Server messages arrive on a receive thread, so tests either wait
 * in real time or call handleServerMessage directly; disconnect joins that thread, which is why
 * logs are read after it.
 */
#include "net/SignalingClient.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "net/FlatJson.h"
#include "net/SignalingProtocol.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/net/FakeWebSocket.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using test::FakeCoordinator;

// Short enough to keep the cases that wait for a missing answer quick.
constexpr auto kShortWait = 100ms;
// Host, port and path of this URL are what the fake records and the first connect test checks.
constexpr const char* kUrl = "ws://coordinator.test:9000/ws";

// ---- URL and peer id ----

TEST(CoordinatorUrl, Forms)
{
    // Only valid rows fill the fields after the flag; invalid rows leave the defaults, which are
    // never compared because the loop continues on a failed parse.
    struct Case {
        const char* url;
        bool valid;
        bool secure = false;
        const char* host = "";
        uint16_t port = 0;
        const char* path = "";
    };
    const Case cases[] = {
        {"ws://example.test", true, false, "example.test", 80, "/"},
        {"wss://example.test:9443/ws", true, true, "example.test", 9443, "/ws"},
        {"https://example.test/x", true, true, "example.test", 443, "/x"},
        {"http://example.test/a/b?c=d", true, false, "example.test", 80, "/a/b?c=d"},
        {"wss://example.test", true, true, "example.test", 443, "/"},
        {"ws://example.test:70000", true, false, "example.test", 4464, "/"},
        {"ws://example.test: 81", true, false, "example.test", 81, "/"},
        {"ws://example.test:81x", true, false, "example.test", 81, "/"},
        {"ws://example.test:-1", true, false, "example.test", 65535, "/"},
        {"ws://[::1]:8080/ws", true, false, "[::1]:8080", 80, "/ws"},
        {"ws://[::1]/ws", true, false, "[::1]", 80, "/ws"},
        {"ws://a:b:90", true, false, "a:b", 90, "/"},
        {"WS://example.test", false},
        {"ftp://example.test", false},
        {"example.test", false},
        {"ws://", false},
        {"ws:///path", false},
        {"ws://:8080", false},
        {"ws://example.test:abc", false},
        {"ws://example.test:", false},
        {"ws://example.test:2147483648", false},
        {"ws://example.test:99999999999999999999", false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCoordinatorUrl(c.url);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.url;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->secure, c.secure) << c.url;
        EXPECT_EQ(parsed->host, c.host) << c.url;
        EXPECT_EQ(parsed->port, c.port) << c.url;
        EXPECT_EQ(parsed->path, c.path) << c.url;
    }
}

TEST(OwnPeerId, StableFnvHashOfUserIdAndUrl)
{
    // The FNV-1a offset basis itself, for no bytes at all.
    EXPECT_EQ(makeOwnPeerId("", ""), "peer_cbf29ce484222325");
    // FNV-1a 64 of "a" is af63dc4c8601ec8c.
    EXPECT_EQ(makeOwnPeerId("a", ""), "peer_af63dc4c8601ec8c");
    // Equal ids for ("", "a") and ("a", "") show that the hash runs over the user id and URL
    // joined with no separator between them.
    EXPECT_EQ(makeOwnPeerId("", "a"), makeOwnPeerId("a", ""));
    EXPECT_EQ(makeOwnPeerId("user", kUrl), makeOwnPeerId("user", kUrl));
    EXPECT_NE(makeOwnPeerId("user", kUrl), makeOwnPeerId("user", "ws://other.test"));
    EXPECT_NE(makeOwnPeerId("user", kUrl), makeOwnPeerId("user2", kUrl));
}

// ---- the client against a scripted far end ----

class SignalingClientTest : public ::testing::Test {
protected:
    // The factory lambda reads far each time a connection is made, so replacing far later makes
    // the next connect use the new fake.
    SignalingClientTest()
        : far(std::make_shared<FakeCoordinator>()),
          client(clock, [this] { return std::make_unique<test::FakeWebSocket>(far); }, kShortWait)
    {
        client.setEventCallback([this](const SignalingEvent& e) { delivered.push_back(e); });
    }

    // Scripts the hello answer before connecting, since connect blocks until hello arrives; icon
    // index 12 is passed and appears as 9 in the sent hello.
    bool connectGreeted()
    {
        far->answerHello();
        return client.connect(kUrl, "Ace", "user-1", 12);
    }

    // Pumps first, then lists every event delivered so far, so results accumulate across calls
    // unless delivered is cleared.
    std::vector<std::string> deliveredTypes()
    {
        client.pump();
        std::vector<std::string> types;
        for (const auto& e : delivered)
            types.push_back(e.type);
        return types;
    }

    std::string log() const { return dir.readFile("logs/signaling.log"); }

    // Pumps until `count` events in all have been delivered (the receive thread is behind).
    void waitForDelivered(size_t count)
    {
        // Real time, not the ManualClock, bounds this loop because the receive thread delivers on
        // its own schedule; five seconds is only an upper bound for a stuck test.
        const auto giveUp = std::chrono::steady_clock::now() + 5s;
        while (delivered.size() < count && std::chrono::steady_clock::now() < giveUp) {
            client.pump();
            std::this_thread::yield();
        }
        ASSERT_GE(delivered.size(), count);
    }

    // Runs `reaction` for the first sent message whose type is `type`.
    void onSent(const std::string& type, std::function<void(FakeCoordinator&)> reaction)
    {
        // Chaining onto the previous handler keeps earlier reactions active, so several onSent
        // calls all fire; the reaction runs for every send of that type.
        auto previous = far->onSend;
        far->onSend = [previous, type, reaction](FakeCoordinator& f, const FakeCoordinator::Sent& sent) {
            if (previous)
                previous(f, sent);
            if (extractJsonString(sent.data, "type") == type)
                reaction(f);
        };
    }

    // Declaration order matters: the directory is entered before the client logs, and far exists
    // before the client's factory can run; in reverse order the client is destroyed first, joining
    // its thread while far is still alive.
    test::TempDir dir{test::TempDir::Enter::Yes};
    test::ManualClock clock;
    std::shared_ptr<FakeCoordinator> far;
    SignalingClient client;
    std::vector<SignalingEvent> delivered;
};

TEST_F(SignalingClientTest, ConnectSaysHelloAndWaitsForHelloAndRooms)
{
    ASSERT_TRUE(connectGreeted());
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(far->userAgent, "Mirvel/0.1");
    EXPECT_EQ(far->host, "coordinator.test");
    EXPECT_EQ(far->port, 9000);
    EXPECT_EQ(far->path, "/ws");
    EXPECT_FALSE(far->secure);
    ASSERT_FALSE(far->sentTexts().empty());
    // Icon index 12 goes out as 9, and binaryVoice is always offered in the hello.
    EXPECT_EQ(far->sentTexts()[0],
              R"({"type":"hello","nick":"Ace","userId":"user-1","iconIndex":9,"binaryVoice":true})");
    EXPECT_EQ(client.peerId(), "peer_server");
    ASSERT_EQ(client.listRooms().size(), 1u);
    EXPECT_EQ(client.listRooms()[0].id, "r1");
    EXPECT_EQ(deliveredTypes(), std::vector<std::string>{"connected"});

    client.disconnect(); // joins the receive thread, so its lines are written
    const std::string text = log();
    for (const char* line : {" connecting to ws://coordinator.test:9000/ws\n", " websocket upgrade HTTP status=101\n",
                             " websocket connected\n", " server binary voice relay=1\n",
                             " rooms received count=1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(SignalingClientTest, OwnPeerIdStandsUntilTheServerAssignsOne)
{
    // An empty peerId in the server's hello leaves the id derived from the user id and URL in
    // place.
    far->answerHello("");
    ASSERT_TRUE(client.connect(kUrl, "Ace", "user-1", 0));
    EXPECT_EQ(client.peerId(), makeOwnPeerId("user-1", kUrl));
    client.disconnect();
}

TEST_F(SignalingClientTest, ConnectStepFailures)
{
    struct Case {
        const char* name;
        const char* url;
        std::function<void(FakeCoordinator::Steps&)> script;
        const char* error;
        const char* logLine;
    };
    // Each row fails one step of connect; every failure queues exactly one error event and logs it
    // with the " error: " prefix, and some steps add a more specific line.
    const Case cases[] = {
        {"bad url", "WS://x", [](auto&) {}, "bad coordinator url", nullptr},
        {"session", kUrl, [](auto& s) { s.session = false; }, "WinHTTP session failed", nullptr},
        {"connect", kUrl, [](auto& s) { s.host = false; }, "coordinator connect failed", nullptr},
        {"request", kUrl, [](auto& s) { s.request = false; }, "websocket request failed", nullptr},
        {"upgrade", kUrl, [](auto& s) { s.upgradeRequest = false; }, "websocket upgrade failed",
         "websocket upgrade failed before HTTP status"},
        {"declined", kUrl,
         [](auto& s) {
             s.status = 403;
             s.complete = false;
         },
         "websocket completion failed, HTTP status=403", "websocket upgrade HTTP status=403"},
        {"no status", kUrl,
         [](auto& s) {
             s.status.reset();
             s.complete = false;
         },
         "websocket completion failed", nullptr},
        {"hello send", kUrl, [](auto& s) { s.textSend = false; }, "websocket send failed", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps are reset per row so only the one scripted failure applies.
        far->steps = {};
        c.script(far->steps);
        delivered.clear();
        EXPECT_FALSE(client.connect(c.url, "Ace", "user-1", 1));
        EXPECT_FALSE(client.connected());
        client.pump();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].type, "error");
        EXPECT_EQ(delivered[0].error, c.error);
        EXPECT_NE(log().find(std::string(" error: ") + c.error + "\n"), std::string::npos);
        if (c.logLine) {
            EXPECT_NE(log().find(c.logLine), std::string::npos);
        }
        // The identity and peer id of the attempt stay.
        EXPECT_EQ(client.peerId(), makeOwnPeerId("user-1", c.url));
    }
}

TEST_F(SignalingClientTest, HelloWithoutRoomListStillConnectsAfterTheWait)
{
    // Without a room list the client waits out kShortWait and still reports success.
    far->answerHello("peer_x", true, /*withRooms=*/false);
    EXPECT_TRUE(client.connect(kUrl, "Ace", "user-1", 0));
    EXPECT_TRUE(client.connected());
    client.disconnect();
}

TEST_F(SignalingClientTest, NoHelloFailsAndLogsTwice)
{
    // Nothing scripts a hello here, so connect waits kShortWait, closes the socket once and fails.
    EXPECT_FALSE(client.connect(kUrl, "Ace", "user-1", 0));
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(far->closeCalls(), 1);
    EXPECT_EQ(deliveredTypes(), std::vector<std::string>{"error"});
    EXPECT_EQ(delivered[0].error, "coordinator did not answer hello");
    const std::string text = log();
    EXPECT_NE(text.find(" coordinator did not answer hello\n"), std::string::npos);
    EXPECT_NE(text.find(" error: coordinator did not answer hello\n"), std::string::npos);
}

TEST_F(SignalingClientTest, EventQueueAcrossConnectAndDisconnect)
{
    // Handled before any connection; connect clears the queue, so this room_closed is never
    // delivered.
    client.handleServerMessage(R"({"type":"room_closed","roomId":"old"})");
    ASSERT_TRUE(connectGreeted());
    // Queued before connect: dropped by it.
    client.handleServerMessage(R"({"type":"peer_joined","peerId":"p2"})");
    client.disconnect();
    EXPECT_FALSE(client.connected());
    // Queued before disconnect: still delivered; the room list stays too.
    EXPECT_EQ(deliveredTypes(), (std::vector<std::string>{"connected", "peer_joined"}));
    EXPECT_EQ(client.listRooms().size(), 1u);

    // Without a callback pump empties the queue.
    client.handleServerMessage(R"({"type":"peer_left","peerId":"p2"})");
    // Pumping with an empty callback discards the queued peer_left, which the second pump shows by
    // delivering nothing.
    client.setEventCallback({});
    client.pump();
    client.setEventCallback([this](const SignalingEvent& e) { delivered.push_back(e); });
    delivered.clear();
    client.pump();
    EXPECT_TRUE(delivered.empty());
}

TEST_F(SignalingClientTest, CallbackMayCallTheClient)
{
    ASSERT_TRUE(connectGreeted());
    client.setEventCallback([this](const SignalingEvent& e) {
        if (e.type == "peer_joined")
            client.leaveRoom();
    });
    client.handleServerMessage(R"({"type":"peer_joined","peerId":"p2"})");
    client.pump();
    EXPECT_EQ(far->sentTexts().back(), R"({"type":"leave_room"})");
    client.disconnect();
}

TEST_F(SignalingClientTest, ListRequestsAreSpacedByThreeSeconds)
{
    ASSERT_TRUE(connectGreeted());
    const auto listRequests = [&] {
        int n = 0;
        for (const auto& t : far->sentTexts())
            n += t == R"({"type":"list_rooms"})";
        return n;
    };
    // The first request goes out at once; spacing is measured on the ManualClock, so 2999 ms still
    // blocks and the 3000 ms mark passes.
    client.requestRooms();
    EXPECT_EQ(listRequests(), 1);
    clock.advance(2999ms);
    client.requestRooms();
    EXPECT_EQ(listRequests(), 1);
    clock.advance(1ms);
    client.requestRooms();
    EXPECT_EQ(listRequests(), 2);
    client.requestRooms();
    EXPECT_EQ(listRequests(), 2);

    // A new connection starts a new spacing.
    ASSERT_TRUE(client.connect(kUrl, "Ace", "user-1", 0));
    client.requestRooms();
    EXPECT_EQ(listRequests(), 3);
    client.disconnect();
    client.requestRooms();
    EXPECT_EQ(listRequests(), 3);
}

TEST_F(SignalingClientTest, CreateRoom)
{
    // Not connected: returns nothing and sends nothing.
    EXPECT_FALSE(client.createRoom({"Raid", "Ace", "4321", false})); // not connected
    EXPECT_TRUE(far->sentTexts().empty());

    ASSERT_TRUE(connectGreeted());
    onSent("create_room", [](FakeCoordinator& f) {
        f.pushText(R"({"type":"room_created","room":{"id":"r7","name":"Raid","peerCount":1,"locked":true}})");
    });
    const auto room = client.createRoom({"Raid", "Ace", "4321", false});
    ASSERT_TRUE(room);
    EXPECT_EQ(room->id, "r7");
    EXPECT_TRUE(room->locked);
    const std::string sent = far->sentTexts().back();
    EXPECT_EQ(extractJsonString(sent, "type"), "create_room");
    EXPECT_EQ(extractJsonString(sent, "pin"), "4321");
    // The sent message carries locked=true together with the pin, and the answer's room is
    // returned as well as queued as a room_created event.
    EXPECT_EQ(extractJsonBool(sent, "locked"), true);
    EXPECT_EQ(deliveredTypes(), (std::vector<std::string>{"connected", "room_created"}));
    EXPECT_NE(log().find(" created room r7 peers=1\n"), std::string::npos);
    client.disconnect();
}

TEST_F(SignalingClientTest, ServerErrorEndsTheWaitAtOnce)
{
    ASSERT_TRUE(connectGreeted());
    onSent("create_room", [](FakeCoordinator& f) { f.pushText(R"({"type":"error","error":"room limit"})"); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.createRoom({"Raid", "Ace", "", false}));
    // The server's error answer releases the wait at once instead of after kShortWait; ten times
    // that wait is only a loose margin for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10 * kShortWait); // not the full wait
    EXPECT_EQ(deliveredTypes(), (std::vector<std::string>{"connected", "error"}));
    EXPECT_EQ(delivered.back().error, "room limit");
    EXPECT_NE(log().find(" error: room limit\n"), std::string::npos);
    client.disconnect();
}

TEST_F(SignalingClientTest, LateCreateAnswerIsNotReturnedButItsEventIsDelivered)
{
    ASSERT_TRUE(connectGreeted());
    // No reaction is scripted, so the call returns empty after kShortWait; the answer handled
    // afterwards still becomes an ordinary event.
    EXPECT_FALSE(client.createRoom({"Raid", "Ace", "", false})); // no answer within the wait
    client.handleServerMessage(R"({"type":"room_created","room":{"id":"late"}})");
    EXPECT_EQ(deliveredTypes(), (std::vector<std::string>{"connected", "room_created"}));
    EXPECT_EQ(delivered.back().room.id, "late");
    client.disconnect();
}

TEST_F(SignalingClientTest, JoinRoomReturnsOnlyTheRequestedRoom)
{
    ASSERT_TRUE(connectGreeted());
    // An answer for an earlier attempt comes first, then the one asked for, then another late one.
    onSent("join_room", [](FakeCoordinator& f) {
        // Answers are matched by room id: "earlier" is skipped, "wanted" is returned, and all
        // three still queue events.
        f.pushText(R"({"type":"joined_room","room":{"id":"earlier","peerCount":3}})");
        f.pushText(R"({"type":"joined_room","room":{"id":"wanted","peerCount":2}})");
        f.pushText(R"({"type":"joined_room","room":{"id":"later"}})");
    });
    const auto room = client.joinRoom({"wanted", "Ace", "", "9999"});
    ASSERT_TRUE(room);
    EXPECT_EQ(room->id, "wanted");
    EXPECT_EQ(room->peerCount, 2u);
    EXPECT_EQ(far->sentTexts().back(),
              R"({"type":"join_room","roomId":"wanted","nick":"Ace","iconIndex":9,"payload":{"pin":"9999","publicKey":""}})");
    // Every answer still queues its event.
    waitForDelivered(4);
    client.disconnect();
    EXPECT_EQ(deliveredTypes(), (std::vector<std::string>{"connected", "joined_room", "joined_room", "joined_room"}));
    EXPECT_EQ(delivered[1].room.id, "earlier");
    EXPECT_NE(log().find(" joined room wanted peers=2\n"), std::string::npos);
}

TEST_F(SignalingClientTest, JoinAnsweredOnlyForAnotherRoomFails)
{
    ASSERT_TRUE(connectGreeted());
    onSent("join_room",
           [](FakeCoordinator& f) { f.pushText(R"({"type":"joined_room","room":{"id":"someone-else"}})"); });
    // The only answer names another room, so the wait runs out and nothing is returned, though
    // that answer is queued as an event.
    EXPECT_FALSE(client.joinRoom({"wanted", "Ace", "", ""}));
    // A joined_room without its room object changes nothing and queues nothing.
    far->onSend = nullptr;
    // Clearing onSend first stops the earlier reaction from firing on this second join.
    onSent("join_room", [](FakeCoordinator& f) { f.pushText(R"({"type":"joined_room","roomId":"wanted"})"); });
    EXPECT_FALSE(client.joinRoom({"wanted", "Ace", "", ""}));
    EXPECT_EQ(deliveredTypes(), (std::vector<std::string>{"connected", "joined_room"}));
    client.disconnect();
}

TEST_F(SignalingClientTest, ServerCloseLeavesTheClientLostWithoutAnEvent)
{
    ASSERT_TRUE(connectGreeted());
    // A close from the server ends the receive thread, which marks the client disconnected without
    // queuing any event.
    far->pushClose();
    // The receive thread ends by itself.
    while (client.connected())
        std::this_thread::yield();
    // After the server's close every send is a no-op, checked by the unchanged count of sent
    // messages.
    const size_t sentBefore = far->sent().size();
    EXPECT_FALSE(client.createRoom({"Raid", "Ace", "", false}));
    client.broadcastStatus(PeerStatus{});
    client.sendVoiceFrame("r1", EncodedVoiceFrame{"", 1, 1, {1}});
    EXPECT_EQ(far->sent().size(), sentBefore);
    EXPECT_EQ(deliveredTypes(), std::vector<std::string>{"connected"});
    client.disconnect();
}

TEST_F(SignalingClientTest, ReceiveFailureQueuesAnError)
{
    ASSERT_TRUE(connectGreeted());
    far->pushFailure();
    while (client.connected())
        std::this_thread::yield();
    EXPECT_EQ(deliveredTypes(), (std::vector<std::string>{"connected", "error"}));
    EXPECT_EQ(delivered.back().error, "websocket receive failed");
    client.disconnect();
}

TEST_F(SignalingClientTest, DisconnectEndsTheReceiveWithoutAnEvent)
{
    ASSERT_TRUE(connectGreeted());
    client.disconnect();
    EXPECT_EQ(far->closeCalls(), 1);
    EXPECT_EQ(deliveredTypes(), std::vector<std::string>{"connected"});
}

TEST_F(SignalingClientTest, MessagesLargerThanTheBufferAreAssembled)
{
    ASSERT_TRUE(connectGreeted());
    std::string roomsText = R"({"type":"rooms","rooms":[)";
    for (int i = 0; i < 600; ++i)
        roomsText += std::string(i ? "," : "") + R"({"id":"room-)" + std::to_string(i) + R"(","name":"A long room name"})";
    roomsText += "]}";
    // More than twice the receive buffer forces the client to assemble the text from several
    // reads.
    ASSERT_GT(roomsText.size(), 2 * SignalingClient::kReceiveBufferBytes);
    EncodedVoiceFrame frame{"", 5, 6, std::vector<uint8_t>(4000, 0x5A)};
    // The relay frame is rebuilt as the coordinator sends it, with a one-byte sender "p" written
    // after the header and its length at byte 17; a 9000-byte room id still fits a relay frame.
    std::vector<uint8_t> binary = *relayFrame(std::string(9000, 'r'), frame);
    binary[17] = 1;
    binary.insert(binary.begin() + kRelayHeaderBytes, 'p');
    far->pushText(roomsText);
    far->pushBinary(binary);
    far->pushText(R"({"type":"room_closed","roomId":"end"})");
    waitForDelivered(3); // connected, the voice frame, room closed (a room list queues no event)
    EXPECT_EQ(client.listRooms().size(), 600u);
    EXPECT_EQ(delivered[1].type, "voice_frame");
    EXPECT_EQ(delivered[1].voice.peerId, "p");
    EXPECT_EQ(delivered[1].voice.payload, frame.payload);
    EXPECT_EQ(delivered[2].room.id, "end");
    client.disconnect();
}

TEST_F(SignalingClientTest, VoiceFramesGoBinaryOrJson)
{
    const EncodedVoiceFrame frame{"me", 3, -5, {1, 2, 3}};
    const std::string json = voiceFrameMessage("r1", frame);
    const std::string fallbackLine = "binary voice relay send failed; falling back to json";

    client.sendVoiceFrame("r1", frame); // not connected
    EXPECT_TRUE(far->sent().empty());

    ASSERT_TRUE(connectGreeted()); // the server allows binary frames
    // Both sends are skipped: an empty room id, then an empty payload; only the third send reaches
    // the fake.
    client.sendVoiceFrame("", frame);
    client.sendVoiceFrame("r1", EncodedVoiceFrame{"me", 3, 0, {}});
    client.sendVoiceFrame("r1", frame);
    auto sent = far->sent();
    ASSERT_EQ(sent.size(), 2u); // hello, then the frame
    EXPECT_EQ(sent[1].type, WebSocketBufferType::BinaryMessage);
    const auto expected = *relayFrame("r1", frame);
    EXPECT_EQ(sent[1].data, std::string(expected.begin(), expected.end()));

    // Beyond what a relay frame carries: the log line, then JSON.
    client.sendVoiceFrame(std::string(65536, 'r'), frame);
    EXPECT_EQ(far->sent().back().type, WebSocketBufferType::Utf8Message);
    EXPECT_NE(log().find(fallbackLine), std::string::npos);

    // A failed binary send queues its error and falls back too.
    far->steps.binarySend = false;
    client.sendVoiceFrame("r1", frame);
    EXPECT_EQ(far->sentTexts().back(), json);
    client.pump();
    EXPECT_EQ(delivered.back().error, "websocket binary send failed");
    client.disconnect();

    // With binary relay refused by the server: JSON and no log line.
    far = std::make_shared<FakeCoordinator>();
    // The fixture's factory reads far at connect time, so this connection goes to the new fake
    // that refuses binary voice.
    far->answerHello("peer_s", /*binaryVoice=*/false);
    ASSERT_TRUE(client.connect(kUrl, "Ace", "user-1", 0));
    const auto fallbacks = [&] {
        const std::string text = log();
        size_t n = 0;
        for (size_t at = text.find(fallbackLine); at != std::string::npos; at = text.find(fallbackLine, at + 1))
            ++n;
        return n;
    };
    const size_t fallbacksBefore = fallbacks();
    client.sendVoiceFrame("r1", frame);
    EXPECT_EQ(far->sentTexts().back(), json);
    EXPECT_EQ(fallbacks(), fallbacksBefore);
    client.disconnect();
}

TEST_F(SignalingClientTest, OtherSendsOnlyWhileConnected)
{
    PeerStatus status;
    status.nick = "Ace";
    const IceMessage ice{"r1", "", "peer_b", "ice_offer", ""};
    client.leaveRoom();
    client.sendIce(ice);
    client.broadcastStatus(status);
    // Not connected, so updating the identity sends nothing either.
    client.updateIdentity("Bee", 4);
    EXPECT_TRUE(far->sent().empty());

    ASSERT_TRUE(connectGreeted());
    client.leaveRoom();
    client.sendIce(ice);
    client.broadcastStatus(status);
    // Updating the identity re-sends hello with the new nick, and icon index -2 goes out as 0.
    client.updateIdentity("Bee", -2);
    const auto texts = far->sentTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[1], leaveRoomMessage());
    EXPECT_EQ(texts[2], iceSignalMessage(ice));
    EXPECT_EQ(texts[3], peerStatusMessage(status));
    EXPECT_EQ(texts[4], helloMessage("Bee", "user-1", 0));
    client.disconnect();
}

TEST_F(SignalingClientTest, SendFailureQueuesAnErrorAndKeepsTheConnection)
{
    ASSERT_TRUE(connectGreeted());
    // With text sends failing, leaveRoom keeps the connection, createRoom fails at its send, and
    // the error is queued for pump.
    far->steps.textSend = false;
    client.leaveRoom();
    EXPECT_TRUE(client.connected());
    EXPECT_FALSE(client.createRoom({"Raid", "Ace", "", false}));
    client.pump();
    EXPECT_EQ(delivered.back().error, "websocket send failed");
    client.disconnect();
}

TEST_F(SignalingClientTest, PinsNeverReachTheLog)
{
    ASSERT_TRUE(connectGreeted());
    onSent("create_room", [](FakeCoordinator& f) {
        f.pushText(R"({"type":"room_created","room":{"id":"r7","peerCount":1}})");
    });
    onSent("join_room", [](FakeCoordinator& f) { f.pushText(R"({"type":"error","error":"wrong pin"})"); });
    // The create answer lets the first call succeed, and the join is refused by the scripted
    // error; neither pin may appear anywhere in the log.
    ASSERT_TRUE(client.createRoom({"Raid", "Ace", "8642", false}));
    EXPECT_FALSE(client.joinRoom({"r7", "Ace", "", "1357"}));
    client.disconnect();
    const std::string text = log();
    EXPECT_EQ(text.find("8642"), std::string::npos);
    EXPECT_EQ(text.find("1357"), std::string::npos);
}

TEST(SignalingClientHandlers, WorkWithoutAConnection)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    SignalingClient client;
    std::vector<SignalingEvent> events;
    client.setEventCallback([&](const SignalingEvent& e) { events.push_back(e); });
    client.handleServerMessage(R"({"type":"hello","peerId":"peer_9","binaryVoice":false})");
    client.handleServerMessage(R"({"type":"rooms","rooms":[{"id":"a"},{"name":"no id"}]})");
    client.handleServerMessage(R"({"type":"mystery"})");
    // Four bytes are too short for a relay frame and queue nothing; the unknown "mystery" type and
    // the room without an id are also ignored.
    const std::vector<uint8_t> bad = {'K', 'X', 'R', '1'};
    client.handleServerBinaryMessage(bad.data(), bad.size());
    client.pump();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "connected");
    EXPECT_EQ(client.peerId(), "peer_9");
    EXPECT_EQ(client.listRooms().size(), 1u);
    const std::string text = dir.readFile("logs/signaling.log");
    EXPECT_NE(text.find(" server binary voice relay=0\n"), std::string::npos);
    EXPECT_NE(text.find(" rooms received count=1\n"), std::string::npos);
}

// Nobody pumps while the lobby is open: relayed voice must not pile up without bound, and
// nothing but voice may be lost.
TEST(SignalingClientHandlers, UnpumpedQueueKeepsTheNewestVoiceFramesAndEveryOtherEvent)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    SignalingClient client;
    std::vector<SignalingEvent> events;
    client.setEventCallback([&](const SignalingEvent& e) { events.push_back(e); });
    const auto voice = [&](int sequence) {
        client.handleServerMessage(R"({"type":"voice_frame","peerId":"p","payload":{"sequence":)"
                                   + std::to_string(sequence) + R"(,"audio":"AQID"}})");
    };
    // The queue is filled past its voice limit by kExtra frames, with peer_left events before, in
    // the middle and after.
    constexpr int kLimit = static_cast<int>(SignalingClient::kMaxQueuedVoiceFrames);
    constexpr int kExtra = 7;
    client.handleServerMessage(R"({"type":"peer_left","peerId":"first"})");
    for (int i = 0; i < kLimit + kExtra; ++i) {
        voice(i);
        if (i == kLimit / 2)
            client.handleServerMessage(R"({"type":"peer_left","peerId":"middle"})");
    }
    client.handleServerMessage(R"({"type":"peer_left","peerId":"last"})");
    client.pump();

    // The kExtra oldest voice frames are dropped, so kLimit frames remain plus all three peer_left
    // events.
    ASSERT_EQ(events.size(), static_cast<size_t>(kLimit + 3));
    std::vector<std::string> left;
    // Dropped frames are the oldest, so the first surviving sequence is kExtra, here 7.
    uint32_t expectedSequence = kExtra;
    for (const SignalingEvent& e : events) {
        if (e.type == "peer_left") {
            left.push_back(e.peer.peerId);
            continue;
        }
        ASSERT_EQ(e.type, "voice_frame");
        EXPECT_EQ(e.voice.sequence, expectedSequence++);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"first", "middle", "last"}));
    EXPECT_EQ(expectedSequence, static_cast<uint32_t>(kLimit + kExtra));
    EXPECT_NE(dir.readFile("logs/signaling.log").find(" event queue full: dropped 7 oldest voice_frame events\n"),
              std::string::npos);

    // Once pumped the queue starts afresh: a full queue's worth again costs nothing.
    events.clear();
    // After a pump the voice count restarts at zero, so exactly kLimit frames pass with none
    // dropped and sequences start at 0.
    for (int i = 0; i < kLimit; ++i)
        voice(i);
    client.pump();
    EXPECT_EQ(events.size(), static_cast<size_t>(kLimit));
    EXPECT_EQ(events.front().voice.sequence, 0u);
}

// Presence names no room: after a leave, only the order of the queue tells the left room's
// members and voice from the next room's. Errors and the answers themselves always pass.
TEST(SignalingClientHandlers, LeavingDropsTheLeftRoomsTrafficUntilTheNextRoomAnswers)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    SignalingClient client;
    std::vector<std::string> delivered;
    client.setEventCallback([&](const SignalingEvent& e) {
        const std::string who = !e.peer.peerId.empty() ? e.peer.peerId
            : !e.voice.peerId.empty()                  ? e.voice.peerId
            : !e.ice.fromPeerId.empty()                ? e.ice.fromPeerId
            : !e.error.empty()                         ? e.error
                                                       : e.room.id;
        delivered.push_back(e.type + " " + who);
    });
    const auto traffic = [&](const std::string& peer) {
        client.handleServerMessage(R"({"type":"peer_joined","peerId":")" + peer + R"("})");
        client.handleServerMessage(R"({"type":"peer_status","peerId":")" + peer + R"(","nick":"N"})");
        client.handleServerMessage(R"({"type":"ice_offer","peerId":")" + peer + R"(","payload":{}})");
        client.handleServerMessage(
            R"({"type":"voice_frame","peerId":")" + peer + R"(","payload":{"sequence":1,"audio":"AQID"}})");
    };
    // No connection is needed: the handlers track the room state from server messages alone.
    client.handleServerMessage(R"({"type":"room_created","room":{"id":"den"}})");
    traffic("stranger");
    client.handleServerMessage(R"({"type":"error","error":"first"})");
    // leaveRoom without a connection sends nothing but still starts dropping presence, ICE and
    // voice until the next room answer.
    client.leaveRoom();
    // Sent before the coordinator took the leave.
    traffic("late");
    // peer_left is dropped too; room_closed and errors pass, and joined_room ends the dropping.
    client.handleServerMessage(R"({"type":"peer_left","peerId":"late"})");
    client.handleServerMessage(R"({"type":"room_closed","roomId":"den"})");
    client.handleServerMessage(R"({"type":"error","error":"second"})");
    client.handleServerMessage(R"({"type":"joined_room","room":{"id":"picked"}})");
    traffic("friend");
    client.pump();

    EXPECT_EQ(delivered,
        (std::vector<std::string> { "room_created den", "error first", "room_closed den", "error second",
            "joined_room picked", "peer_joined friend", "peer_status friend", "ice_offer friend",
            "voice_frame friend" }));

    // The voice dropped at the leave no longer counts against the queue's limit.
    delivered.clear();
    // These ten rounds of voice are queued and then dropped by the leave below.
    for (int i = 0; i < 10; ++i)
        traffic("friend");
    client.leaveRoom();
    client.handleServerMessage(R"({"type":"room_created","room":{"id":"next"}})");
    // A full queue's worth of voice arrives after the new room; all of it is delivered, so the
    // frames dropped at the leave did not count toward the limit.
    for (size_t i = 0; i < SignalingClient::kMaxQueuedVoiceFrames; ++i)
        traffic("friend");
    client.pump();
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "voice_frame friend"),
        static_cast<std::ptrdiff_t>(SignalingClient::kMaxQueuedVoiceFrames));
}

} // namespace
} // namespace kxo
