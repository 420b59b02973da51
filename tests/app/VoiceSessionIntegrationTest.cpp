/*
 * Runs the bundled coordinator as a separate process and has nine clients fill ten places in one
 * room. It then checks that a tenth client is admitted both by the coordinator and by a local
 * VoiceSession. The joined_room event, fed through a VoiceCoreAdapter, brings the session to ten
 * peers without raising the stored count. An eleventh client must be refused by the coordinator.
 * waitForEvent polls the client, because events are delivered only while it is pumped.
 */
#include "app/VoiceSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CoordinatorEvents.h"
#include "app/VoiceCore.h"
#include "net/DirectVoiceTransport.h"
#include "net/SignalingClient.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "support/net/CoordinatorProcess.h"
#include "voice/VoiceEngine.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;

// Pumps the client until an event of that type arrives, for at most 5 s.
std::optional<SignalingEvent> waitForEvent(
    SignalingClient& client, std::vector<SignalingEvent>& events, const std::string& type)
{
    // The steady clock keeps the 5 s limit unaffected by wall-clock changes.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Pumping runs the event callback, which appends to events. The whole vector is scanned
        // each round, so an event delivered by an earlier pump, or during joinRoom, is still
        // found.
        client.pump();
        for (const SignalingEvent& event : events) {
            if (event.type == type)
                return event;
        }
        // A short sleep keeps the loop from spinning while nothing has arrived.
        std::this_thread::sleep_for(2ms);
    }
    // Returning nullopt after the deadline lets the caller fail with ASSERT instead of hanging.
    return std::nullopt;
}

// Nine members in a room of ten on the bundled coordinator; the tenth joins and must be in.
TEST(VoiceSessionOnCoordinator, JoiningTheLastFreePlaceEntersTheRoom)
{
    test::TempDir dir(test::TempDir::Enter::Yes);
    test::CoordinatorProcess server;
    ASSERT_TRUE(server.start(KXO_COORDINATOR_PATH));
    // The clients connect to the "/ws" path under the server's base url.
    const std::string url = server.url() + "/ws";

    std::vector<std::unique_ptr<SignalingClient>> members;
    for (int i = 0; i < 9; ++i) {
        members.push_back(std::make_unique<SignalingClient>());
        ASSERT_TRUE(members.back()->connect(url, "M" + std::to_string(i), "user-" + std::to_string(i), 0));
    }
    CreateRoomRequest create;
    create.name = "Squad room";
    create.nick = "M0";
    const std::optional<RoomInfo> created = members[0]->createRoom(create);
    ASSERT_TRUE(created.has_value());
    // The request sets only a name and a nick; the test depends on the coordinator answering with
    // a limit of 10.
    ASSERT_EQ(created->maxPeers, 10u);
    for (int i = 1; i < 9; ++i)
        ASSERT_TRUE(members[i]->joinRoom({ created->id, "M" + std::to_string(i), "", "" }).has_value());

    SignalingClient joiner;
    std::vector<SignalingEvent> events;
    // The callback is registered before connecting and joining, so the joined_room event is
    // captured in events.
    joiner.setEventCallback([&](const SignalingEvent& event) { events.push_back(event); });
    ASSERT_TRUE(joiner.connect(url, "Last", "user-last", 3));
    const std::optional<RoomInfo> joined = joiner.joinRoom({ created->id, "Last", "", "" });
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->peerCount, 10u); // the coordinator counts the joiner already
    EXPECT_EQ(joined->maxPeers, 10u);

    test::ManualClock clock;
    VoiceSession session(clock);
    // A 10/10 answer is still accepted, because VoiceSession refuses a room at its limit only when
    // the answer does not already list the local id.
    EXPECT_TRUE(session.joinRoom(*joined, joiner.peerId(), "Last"));
    ASSERT_TRUE(session.currentRoom().has_value());
    EXPECT_EQ(session.currentRoom()->id, created->id);
    EXPECT_EQ(session.currentRoom()->peerCount, 10u);
    EXPECT_EQ(session.localPeer().peerId, joiner.peerId());

    // Its "joined_room" event brings in the nine others; the count stays at ten.
    VoiceEngine engine(nativeVoiceDevices(), clock);
    DirectVoiceTransport direct;
    AudioSettings audio;
    // The adapter is built on the joiner, so the core's signaling client is the one whose events
    // are pumped here.
    VoiceCoreAdapter adapter(engine, session, direct, joiner, audio);
    const std::optional<SignalingEvent> event = waitForEvent(joiner, events, "joined_room");
    ASSERT_TRUE(event.has_value());
    handleSignalingEvent(adapter.core(), *event);
    // Ten entries: the local member plus the nine others from the event.
    EXPECT_EQ(session.peers().size(), 10u);
    EXPECT_EQ(session.currentRoom()->peerCount, 10u);

    // An eleventh is turned away by the coordinator itself.
    SignalingClient late;
    ASSERT_TRUE(late.connect(url, "Late", "user-late", 0));
    EXPECT_FALSE(late.joinRoom({ created->id, "Late", "", "" }).has_value());

    // Every client disconnects before the server object goes out of scope at the end of the test.
    late.disconnect();
    joiner.disconnect();
    for (auto& member : members)
        member->disconnect();
}

} // namespace
} // namespace kxo
