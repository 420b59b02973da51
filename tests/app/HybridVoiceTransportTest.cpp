/*
 * Exercises HybridVoiceTransport's choice of path for each outgoing frame, and handleDirectFrame
 * and handleRelayedFrame's choice whether to play an incoming one. Each runs against a
 * RecordingVoiceCore fake whose log records direct.send, relay.send, engine.play and markSpeaking
 * calls. The inputs per case are the mode on fake.audio, the two disable switches in the process
 * environment, whether the local member is in a room, the other members, and which routes
 * fake.direct reports live. Switches sets the environment for one case and restores it when
 * destroyed, and one test shows the transport reads mode and switches anew at every frame.
 */
#include "app/HybridVoiceTransport.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/app/RecordingVoiceCore.h"
#include "support/voice/EnvironmentVariable.h"

namespace kxo {
namespace {

using test::CallLog;
using Mode = VoiceTransportMode;
using Switch = std::optional<std::string>;

// In the cases only the exact value "1" turns either switch off; "0", "", " 1", "yes", "11" and
// "true" all leave the path on.
constexpr const char* kDirectSwitch = "KXO_DISABLE_DIRECT_UDP";
constexpr const char* kRelaySwitch = "KXO_DISABLE_RELAY_FALLBACK";

// Sets both switches for one case and puts back what the process had.
class Switches {
public:
    // The old values are read before anything is set, so the destructor can put back what the
    // process had.
    Switches(const Switch& direct, const Switch& relay)
        : savedDirect(read(kDirectSwitch))
        , savedRelay(read(kRelaySwitch))
    {
        test::setOrUnsetEnvironment(kDirectSwitch, direct);
        test::setOrUnsetEnvironment(kRelaySwitch, relay);
    }
    ~Switches()
    {
        test::setOrUnsetEnvironment(kDirectSwitch, savedDirect);
        test::setOrUnsetEnvironment(kRelaySwitch, savedRelay);
    }
    // A copy would restore the same saved values a second time, possibly undoing a later Switches.
    Switches(const Switches&) = delete;
    Switches& operator=(const Switches&) = delete;

private:
    // Returning nullopt for an unset variable keeps "unset" apart from "set to empty" in the saved
    // state.
    static Switch read(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? Switch(value) : std::nullopt;
    }
    Switch savedDirect;
    Switch savedRelay;
};

// The payload is non-empty, and the sequence appears as "#n" in the logged calls.
EncodedVoiceFrame frameFrom(const std::string& sender, uint32_t sequence)
{
    EncodedVoiceFrame frame;
    frame.peerId = sender;
    frame.sequence = sequence;
    frame.timestampMs = 1000;
    frame.payload = { 'K', 'X', 'O', '2', 1, 2, 3 };
    return frame;
}

// The local member peer_me in room-1 with the given other members.
void enterRoom(test::RecordingVoiceCore& fake, const std::vector<std::string>& members)
{
    RoomInfo room;
    room.id = "room-1";
    ASSERT_TRUE(fake.session.model().createRoom(room, "peer_me", "Me"));
    for (const std::string& id : members) {
        PeerStatus status;
        status.peerId = id;
        fake.session.model().addOrUpdatePeer(status);
    }
}

struct SendCase {
    const char* what;
    Mode mode;
    Switch directSwitch;
    Switch relaySwitch;
    bool inRoom;
    std::vector<std::string> members;
    std::set<std::string> live;
    CallLog expected;
};

// Auto sends directly, and also relays once per frame when any room member lacks a live route; a
// live route to a non-member does not count. Udp only sends directly, and Relay only relays.
// Switch "1" drops the direct or the relay send. Out of a room, Auto and Udp still call
// direct.send while Relay sends nothing.
TEST(HybridVoiceTransport, RoutesEachOutgoingFrameByModeSwitchesAndRouteLiveness)
{
    const CallLog directOnly = { "direct.send #1" };
    const CallLog both = { "direct.send #1", "relay.send room-1 #1" };
    const CallLog relayOnly = { "relay.send room-1 #1" };
    const CallLog nothing = {};
    const std::vector<std::string> two = { "peer_a", "peer_b" };
    const std::vector<SendCase> cases = {
        { "auto, every member live", Mode::Auto, {}, {}, true, two, { "peer_a", "peer_b" }, directOnly },
        { "auto, one member not live", Mode::Auto, {}, {}, true, two, { "peer_a" }, both },
        { "auto, no member live: relayed once", Mode::Auto, {}, {}, true, two, {}, both },
        { "auto, alone in the room", Mode::Auto, {}, {}, true, {}, {}, directOnly },
        { "auto, a live route to a stranger does not count", Mode::Auto, {}, {}, true, { "peer_a" },
            { "peer_x" }, both },
        { "udp, no member live", Mode::Udp, {}, {}, true, two, {}, directOnly },
        { "relay, every member live", Mode::Relay, {}, {}, true, two, { "peer_a", "peer_b" }, relayOnly },
        { "relay, alone", Mode::Relay, {}, {}, true, {}, {}, relayOnly },
        { "auto, direct off, one member not live", Mode::Auto, "1", {}, true, two, { "peer_a" }, relayOnly },
        { "auto, direct off, every member live", Mode::Auto, "1", {}, true, two, { "peer_a", "peer_b" },
            nothing },
        { "udp, direct off", Mode::Udp, "1", {}, true, two, {}, nothing },
        { "auto, direct switch 0", Mode::Auto, "0", {}, true, two, { "peer_a" }, both },
        { "auto, direct switch empty", Mode::Auto, "", {}, true, two, { "peer_a" }, both },
        { "auto, direct switch ' 1'", Mode::Auto, " 1", {}, true, two, { "peer_a" }, both },
        { "auto, direct switch 'yes'", Mode::Auto, "yes", {}, true, two, { "peer_a" }, both },
        { "auto, relay off, no member live", Mode::Auto, {}, "1", true, two, {}, directOnly },
        { "relay, relay off", Mode::Relay, {}, "1", true, two, {}, nothing },
        { "relay, relay switch 11", Mode::Relay, {}, "11", true, two, {}, relayOnly },
        { "auto, both off", Mode::Auto, "1", "1", true, two, {}, nothing },
        { "auto, out of a room", Mode::Auto, {}, {}, false, {}, {}, directOnly },
        { "udp, out of a room", Mode::Udp, {}, {}, false, {}, {}, directOnly },
        { "relay, out of a room", Mode::Relay, {}, {}, false, {}, {}, nothing },
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingVoiceCore fake;
        if (c.inRoom)
            enterRoom(fake, c.members);
        fake.direct.liveRoutes = c.live;
        fake.audio.transport = c.mode;
        // Declared before the transport and destroyed at the end of each iteration, so every case
        // starts from the process's own switches.
        const Switches switches(c.directSwitch, c.relaySwitch);
        HybridVoiceTransport transport(&fake.direct, &fake.coordinator, &fake.session, &fake.audio);
        // Sending through the base reference checks that the engine reaches this override through
        // VoiceTransport.
        VoiceTransport& asEngineSees = transport;
        asEngineSees.sendVoiceFrame(frameFrom("peer_me", 1));
        EXPECT_EQ(fake.log, c.expected);
    }
}

// Frame 1, with the direct switch on and peer_a not live, is only relayed. Frame 2, after the
// switch is restored, goes both ways. Frame 3, under Udp, goes direct only. Frame 4, under Auto
// with peer_a now live, also goes direct only. The transport keeps nothing from construction.
TEST(HybridVoiceTransport, ReadsTheModeAndTheSwitchesAtEveryFrame)
{
    test::RecordingVoiceCore fake;
    enterRoom(fake, { "peer_a" });
    HybridVoiceTransport transport(&fake.direct, &fake.coordinator, &fake.session, &fake.audio);
    {
        const Switches switches("1", {});
        transport.sendVoiceFrame(frameFrom("peer_me", 1));
    }
    transport.sendVoiceFrame(frameFrom("peer_me", 2));
    fake.audio.transport = Mode::Udp; // as applied in the audio-settings window
    transport.sendVoiceFrame(frameFrom("peer_me", 3));
    fake.direct.liveRoutes = { "peer_a" };
    fake.audio.transport = Mode::Auto;
    transport.sendVoiceFrame(frameFrom("peer_me", 4));
    EXPECT_EQ(fake.log,
        (CallLog { "relay.send room-1 #1", "direct.send #2", "relay.send room-1 #2", "direct.send #3",
            "direct.send #4" }));
}

struct ReceiveCase {
    const char* what;
    Mode mode;
    Switch directSwitch;
    Switch relaySwitch;
    bool senderLive;
    bool played;
};

// Hands one frame of peer_a, a known member, to the handler under each case; a played frame
// marks peer_a speaking with the path's level.
void expectPlayed(const std::vector<ReceiveCase>& cases,
    void (*handler)(const VoiceCore&, const EncodedVoiceFrame&), const std::string& level)
{
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingVoiceCore fake;
        enterRoom(fake, { "peer_a" });
        if (c.senderLive)
            fake.direct.liveRoutes = { "peer_a" };
        fake.audio.transport = c.mode;
        const Switches switches(c.directSwitch, c.relaySwitch);
        handler(fake.core(), frameFrom("peer_a", 9));
        const CallLog played = { "engine.play peer_a #9", "session.markSpeaking peer_a " + level };
        EXPECT_EQ(fake.log, c.played ? played : CallLog {});
        EXPECT_EQ(fake.session.peers().back().state, c.played ? 1 : 0);
    }
}

// A direct frame is played unless the mode is Relay or the direct switch is "1". Neither route
// liveness nor the relay switch matters, and the speaking level is 0.65.
TEST(HybridVoiceTransport, DirectFramesArePlayedUnlessTheModeIsRelayOrTheDirectPathIsOff)
{
    const std::vector<ReceiveCase> cases = {
        { "auto", Mode::Auto, {}, {}, true, true },
        { "auto, sender's route not live", Mode::Auto, {}, {}, false, true },
        { "udp", Mode::Udp, {}, {}, true, true },
        { "relay, route live", Mode::Relay, {}, {}, true, false },
        { "auto, direct off", Mode::Auto, "1", {}, true, false },
        { "udp, direct off", Mode::Udp, "1", {}, true, false },
        { "auto, direct switch 0", Mode::Auto, "0", {}, true, true },
        { "auto, relay off", Mode::Auto, {}, "1", true, true },
    };
    expectPlayed(cases, handleDirectFrame, "0.65");
}

// A relayed frame is never played under Udp or with the relay switch "1". Under Auto it plays only
// while the sender has no live route, even when the direct switch is off. Under Relay it plays
// regardless of routes, and the speaking level is 0.55.
TEST(HybridVoiceTransport, RelayedFramesArePlayedOnlyWhenNoOtherPathCarriesThem)
{
    const std::vector<ReceiveCase> cases = {
        { "auto, sender's route live: heard directly", Mode::Auto, {}, {}, true, false },
        { "auto, sender's route not live", Mode::Auto, {}, {}, false, true },
        { "relay, route live", Mode::Relay, {}, {}, true, true },
        { "relay, route not live", Mode::Relay, {}, {}, false, true },
        { "udp", Mode::Udp, {}, {}, false, false },
        { "auto, relay off", Mode::Auto, {}, "1", false, false },
        { "relay, relay off", Mode::Relay, {}, "1", true, false },
        { "auto, relay switch 'true'", Mode::Auto, {}, "true", false, true },
        // With the direct path off nothing comes directly, but a live route still wins.
        { "auto, direct off, route not live", Mode::Auto, "1", {}, false, true },
        { "auto, direct off, route live", Mode::Auto, "1", {}, true, false },
    };
    expectPlayed(cases, handleRelayedFrame, "0.55");
}

// peer_a has no live route here, so a frame with a payload would be played under both modes; only
// the empty payload stops it.
TEST(HybridVoiceTransport, RelayedFrameWithoutPayloadIsIgnored)
{
    test::RecordingVoiceCore fake;
    enterRoom(fake, { "peer_a" });
    EncodedVoiceFrame empty = frameFrom("peer_a", 5);
    empty.payload.clear();
    for (const Mode mode : { Mode::Auto, Mode::Relay }) {
        fake.audio.transport = mode;
        handleRelayedFrame(fake.core(), empty);
    }
    EXPECT_TRUE(fake.log.empty());
}

// No route is live, so the relayed frame also plays under Auto. The stranger is played and marked
// speaking on both paths, yet the member count stays at two, peer_me and peer_a.
TEST(HybridVoiceTransport, FrameOfAnUnknownSenderIsPlayedWithoutAddingIt)
{
    test::RecordingVoiceCore fake;
    enterRoom(fake, { "peer_a" });
    handleDirectFrame(fake.core(), frameFrom("peer_stranger", 1));
    handleRelayedFrame(fake.core(), frameFrom("peer_stranger", 2));
    EXPECT_EQ(fake.log,
        (CallLog { "engine.play peer_stranger #1", "session.markSpeaking peer_stranger 0.65",
            "engine.play peer_stranger #2", "session.markSpeaking peer_stranger 0.55" }));
    EXPECT_EQ(fake.session.peers().size(), 2u);
}

} // namespace
} // namespace kxo
