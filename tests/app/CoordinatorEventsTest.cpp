/*
 * Drives handleSignalingEvent and forwardDirectSignal against a RecordingVoiceCore fake. For each
 * signaling event type it checks the exact ordered log of calls into the engine, session and
 * direct-route parts, plus the member list and room state left behind. The fixture puts the local
 * member peer_m in room-1 with peer_a known, and the table test rebuilds that state before every
 * case so no case sees another's leftovers. Further tests pin down several behaviours: the
 * placeholder records made on joined_room, how presence gates speaking, the byte-order offer rule,
 * the blanking of error text, and what happens once the room has closed.
 */
#include "app/CoordinatorEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/RecordingVoiceCore.h"

namespace kxo {
namespace {

using test::CallLog;

// Every other field keeps its default; the other builders start from this one.
SignalingEvent eventOf(const std::string& type)
{
    SignalingEvent event;
    event.type = type;
    return event;
}

// The distinctive nick "Zed" and icon 6 let a test tell a real status from a placeholder record.
// An empty peerId gives the "without id" cases, which must leave the log empty.
SignalingEvent presenceEvent(const std::string& type, const std::string& peerId)
{
    SignalingEvent event = eventOf(type);
    event.peer.peerId = peerId;
    event.peer.nick = "Zed";
    event.peer.iconIndex = 6;
    event.peer.state = 0;
    return event;
}

// An empty peer list is what room_closed and the cases that carry no membership use.
SignalingEvent roomEvent(
    const std::string& type, const std::string& roomId, std::vector<std::string> peers = {})
{
    SignalingEvent event = eventOf(type);
    event.room.id = roomId;
    event.room.peers = std::move(peers);
    return event;
}

// Only "peer_a", the type and the JSON body reappear in the expected log. "room-other" and
// "peer_someone_else" match neither room-1 nor peer_m, which is what the case label "room and
// target not compared" refers to.
SignalingEvent iceEvent(const std::string& type)
{
    SignalingEvent event = eventOf(type);
    event.ice = { "room-other", "peer_a", "peer_someone_else", type, "{\"candidates\":[]}" };
    return event;
}

// Sequence 4 shows up as "#4" in the expected engine.play line. An empty payload makes the handler
// do nothing at all.
SignalingEvent voiceEvent(std::vector<uint8_t> payload)
{
    SignalingEvent event = eventOf("voice_frame");
    event.voice.peerId = "peer_a";
    event.voice.sequence = 4;
    event.voice.payload = std::move(payload);
    return event;
}

SignalingEvent errorEvent(const std::string& text)
{
    SignalingEvent event = eventOf("error");
    event.error = text;
    return event;
}

// The local member peer_m in room-1 with peer_a already known.
class CoordinatorEventsTest : public ::testing::Test {
protected:
    // Joins room-1 as peer_m and then adds peer_a, giving the member order peer_m, peer_a that the
    // `before` list expects. The table test calls this again before each case, so joinRoom is
    // relied on to succeed even when the model is already in room-1.
    void SetUp() override
    {
        RoomInfo room;
        room.id = "room-1";
        room.peers = { "peer_a", "peer_m" };
        room.peerCount = 2;
        ASSERT_TRUE(fake.session.model().joinRoom(room, "peer_m", "Me"));
        PeerStatus known;
        known.peerId = "peer_a";
        // Only the id is set, so this record is the bare minimum a member needs.
        fake.session.model().addOrUpdatePeer(known);
    }

    // The comparisons with membersAfter are order-sensitive, so this keeps the session's own
    // order.
    std::vector<std::string> memberIds() const
    {
        std::vector<std::string> ids;
        for (const PeerStatus& peer : fake.session.peers())
            ids.push_back(peer.peerId);
        return ids;
    }

    test::RecordingVoiceCore fake;
};

// `what` labels the SCOPED_TRACE; `expected` is the full ordered call log; `inRoomAfter` checks
// whether currentRoom still holds a value.
struct EventCase {
    const char* what;
    SignalingEvent event;
    CallLog expected;
    std::vector<std::string> membersAfter;
    bool inRoomAfter;
};

TEST_F(CoordinatorEventsTest, ReactsToEachEventType)
{
    // The state SetUp builds, expected after every case that must change nothing.
    const std::vector<std::string> before = { "peer_m", "peer_a" };
    // In joined_room our own id peer_m gets no record. peer_a, though already known, is still
    // re-added; it sorts before peer_m, so we wait for its offer, while peer_z sorts after and we
    // offer. clearMix comes first. room_closed with an empty id counts as our room, but "room-"
    // does not, so ids are compared whole, not by prefix.
    const std::vector<EventCase> cases = {
        { "joined_room adds every listed member but us and prepares its route",
            roomEvent("joined_room", "room-1", { "peer_a", "peer_m", "peer_z" }),
            { "engine.clearMix", "session.addOrUpdatePeer peer_a", "direct.ensurePeer peer_a wait",
                "session.addOrUpdatePeer peer_z", "direct.ensurePeer peer_z offer" },
            { "peer_m", "peer_a", "peer_z" }, true },
        { "peer_joined of a later id: we offer", presenceEvent("peer_joined", "peer_z"),
            { "session.addOrUpdatePeer peer_z", "direct.ensurePeer peer_z offer" },
            { "peer_m", "peer_a", "peer_z" }, true },
        { "peer_joined of an earlier id: we wait", presenceEvent("peer_joined", "peer_b"),
            { "session.addOrUpdatePeer peer_b", "direct.ensurePeer peer_b wait" },
            { "peer_m", "peer_a", "peer_b" }, true },
        { "peer_joined without id", presenceEvent("peer_joined", ""), {}, before, true },
        { "peer_status", presenceEvent("peer_status", "peer_q"), { "session.addOrUpdatePeer peer_q" },
            { "peer_m", "peer_a", "peer_q" }, true },
        { "peer_status without id", presenceEvent("peer_status", ""), {}, before, true },
        { "peer_left", presenceEvent("peer_left", "peer_a"),
            { "engine.removeMix peer_a", "session.removePeer peer_a", "direct.removePeer peer_a" },
            { "peer_m" }, true },
        { "peer_left without id", presenceEvent("peer_left", ""), {}, before, true },
        { "ice_offer, room and target not compared", iceEvent("ice_offer"),
            { "direct.handleSignal peer_a ice_offer {\"candidates\":[]}" }, before, true },
        { "ice_answer", iceEvent("ice_answer"),
            { "direct.handleSignal peer_a ice_answer {\"candidates\":[]}" }, before, true },
        { "ice_candidate", iceEvent("ice_candidate"),
            { "direct.handleSignal peer_a ice_candidate {\"candidates\":[]}" }, before, true },
        { "voice_frame from a member without a live route", voiceEvent({ 1, 2, 3 }),
            { "engine.play peer_a #4", "session.markSpeaking peer_a 0.55" }, before, true },
        { "voice_frame without payload", voiceEvent({}), {}, before, true },
        { "room_closed for our room", roomEvent("room_closed", "room-1"),
            { "engine.clearMix", "direct.stop", "session.leaveRoom" }, {}, false },
        { "room_closed without a room id", roomEvent("room_closed", ""),
            { "engine.clearMix", "direct.stop", "session.leaveRoom" }, {}, false },
        { "room_closed for another room", roomEvent("room_closed", "room-7"), {}, before, true },
        { "room_closed for an id that begins ours", roomEvent("room_closed", "room-"), {}, before, true },
        { "error", errorEvent("room is full"), {}, before, true },
        { "connected", eventOf("connected"), {}, before, true },
        { "room_created", roomEvent("room_created", "room-9", { "peer_x" }), {}, before, true },
        { "an unknown type", presenceEvent("peer_waved", "peer_x"), {}, before, true },
        { "types compare exactly", presenceEvent("Peer_Joined", "peer_x"), {}, before, true },
        { "an empty type", eventOf(""), {}, before, true },
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls made through session.model() never appear in the expected logs, so clearing before
        // SetUp still leaves only the handler's own calls.
        fake.log.clear();
        // This restores room-1 with peer_m and peer_a after a case that closed the room or removed
        // peer_a.
        SetUp();
        handleSignalingEvent(fake.core(), c.event);
        EXPECT_EQ(fake.log, c.expected);
        EXPECT_EQ(memberIds(), c.membersAfter);
        EXPECT_EQ(fake.session.currentRoom().has_value(), c.inRoomAfter);
    }
}

// Of the listed members peer_m, peer_b and peer_c, only the two others get records: nick "Player",
// icon 0, state 3, not muted, not speaking, level 0. The session reports state 0 for such a
// member, and a later peer_status replaces the nick and icon with the real ones.
TEST_F(CoordinatorEventsTest, JoinedRoomShowsMembersAsPlaceholdersUntilTheirStatus)
{
    handleSignalingEvent(fake.core(), roomEvent("joined_room", "room-1", { "peer_m", "peer_b", "peer_c" }));
    // `given` holds the records handed to addOrUpdatePeer, before the session derives anything
    // from them.
    ASSERT_EQ(fake.session.given.size(), 2u);
    for (const PeerStatus& record : fake.session.given) {
        EXPECT_EQ(record.nick, "Player");
        EXPECT_EQ(record.iconIndex, 0);
        EXPECT_EQ(record.state, 3);
        EXPECT_FALSE(record.muted);
        EXPECT_FALSE(record.speaking);
        EXPECT_EQ(record.micLevel, 0.0f);
    }
    // The session itself derives the state from mute and speech: idle until a frame arrives.
    EXPECT_EQ(fake.session.peers().back().nick, "Player");
    EXPECT_EQ(fake.session.peers().back().state, 0);

    handleSignalingEvent(fake.core(), presenceEvent("peer_status", "peer_c"));
    EXPECT_EQ(fake.session.peers().back().nick, "Zed");
    EXPECT_EQ(fake.session.peers().back().iconIndex, 6);
}

// Late peer_status and peer_joined events arrive after the close, including ones naming ourselves.
// They must neither recreate members nor put the client back into a room.
TEST_F(CoordinatorEventsTest, AfterTheRoomClosedMemberEventsBringNoOneBack)
{
    handleSignalingEvent(fake.core(), roomEvent("room_closed", "room-1"));
    for (const SignalingEvent& late : { presenceEvent("peer_status", "peer_m"), presenceEvent("peer_status", "peer_a"),
             presenceEvent("peer_joined", "peer_m"), presenceEvent("peer_joined", "peer_z") }) {
        handleSignalingEvent(fake.core(), late);
    }
    EXPECT_TRUE(memberIds().empty());
    EXPECT_FALSE(fake.session.currentRoom().has_value());
}

// A voice frame from peer_a after a quiet status leaves state 0 and level 0. After a status with
// speaking set and state 1, the same frame sets level 0.55, the value in the table's markSpeaking
// line.
TEST_F(CoordinatorEventsTest, PresenceDecidesWhetherPlayedFramesShowTheirSenderSpeaking)
{
    SignalingEvent quiet = presenceEvent("peer_status", "peer_a");
    handleSignalingEvent(fake.core(), quiet);
    handleSignalingEvent(fake.core(), voiceEvent({ 1, 2, 3 }));
    EXPECT_EQ(fake.session.peers().back().state, 0);
    EXPECT_EQ(fake.session.peers().back().micLevel, 0.0f);

    SignalingEvent talking = quiet;
    talking.peer.speaking = true;
    talking.peer.state = 1;
    handleSignalingEvent(fake.core(), talking);
    handleSignalingEvent(fake.core(), voiceEvent({ 1, 2, 3 }));
    EXPECT_EQ(fake.session.peers().back().state, 1);
    EXPECT_FLOAT_EQ(fake.session.peers().back().micLevel, 0.55f);
}

// leaveRoom clears the local id, and shouldSendOffer is false when the local id is empty. Every
// route is therefore prepared with "wait", while the empty id in the joined_room list is skipped
// entirely.
TEST_F(CoordinatorEventsTest, WithoutALocalIdRoutesArePreparedButNoOfferIsSent)
{
    fake.session.model().leaveRoom();
    fake.log.clear();
    handleSignalingEvent(fake.core(), roomEvent("joined_room", "room-1", { "peer_a", "", "peer_b" }));
    handleSignalingEvent(fake.core(), presenceEvent("peer_joined", "peer_c"));
    EXPECT_EQ(fake.log,
        (CallLog { "engine.clearMix", "session.addOrUpdatePeer peer_a", "direct.ensurePeer peer_a wait",
            "session.addOrUpdatePeer peer_b", "direct.ensurePeer peer_b wait",
            "session.addOrUpdatePeer peer_c", "direct.ensurePeer peer_c wait" }));
}

// An offer happens only when both ids are non-empty and the local one sorts first by unsigned
// bytes. For example, 0x7f against 0xc3 gives an offer; a signed comparison would treat 0xc3 as
// negative and flip the result.
TEST(OfferRule, TheMemberWhoseIdSortsFirstOffers)
{
    struct Case {
        const char* local;
        const char* peer;
        bool offer;
    };
    const Case cases[] = {
        { "peer_a", "peer_b", true },
        { "peer_b", "peer_a", false },
        { "peer_ab", "peer_a", false }, // a prefix sorts before its extensions
        { "peer_a", "peer_ab", true },
        { "peer_a", "peer_a", false },
        { "", "peer_a", false },
        { "peer_a", "", false },
        { "", "", false },
        { "Peer_z", "peer_a", true }, // plain bytes: upper case first
        { "peer_\x7f", "peer_\xc3\xa9", true }, // bytes compare unsigned
        { "peer_\xc3\xa9", "peer_\x7f", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " vs " + c.peer);
        EXPECT_EQ(shouldSendOffer(c.local, c.peer), c.offer);
    }
    // Of every pair of distinct non-empty ids exactly one side offers.
    for (const Case& c : cases) {
        if (*c.local != '\0' && *c.peer != '\0' && std::string(c.local) != c.peer) {
            EXPECT_NE(shouldSendOffer(c.local, c.peer), shouldSendOffer(c.peer, c.local));
        }
    }
}

// Each case expects one line: "signaling error: ", then the text, then a newline. Each control
// byte in the cases (ESC, BEL, LF, CR, tab, DEL, NUL) becomes one space, and bytes from 0x80 up
// pass through. For example, "title\x07\x1b[2J" becomes "title  [2J", with two spaces.
TEST_F(CoordinatorEventsTest, ErrorEventWritesOneLineWithItsControlBytesBlanked)
{
    struct Case {
        std::string text;
        std::string line;
    };
    const std::vector<Case> cases = {
        { "room is full", "signaling error: room is full\n" },
        { "", "signaling error: \n" },
        { "evil\x1b]0;title\x07\x1b[2Jdone", "signaling error: evil ]0;title  [2Jdone\n" },
        { "two\nlines\r\tand\x7f", "signaling error: two lines  and \n" },
        { "\xd0\xba\xd0\xbe\xd0\xbc\xd0\xbd\xd0\xb0\xd1\x82\xd0\xb0 ~", // UTF-8 stays
            "signaling error: \xd0\xba\xd0\xbe\xd0\xbc\xd0\xbd\xd0\xb0\xd1\x82\xd0\xb0 ~\n" },
        { std::string("nul\0byte", 8), "signaling error: nul byte\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Emptying the stream per case means each comparison sees only that case's line.
        fake.errors.str("");
        handleSignalingEvent(fake.core(), errorEvent(c.text));
        EXPECT_EQ(fake.errors.str(), c.line);
    }
    EXPECT_TRUE(fake.session.currentRoom().has_value()); // errors never stop the client
}

// The signal goes to coordinator.sendIce with the current room id and an empty sender. Once
// room_closed has left no current room, nothing is sent.
TEST_F(CoordinatorEventsTest, SignalForwarderSendsInTheCurrentRoomWithoutASender)
{
    forwardDirectSignal(fake.core(), "peer_a", "ice_offer", "{\"v\":1}");
    EXPECT_EQ(fake.log, CallLog { "coordinator.sendIce room-1 from= to=peer_a ice_offer {\"v\":1}" });

    fake.log.clear();
    handleSignalingEvent(fake.core(), roomEvent("room_closed", "room-1"));
    fake.log.clear();
    forwardDirectSignal(fake.core(), "peer_a", "ice_candidate", "{}");
    EXPECT_TRUE(fake.log.empty());
}

} // namespace
} // namespace kxo
