/*
 * Checks that the core built by VoiceCoreAdapter points at the same session, audio settings and
 * direct transport the adapter was given. It also checks that handleSignalingEvent applies
 * joined_room, peer_left and room_closed events to the real VoiceSession and VoiceEngine. The
 * fixture builds every component without starting it, in declaration order, so the adapter is
 * built last.
 */
#include "app/VoiceCore.h"

#include <gtest/gtest.h>

#include "app/CoordinatorEvents.h"
#include "app/HybridVoiceTransport.h"
#include "app/VoiceSession.h"
#include "net/DirectVoiceTransport.h"
#include "net/SignalingClient.h"
#include "support/ManualClock.h"
#include "voice/VoiceEngine.h"

namespace kxo {
namespace {

// The adapter over the real components, none of them started: nothing is opened, so every
// call must reach its component and be handled there.
class VoiceCoreAdapterTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    // Declared after clock, because members are built in declaration order and the engine is
    // handed the clock.
    VoiceEngine engine { nativeVoiceDevices(), clock };
    VoiceSession session { clock };
    DirectVoiceTransport direct;
    SignalingClient signaling;
    AudioSettings audio;
    // Last member, so each component it is handed already exists when it is built.
    VoiceCoreAdapter adapter { engine, session, direct, signaling, audio };
};

TEST_F(VoiceCoreAdapterTest, EventsReachTheRealSessionAndEngine)
{
    const VoiceCore core = adapter.core();
    RoomInfo room;
    room.id = "room-1";
    room.peers = { "peer_a", "peer_m" };
    ASSERT_TRUE(session.joinRoom(room, "peer_m", "Me"));
    EXPECT_EQ(&core.audio, &audio);
    // Comparing addresses shows the core refers to the fixture's own objects rather than holding
    // copies.
    EXPECT_EQ(&core.session.currentRoom(), &session.currentRoom());

    // The mute is set before the event so the check after it can show that joining cleared
    // peer_a's mix settings.
    engine.setRemotePeerMixSettings("peer_a", 0.5f, true);
    SignalingEvent joined;
    joined.type = "joined_room";
    joined.room = room;
    handleSignalingEvent(core, joined);
    EXPECT_FALSE(engine.remotePeerMixSettings("peer_a").muted); // forgotten on joining
    ASSERT_EQ(session.peers().size(), 2u);
    // The local member comes first, so index 1 is peer_a, which the room lists only by id; the
    // session gives it the nick "Player".
    EXPECT_EQ(session.peers()[1].nick, "Player");
    EXPECT_FALSE(core.direct.hasPeerConnection("peer_a"));

    // Not connected and not started: both paths drop the frame quietly.
    HybridVoiceTransport transport(core);
    EncodedVoiceFrame frame;
    frame.peerId = "peer_m";
    frame.payload = { 1, 2 };
    // There is nothing to assert: the test passes if sending returns without failing.
    transport.sendVoiceFrame(frame);

    // Muted again so the next check shows peer_left also clears the leaving peer's mix settings.
    engine.setRemotePeerMixSettings("peer_a", 0.5f, true);
    SignalingEvent left;
    left.type = "peer_left";
    left.peer.peerId = "peer_a";
    handleSignalingEvent(core, left);
    EXPECT_FALSE(engine.remotePeerMixSettings("peer_a").muted);
    // Only the local member peer_m remains.
    EXPECT_EQ(session.peers().size(), 1u);

    SignalingEvent closed;
    closed.type = "room_closed";
    closed.room.id = "room-1";
    // The closed room's id matches the current room, so the session leaves it and the direct
    // transport ends up not running.
    handleSignalingEvent(core, closed);
    EXPECT_FALSE(session.currentRoom().has_value());
    EXPECT_FALSE(direct.isRunning());
}

} // namespace
} // namespace kxo
