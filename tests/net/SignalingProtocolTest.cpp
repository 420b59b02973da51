/*
 * Unit tests for the signaling message codec, with no network involved. Writer functions turn
 * requests, presence, ICE signals and voice frames into JSON text or binary relay frames.
 * parseServerMessage sorts received text into a ServerMessage kind with an optional event, and
 * parseServerBinaryMessage reads relay frames into voice events. The cases pin exact byte forms,
 * clamping, defaults and the rules for dropping input. The round-trip tests check that what the
 * writers produce, once the coordinator adds a sender, reads back as the same frame.
 */
#include "net/SignalingProtocol.h"

#include <gtest/gtest.h>

#include "net/FlatJson.h"

namespace kxo {
namespace {

using Kind = ServerMessage::Kind;

// ---- sent messages ----

TEST(SignalingProtocol, SentMessageByteForms)
{
    // The quotes in the name must come out escaped. A non-empty PIN is given with the locked flag
    // false, to show that the PIN alone locks the room.
    CreateRoomRequest create{"Raid \"night\"", "Ace", "1234", false};
    JoinRoomRequest join{"room-7", "Bee", "key", "9876"};
    // The sender field is set so the case can show it is never written; the coordinator supplies
    // the sender.
    IceMessage ice{"room-7", "ignored-sender", "peer_b", "ice_offer", R"({"type":"host","port":5000})"};
    // An empty ICE payload is written as an empty object rather than as nothing.
    IceMessage emptyIce{"r", "", "t", "ice_candidate", ""};
    // A negative capture time is kept as-is in the JSON form. The three audio bytes come out as
    // the base64 text in the expected string.
    EncodedVoiceFrame frame{"me", 42, -5, {0x01, 0x02, 0x03}};

    // Each pair holds the writer's output and the exact text expected. From these forms: a control
    // character in the nick becomes a space, and a created room always carries an empty id and
    // host id, peerCount 1 and maxPeers 10. The timestamp argument becomes createdAtUnixMs, and
    // the PIN goes in the payload rather than in the room object.
    const std::pair<std::string, std::string> cases[] = {
        {helloMessage("Ace\x07", "user-1", 3),
         R"({"type":"hello","nick":"Ace ","userId":"user-1","iconIndex":3,"binaryVoice":true})"},
        {listRoomsMessage(), R"({"type":"list_rooms"})"},
        {createRoomMessage(create, 4, 1700000000123),
         R"({"type":"create_room","nick":"Ace","iconIndex":4,"room":{"id":"","name":"Raid \"night\"",)"
         R"("hostPeerId":"","hostNick":"Ace","peerCount":1,"maxPeers":10,"locked":true,"lanOnly":false,)"
         R"("createdAtUnixMs":1700000000123},"payload":{"pin":"1234"}})"},
        {createRoomMessage({"Open", "Ace", "", false}, 0, 5),
         R"({"type":"create_room","nick":"Ace","iconIndex":0,"room":{"id":"","name":"Open","hostPeerId":"",)"
         R"("hostNick":"Ace","peerCount":1,"maxPeers":10,"locked":false,"lanOnly":false,"createdAtUnixMs":5},)"
         R"("payload":{"pin":""}})"},
        // The locked flag alone also locks the room.
        {extractBalancedValue(createRoomMessage({"Flag", "Ace", "", true}, 0, 5), "room", '{', '}').value(),
         R"({"id":"","name":"Flag","hostPeerId":"","hostNick":"Ace","peerCount":1,"maxPeers":10,"locked":true,)"
         R"("lanOnly":false,"createdAtUnixMs":5})"},
        {joinRoomMessage(join, 9),
         R"({"type":"join_room","roomId":"room-7","nick":"Bee","iconIndex":9,"payload":{"pin":"9876","publicKey":"key"}})"},
        {leaveRoomMessage(), R"({"type":"leave_room"})"},
        {iceSignalMessage(ice),
         R"({"type":"ice_offer","roomId":"room-7","targetPeerId":"peer_b","payload":{"type":"host","port":5000}})"},
        {iceSignalMessage(emptyIce), R"({"type":"ice_candidate","roomId":"r","targetPeerId":"t","payload":{}})"},
        {voiceFrameMessage("room-7", frame),
         R"({"type":"voice_frame","roomId":"room-7","payload":{"sequence":42,"captureUnixMs":-5,"audio":"AQID"}})"},
    };
    // Comparing whole strings pins member order and number formatting as well as content.
    for (const auto& [written, expected] : cases)
        EXPECT_EQ(written, expected);
}

TEST(SignalingProtocol, PeerStatusClampsAndFormatsFloats)
{
    PeerStatus status;
    // Neither peerId nor state appears in the expected output; the state shown to receivers is
    // rebuilt from muted and speaking.
    status.peerId = "never-sent";
    status.nick = "Cat";
    status.iconIndex = 12;
    status.state = 1;
    status.muted = false;
    status.speaking = true;
    status.micLevel = 1.5f;
    status.spectrum = {0.25f, 0.00001f, -0.2f, 1.7f, 0.5f, 1.0f, 0.123456789f};
    // iconIndex 12 is clamped to 9, micLevel 1.5 to 1, and spectrum values into 0..1. Floats print
    // with six significant digits (0.123456789 becomes 0.123457, 0.00001 becomes 1e-05). The seven
    // given bands are padded with zeros to twenty.
    EXPECT_EQ(peerStatusMessage(status),
              R"({"type":"peer_status","nick":"Cat","payload":{"iconIndex":9,"muted":false,"speaking":true,)"
              R"("micLevel":1,"spectrum":[0.25,1e-05,0,1,0.5,1,0.123457,0,0,0,0,0,0,0,0,0,0,0,0,0]}})");
    // The low ends of the clamps: a negative icon becomes 0 and a negative mic level becomes 0.
    status.iconIndex = -3;
    status.micLevel = -1.0f;
    status.muted = true;
    const std::string written = peerStatusMessage(status);
    EXPECT_NE(written.find(R"("iconIndex":0,"muted":true)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("micLevel":0,)"), std::string::npos) << written;
}

TEST(SignalingProtocol, RelayFrameLayout)
{
    // The header, in the order serverFrame also writes it, is: the four magic bytes, a 32-bit
    // sequence, a 64-bit timestamp, a 16-bit sender length, a 16-bit room length and a 32-bit
    // audio length, all big-endian. That makes 24 bytes, followed by sender, room and audio. The
    // client writes a sender length of 0.
    const EncodedVoiceFrame frame{"me", 0x01020304, 0x0A0B0C0D0E0F, {0xAA, 0xBB}};
    const auto bytes = relayFrame("r1", frame);
    ASSERT_TRUE(bytes);
    const std::vector<uint8_t> expected = {'K', 'X', 'R', '1', 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x0A, 0x0B,
                                           0x0C, 0x0D, 0x0E, 0x0F, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
                                           'r', '1', 0xAA, 0xBB};
    EXPECT_EQ(*bytes, expected);

    // A negative timestamp goes out as 0 in the frame (the JSON form keeps it).
    const auto negative = relayFrame("r", EncodedVoiceFrame{"", 1, -5, {1}});
    ASSERT_TRUE(negative);
    // Bytes 8 to 15 hold the timestamp field.
    EXPECT_EQ(std::vector<uint8_t>(negative->begin() + 8, negative->begin() + 16), std::vector<uint8_t>(8, 0));
}

TEST(SignalingProtocol, RelayFrameLimits)
{
    // The limits follow from the header: the room length is a 16-bit field, so 65535 is the
    // longest room id. Audio must be between 1 and 4096 bytes, and an empty payload is refused
    // like an oversized one.
    const std::vector<uint8_t> audio4096(4096, 7), audio4097(4097, 7);
    const std::string room65535(65535, 'r'), room65536(65536, 'r');
    EXPECT_TRUE(relayFrame(room65535, {"", 1, 0, audio4096}));
    EXPECT_FALSE(relayFrame(room65536, {"", 1, 0, {1}}));
    EXPECT_FALSE(relayFrame("r", {"", 1, 0, audio4097}));
    EXPECT_FALSE(relayFrame("r", {"", 1, 0, {}}));
}

// ---- received binary frames ----

std::vector<uint8_t> serverFrame(std::string_view sender, std::string_view room, size_t audioBytes,
                                 uint32_t declaredAudio, uint64_t timestamp = 77)
{
    // Builds a frame as the coordinator sends it. declaredAudio is written apart from audioBytes,
    // so a header can claim more audio than follows. The lengths are cast to 16 bits, which the
    // short sender and room ids used here never overflow.
    std::vector<uint8_t> out = {'K', 'X', 'R', '1'};
    appendNetU32(out, 9);
    appendNetU64(out, timestamp);
    appendNetU16(out, uint16_t(sender.size()));
    appendNetU16(out, uint16_t(room.size()));
    appendNetU32(out, declaredAudio);
    out.insert(out.end(), sender.begin(), sender.end());
    out.insert(out.end(), room.begin(), room.end());
    for (size_t i = 0; i < audioBytes; ++i)
        out.push_back(uint8_t(i));
    return out;
}

TEST(SignalingProtocol, ReceivedRelayFrameRules)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // Changing the last magic byte is enough to make the frame unreadable.
    std::vector<uint8_t> badMagic = serverFrame("p", "r", 1, 1);
    badMagic[3] = '2';
    std::vector<uint8_t> trailing = serverFrame("p", "", 1, 1);
    trailing.insert(trailing.end(), {9, 9, 9});
    // An empty room id is accepted but an empty sender is not. Bytes after the declared audio are
    // ignored, while fewer audio bytes than declared rejects the frame. Twenty-three bytes is one
    // short of the fixed header.
    const Case cases[] = {
        {"smallest", serverFrame("p", "", 1, 1), true},
        {"with room", serverFrame("peer_a", "room", 3, 3), true},
        {"4096 audio", serverFrame("p", "r", 4096, 4096), true},
        {"trailing bytes ignored", trailing, true},
        {"no audio", serverFrame("p", "r", 0, 0), false},
        {"4097 audio", serverFrame("p", "r", 4097, 4097), false},
        {"empty sender", serverFrame("", "r", 1, 1), false},
        {"truncated audio", serverFrame("p", "r", 2, 3), false},
        {"bad magic", badMagic, false},
        {"short header", std::vector<uint8_t>(23, 0), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseServerBinaryMessage(c.bytes.data(), c.bytes.size()).has_value(), c.accepted) << c.name;

    // The all-ones-but-two timestamp is the 64-bit two's-complement pattern of -5.
    const auto frame = serverFrame("peer_a", "room", 3, 3, 0xFFFFFFFFFFFFFFFBull);
    const auto event = parseServerBinaryMessage(frame.data(), frame.size());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, "voice_frame");
    EXPECT_EQ(event->voice.peerId, "peer_a");
    EXPECT_EQ(event->voice.sequence, 9u);
    EXPECT_EQ(event->voice.timestampMs, -5); // the field is read as signed
    EXPECT_EQ(event->voice.payload, (std::vector<uint8_t>{0, 1, 2}));
}

TEST(SignalingProtocol, RelayFrameRoundTripThroughCoordinatorForm)
{
    // What the client writes, with the sender the coordinator puts in, reads back as the same frame.
    const EncodedVoiceFrame sent{"", 123, 456, {5, 6, 7, 8}};
    auto bytes = *relayFrame("room-1", sent);
    // Byte 17 is the low byte of the sender-length field, so the length becomes 1. The 'z' is then
    // inserted right after the header, where the sender precedes the room id, which mimics the
    // coordinator filling in the sender.
    bytes[17] = 1;
    bytes.insert(bytes.begin() + kRelayHeaderBytes, 'z');
    const auto event = parseServerBinaryMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->voice.peerId, "z");
    EXPECT_EQ(event->voice.sequence, 123u);
    EXPECT_EQ(event->voice.timestampMs, 456);
    EXPECT_EQ(event->voice.payload, sent.payload);
}

// ---- parseRoom ----

TEST(SignalingProtocol, ParseRoomDefaultsAndClamps)
{
    // An empty object gives the defaults: name "Squad room", maxPeers 10 and no peers or members.
    const RoomInfo empty = parseRoom("{}");
    EXPECT_EQ(empty.id, "");
    EXPECT_EQ(empty.name, "Squad room");
    EXPECT_EQ(empty.maxPeers, 10u);
    EXPECT_EQ(empty.peerCount, 0u);
    EXPECT_FALSE(empty.locked);
    EXPECT_TRUE(empty.peers.empty());
    EXPECT_TRUE(empty.members.empty());

    struct Case {
        const char* text;
        uint64_t maxPeers;
        uint64_t peerCount;
    };
    // maxPeers is clamped to 1..10, with fractions truncated and NaN taken as 1. peerCount has no
    // upper clamp: negatives become 0, 3.7 becomes 3, and 1e30 saturates to UINT64_MAX instead of
    // wrapping.
    const Case cases[] = {
        {R"({"maxPeers":0})", 1, 0},      {R"({"maxPeers":11})", 10, 0},   {R"({"maxPeers":2.9})", 2, 0},
        {R"({"maxPeers":nan})", 1, 0},    {R"({"maxPeers":1e300})", 10, 0}, {R"({"maxPeers":-4})", 1, 0},
        {R"({"peerCount":-3})", 10, 0},   {R"({"peerCount":3.7})", 10, 3}, {R"({"peerCount":1e30})", 10, UINT64_MAX},
    };
    for (const Case& c : cases) {
        const RoomInfo room = parseRoom(c.text);
        EXPECT_EQ(room.maxPeers, c.maxPeers) << c.text;
        EXPECT_EQ(room.peerCount, c.peerCount) << c.text;
    }
}

TEST(SignalingProtocol, ParseRoomFields)
{
    // The input mixes valid and invalid entries. A number in the peers array, a member without
    // peerId, a negative or fractional icon, and a fractional timestamp all show a different
    // dropping or clamping rule.
    const RoomInfo room = parseRoom(
        R"({"id":"r1","name":"Night","hostPeerId":"p1","hostNick":"Ace","peerCount":2,"maxPeers":6,)"
        R"("locked":true,"lanOnly":true,"createdAtUnixMs":1700000000000.9,"peers":["p1","p\"2",3,"p3"],)"
        R"("members":[{"peerId":"p1","nick":"Ace","iconIndex":12,"host":true},{"nick":"ghost"},)"
        R"({"peerId":"p2","iconIndex":-1},{"peerId":"p3","nick":"C","iconIndex":4.8}]})");
    EXPECT_EQ(room.id, "r1");
    EXPECT_EQ(room.name, "Night");
    EXPECT_EQ(room.hostPeerId, "p1");
    EXPECT_EQ(room.hostNick, "Ace");
    EXPECT_EQ(room.peerCount, 2u);
    EXPECT_EQ(room.maxPeers, 6u);
    EXPECT_TRUE(room.locked);
    EXPECT_TRUE(room.lanOnly);
    // The fractional creation time is truncated, not rounded.
    EXPECT_EQ(room.createdAtUnixMs, 1700000000000);
    // The non-string entry is skipped, and the escaped quote is decoded into the id.
    EXPECT_EQ(room.peers, (std::vector<std::string>{"p1", "p\"2", "p3"}));
    ASSERT_EQ(room.members.size(), 3u); // the member without a peer id is dropped
    EXPECT_EQ(room.members[0].iconIndex, 9);
    EXPECT_TRUE(room.members[0].host);
    EXPECT_EQ(room.members[1].peerId, "p2");
    // A member without a nick gets "Player"; a negative icon clamps to 0.
    EXPECT_EQ(room.members[1].nick, "Player");
    EXPECT_EQ(room.members[1].iconIndex, 0);
    EXPECT_FALSE(room.members[1].host);
    EXPECT_EQ(room.members[2].iconIndex, 4);
    EXPECT_TRUE(parseRoom(R"({"peers":[]})").peers.empty());
}

// ---- received text messages ----

TEST(SignalingProtocol, IgnoredMessages)
{
    // The type match is case-sensitive, and a missing, empty or unknown type is ignored. A
    // joined_room without a room object, or a room_created whose room is a string, is also ignored
    // rather than producing an empty room.
    const char* ignored[] = {
        "", "not json", R"({"type":""})", R"({"type":"mystery"})", R"({"kind":"hello"})",
        R"({"type":"joined_room"})", R"({"type":"room_created","room":"r1"})", R"({"type":"HELLO"})",
    };
    for (const char* text : ignored) {
        const ServerMessage m = parseServerMessage(text);
        EXPECT_EQ(m.kind, Kind::Ignored) << text;
        EXPECT_FALSE(m.event) << text;
    }
}

TEST(SignalingProtocol, Hello)
{
    // A hello gives both the peer id the client adopts and a "connected" event with peer state 3.
    // binaryVoice is set only by an explicit true.
    const ServerMessage m = parseServerMessage(R"({"type":"hello","peerId":"peer_7","binaryVoice":true})");
    EXPECT_EQ(m.kind, Kind::Hello);
    EXPECT_EQ(m.helloPeerId, "peer_7");
    EXPECT_TRUE(m.binaryVoice);
    ASSERT_TRUE(m.event);
    EXPECT_EQ(m.event->type, "connected");
    EXPECT_EQ(m.event->peer.state, 3);
    EXPECT_EQ(m.event->room.maxPeers, 10u);

    const ServerMessage bare = parseServerMessage(R"({"type":"hello"})");
    EXPECT_EQ(bare.helloPeerId, "");
    EXPECT_FALSE(bare.binaryVoice);
    EXPECT_FALSE(parseServerMessage(R"({"type":"hello","binaryVoice":false})").binaryVoice);
}

TEST(SignalingProtocol, Rooms)
{
    // A listing fills rooms and raises no event. The entry without an id is dropped, so two of the
    // three remain.
    const ServerMessage m = parseServerMessage(
        R"({"type":"rooms","rooms":[{"id":"a","name":"A","members":[{"peerId":"x"}]},{"name":"no id"},{"id":"b"}]})");
    EXPECT_EQ(m.kind, Kind::Rooms);
    EXPECT_FALSE(m.event);
    ASSERT_EQ(m.rooms.size(), 2u);
    EXPECT_EQ(m.rooms[0].id, "a");
    EXPECT_EQ(m.rooms[0].members.size(), 1u);
    EXPECT_EQ(m.rooms[1].id, "b");

    // A rooms message without an array still counts as Rooms, with an empty list.
    EXPECT_EQ(parseServerMessage(R"({"type":"rooms"})").kind, Kind::Rooms);
    EXPECT_TRUE(parseServerMessage(R"({"type":"rooms"})").rooms.empty());
    // A member between the type and the array hides the array from the flat reader.
    const ServerMessage hidden = parseServerMessage(R"({"type":"rooms","count":1,"rooms":[{"id":"a"}]})");
    EXPECT_EQ(hidden.kind, Kind::Rooms);
    EXPECT_TRUE(hidden.rooms.empty());
}

TEST(SignalingProtocol, RoomAnswers)
{
    // Both answers carry the parsed room in the event, and the kind tells the client which request
    // was answered.
    const ServerMessage created =
        parseServerMessage(R"({"type":"room_created","room":{"id":"r1","name":"N","peerCount":1}})");
    EXPECT_EQ(created.kind, Kind::RoomCreated);
    ASSERT_TRUE(created.event);
    EXPECT_EQ(created.event->type, "room_created");
    EXPECT_EQ(created.event->room.id, "r1");

    const ServerMessage joined = parseServerMessage(
        R"({"type":"joined_room","room":{"id":"r2","members":[{"peerId":"a"},{"peerId":"b"}]}})");
    EXPECT_EQ(joined.kind, Kind::JoinedRoom);
    ASSERT_TRUE(joined.event);
    EXPECT_EQ(joined.event->type, "joined_room");
    EXPECT_EQ(joined.event->room.id, "r2");
    EXPECT_EQ(joined.event->room.members.size(), 2u);
}

TEST(SignalingProtocol, ErrorText)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // "error" is read first, then "reason", and the fallback is "signaling error". The last case
    // expects the fallback even though an "error" member is present after a numeric one.
    const Case cases[] = {
        {R"({"type":"error","error":"wrong pin"})", "wrong pin"},
        {R"({"type":"error"})", "signaling error"},
        {R"({"type":"error","reason":"room full"})", "room full"},
        {R"({"type":"error","code":4,"error":"x"})", "signaling error"},
    };
    for (const Case& c : cases) {
        const ServerMessage m = parseServerMessage(c.text);
        EXPECT_EQ(m.kind, Kind::Error) << c.text;
        ASSERT_TRUE(m.event);
        EXPECT_EQ(m.event->type, "error");
        EXPECT_EQ(m.event->error, c.error) << c.text;
    }
}

TEST(SignalingProtocol, Signals)
{
    // fromPeerId is read from "peerId", and ice.type repeats the message type. The payload object
    // is kept as its raw text.
    const ServerMessage m = parseServerMessage(
        R"({"type":"ice_answer","roomId":"r1","peerId":"p_from","targetPeerId":"p_me",)"
        R"("payload":{"type":"ice_candidates","candidates":[{"type":"host"}]}})");
    EXPECT_EQ(m.kind, Kind::Event);
    ASSERT_TRUE(m.event);
    EXPECT_EQ(m.event->type, "ice_answer");
    EXPECT_EQ(m.event->ice.roomId, "r1");
    EXPECT_EQ(m.event->ice.fromPeerId, "p_from");
    EXPECT_EQ(m.event->ice.targetPeerId, "p_me");
    EXPECT_EQ(m.event->ice.type, "ice_answer");
    EXPECT_EQ(m.event->ice.payload, R"({"type":"ice_candidates","candidates":[{"type":"host"}]})");

    // A signal with nothing else still becomes an event, with "{}" as the payload and an empty
    // room id.
    const ServerMessage bare = parseServerMessage(R"({"type":"ice_candidate"})");
    ASSERT_TRUE(bare.event);
    EXPECT_EQ(bare.event->ice.payload, "{}");
    EXPECT_EQ(bare.event->ice.roomId, "");
}

TEST(SignalingProtocol, RoomClosed)
{
    // room_closed fills only the room id; the rest of the room keeps its defaults, including
    // maxPeers 10.
    const ServerMessage m = parseServerMessage(R"({"type":"room_closed","roomId":"r9"})");
    ASSERT_TRUE(m.event);
    EXPECT_EQ(m.event->type, "room_closed");
    EXPECT_EQ(m.event->room.id, "r9");
    EXPECT_EQ(m.event->room.name, "");
    EXPECT_EQ(m.event->room.maxPeers, 10u);
}

TEST(SignalingProtocol, PresenceRules)
{
    struct Case {
        const char* text;
        int iconIndex;
        bool muted;
        bool speaking;
        int state;
        float micLevel;
    };
    // Read from the expected values: with no speaking field, micLevel of at least 0.05 counts as
    // speaking (0.04 does not), and an explicit speaking false overrides the level. muted sets
    // state 2 ahead of speaking's state 1. Icon and mic level are clamped, fractions truncated,
    // and NaN read as 0.
    const Case cases[] = {
        {R"({"type":"peer_status","payload":{"micLevel":0.05}})", 0, false, true, 1, 0.05f},
        {R"({"type":"peer_status","payload":{"micLevel":0.04}})", 0, false, false, 0, 0.04f},
        {R"({"type":"peer_status","payload":{"micLevel":0.9,"muted":true}})", 0, true, true, 2, 0.9f},
        {R"({"type":"peer_status","payload":{"micLevel":0.9,"speaking":false}})", 0, false, false, 0, 0.9f},
        {R"({"type":"peer_status","payload":{"speaking":true,"micLevel":1.5}})", 0, false, true, 1, 1.0f},
        {R"({"type":"peer_status","payload":{"micLevel":-2}})", 0, false, false, 0, 0.0f},
        {R"({"type":"peer_status","payload":{"iconIndex":9.9}})", 9, false, false, 0, 0.0f},
        {R"({"type":"peer_status","payload":{"iconIndex":12}})", 9, false, false, 0, 0.0f},
        {R"({"type":"peer_status","payload":{"iconIndex":-3}})", 0, false, false, 0, 0.0f},
        {R"({"type":"peer_status","payload":{"iconIndex":nan,"micLevel":nan}})", 0, false, false, 0, 0.0f},
        // Without a payload the top level stands in for it.
        {R"({"type":"peer_joined","iconIndex":4,"muted":true,"micLevel":0.5})", 4, true, true, 2, 0.5f},
    };
    // A fixed time point is passed in so that updatedAt can be compared exactly; each parsed
    // status is stamped with this argument.
    const auto now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(42);
    for (const Case& c : cases) {
        const ServerMessage m = parseServerMessage(c.text, now);
        ASSERT_TRUE(m.event) << c.text;
        const PeerStatus& p = m.event->peer;
        EXPECT_EQ(p.iconIndex, c.iconIndex) << c.text;
        EXPECT_EQ(p.muted, c.muted) << c.text;
        EXPECT_EQ(p.speaking, c.speaking) << c.text;
        EXPECT_EQ(p.state, c.state) << c.text;
        EXPECT_FLOAT_EQ(p.micLevel, c.micLevel) << c.text;
        EXPECT_EQ(p.updatedAt, now);
    }

    // Sender id and nick come from the top level even when a payload is present.
    const ServerMessage named =
        parseServerMessage(R"({"type":"peer_left","peerId":"p1","nick":"Ace","payload":{}})", now);
    ASSERT_TRUE(named.event);
    EXPECT_EQ(named.event->type, "peer_left");
    EXPECT_EQ(named.event->peer.peerId, "p1");
    EXPECT_EQ(named.event->peer.nick, "Ace");
    // A missing nick defaults to "Player". This call uses the overload without a time argument.
    EXPECT_EQ(parseServerMessage(R"({"type":"peer_status"})").event->peer.nick, "Player");
}

TEST(SignalingProtocol, PresenceSpectrum)
{
    // The lambda dereferences the event directly, because every peer_status yields one.
    const auto bands = [](const std::string& array) {
        return parseServerMessage(R"({"type":"peer_status","payload":{"spectrum":)" + array + "}}").event->peer.spectrum;
    };
    // Builds 25 values, 0.01 to 0.25. Only the first twenty bands are kept, so band 19 holds 0.20
    // and the rest are dropped.
    std::string many = "[";
    for (int i = 0; i < 25; ++i)
        many += (i ? "," : "") + std::to_string(0.01 * (i + 1));
    many += "]";
    const auto full = bands(many);
    EXPECT_FLOAT_EQ(full[0], 0.01f);
    EXPECT_FLOAT_EQ(full[19], 0.20f);

    // Spaces around values are allowed, and each band is clamped into 0..1.
    const auto three = bands("[ 0.5, 1.7 ,-0.2]");
    EXPECT_FLOAT_EQ(three[0], 0.5f);
    EXPECT_FLOAT_EQ(three[1], 1.0f);
    EXPECT_FLOAT_EQ(three[2], 0.0f);
    for (size_t i = 3; i < three.size(); ++i)
        EXPECT_EQ(three[i], 0.0f);

    // Reading stops at the first value that is not a number; that band and every later one stay 0.
    const auto stopped = bands("[0.3,x,0.4]");
    EXPECT_FLOAT_EQ(stopped[0], 0.3f);
    EXPECT_EQ(stopped[1], 0.0f);
    EXPECT_EQ(stopped[2], 0.0f);
    EXPECT_EQ(bands("[]")[0], 0.0f);
}

TEST(SignalingProtocol, RelayedVoiceJson)
{
    // The capture time 99.9 is truncated to 99, and the audio is base64-decoded.
    const ServerMessage m = parseServerMessage(
        R"({"type":"voice_frame","roomId":"r","peerId":"p2","payload":{"sequence":4294967297,"captureUnixMs":99.9,"audio":"AQID"}})");
    ASSERT_TRUE(m.event);
    EXPECT_EQ(m.kind, Kind::Event);
    EXPECT_EQ(m.event->type, "voice_frame");
    EXPECT_EQ(m.event->voice.peerId, "p2");
    EXPECT_EQ(m.event->voice.sequence, 1u); // low 32 bits
    EXPECT_EQ(m.event->voice.timestampMs, 99);
    EXPECT_EQ(m.event->voice.payload, (std::vector<uint8_t>{1, 2, 3}));

    // A negative sequence and a negative capture time both read as 0.
    const ServerMessage negative = parseServerMessage(
        R"({"type":"voice_frame","peerId":"p2","payload":{"sequence":-4,"captureUnixMs":-5,"audio":"AQ=="}})");
    ASSERT_TRUE(negative.event);
    EXPECT_EQ(negative.event->voice.sequence, 0u);
    EXPECT_EQ(negative.event->voice.timestampMs, 0);

    // These frames are dropped entirely: no sender, empty audio, audio that is not valid base64,
    // or no payload.
    const char* dropped[] = {
        R"({"type":"voice_frame","payload":{"audio":"AQID"}})",
        R"({"type":"voice_frame","peerId":"p","payload":{"audio":""}})",
        R"({"type":"voice_frame","peerId":"p","payload":{"audio":"AQ*D"}})",
        R"({"type":"voice_frame","peerId":"p"})",
    };
    for (const char* text : dropped) {
        const ServerMessage d = parseServerMessage(text);
        EXPECT_EQ(d.kind, Kind::Ignored) << text;
        EXPECT_FALSE(d.event) << text;
    }
}

TEST(SignalingProtocol, JsonVoiceRoundTrip)
{
    // The JSON form the client writes, with the sender the coordinator adds, reads back unchanged.
    const EncodedVoiceFrame sent{"", 7, 1700000000001, {0, 255, 128, 64, 32}};
    std::string text = voiceFrameMessage("room", sent);
    // Inserting before the final brace adds a top-level peerId, as the coordinator does when
    // relaying.
    text.insert(text.size() - 1, R"(,"peerId":"p9")");
    const ServerMessage m = parseServerMessage(text);
    ASSERT_TRUE(m.event);
    EXPECT_EQ(m.event->voice.peerId, "p9");
    EXPECT_EQ(m.event->voice.sequence, 7u);
    // The JSON form carries the full millisecond timestamp.
    EXPECT_EQ(m.event->voice.timestampMs, 1700000000001);
    EXPECT_EQ(m.event->voice.payload, sent.payload);
}

} // namespace
} // namespace kxo
