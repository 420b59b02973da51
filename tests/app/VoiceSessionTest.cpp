/*
 * Unit tests for VoiceSession, driven by a ManualClock so that timestamps and ageing are exact.
 * They cover the rules for entering a room: the limit, counting the local member once, and
 * refusal. They check the peer list order, with the local member first and remote ids in byte
 * order. They check how presence reports and voice frames decide a remote peer's shown activity.
 * They cover the timed decay in tick: a 220 ms speech hold and 8 s without news going offline.
 * They also check the clamping done by the local setters.
 */
#include "app/VoiceSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/ManualClock.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;

// Builds a room whose host is peer_host/"Host", so a test can tell whether the session replaced
// the host. An empty peers list means the room does not list the local id.
RoomInfo roomWith(uint64_t peerCount, uint64_t maxPeers, std::vector<std::string> peers = {})
{
    RoomInfo room;
    room.id = "room-1";
    room.name = "Squad room";
    room.hostPeerId = "peer_host";
    room.hostNick = "Host";
    room.peerCount = peerCount;
    room.maxPeers = maxPeers;
    room.peers = std::move(peers);
    return room;
}

// The record keeps the offline state of a member the room listed before its first presence,
// so its frames show it speaking by their level alone.
PeerStatus presence(const std::string& id, const std::string& nick = "Bob", bool muted = false)
{
    PeerStatus status;
    status.peerId = id;
    status.nick = nick;
    // Icon 4 lets tests confirm that a report's icon is taken over.
    status.iconIndex = 4;
    status.muted = muted;
    return status;
}

std::vector<std::string> ids(const std::vector<PeerStatus>& peers)
{
    std::vector<std::string> out;
    for (const PeerStatus& peer : peers)
        out.push_back(peer.peerId);
    return out;
}

class VoiceSessionTest : public ::testing::Test {
protected:
    // Looks a peer up by id; on a miss it records a non-fatal failure and returns a default
    // status, so the test goes on.
    PeerStatus remote(const std::string& id) const
    {
        for (const PeerStatus& peer : session.peers())
            if (peer.peerId == id)
                return peer;
        ADD_FAILURE() << "no peer " << id;
        return {};
    }
    // Joins a room as peer_me with two known members.
    void joinWithMembers()
    {
        // The room counts 2 and does not list peer_me, so joining stores 3;
        // RefusedJoinLeavesTheSessionUntouched relies on that.
        ASSERT_TRUE(session.joinRoom(roomWith(2, 10), "peer_me", "Me"));
        session.addOrUpdatePeer(presence("peer_a", "Alice"));
        session.addOrUpdatePeer(presence("peer_b", "Bob"));
    }

    test::ManualClock clock;
    VoiceSession session { clock };
};

TEST_F(VoiceSessionTest, StartsOutsideAnyRoomWithAnOfflineLocalStatus)
{
    EXPECT_FALSE(session.currentRoom().has_value());
    EXPECT_TRUE(session.peers().empty());
    const PeerStatus& local = session.localPeer();
    EXPECT_EQ(local.peerId, "");
    EXPECT_EQ(local.nick, "");
    // An empty id with state 3 is the offline status used outside any room.
    EXPECT_EQ(local.state, 3);
    EXPECT_EQ(local.iconIndex, 0);
    EXPECT_FALSE(local.muted);
    EXPECT_EQ(local.updatedAt, clock.now());
}

TEST_F(VoiceSessionTest, CreateRoomClampsTheLimitAndNamesTheLocalMemberHost)
{
    struct Case {
        uint64_t maxPeers;
        uint64_t stored;
    };
    // Both 0 and 25 store 10, so a zero limit becomes 10 and anything above 10 is capped there; 1
    // and 4 are kept as given.
    for (const Case c : { Case { 0, 10 }, Case { 25, 10 }, Case { 4, 4 }, Case { 1, 1 }, Case { 10, 10 } }) {
        SCOPED_TRACE(c.maxPeers);
        // The room's count of 7 is ignored: a created room holds only its creator, so 1 is stored.
        RoomInfo room = roomWith(7, c.maxPeers);
        EXPECT_TRUE(session.createRoom(room, "peer_me", "Me"));
        ASSERT_TRUE(session.currentRoom().has_value());
        EXPECT_EQ(session.currentRoom()->maxPeers, c.stored);
        EXPECT_EQ(session.currentRoom()->peerCount, 1u);
        EXPECT_EQ(session.currentRoom()->hostPeerId, "peer_me");
        EXPECT_EQ(session.currentRoom()->hostNick, "Me");
        EXPECT_EQ(session.localPeer().state, 0);
        EXPECT_EQ(ids(session.peers()), std::vector<std::string> { "peer_me" });
    }
}

TEST_F(VoiceSessionTest, JoinRoomCountsTheLocalMemberOnceAndRefusesOnlyARoomFullWithoutUs)
{
    struct Case {
        const char* what;
        uint64_t peerCount;
        uint64_t maxPeers;
        std::vector<std::string> listed;
        bool entered;
        uint64_t storedCount;
    };
    // The rule shown by the cases is that a room listing the local id keeps its count. Otherwise
    // the count gains one, and the join is refused when the count already reaches the limit. For
    // example, 9/10 unlisted is entered at 10, while 10/10 unlisted is refused.
    const std::vector<Case> cases = {
        { "room of 3 that does not list us", 3, 10, {}, true, 4 },
        { "room of 10/10 without us", 10, 10, {}, false, 0 },
        { "room of 12/10 without us", 12, 10, {}, false, 0 },
        { "coordinator's answer at 2/10, us counted", 2, 10, { "peer_host", "peer_me" }, true, 2 },
        // The last free place: 9 members before us, the coordinator's answer says 10/10.
        { "coordinator's answer at 10/10 after joining 9/10", 10, 10,
            { "peer_0", "peer_1", "peer_2", "peer_3", "peer_4", "peer_5", "peer_6", "peer_7", "peer_8",
                "peer_me" },
            true, 10 },
        { "room of 9/10 that does not list us", 9, 10, {}, true, 10 },
        { "room lists another id that begins with ours", 10, 10, { "peer_me2" }, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a new session, so a refusal is checked against an empty one.
        VoiceSession fresh(clock);
        EXPECT_EQ(fresh.joinRoom(roomWith(c.peerCount, c.maxPeers, c.listed), "peer_me", "Me"), c.entered);
        ASSERT_EQ(fresh.currentRoom().has_value(), c.entered);
        if (c.entered) {
            EXPECT_EQ(fresh.currentRoom()->peerCount, c.storedCount);
            EXPECT_EQ(fresh.currentRoom()->maxPeers, c.maxPeers);
            EXPECT_EQ(fresh.currentRoom()->hostPeerId, "peer_host");
            EXPECT_EQ(fresh.currentRoom()->hostNick, "Host");
            EXPECT_EQ(fresh.localPeer().peerId, "peer_me");
            EXPECT_EQ(fresh.localPeer().state, 0);
        }
    }
}

TEST_F(VoiceSessionTest, JoinRoomListingUsAmongItsMembersIsEnteredAtItsLastPlace)
{
    RoomInfo room = roomWith(10, 10);
    // Being named among the room's members counts as being listed, just as the peers list does, so
    // 10/10 is entered and the count stays 10.
    room.members.push_back({ "peer_me", "Me", 2, false });
    EXPECT_TRUE(session.joinRoom(room, "peer_me", "Me"));
    EXPECT_EQ(session.currentRoom()->peerCount, 10u);
}

TEST_F(VoiceSessionTest, RefusedJoinLeavesTheSessionUntouched)
{
    joinWithMembers();
    session.toggleLocalMute();
    const PeerStatus localBefore = session.localPeer();
    // peer_other is not listed in a 10/10 room, so it is refused. The room, the peers and the mute
    // set earlier must all survive.
    EXPECT_FALSE(session.joinRoom(roomWith(10, 10), "peer_other", "Other"));
    EXPECT_EQ(session.currentRoom()->id, "room-1");
    EXPECT_EQ(session.currentRoom()->peerCount, 3u);
    EXPECT_EQ(ids(session.peers()), (std::vector<std::string> { "peer_me", "peer_a", "peer_b" }));
    EXPECT_EQ(session.localPeer().peerId, localBefore.peerId);
    EXPECT_TRUE(session.localPeer().muted);
}

TEST_F(VoiceSessionTest, EnteringAnotherRoomDropsEveryPeerAndResetsTheLocalStatus)
{
    joinWithMembers();
    // The icon, the mute and the clock step are changed first so that the reset and the new
    // timestamp can be seen.
    session.setLocalIcon(7);
    session.toggleLocalMute();
    clock.advance(1s);
    EXPECT_TRUE(session.createRoom(roomWith(1, 10), "peer_new", "New"));
    EXPECT_EQ(ids(session.peers()), std::vector<std::string> { "peer_new" });
    EXPECT_FALSE(session.localPeer().muted);
    EXPECT_EQ(session.localPeer().iconIndex, 0);
    EXPECT_EQ(session.localPeer().updatedAt, clock.now());
}

TEST_F(VoiceSessionTest, LeaveRoomEmptiesEverything)
{
    session.leaveRoom(); // valid outside a room
    joinWithMembers();
    clock.advance(1s);
    session.leaveRoom();
    EXPECT_FALSE(session.currentRoom().has_value());
    EXPECT_TRUE(session.peers().empty());
    // Leaving restores the initial offline status with an empty nick, but restamps it with the
    // current time.
    EXPECT_EQ(session.localPeer().state, 3);
    EXPECT_EQ(session.localPeer().nick, "");
    EXPECT_EQ(session.localPeer().updatedAt, clock.now());
}

TEST_F(VoiceSessionTest, PeersListTheLocalMemberFirstThenRemoteIdsInByteOrder)
{
    ASSERT_TRUE(session.createRoom(roomWith(1, 10), "peer_m", "Me"));
    // In byte order, the upper-case "Peer_z" sorts before every lower-case id, and the id ending
    // in bytes above 0x7f sorts last.
    for (const char* id : { "peer_b", "peer_ab", "peer_a", "Peer_z", "peer_\xc3\xa9" })
        session.addOrUpdatePeer(presence(id));
    EXPECT_EQ(ids(session.peers()),
        (std::vector<std::string> { "peer_m", "Peer_z", "peer_a", "peer_ab", "peer_b", "peer_\xc3\xa9" }));
}

TEST_F(VoiceSessionTest, PresenceUpdatesForTheLocalOrAnEmptyIdAreIgnored)
{
    joinWithMembers();
    const auto before = ids(session.peers());
    // A report carrying the local id must neither add a second local entry nor rename the local
    // member; a report with an empty id is dropped.
    session.addOrUpdatePeer(presence("peer_me", "Imposter"));
    session.addOrUpdatePeer(presence("", "Nobody"));
    EXPECT_EQ(ids(session.peers()), before);
    EXPECT_EQ(session.localPeer().nick, "Me");
}

TEST_F(VoiceSessionTest, ActivityComesFromVoiceFramesNotFromThePeersReport)
{
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    PeerStatus report = presence("peer_a");
    report.speaking = true;
    report.micLevel = 0.9f;
    report.spectrum.fill(0.5f);
    report.state = 1;
    session.addOrUpdatePeer(report);
    // The report's speaking flag, level, spectrum and state 1 are all discarded, so an unmuted
    // remote starts idle at level 0.
    EXPECT_EQ(remote("peer_a").state, 0);
    EXPECT_FALSE(remote("peer_a").speaking);
    EXPECT_EQ(remote("peer_a").micLevel, 0.0f);
    EXPECT_EQ(remote("peer_a").spectrum[3], 0.0f);
    EXPECT_EQ(remote("peer_a").nick, "Bob");
    EXPECT_EQ(remote("peer_a").iconIndex, 4);

    // Only a voice frame sets speaking, state 1 and the shown level.
    session.markPeerSpeaking("peer_a", 0.55f);
    EXPECT_EQ(remote("peer_a").state, 1);
    EXPECT_TRUE(remote("peer_a").speaking);
    EXPECT_FLOAT_EQ(remote("peer_a").micLevel, 0.55f);

    // A later report keeps the activity the frames set, but takes nick, icon and state.
    report.nick = "Renamed";
    report.speaking = false;
    report.micLevel = 0.0f;
    session.addOrUpdatePeer(report);
    EXPECT_EQ(remote("peer_a").nick, "Renamed");
    EXPECT_EQ(remote("peer_a").state, 1);
    EXPECT_FLOAT_EQ(remote("peer_a").micLevel, 0.55f);

    // Muted in a report: silent, and the speech mark is gone.
    report.muted = true;
    session.addOrUpdatePeer(report);
    EXPECT_EQ(remote("peer_a").state, 2);
    EXPECT_FALSE(remote("peer_a").speaking);
    EXPECT_EQ(remote("peer_a").micLevel, 0.0f);
}

TEST_F(VoiceSessionTest, FramesShowTheirSenderSpeakingOnlyWhileItsLatestPresenceSaysSo)
{
    // A presence as its sender's client derives it from its own microphone.
    struct Report {
        int state; // 3: the room's placeholder, before any presence
        bool speaking;
        bool muted;
    };
    const Report listed { 3, false, false };
    const Report talking { 1, true, false };
    const Report quiet { 0, false, false };
    const Report muted { 2, false, true };
    struct Case {
        const char* what;
        std::vector<Report> reports;
        std::optional<float> frameLevel; // none: no frame
        int state;
        float level;
        std::chrono::milliseconds reportAge = 0ms; // between the last report and the frame
    };
    // Read across these cases, a frame shows its sender speaking at the frame's level unless the
    // latest presence that is not a placeholder, no older than 1000 ms, says it is silent. A muted
    // sender shows state 2 but keeps the frame's level.
    const std::vector<Case> cases = {
        { "no presence yet: the direct frame's level decides", { listed }, 0.65f, 1, 0.65f },
        { "no presence yet: the relayed frame's level decides", { listed }, 0.55f, 1, 0.55f },
        { "presence says speaking: direct frame", { listed, talking }, 0.65f, 1, 0.65f },
        { "presence says speaking: relayed frame", { talking }, 0.55f, 1, 0.55f },
        { "presence says silent: idle at level 0", { listed, quiet }, 0.65f, 0, 0.0f },
        { "presence says silent: relayed frame", { quiet }, 0.55f, 0, 0.0f },
        { "silent after speaking: the latest counts", { talking, quiet }, 0.65f, 0, 0.0f },
        { "speaking after silent: the latest counts", { quiet, talking }, 0.65f, 1, 0.65f },
        { "a later placeholder leaves the presence's word", { quiet, listed }, 0.65f, 0, 0.0f },
        { "presence says speaking, no frame: idle", { talking }, std::nullopt, 0, 0.0f },
        { "muted: the frame's level is kept, still muted", { muted }, 0.65f, 2, 0.65f },
        { "muted before any presence", { { 3, false, true } }, 0.55f, 2, 0.55f },
        { "unmuted and silent", { muted, quiet }, 0.65f, 0, 0.0f },
        { "presence says silent, a second old: still counts", { quiet }, 0.65f, 0, 0.0f, 1000ms },
        { "presence out of date: the frame's level decides again", { quiet }, 0.65f, 1, 0.65f, 1001ms },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceSession fresh(clock);
        ASSERT_TRUE(fresh.joinRoom(roomWith(1, 10), "peer_me", "Me"));
        for (const Report& r : c.reports) {
            PeerStatus status = presence("peer_a", "A", r.muted);
            status.state = r.state;
            status.speaking = r.speaking;
            // The 0.3 in a speaking report is never shown; every expected level comes from the
            // frame.
            status.micLevel = r.speaking ? 0.3f : 0.0f;
            fresh.addOrUpdatePeer(status);
        }
        // The advance ages the latest report: at 1000 ms it still counts, at 1001 ms it no longer
        // does.
        clock.advance(c.reportAge);
        if (c.frameLevel)
            fresh.markPeerSpeaking("peer_a", *c.frameLevel);
        // There is one remote and the local member comes first, so back() is peer_a.
        const auto shown = [&] { return fresh.peers().back(); };
        EXPECT_EQ(shown().state, c.state);
        EXPECT_EQ(shown().speaking, c.state == 1);
        EXPECT_FLOAT_EQ(shown().micLevel, c.level);

        // Whatever the frame showed holds for 220 ms, then a peer that is not muted is idle.
        fresh.tick(clock.now() + 220ms);
        EXPECT_EQ(shown().state, c.state);
        // The clock has not moved since the frame, so the two ticks fall 220 and 221 ms after it;
        // the 220 ms bound is inclusive.
        fresh.tick(clock.now() + 221ms);
        EXPECT_EQ(shown().state, c.state == 2 ? 2 : 0);
        EXPECT_EQ(shown().speaking, false);
    }
}

TEST_F(VoiceSessionTest, FramesFromASilentSenderStillKeepItOnline)
{
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    PeerStatus quiet = presence("peer_a");
    quiet.state = 0;
    session.addOrUpdatePeer(quiet);
    clock.advance(5s);
    session.markPeerSpeaking("peer_a", 0.65f);
    clock.advance(5s);
    // The frame arrived 5 s ago and reset the 8 s staleness, so the peer is idle (state 0) rather
    // than offline. The 5 s old presence no longer decided the frame's activity.
    session.tick(clock.now());
    EXPECT_EQ(remote("peer_a").state, 0);
}

TEST_F(VoiceSessionTest, WhatPeersReportedGoesWithTheRoomAndWithThePeer)
{
    PeerStatus quiet = presence("peer_a");
    quiet.state = 0;
    const auto frameShowsSpeaking = [&] {
        session.addOrUpdatePeer(presence("peer_a")); // listed again, no presence
        session.markPeerSpeaking("peer_a", 0.65f);
        return remote("peer_a").speaking;
    };
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    session.addOrUpdatePeer(quiet);
    // The quiet presence is fresh, so the frame cannot show peer_a speaking.
    EXPECT_FALSE(frameShowsSpeaking());

    // Removing the peer also forgets what it reported, so once it is listed again only the frame
    // decides.
    session.removePeer("peer_a");
    EXPECT_TRUE(frameShowsSpeaking());

    session.addOrUpdatePeer(quiet);
    // Entering a room again likewise clears the reports gathered in the previous one.
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    EXPECT_TRUE(frameShowsSpeaking());
}

TEST_F(VoiceSessionTest, OutsideARoomMemberNewsChangesNothing)
{
    PeerStatus ownFormer = presence("peer_me");
    ownFormer.state = 0;
    const auto sendNews = [&] {
        session.addOrUpdatePeer(presence("peer_a"));
        // Outside a room, news about the former local id or any other id is dropped and creates no
        // entries.
        session.addOrUpdatePeer(ownFormer);
        session.markPeerSpeaking("peer_a", 0.65f);
        session.markPeerSpeaking("peer_me", 0.65f);
        session.removePeer("peer_b");
        session.tick(clock.now());
    };
    sendNews(); // before any room
    EXPECT_TRUE(session.peers().empty());

    joinWithMembers();
    session.leaveRoom();
    sendNews();
    EXPECT_TRUE(session.peers().empty());
    EXPECT_FALSE(session.currentRoom().has_value());

    // Back in a room, the news of before left no trace.
    ASSERT_TRUE(session.createRoom(roomWith(1, 10), "peer_new", "Me"));
    EXPECT_EQ(ids(session.peers()), std::vector<std::string> { "peer_new" });
}

TEST_F(VoiceSessionTest, MutedPeersFrameStoresItsLevelButKeepsItMuted)
{
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    session.addOrUpdatePeer(presence("peer_a", "A", true));
    session.markPeerSpeaking("peer_a", 0.65f);
    EXPECT_EQ(remote("peer_a").state, 2);
    EXPECT_FALSE(remote("peer_a").speaking);
    EXPECT_FLOAT_EQ(remote("peer_a").micLevel, 0.65f);
    // The 220 ms rule does not reset a muted peer.
    clock.advance(1s);
    session.tick(clock.now());
    EXPECT_EQ(remote("peer_a").state, 2);
    EXPECT_FLOAT_EQ(remote("peer_a").micLevel, 0.65f);
}

TEST_F(VoiceSessionTest, VoiceFrameMarksClampTheLevelAgainstTheThreshold)
{
    struct Case {
        float level;
        float stored;
        int state;
    };
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    session.addOrUpdatePeer(presence("peer_a"));
    // 0.05 is the inclusive threshold. 0.04 stays idle but its level is still stored, and levels
    // are clamped to the range 0 to 1.
    for (const Case c : { Case { 0.04f, 0.04f, 0 }, Case { 0.05f, 0.05f, 1 }, Case { 3.0f, 1.0f, 1 },
             Case { -1.0f, 0.0f, 0 } }) {
        SCOPED_TRACE(c.level);
        session.markPeerSpeaking("peer_a", c.level);
        EXPECT_FLOAT_EQ(remote("peer_a").micLevel, c.stored);
        EXPECT_EQ(remote("peer_a").state, c.state);
        EXPECT_EQ(remote("peer_a").speaking, c.state == 1);
    }
}

TEST_F(VoiceSessionTest, FrameFromAnUnknownPeerChangesNothing)
{
    joinWithMembers();
    const auto before = ids(session.peers());
    // A frame from an id that is not in the room is not turned into a new peer.
    session.markPeerSpeaking("peer_stranger", 0.65f);
    EXPECT_EQ(ids(session.peers()), before);
}

TEST_F(VoiceSessionTest, TickAgesPeersBySpeechHoldAndStaleAge)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds sinceFrame;
        int state;
        float level;
    };
    // Staleness counts from the last news; exactly 8000 ms is still idle, and 8500 ms is offline
    // (state 3) at level 0.
    const std::vector<Case> cases = {
        { "frame 200 ms ago holds", 200ms, 1, 0.65f },
        { "frame exactly 220 ms ago holds", 220ms, 1, 0.65f },
        { "frame 221 ms ago decays", 221ms, 0, 0.0f },
        { "frame 250 ms ago decays", 250ms, 0, 0.0f },
        { "exactly 8 s without news is not stale yet", 8000ms, 0, 0.0f },
        { "8.5 s without news is offline", 8500ms, 3, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceSession fresh(clock);
        ASSERT_TRUE(fresh.joinRoom(roomWith(1, 10), "peer_me", "Me"));
        PeerStatus status = presence("peer_a");
        status.spectrum.fill(0.3f);
        fresh.addOrUpdatePeer(status);
        fresh.markPeerSpeaking("peer_a", 0.65f);
        // One tick, taken at the frame time plus sinceFrame, checks both the 220 ms hold and the 8
        // s staleness.
        fresh.tick(clock.now() + c.sinceFrame);
        const PeerStatus peer = fresh.peers().back();
        EXPECT_EQ(peer.state, c.state);
        EXPECT_FLOAT_EQ(peer.micLevel, c.level);
        EXPECT_EQ(peer.speaking, c.state == 1);
    }
}

TEST_F(VoiceSessionTest, OfflinePeerStaysAndComesBackWithItsNextNews)
{
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    session.addOrUpdatePeer(presence("peer_a", "A", true));
    // After 9 s without news the peer goes offline but keeps its muted flag.
    clock.advance(9s);
    session.tick(clock.now());
    EXPECT_EQ(remote("peer_a").state, 3);
    EXPECT_TRUE(remote("peer_a").muted);
    // A new report brings the peer back to idle.
    session.addOrUpdatePeer(presence("peer_a", "A", false));
    EXPECT_EQ(remote("peer_a").state, 0);
    clock.advance(9s);
    session.tick(clock.now());
    // After going offline again, a frame alone brings the peer back, this time speaking.
    session.markPeerSpeaking("peer_a", 0.55f);
    EXPECT_EQ(remote("peer_a").state, 1);
}

TEST_F(VoiceSessionTest, PeerCountFollowsTheRemotePeersWithinTheLimit)
{
    ASSERT_TRUE(session.createRoom(roomWith(1, 3), "peer_me", "Me"));
    for (const char* id : { "peer_a", "peer_b", "peer_c", "peer_d" })
        session.addOrUpdatePeer(presence(id));
    // Adding four remotes stops the count at the limit of 3, although the list holds 5 entries:
    // the local member plus four.
    EXPECT_EQ(session.currentRoom()->peerCount, 3u);
    EXPECT_EQ(session.peers().size(), 5u);
    session.removePeer("peer_a");
    // After a removal the count is the local member plus the remaining remotes: 1 + 3 = 4. The
    // unknown id leaves it unchanged, and two more removals give 1 + 1 = 2.
    EXPECT_EQ(session.currentRoom()->peerCount, 4u);
    session.removePeer("peer_unknown");
    session.removePeer("peer_b");
    session.removePeer("peer_c");
    EXPECT_EQ(session.currentRoom()->peerCount, 2u);
}

TEST_F(VoiceSessionTest, LocalMicLevelFollowsTheThresholdAndMute)
{
    struct Case {
        float level;
        float stored;
        int state;
    };
    ASSERT_TRUE(session.createRoom(roomWith(1, 10), "peer_me", "Me"));
    for (const Case c : { Case { 0.04f, 0.04f, 0 }, Case { 0.05f, 0.05f, 1 }, Case { 3.0f, 1.0f, 1 },
             Case { -2.0f, 0.0f, 0 } }) {
        SCOPED_TRACE(c.level);
        // The clock steps 10 ms before each call, so the updatedAt check shows that every call
        // restamps.
        clock.advance(10ms);
        session.setLocalMicLevel(c.level);
        EXPECT_FLOAT_EQ(session.localPeer().micLevel, c.stored);
        EXPECT_EQ(session.localPeer().state, c.state);
        EXPECT_EQ(session.localPeer().speaking, c.state == 1);
        EXPECT_EQ(session.localPeer().updatedAt, clock.now());
    }
    // Muting gives state 2 and level 0. After that, levels and spectra are ignored until unmuting,
    // so the 1.5 bands leave band 0 at 0.
    session.toggleLocalMute();
    EXPECT_EQ(session.localPeer().state, 2);
    EXPECT_EQ(session.localPeer().micLevel, 0.0f);
    session.setLocalMicLevel(0.9f);
    EXPECT_EQ(session.localPeer().state, 2);
    EXPECT_EQ(session.localPeer().micLevel, 0.0f);
    EXPECT_FALSE(session.localPeer().speaking);
    std::array<float, kSpectrumBands> bands {};
    bands.fill(1.5f);
    session.setLocalSpectrum(bands);
    EXPECT_EQ(session.localPeer().spectrum[0], 0.0f);

    session.toggleLocalMute();
    EXPECT_EQ(session.localPeer().state, 0);
    EXPECT_FALSE(session.localPeer().muted);
    session.setLocalSpectrum(bands);
    EXPECT_EQ(session.localPeer().spectrum[19], 1.5f); // copied without clamping
}

TEST_F(VoiceSessionTest, LocalNickAndIcon)
{
    ASSERT_TRUE(session.createRoom(roomWith(1, 10), "peer_me", "Me"));
    clock.advance(1s);
    const auto stamped = session.localPeer().updatedAt;
    // An empty nick is ignored and does not restamp.
    session.setLocalNick("");
    EXPECT_EQ(session.localPeer().nick, "Me");
    EXPECT_EQ(session.localPeer().updatedAt, stamped);
    session.setLocalNick("Captain");
    EXPECT_EQ(session.localPeer().nick, "Captain");
    // After createRoom the local member is the host, so a rename also changes the room's host
    // nick.
    EXPECT_EQ(session.currentRoom()->hostNick, "Captain");
    EXPECT_EQ(session.localPeer().updatedAt, clock.now());

    // A member who is not the host does not rename the host.
    ASSERT_TRUE(session.joinRoom(roomWith(1, 10), "peer_me", "Me"));
    session.setLocalNick("Captain");
    EXPECT_EQ(session.currentRoom()->hostNick, "Host");

    // Icons are clamped to 0 to 9: -3 is stored as 0 and 12 as 9.
    for (const auto& [icon, stored] : { std::pair { -3, 0 }, std::pair { 5, 5 }, std::pair { 12, 9 } }) {
        session.setLocalIcon(icon);
        EXPECT_EQ(session.localPeer().iconIndex, stored);
    }
}

} // namespace
} // namespace kxo
