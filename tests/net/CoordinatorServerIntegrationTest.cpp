// The coordinator of tools/coordinator, driven by a bare WebSocket client so that the
// exact bytes it writes and its answers to malformed input can be checked.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/net/CoordinatorProcess.h"

namespace kxo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Bounds every read so that a server that stays silent fails the test instead of hanging it.
constexpr auto kReadLimit = std::chrono::seconds(10);

// A message as it came off the wire, with its frame type kept apart from its bytes.
struct WireMessage {
    bool binary = false;
    std::string data;
};

// A single WebSocket on an io_context of its own; each call starts one async operation and then
// runs the loop until it is done, so calls behave as blocking and must not overlap.
class RawClient {
public:
    // True only when the server upgraded the connection.
    bool connect(uint16_t port) { return connectFrom("127.0.0.1", port) == 101; }

    // Connects from that loopback address and asks for the upgrade; the answer's HTTP
    // status (101 when upgraded), or 0 when no answer came.
    unsigned connectFrom(const std::string& source, uint16_t port)
    {
        beast::error_code ec;
        auto& socket = beast::get_lowest_layer(ws_).socket();
        // Binding the local address first lets a test choose which loopback address the server
        // sees as the source.
        if (socket.open(tcp::v4(), ec) || socket.bind(tcp::endpoint(asio::ip::make_address(source), 0), ec)) {
            return 0;
        }
        // The expiry bounds both the TCP connect and the handshake.
        beast::get_lowest_layer(ws_).expires_after(kReadLimit);
        beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        if (ec) {
            return 0;
        }
        bool done = false;
        websocket::response_type response;
        // The response object captures a refused upgrade's status and body, not only the
        // successful switch.
        ws_.async_handshake(response, "127.0.0.1", "/", [&](beast::error_code e) {
            ec = e;
            done = true;
        });
        runLoop();
        answerBody_ = response.body();
        // done is set even when the handshake fails, so a refusal reports the server's status,
        // such as 503.
        return done ? response.result_int() : 0;
    }

    // The body of a refused upgrade's answer.
    const std::string& answerBody() const { return answerBody_; }

    void sendText(const std::string& text) { write(text, false); }
    void sendBinary(const std::string& bytes) { write(bytes, true); }
    // For a message the server may refuse while it is still being written: the server can
    // close as soon as it has read the header, so the rest of the write may meet a closed pipe.
    void sendTextTheServerMayCutShort(const std::string& text) { write(text, false, WriteCheck::None); }

    // The next message, or none when the connection closed (or nothing came in time).
    std::optional<WireMessage> read()
    {
        beast::flat_buffer buffer;
        std::optional<WireMessage> result;
        // On timeout or close the handler gets an error and result stays empty.
        beast::get_lowest_layer(ws_).expires_after(kReadLimit);
        ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) {
            if (!ec) {
                // got_text tells a text frame from a binary one.
                result = WireMessage{!ws_.got_text(), beast::buffers_to_string(buffer.data())};
            }
        });
        runLoop();
        return result;
    }

    std::string readText()
    {
        const auto message = read();
        return message && !message->binary ? message->data : std::string("<none>");
    }

    // Says hello and takes the greeting and the room list; returns the assigned peer id.
    std::string hello(const std::string& nick, bool binaryVoice = true)
    {
        // The nick is spliced in raw, so it must hold no quote or backslash; the userId is derived
        // from it.
        sendText(R"({"type":"hello","nick":")" + nick + R"(","userId":"u-)" + nick + R"(","iconIndex":3,"binaryVoice":)"
                 + (binaryVoice ? "true" : "false") + "}");
        const std::string greeting = readText();
        const std::string rooms = readText();
        // The server sends the room list right after the greeting.
        EXPECT_EQ(rooms.rfind(R"({"type":"rooms","rooms":[)", 0), 0u) << rooms;
        const std::string prefix = R"({"type":"hello","peerId":")";
        if (greeting.rfind(prefix, 0) != 0) {
            ADD_FAILURE() << greeting;
            return {};
        }
        // The peer id is the text between the prefix and the next quote.
        return greeting.substr(prefix.size(), greeting.find('"', prefix.size()) - prefix.size());
    }

    // A round trip that proves nothing else was queued for this client before it.
    void expectNothingPending()
    {
        // The server answers this connection's messages in order, so if the first reply is the
        // room list, nothing else was queued before it.
        sendText(R"({"type":"list_rooms"})");
        EXPECT_EQ(readText().rfind(R"({"type":"rooms")", 0), 0u);
    }

private:
    enum class WriteCheck { Succeeds, None };

    void write(const std::string& data, bool binary, WriteCheck check = WriteCheck::Succeeds)
    {
        // The frame type is set before each write, since the stream keeps the last setting.
        ws_.binary(binary);
        beast::error_code ec;
        ws_.async_write(asio::buffer(data), [&](beast::error_code e, std::size_t) { ec = e; });
        runLoop();
        if (check == WriteCheck::Succeeds) {
            // With WriteCheck::None a write error is ignored, for a server that may close the
            // connection during the write.
            EXPECT_FALSE(ec) << ec.message();
        }
    }

    void runLoop()
    {
        // restart is needed because run returned once the previous operation ran out of work.
        io_.restart();
        io_.run();
    }

    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_{io_};
    std::string answerBody_;
};

// Writes the low `bytes` bytes of value, most significant first: bigEndian(0x0102, 2) gives
// "\x01\x02", and bigEndian(256, 1) gives "\x00".
std::string bigEndian(uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

std::string relayFrame(uint32_t sequence, uint64_t captureMs, const std::string& sender, const std::string& room,
    const std::string& audio, std::size_t declaredAudio)
{
    // The layout is the magic "KXR1", a 4-byte sequence, an 8-byte capture time, 2-byte sender and
    // room lengths and a 4-byte audio length (24 bytes in all), then the sender, room and audio
    // bytes. declaredAudio may differ from audio.size(), which lets a test build frames that
    // contradict their own header.
    return "KXR1" + bigEndian(sequence, 4) + bigEndian(captureMs, 8) + bigEndian(sender.size(), 2)
           + bigEndian(room.size(), 2) + bigEndian(declaredAudio, 4) + sender + room + audio;
}

std::string relayFrame(uint32_t sequence, uint64_t captureMs, const std::string& sender, const std::string& room,
    const std::string& audio)
{
    return relayFrame(sequence, captureMs, sender, room, audio, audio.size());
}

class CoordinatorServerTest : public ::testing::Test {
protected:
    // Each test gets its own coordinator process, so peer and room ids start over at peer-1 and
    // room-1.
    void SetUp() override { ASSERT_TRUE(server.start(KXO_COORDINATOR_PATH)); }

    std::unique_ptr<RawClient> client()
    {
        auto c = std::make_unique<RawClient>();
        EXPECT_TRUE(c->connect(server.port()));
        return c;
    }

    // A creates a room with that PIN; returns the room id.
    std::string createRoom(RawClient& host, const std::string& name, const std::string& pin)
    {
        // The name and PIN are spliced in raw, inside quotes.
        host.sendText(R"({"type":"create_room","nick":"Host","iconIndex":2,"room":{"id":"","name":")" + name
                      + R"(","hostPeerId":"","hostNick":"Host","peerCount":1,"maxPeers":10,"locked":false,)"
                        R"("lanOnly":false,"createdAtUnixMs":1},"payload":{"pin":")"
                      + pin + R"("}})");
        const std::string answer = host.readText();
        const std::string prefix = R"({"type":"room_created","room":{"id":")";
        EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
        // The room id is the text between the prefix and the next quote.
        return answer.substr(prefix.size(), answer.find('"', prefix.size()) - prefix.size());
    }

    static std::string joinMessage(const std::string& roomId, const std::string& nick, const std::string& pin)
    {
        return R"({"type":"join_room","roomId":")" + roomId + R"(","nick":")" + nick
               + R"(","iconIndex":4,"payload":{"pin":")" + pin + R"(","publicKey":""}})";
    }

    test::CoordinatorProcess server;
};

TEST_F(CoordinatorServerTest, GreetsWithAssignedPeerIdBinaryRelayAndRoomList)
{
    auto a = client();
    a->sendText(R"({"type":"hello","nick":"Ann","userId":"u1","iconIndex":3,"binaryVoice":true})");
    // The first connection is peer-1, and asking for binary voice is answered with binaryVoice
    // true.
    EXPECT_EQ(a->readText(), R"({"type":"hello","peerId":"peer-1","binaryVoice":true})");
    EXPECT_EQ(a->readText(), R"({"type":"rooms","rooms":[]})");

    // A second hello is an identity change: same peer id, greeted again.
    a->sendText(R"({"type":"hello","nick":"Anne","userId":"u1","iconIndex":4,"binaryVoice":true})");
    EXPECT_EQ(a->readText(), R"({"type":"hello","peerId":"peer-1","binaryVoice":true})");
    EXPECT_EQ(a->readText(), R"({"type":"rooms","rooms":[]})");
}

TEST_F(CoordinatorServerTest, AnswersBadTextWithAnErrorAndKeepsServing)
{
    auto a = client();
    a->sendText(R"({"type":"list_rooms"})");
    // Anything before hello is refused with "hello first".
    EXPECT_EQ(a->readText(), R"({"type":"error","error":"hello first"})");
    a->hello("Ann");

    struct Case {
        std::string text;
        std::string error;
    };
    // Syntax errors, trailing text, an array at the top, a non-string type, bad escapes, a lone
    // surrogate, 5000-deep nesting and a missing type all give "malformed message". A known type
    // with missing fields goes on to its own checks, such as "room not found".
    const std::vector<Case> cases = {
        {"not json", "malformed message"},
        {"", "malformed message"},
        {R"({"type":"list_rooms")", "malformed message"},
        {R"({"type":"list_rooms"} trailing)", "malformed message"},
        {R"(["type","list_rooms"])", "malformed message"},
        {R"({"type":5})", "malformed message"},
        {R"({"type":"bad \x escape"})", "malformed message"},
        {R"({"type":"\ud800"})", "malformed message"},
        {std::string(5000, '[') + std::string(5000, ']'), "malformed message"},
        {R"({"nick":"no type"})", "malformed message"},
        {R"({"type":"launch_missiles"})", "unknown message type"},
        {R"({"type":"join_room"})", "room not found"},
        {R"({"type":"create_room","payload":{"pin":")" + std::string(65, '1') + R"("}})",
            "room PIN must be empty or 4 characters"},
        {R"({"type":"create_room","payload":{"pin":4711}})", "room PIN must be a string"},
        {R"({"type":"create_room","room":{"name":"members"}})", "room name is a reserved word"},
    };
    for (const Case& c : cases) {
        a->sendText(c.text);
        // Only the first 60 characters are shown on failure, which keeps the 10000-character case
        // readable.
        EXPECT_EQ(a->readText(), R"({"type":"error","error":")" + c.error + R"("})") << c.text.substr(0, 60);
    }
    // Wrong kinds of values inside well-formed messages are taken as absent.
    a->sendText(R"({"type":"peer_status","nick":7,"payload":{"iconIndex":"x","muted":1,"spectrum":{"a":1}}})");
    a->sendText(R"({"type":"ice_offer","targetPeerId":["x"],"payload":[]})");
    a->sendText(R"({"type":"voice_frame","roomId":"none","payload":{"sequence":-1,"audio":"***"}})");
    a->sendText(R"({"type":"leave_room"})");
    // None of the four messages above is answered.
    a->expectNothingPending();
}

TEST_F(CoordinatorServerTest, DropsMalformedRelayFramesWithoutAnswer)
{
    auto a = client();
    auto b = client();
    a->hello("Ann");
    b->hello("Bob");
    const std::string room = createRoom(*a, "Raid", "");
    b->sendText(joinMessage(room, "Bob", ""));
    EXPECT_EQ(b->readText().rfind(R"({"type":"joined_room")", 0), 0u);
    EXPECT_EQ(a->readText().rfind(R"({"type":"peer_joined")", 0), 0u);

    const std::string audio = "abc";
    // Each one is dropped in silence: 3 bytes, 23 bytes (one short of the 24-byte header), the
    // wrong magic, no audio, 4097 bytes of audio, 10 declared with 3 present, a room that is not
    // the sender's, and a 70-byte sender cut off at 60 bytes.
    const std::vector<std::string> junk = {
        std::string("KXR"),
        std::string(23, 'K'),
        "KXR2" + relayFrame(1, 1, "", room, audio).substr(4),
        relayFrame(1, 1, "", room, "", 0),                                  // no audio
        relayFrame(1, 1, "", room, std::string(4097, 'a')),                 // audio too long
        relayFrame(1, 1, "", room, audio, 10),                              // shorter than declared
        relayFrame(1, 1, "", "room-999", audio),                            // not the sender's room
        relayFrame(1, 1, std::string(70, 's'), room, audio).substr(0, 60),  // truncated sender
    };
    for (const std::string& bytes : junk) {
        a->sendBinary(bytes);
    }
    a->expectNothingPending();
    // The next good frame is the first thing the other member receives.
    a->sendBinary(relayFrame(7, 1000, "", room, audio) + "trailing");
    const auto relayed = b->read();
    ASSERT_TRUE(relayed && relayed->binary);
    EXPECT_EQ(relayed->data, relayFrame(7, 1000, "peer-1", room, audio));
}

TEST_F(CoordinatorServerTest, ClosesAConnectionThatSendsAnOversizedMessage)
{
    auto a = client();
    a->hello("Ann");
    // A nick of 100 KiB makes the server close the connection instead of answering.
    a->sendTextTheServerMayCutShort(R"({"type":"peer_status","nick":")" + std::string(100 * 1024, 'x') + R"("})");
    EXPECT_FALSE(a->read().has_value());

    auto b = client();
    // A new client is still greeted, so the oversized message harmed only its own connection.
    EXPECT_FALSE(b->hello("Bob").empty());
}

TEST_F(CoordinatorServerTest, RoomsArePinCheckedAndListedWithoutThePin)
{
    auto a = client();
    auto b = client();
    const std::string idA = a->hello("Ann");
    const std::string idB = b->hello("Bob");

    a->sendText(R"({"type":"create_room","nick":"Ann","iconIndex":2,"room":{"id":"","name":"Night raid",)"
                R"("hostPeerId":"","hostNick":"Ann","peerCount":1,"maxPeers":10,"locked":false,"lanOnly":false,)"
                R"("createdAtUnixMs":1},"payload":{"pin":"4711"}})");
    const std::string created = a->readText();
    // A PIN makes the room locked even though the request said false. The created time is not
    // compared; only the text before it and the text after it are.
    const std::string roomPrefix = R"({"type":"room_created","room":{"id":"room-1","hostPeerId":")" + idA
                                   + R"(","peerCount":1,"maxPeers":10,"locked":true,"lanOnly":false,"createdAtUnixMs":)";
    EXPECT_EQ(created.rfind(roomPrefix, 0), 0u) << created;
    const std::string roomSuffix = R"(,"peers":[")" + idA + R"("],"name":"Night raid","hostNick":"Ann",)"
                                   R"("members":[{"peerId":")"
                                   + idA + R"(","iconIndex":2,"host":true,"nick":"Ann"}]}})";
    EXPECT_NE(created.find(roomSuffix), std::string::npos) << created;

    b->sendText(R"({"type":"list_rooms"})");
    const std::string listed = b->readText();
    EXPECT_EQ(listed.rfind(R"({"type":"rooms","rooms":[{"id":"room-1",)", 0), 0u) << listed;
    // The PIN never shows in a room listing.
    EXPECT_EQ(listed.find("4711"), std::string::npos);

    struct Attempt {
        std::string roomId;
        std::string pin;
        std::string error;
    };
    // Only the empty PIN and 4712 count as wrong PINs, fewer than the connection's limit, so the
    // right PIN below still gets in.
    const std::vector<Attempt> refused = {
        {"room-1", "", "wrong room PIN"},
        {"room-1", "471", "room PIN must be empty or 4 characters"},
        {"room-1", "47111", "room PIN must be empty or 4 characters"},
        {"room-1", "4712", "wrong room PIN"},
        {"room-2", "4711", "room not found"},
    };
    for (const Attempt& attempt : refused) {
        b->sendText(joinMessage(attempt.roomId, "Bob", attempt.pin));
        EXPECT_EQ(b->readText(), R"({"type":"error","error":")" + attempt.error + R"("})") << attempt.pin;
    }
    // The nick in join_room replaces the hello nick in the member list.
    b->sendText(joinMessage("room-1", "Bobby", "4711"));
    const std::string joined = b->readText();
    EXPECT_EQ(joined.rfind(R"({"type":"joined_room","room":{"id":"room-1",)", 0), 0u) << joined;
    EXPECT_NE(joined.find(R"("peerCount":2,)"), std::string::npos);
    EXPECT_NE(joined.find(R"("peers":[")" + idA + R"(",")" + idB + R"("])"), std::string::npos) << joined;
    EXPECT_NE(joined.find(R"({"peerId":")" + idB + R"(","iconIndex":4,"host":false,"nick":"Bobby"})"),
        std::string::npos)
        << joined;
    // The host learns of the new member with default presence: icon 4, not muted and not speaking,
    // level 0 and 20 zero bands.
    EXPECT_EQ(a->readText(), R"({"type":"peer_joined","peerId":")" + idB
                                 + R"(","nick":"Bobby","payload":{"iconIndex":4,"muted":false,"speaking":false,)"
                                   R"("micLevel":0,"spectrum":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}})");
}

TEST_F(CoordinatorServerTest, RoomHoldsTenMembers)
{
    std::vector<std::unique_ptr<RawClient>> members;
    members.push_back(client());
    members[0]->hello("m0");
    const std::string room = createRoom(*members[0], "Full", "");
    for (int i = 1; i < 10; ++i) {
        members.push_back(client());
        members.back()->hello("m" + std::to_string(i));
        members.back()->sendText(joinMessage(room, "m" + std::to_string(i), ""));
        EXPECT_EQ(members.back()->readText().rfind(R"({"type":"joined_room")", 0), 0u);
    }
    auto late = client();
    late->hello("late");
    late->sendText(joinMessage(room, "late", ""));
    EXPECT_EQ(late->readText(), R"({"type":"error","error":"room is full"})");

    // A place freed by a leaver can be taken.
    members[9]->sendText(R"({"type":"leave_room"})");
    // The round trip on the leaver's own connection makes sure the leave was handled before the
    // late client tries again.
    members[9]->expectNothingPending();
    late->sendText(joinMessage(room, "late", ""));
    EXPECT_EQ(late->readText().rfind(R"({"type":"joined_room")", 0), 0u);
}

TEST_F(CoordinatorServerTest, FansOutPresenceAndSignalsWithinTheRoom)
{
    auto a = client();
    auto b = client();
    auto outsider = client();
    const std::string idA = a->hello("Ann");
    const std::string idB = b->hello("Bob");
    const std::string idC = outsider->hello("Cid");
    const std::string room = createRoom(*a, "Raid", "");
    b->sendText(joinMessage(room, "Bob", ""));
    b->readText();
    a->readText(); // peer_joined

    std::string spectrum = "[";
    for (int i = 0; i < 25; ++i) {
        // 25 bands are sent: 1.7, -0.2, 0.25 and then 0.00001 repeated.
        spectrum += (i ? "," : "") + std::string(i == 0 ? "1.7" : i == 1 ? "-0.2" : i == 2 ? "0.25" : "0.00001");
    }
    spectrum += "]";
    a->sendText(R"({"type":"peer_status","nick":"Ann","payload":{"iconIndex":12,"muted":true,"speaking":true,)"
                R"("micLevel":1.5,"spectrum":)"
                + spectrum + "}}");
    // Bands are clamped to 0..1 and cut to the first 20, and 0.00001 is written as 1e-05. An icon
    // of 12 comes out as 9, and a level of 1.5 as 1.
    std::string expectedBands = "1,0,0.25";
    for (int i = 3; i < 20; ++i) {
        expectedBands += ",1e-05";
    }
    EXPECT_EQ(b->readText(), R"({"type":"peer_status","peerId":")" + idA
                                 + R"(","nick":"Ann","payload":{"iconIndex":9,"muted":true,"speaking":true,)"
                                   R"("micLevel":1,"spectrum":[)"
                                 + expectedBands + "]}}");
    a->expectNothingPending(); // no echo to the sender

    // The payload is passed on verbatim, its own peerId included; the outer peerId is always the
    // sender's.
    const std::string candidates = R"({"type":"candidates","peerId":"spoofed","candidates":[{"ip":"10.0.0.1"}]})";
    b->sendText(R"({"type":"ice_offer","roomId":")" + room + R"(","targetPeerId":")" + idA
                + R"(","payload":)" + candidates + "}");
    EXPECT_EQ(a->readText(), R"({"type":"ice_offer","peerId":")" + idB + R"(","roomId":")" + room
                                 + R"(","targetPeerId":")" + idA + R"(","payload":)" + candidates + "}");
    b->sendText(R"({"type":"ice_candidate","targetPeerId":")" + idA + R"("})");
    // The server adds the room id and an empty payload when the signal leaves them out.
    EXPECT_EQ(a->readText(), R"({"type":"ice_candidate","peerId":")" + idB + R"(","roomId":")" + room
                                 + R"(","targetPeerId":")" + idA + R"(","payload":{}})");

    // Nobody outside the room hears the room's presence or gets its signals.
    b->sendText(R"({"type":"ice_answer","targetPeerId":")" + idC + R"(","payload":{}})");
    outsider->expectNothingPending();
    b->expectNothingPending();
}

TEST_F(CoordinatorServerTest, RelaysVoiceInTheFormEachMemberTakes)
{
    auto a = client();
    auto b = client();
    auto jsonOnly = client();
    const std::string idA = a->hello("Ann");
    b->hello("Bob");
    const std::string idC = jsonOnly->hello("Cid", false);
    const std::string room = createRoom(*a, "Raid", "");
    for (RawClient* member : {b.get(), jsonOnly.get()}) {
        member->sendText(joinMessage(room, "x", ""));
        member->readText();
    }
    // Draining the peer_joined notices leaves all three queues empty before the voice test.
    a->readText();
    a->readText();
    b->readText(); // Cid joined

    const std::string audio("\x01\x02\x03\xFF", 4);
    a->sendBinary(relayFrame(42, 1234567, "", room, audio));
    const auto binary = b->read();
    ASSERT_TRUE(binary && binary->binary);
    EXPECT_EQ(binary->data, relayFrame(42, 1234567, idA, room, audio));
    // A client that said binaryVoice false gets the same frame as a JSON voice_frame with the
    // audio in base64.
    EXPECT_EQ(jsonOnly->readText(), R"({"type":"voice_frame","roomId":")" + room + R"(","peerId":")" + idA
                                        + R"(","payload":{"sequence":42,"captureUnixMs":1234567,"audio":"AQID/w=="}})");
    a->expectNothingPending();

    // JSON voice in, a negative timestamp: binary receivers get 0, JSON ones the value.
    jsonOnly->sendText(R"({"type":"voice_frame","roomId":")" + room
                       + R"(","payload":{"sequence":4294967295,"captureUnixMs":-5,"audio":"AQID/w=="}})");
    const auto fromJson = b->read();
    ASSERT_TRUE(fromJson && fromJson->binary);
    // The largest 32-bit sequence comes through unchanged, and the negative capture time becomes 0
    // in the binary frame.
    EXPECT_EQ(fromJson->data, relayFrame(4294967295u, 0, idC, room, audio));
    const auto toA = a->read();
    ASSERT_TRUE(toA && toA->binary);
    EXPECT_EQ(toA->data, relayFrame(4294967295u, 0, idC, room, audio));
    // The JSON sender gets no echo of its own frame.
    jsonOnly->expectNothingPending();
}

TEST_F(CoordinatorServerTest, TellsLeaversAndClosesTheEmptiedRoom)
{
    auto a = client();
    auto b = client();
    auto c = client();
    const std::string idA = a->hello("Ann");
    const std::string idB = b->hello("Bob");
    const std::string idC = c->hello("Cid");
    const std::string room = createRoom(*a, "Raid", "");
    for (RawClient* member : {b.get(), c.get()}) {
        member->sendText(joinMessage(room, member == b.get() ? "Bob" : "Cid", ""));
        member->readText();
    }
    a->readText();
    a->readText();
    b->readText();

    // The host leaves; the longest-standing member becomes host.
    a->sendText(R"({"type":"leave_room"})");
    for (RawClient* member : {b.get(), c.get()}) {
        const std::string left = member->readText();
        // peer_left carries the nick set in create_room ("Host"), not the hello nick.
        EXPECT_EQ(left.rfind(R"({"type":"peer_left","peerId":")" + idA + R"(","nick":"Host",)", 0), 0u) << left;
    }
    a->sendText(R"({"type":"list_rooms"})");
    const std::string listed = a->readText();
    // The longest-standing member, Bob, who joined first, is now listed as host.
    EXPECT_NE(listed.find(R"("hostPeerId":")" + idB + "\""), std::string::npos) << listed;

    // A dropped connection counts as leaving.
    c.reset();
    EXPECT_EQ(b->readText().rfind(R"({"type":"peer_left","peerId":")" + idC + "\"", 0), 0u);

    b->sendText(R"({"type":"leave_room"})");
    // The last one to leave gets room_closed, and the room is gone from the list.
    EXPECT_EQ(b->readText(), R"({"type":"room_closed","roomId":")" + room + R"("})");
    a->sendText(R"({"type":"list_rooms"})");
    EXPECT_EQ(a->readText(), R"({"type":"rooms","rooms":[]})");
}

TEST_F(CoordinatorServerTest, DisconnectsAMemberThatStopsReading)
{
    auto a = client();
    auto stalled = client();
    a->hello("Ann");
    const std::string idB = stalled->hello("Bob");
    const std::string room = createRoom(*a, "Raid", "");
    stalled->sendText(joinMessage(room, "Bob", ""));
    stalled->readText();
    a->readText();

    // Signals may not be dropped, so what waits for a member that reads nothing grows
    // until the server gives up on it, well past what the sockets themselves buffer.
    const std::string signal = R"({"type":"ice_candidate","targetPeerId":")" + idB + R"(","payload":{"blob":")"
                               + std::string(60000, 'x') + R"("}})";
    for (int i = 0; i < 1000; ++i) {
        a->sendText(signal);
    }
    const std::string left = a->readText();
    // Ann's next message is the stalled member's peer_left, which shows that the server dropped
    // Bob.
    EXPECT_EQ(left.rfind(R"({"type":"peer_left","peerId":")" + idB + "\"", 0), 0u) << left.substr(0, 80);
}

TEST_F(CoordinatorServerTest, ClosesConnectionsOnCommandAndShutsDownCleanly)
{
    auto a = client();
    auto b = client();
    const std::string idA = a->hello("Ann");
    b->hello("Bob");
    // The server closes the connection named in a command written to its command input; other
    // clients stay served, and SIGTERM makes it exit with status 0.
    ASSERT_TRUE(server.command("close " + idA));
    EXPECT_FALSE(a->read().has_value());
    b->expectNothingPending();
    EXPECT_EQ(server.signal(SIGTERM), 0);
}

TEST(CoordinatorServerProcess, RefusesConnectionsOverEitherLimitWithServiceUnavailable)
{
    test::CoordinatorProcess server;
    // At most 3 connections in all and 2 per address: two from .1 get in and a third is refused,
    // then .2 fills the last place, and .3 is refused by the total limit.
    ASSERT_TRUE(server.start(KXO_COORDINATOR_PATH, {"--max-connections", "3", "--max-connections-per-address", "2"}));
    std::vector<std::unique_ptr<RawClient>> admitted;
    const auto attempt = [&](const std::string& source) {
        auto c = std::make_unique<RawClient>();
        const unsigned status = c->connectFrom(source, server.port());
        if (status == 101) {
            admitted.push_back(std::move(c));
        } else {
            // A refused upgrade still answers with a body, never an empty one.
            EXPECT_NE(c->answerBody(), "") << source;
        }
        return status;
    };
    EXPECT_EQ(attempt("127.0.0.1"), 101u);
    EXPECT_EQ(attempt("127.0.0.1"), 101u);
    EXPECT_EQ(attempt("127.0.0.1"), 503u); // the address's limit
    EXPECT_EQ(attempt("127.0.0.2"), 101u); // another address still gets in ...
    EXPECT_EQ(attempt("127.0.0.3"), 503u); // ... up to the server's limit
    for (auto& c : admitted) {
        EXPECT_FALSE(c->hello("m").empty()); // refusals disturbed nobody
    }

    // A place that is given up can be taken again once the server has seen the close.
    admitted.erase(admitted.begin());
    unsigned status = 0;
    for (int i = 0; i < 100 && status != 101; ++i) {
        status = attempt("127.0.0.3");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 101u);
}

TEST(CoordinatorServerProcess, EndsWhenItsCommandInputCloses)
{
    test::CoordinatorProcess server;
    ASSERT_TRUE(server.start(KXO_COORDINATOR_PATH));
    RawClient a;
    ASSERT_TRUE(a.connect(server.port()));
    // Closing the command input ends the process with status 0 and closes the open client.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(a.read().has_value());
}

TEST(CoordinatorServerProcess, RefusesBadCommandLines)
{
    // A certificate without a key, an address that does not parse, certificate files that cannot
    // be read and an unknown flag all make start fail and the process exit with a nonzero status.
    const std::vector<std::vector<std::string>> cases = {
        {"--cert", "only-a-cert.pem"},
        {"--bind", "not-an-address"},
        {"--cert", "/nonexistent/cert.pem", "--key", "/nonexistent/key.pem"},
        {"--frobnicate"},
    };
    for (const auto& args : cases) {
        test::CoordinatorProcess server;
        EXPECT_FALSE(server.start(KXO_COORDINATOR_PATH, args)) << args[0];
        EXPECT_NE(server.stop(), 0) << args[0];
    }
}

} // namespace
} // namespace kxo
