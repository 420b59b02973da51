/*
 * Tests DirectVoiceTransport through TransportHarness, which supplies a fake network, a manual
 * clock, a per-member environment map and the captured log. Start-up tests cover the preferred
 * port, each failure path, and candidate gathering from host addresses, STUN and HTTPS. The
 * fixture starts one transport "me"; its peer exists only as datagrams queued with deliver and as
 * signals passed to handleSignal. A route comes from ensurePeer or handleSignal, and queued
 * datagrams reach it only when pump runs. pump also drives the time-based probes, keepalives,
 * resends and staleness that the tests step through by advancing the clock. route() exposes each
 * peer's counters and timestamps for checking.
 */
#include "net/DirectVoiceTransport.h"

#include <gtest/gtest.h>

#include "net/CandidatesDocument.h"
#include "net/DirectPacket.h"
#include "net/P2PLog.h"
#include "platform/LogFile.h"
#include "support/net/TransportHarness.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using test::TransportHarness;

// Equals the fallback port for invalid KXO_DIRECT_UDP_PORT values in PreferredPortFromEnvironment,
// so the fixture binds it unless the fake network marks it taken.
constexpr uint16_t kMyPort = 40771;
constexpr uint16_t kPeerPort = 40800;

// Copies the characters as bytes with no terminator; used both for payloads and for raw garbage
// datagrams.
std::vector<uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Builds a one-candidate host document; the loopback default matches the source address fromPeer
// uses, so signalled endpoints and delivered datagrams agree.
std::string hostDocument(uint16_t port, const std::string& address = "127.0.0.1")
{
    return direct::writeCandidatesDocument({{"host", address, port}});
}

// Route timestamps such as createdAt and lastProbeAt are integer nanoseconds, so the manual clock
// is converted the same way before comparing.
int64_t ns(const test::ManualClock& clock)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
}

// One transport "me" and a member "peer" that exists only as datagrams the test delivers.
class DirectTransport : public testing::Test {
protected:
    // An ASSERT failing here ends the test before the body runs, so every fixture test can rely on
    // a running transport.
    void SetUp() override
    {
        me = &h.add("me", kMyPort);
        ASSERT_TRUE(h.start("me"));
    }

    DirectVoiceTransport& transport() { return *me->transport; }
    // An ice_candidate signal both creates the route if needed and, as
    // SignalSendsThreeImmediatePingRounds shows, sends three ping rounds at once.
    void introducePeer(const std::string& peer = "peer", uint16_t port = kPeerPort)
    {
        transport().handleSignal(peer, "ice_candidate", hostDocument(port));
    }
    // Nothing is processed until pump; the timestamp 1000 + sequence and payload "v" + sequence
    // let VoiceSequenceRules check each delivered frame against its own sequence.
    void fromPeer(uint8_t type, uint32_t sequence, const std::string& sender = "peer", const std::string& room = "room-1",
        uint16_t port = kPeerPort)
    {
        h.network.deliver(kMyPort, "127.0.0.1", port,
            direct::encodePacket(type, room, sender, sequence, 1000 + sequence, bytesOf("v" + std::to_string(sequence))));
    }
    // Counts only datagrams to the peer's loopback endpoint, not to other endpoints the route may
    // hold.
    std::size_t sendsToPeer() const { return h.network.sentTo("127.0.0.1", kPeerPort).size(); }
    // Dereferences without a check, so call it only once the route exists.
    const DirectPeerRoute& route(const std::string& peer = "peer") { return *transport().route(peer); }

    TransportHarness h;
    TransportHarness::Member* me = nullptr;
};

// Trace of the cases: leading blanks, a '+' sign and trailing junk are accepted (" 6000xyz" gives
// 6000). Zero, negatives, values above 65535, overflowing digits, empty text and non-digits all
// fall back to 40771. 65535 is the largest value kept.
TEST(DirectTransportStart, PreferredPortFromEnvironment)
{
    struct Case {
        const char* value;
        uint16_t expected;
    };
    const Case cases[] = {{"5000", 5000}, {"0", 40771}, {"70000", 40771}, {"abc", 40771}, {"", 40771},
        {" 6000xyz", 6000}, {"+7000", 7000}, {"-5", 40771}, {"99999999999", 40771}, {"65535", 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TransportHarness h;
        // The member is added with port 1, so a 40771 result proves the fallback comes from the
        // transport, not from the harness port.
        auto& member = h.add("me", 1);
        member.environment["KXO_DIRECT_UDP_PORT"] = c.value;
        ASSERT_TRUE(h.start("me"));
        ASSERT_FALSE(member.transport->localCandidates().empty());
        EXPECT_EQ(member.transport->localCandidates().front().port, c.expected);
    }
}

// Every case must leave no socket bound and no running transport. Empty room or peer id fail
// silently before anything else. The cleanup count is 1 only for cases that fail after the network
// library started.
TEST(DirectTransportStart, Failures)
{
    struct Case {
        const char* name;
        std::function<void(TransportHarness&, TransportHarness::Member&)> script;
        std::string room;
        std::string peer;
        const char* line; // nullptr: no log line at all
        // Expected library cleanups: 0 when startup never succeeded, 1 when a later step failed.
        int cleanups;
    };
    const Case cases[] = {
        {"empty room", nullptr, "", "me", nullptr, 0},
        {"empty peer id", nullptr, "room", "", nullptr, 0},
        {"disabled", [](auto&, auto& m) { m.environment["KXO_DISABLE_DIRECT_UDP"] = "1"; }, "room", "me",
            "direct voice transport disabled by KXO_DISABLE_DIRECT_UDP", 0},
        {"library refuses", [](auto& h, auto&) { h.network.refuseStartup = true; }, "room", "me", "WSAStartup failed", 0},
        {"no socket", [](auto& h, auto&) { h.network.refuseSocket = true; }, "room", "me", "UDP socket creation failed", 1},
        {"no port at all", [](auto& h, auto&) { h.network.takenPorts = {kMyPort}; h.network.refuseAutomaticPort = true; },
            "room", "me", "UDP bind failed", 1},
        {"port unreadable", [](auto& h, auto&) { h.network.refuseBoundPort = true; }, "room", "me", "getsockname failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransportHarness h;
        auto& member = h.add("me", kMyPort);
        if (c.script) {
            c.script(h, member);
        }
        // Calls start directly, not through the harness, so the case's room and peer id are used
        // as given.
        EXPECT_FALSE(member.transport->start(c.room, c.peer));
        EXPECT_FALSE(member.transport->isRunning());
        EXPECT_EQ(h.network.boundSockets(), 0u);
        EXPECT_EQ(h.network.cleanups, c.cleanups);
        if (c.line == nullptr) {
            EXPECT_EQ(h.log(), "");
        } else {
            EXPECT_EQ(h.logCount(c.line), 1u);
        }
    }
}

// Only the value "1" disables the transport; "true" leaves it enabled and start succeeds.
TEST(DirectTransportStart, DisabledOnlyByExactlyOne)
{
    TransportHarness h;
    auto& member = h.add("me", kMyPort);
    member.environment["KXO_DISABLE_DIRECT_UDP"] = "true";
    EXPECT_TRUE(h.start("me"));
}

// With the preferred port taken the bind falls back to an automatic port. The fallback warning and
// the later silence warning still print 40771, not the bound port.
TEST(DirectTransportStart, TakenPortFallsBackButTheWarningStillNamesTheDefault)
{
    TransportHarness h;
    h.network.takenPorts = {kMyPort};
    auto& member = h.add("me", kMyPort);
    ASSERT_TRUE(h.start("me"));
    const uint16_t port = member.transport->localCandidates().front().port;
    EXPECT_NE(port, kMyPort);
    EXPECT_EQ(h.logCount("UDP bind to preferred port 40771 failed; falling back to an automatic port"), 1u);
    EXPECT_EQ(h.logCount("direct voice transport started on UDP port " + std::to_string(port) + " candidates=1"), 1u);
    member.transport->ensurePeer("peer", true);
    // 8001 ms is just past the 8-second silence threshold, so the following pump logs the warning
    // once.
    h.clock.advance(8001ms);
    member.transport->pump();
    EXPECT_EQ(h.logCount("no UDP packets received from a peer after 8 seconds; check Windows Firewall/NAT/UDP 40771"), 1u);
}

TEST(DirectTransportStart, CandidatesFromHostStunAndHttps)
{
    TransportHarness h;
    h.network.hostAddresses = {"192.168.1.5", "127.0.0.1", "192.168.1.5", "", "10.8.0.2"};
    h.network.names = {{"one.test", "192.0.2.1"}, {"two.test", "192.0.2.2"}};
    // Both servers see the same mapping, as one NAT would give.
    for (const char* server : {"192.0.2.1:3478", "192.0.2.2:19302"}) {
        // Both fake servers return the same fixed reply built around bytes copied from the
        // request. The transport logs two mapped endpoints but lists the srflx candidate once.
        h.network.udpServers[server] = [](const std::vector<uint8_t>& request) -> std::optional<std::vector<uint8_t>> {
            std::vector<uint8_t> answer(32, 0);
            answer[0] = answer[1] = 0x01;
            answer[3] = 12;
            std::copy(request.begin() + 4, request.begin() + 20, answer.begin() + 4);
            answer[21] = 0x01; // MAPPED-ADDRESS
            answer[23] = 8;
            answer[25] = 0x01;
            answer[26] = 0xEE;
            answer[27] = 0x48; // 61000
            answer[28] = 198;
            answer[29] = 51;
            answer[30] = 100;
            answer[31] = 9;
            return answer;
        };
    }
    auto& member = h.add("me", kMyPort);
    member.environment["KXO_STUN_SERVERS"] = "stun:one.test:3478;two.test;silent.test:1";
    h.network.names["silent.test"] = "192.0.2.3";
    ASSERT_TRUE(h.start("me"));
    const std::vector<Candidate> expected = {{"host", "127.0.0.1", kMyPort}, {"host", "192.168.1.5", kMyPort},
        {"host", "10.8.0.2", kMyPort}, {"srflx", "198.51.100.9", 61000}};
    EXPECT_EQ(member.transport->localCandidates(), expected);
    EXPECT_EQ(h.logCount("STUN mapped endpoint via "), 2u);
    EXPECT_EQ(h.logCount("STUN did not return an external endpoint via silent.test:1"), 1u);
    EXPECT_EQ(h.logCount("external UDP candidate was not discovered"), 0u);
    EXPECT_EQ(h.logCount("local candidate host 192.168.1.5:40771"), 1u);
}

// The HTTPS address joins the candidates with the local port as the last entry. It is typed
// "public" when STUN already found a mapping, and "srflx" when it is the only outside address.
TEST(DirectTransportStart, HttpsCandidateTypeDependsOnStun)
{
    for (const bool stunAnswers : {true, false}) {
        SCOPED_TRACE(stunAnswers);
        TransportHarness h;
        h.network.names["one.test"] = "192.0.2.1";
        if (stunAnswers) {
            h.network.udpServers["192.0.2.1:19302"] = [](const std::vector<uint8_t>& request) {
                std::vector<uint8_t> answer(32, 0);
                answer[0] = answer[1] = 0x01;
                answer[3] = 12;
                std::copy(request.begin() + 4, request.begin() + 20, answer.begin() + 4);
                answer[21] = 0x01;
                answer[23] = 8;
                answer[25] = 0x01;
                answer[27] = 77;
                answer[28] = 198;
                answer[31] = 1;
                return std::optional<std::vector<uint8_t>>(answer);
            };
        }
        // Every HTTPS request gets the same body; the transport uses the whole body as the
        // address.
        h.network.https = [](const HttpsGetRequest&) -> std::optional<std::string> { return std::string("203.0.113.50"); };
        h.addressServices = {{"ip.test", 443, "/"}};
        auto& member = h.add("me", kMyPort);
        member.environment["KXO_STUN_SERVERS"] = "one.test";
        ASSERT_TRUE(h.start("me"));
        const Candidate https{stunAnswers ? "public" : "srflx", "203.0.113.50", kMyPort};
        EXPECT_EQ(member.transport->localCandidates().back(), https);
        EXPECT_EQ(h.logCount("added HTTPS public UDP candidate 203.0.113.50:40771"), 1u);
    }
}

// With no STUN answer and no address service, loopback is the only candidate, yet start still
// succeeds and logs that only LAN/VPN addresses can be used.
TEST(DirectTransportStart, WithoutOutsideAddressStillStarts)
{
    TransportHarness h;
    auto& member = h.add("me", kMyPort);
    ASSERT_TRUE(h.start("me"));
    EXPECT_EQ(member.transport->localCandidates(), (std::vector<Candidate>{{"host", "127.0.0.1", kMyPort}}));
    EXPECT_EQ(h.logCount("external UDP candidate was not discovered; direct voice can only use LAN/VPN addresses"), 1u);
}

// Environment entries come first, in their given order and split at ", ". An entry equal to a
// built-in server keeps its environment position and is not added again from the built-in list.
TEST(DirectTransportStart, BuiltInRepeatOfAnEnvironmentEntryIsAskedOnce)
{
    DirectTransportOptions options;
    options.environment = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "KXO_STUN_SERVERS") {
            return std::string("stun:stun2.l.google.com:19302, extra.test");
        }
        return std::nullopt;
    };
    const DirectVoiceTransport transport(std::move(options));
    const auto servers = transport.configuredStunServers();
    ASSERT_EQ(servers.size(), 10u);
    EXPECT_EQ(servers[0], "stun:stun2.l.google.com:19302");
    EXPECT_EQ(servers[1], "extra.test");
    EXPECT_EQ(servers[2], "stun:stun.l.google.com:19302");
    EXPECT_EQ(std::count(servers.begin(), servers.end(), "stun:stun2.l.google.com:19302"), 1);
}

// The second ensurePeer argument decides who offers: only "me", the lower id, sends ice_offer.
// Repeated offers yield a single ice_answer carrying the local payload. A second ensurePeer on the
// same route offers nothing new, while removePeer followed by ensurePeer offers again.
TEST_F(DirectTransport, OnlyTheLowerIdOffersAndTheAnswerGoesOutOnce)
{
    auto& other = h.add("zed", 40900);
    ASSERT_TRUE(h.start("zed"));
    transport().ensurePeer("zed", std::string("me") < std::string("zed"));
    other.transport->ensurePeer("me", std::string("zed") < std::string("me"));
    ASSERT_EQ(me->signals.size(), 1u);
    EXPECT_EQ(me->signals[0].type, "ice_offer");
    EXPECT_EQ(me->signals[0].peerId, "zed");
    EXPECT_TRUE(other.signals.empty());
    for (int i = 0; i < 3; ++i) {
        other.transport->handleSignal("me", "ice_offer", me->signals[0].payload);
    }
    ASSERT_EQ(other.signals.size(), 1u);
    EXPECT_EQ(other.signals[0].type, "ice_answer");
    EXPECT_EQ(other.signals[0].payload, other.transport->makeLocalPayloadJson());
    transport().ensurePeer("zed", true);
    EXPECT_EQ(me->signals.size(), 1u) << "a second offer for the same route";
    transport().removePeer("zed");
    transport().ensurePeer("zed", true);
    EXPECT_EQ(me->signals.size(), 2u) << "a recreated route offers again";
}

// offerSent and answerSent stay false when no callback exists, so they record that a signal
// actually went out, not merely that one was due.
TEST_F(DirectTransport, WithoutSignalCallbackNothingIsOfferedYet)
{
    transport().setSignalCallback(nullptr);
    transport().ensurePeer("peer", true);
    EXPECT_FALSE(route().offerSent);
    transport().handleSignal("peer", "ice_offer", hostDocument(kPeerPort));
    EXPECT_FALSE(route().answerSent);
}

// Empty ids and the transport's own id are ignored by both ensurePeer and handleSignal. After
// stop, neither call creates a route or sends a signal.
TEST_F(DirectTransport, IgnoredSignals)
{
    transport().ensurePeer("", true);
    transport().ensurePeer("me", true);
    transport().handleSignal("", "ice_offer", hostDocument(kPeerPort));
    transport().handleSignal("me", "ice_offer", hostDocument(kPeerPort));
    EXPECT_EQ(transport().route(""), nullptr);
    EXPECT_EQ(transport().route("me"), nullptr);
    transport().stop();
    transport().ensurePeer("peer", true);
    transport().handleSignal("peer", "ice_offer", hostDocument(kPeerPort));
    EXPECT_EQ(transport().route("peer"), nullptr);
    EXPECT_TRUE(me->signals.empty());
}

// createdAt is set when the route is made. A signal on an existing route keeps it, and ensurePeer
// resets it to the current time.
TEST_F(DirectTransport, CreatedAtRules)
{
    transport().ensurePeer("peer", false);
    const int64_t first = route().createdAt;
    EXPECT_EQ(first, ns(h.clock));
    h.clock.advance(1s);
    introducePeer();
    EXPECT_EQ(route().createdAt, first) << "a signal keeps the route's time";
    h.clock.advance(1s);
    transport().ensurePeer("peer", false);
    EXPECT_EQ(route().createdAt, ns(h.clock)) << "a join restarts it";
    introducePeer("late");
    EXPECT_EQ(transport().route("late")->createdAt, ns(h.clock)) << "a signal for a new route sets it";
}

// Two candidates give two endpoints; each of the three rounds pings both, so six datagrams go out
// while pingsSent counts rounds (3). Both probe timestamps take the signal's time.
TEST_F(DirectTransport, SignalSendsThreeImmediatePingRounds)
{
    transport().ensurePeer("peer", false);
    h.clock.advance(123ms);
    transport().handleSignal("peer", "ice_candidate",
        direct::writeCandidatesDocument({{"host", "127.0.0.1", kPeerPort}, {"host", "192.168.7.7", kPeerPort}}));
    EXPECT_EQ(route().pingsSent, 3u);
    EXPECT_EQ(route().lastProbeAt, ns(h.clock));
    EXPECT_EQ(route().lastPingAt, ns(h.clock));
    EXPECT_EQ(sendsToPeer(), 3u);
    EXPECT_EQ(h.network.sentTo("192.168.7.7", kPeerPort).size(), 3u);
    const auto ping = direct::decodePacket(h.network.sent.back().bytes);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->type, direct::kPacketTypePing);
    EXPECT_EQ(ping->senderId, "me");
    EXPECT_EQ(ping->roomKey, "room-1");
    EXPECT_EQ(h.logCount("rebuilt UDP endpoints count=2 candidates=2"), 1u);
    EXPECT_EQ(h.logCount("received ice_candidate from peer candidates=2"), 1u);
    EXPECT_EQ(h.logCount("remote candidate from peer host 192.168.7.7:40800"), 1u);
}

// The name-only candidate is kept in remoteCandidates but yields no endpoint, so the immediate
// ping round logs that it has nowhere to send.
TEST_F(DirectTransport, SignalWithoutUsableCandidates)
{
    transport().handleSignal("peer", "ice_offer", R"({"candidates":[{"address":"peer.example","port":5}]})");
    EXPECT_EQ(route().remoteCandidates.size(), 1u);
    EXPECT_TRUE(route().endpoints.empty());
    EXPECT_EQ(h.logCount("cannot send UDP packet: peer has no usable endpoints"), 1u);
}

// Thirty-three candidates arrive; only 16 are kept. The 13 usable ones (16 minus unspecified,
// broadcast and multicast) give 49 endpoints each, 637 in all. Nothing is sent to the three
// unusable addresses.
TEST_F(DirectTransport, HostileDocumentIsBounded)
{
    std::vector<Candidate> many = {{"srflx", "0.0.0.0", 5000}, {"srflx", "255.255.255.255", 5000},
        {"public", "224.0.0.1", 5000}};
    for (int i = 0; i < 30; ++i) {
        many.push_back({"srflx", "198.51.100." + std::to_string(i + 1), 5000});
    }
    transport().handleSignal("peer", "ice_offer", direct::writeCandidatesDocument(many));
    EXPECT_EQ(route().remoteCandidates.size(), 16u);
    EXPECT_EQ(route().endpoints.size(), 13u * 49u);
    EXPECT_TRUE(h.network.sentTo("0.0.0.0", 5000).empty());
    EXPECT_TRUE(h.network.sentTo("255.255.255.255", 5000).empty());
    EXPECT_TRUE(h.network.sentTo("224.0.0.1", 5000).empty());
}

// An empty document clears candidates and endpoints, but the endpoint learned from a received ping
// stays, so later sends still have a target and no "cannot send" line appears.
TEST_F(DirectTransport, EmptyCandidatesClearEndpointsButKeepTheLearnedOne)
{
    introducePeer();
    fromPeer(direct::kPacketTypePing, 0);
    transport().pump();
    ASSERT_TRUE(route().learnedEndpoint);
    transport().handleSignal("peer", "ice_candidate", direct::writeCandidatesDocument({}));
    EXPECT_TRUE(route().endpoints.empty());
    EXPECT_TRUE(route().remoteCandidates.empty());
    ASSERT_TRUE(route().learnedEndpoint);
    EXPECT_EQ(route().learnedEndpoint->port, kPeerPort);
    EXPECT_EQ(h.logCount("cannot send UDP packet"), 0u);
}

// Freshness is inclusive: exactly 5 s after the last receive the route still counts, 1 ns later it
// does not. The pump after that clears the learned endpoint and lastReceivedAt and logs the
// staleness once.
TEST_F(DirectTransport, FreshnessEndsAfterExactlyFiveSeconds)
{
    EXPECT_FALSE(transport().hasPeerConnection("peer"));
    introducePeer();
    EXPECT_FALSE(transport().hasPeerConnection("peer"));
    fromPeer(direct::kPacketTypePing, 0);
    transport().pump();
    EXPECT_TRUE(transport().hasPeerConnection("peer"));
    h.clock.advance(5s);
    EXPECT_TRUE(transport().hasPeerConnection("peer"));
    transport().pump();
    EXPECT_TRUE(route().learnedEndpoint) << "still fresh at exactly 5 s";
    h.clock.advance(1ns);
    EXPECT_FALSE(transport().hasPeerConnection("peer"));
    transport().pump();
    EXPECT_FALSE(route().learnedEndpoint);
    EXPECT_EQ(route().lastReceivedAt, 0);
    EXPECT_EQ(h.logCount("UDP route stale for peer; resuming hole punch"), 1u);
}

// introducePeer already sent one round. The next round needs more than 200 ms, so nothing goes at
// exactly 200 ms and one datagram goes 1 ns later.
TEST_F(DirectTransport, KeepalivesOnFreshRouteProbesOtherwise)
{
    introducePeer();
    std::size_t sends = sendsToPeer();
    // Not fresh: ping rounds more than 200 ms apart.
    h.clock.advance(200ms);
    transport().pump();
    EXPECT_EQ(sendsToPeer(), sends);
    h.clock.advance(1ns);
    transport().pump();
    EXPECT_EQ(sendsToPeer(), ++sends);
    // Fresh: keepalives more than 750 ms apart, to the learned endpoint.
    fromPeer(direct::kPacketTypePing, 0);
    transport().pump();
    EXPECT_TRUE(transport().hasPeerConnection("peer"));
    const uint32_t pings = route().pingsSent;
    // Each pass checks the 750 ms boundary: a received ping does not reset the keepalive timer,
    // nothing goes at exactly 750 ms since the last ping, one keepalive goes 1 ns later.
    for (uint32_t keepalive = 1; keepalive <= 2; ++keepalive) {
        h.clock.advance(750ms);
        fromPeer(direct::kPacketTypePing, 0);
        transport().pump();
        EXPECT_EQ(route().pingsSent, pings + keepalive - 1) << "750 ms after the last ping";
        h.clock.advance(1ns);
        transport().pump();
        EXPECT_EQ(route().pingsSent, pings + keepalive);
        EXPECT_EQ(sendsToPeer(), sends + keepalive);
    }
}

// A ping is counted and teaches the endpoint but is never answered.
TEST_F(DirectTransport, PingRefreshesAndIsNotAnswered)
{
    introducePeer();
    const std::size_t before = h.network.sent.size();
    fromPeer(direct::kPacketTypePing, 0);
    transport().pump();
    EXPECT_EQ(route().pingsReceived, 1u);
    EXPECT_TRUE(transport().hasPeerConnection("peer"));
    EXPECT_EQ(h.network.sent.size(), before) << "a fresh route's keepalive timer had just been set";
    EXPECT_EQ(h.logCount("learned peer UDP endpoint 127.0.0.1:40800"), 1u);
    EXPECT_EQ(h.logCount("received UDP ping from peer count=1"), 1u);
}

// The learned endpoint moves to each new source port, but the "learned" line is logged only the
// first time.
TEST_F(DirectTransport, LearnedEndpointFollowsTheSource)
{
    introducePeer();
    fromPeer(direct::kPacketTypePing, 0, "peer", "room-1", 41000);
    transport().pump();
    fromPeer(direct::kPacketTypePing, 0, "peer", "room-1", 41001);
    transport().pump();
    ASSERT_TRUE(route().learnedEndpoint);
    EXPECT_EQ(route().learnedEndpoint->port, 41001);
    EXPECT_EQ(h.logCount("learned peer UDP endpoint"), 1u);
}

// Wrong room, own id, empty sender, unknown sender, an empty datagram and unparsable bytes are all
// dropped. None refreshes the route, and the unknown sender gets no route.
TEST_F(DirectTransport, PacketsThatChangeNothing)
{
    introducePeer();
    fromPeer(direct::kPacketTypeVoice, 1, "peer", "room-2");
    fromPeer(direct::kPacketTypeVoice, 1, "me");
    fromPeer(direct::kPacketTypeVoice, 1, "");
    fromPeer(direct::kPacketTypeVoice, 1, "stranger");
    h.network.deliver(kMyPort, "127.0.0.1", kPeerPort, {});
    h.network.deliver(kMyPort, "127.0.0.1", kPeerPort, bytesOf("not a packet at all"));
    transport().pump();
    EXPECT_FALSE(transport().hasPeerConnection("peer"));
    EXPECT_FALSE(route().learnedEndpoint);
    EXPECT_EQ(route().voiceReceived, 0u);
    EXPECT_EQ(transport().route("stranger"), nullptr);
    EXPECT_TRUE(me->frames.empty());
}

// Trace: 1 and 2 are delivered, the repeated 2 is a duplicate, 5 is delivered with a gap logged
// (expected 3), and the late 4 counts as a duplicate. voiceReceived still counts all five.
TEST_F(DirectTransport, VoiceSequenceRules)
{
    introducePeer();
    for (uint32_t s : {1u, 2u, 2u, 5u, 4u}) {
        fromPeer(direct::kPacketTypeVoice, s);
    }
    transport().pump();
    std::vector<uint32_t> delivered;
    for (const auto& f : me->frames) {
        delivered.push_back(f.sequence);
        EXPECT_EQ(f.peerId, "peer");
        EXPECT_EQ(f.timestampMs, 1000 + f.sequence);
        EXPECT_EQ(f.payload, bytesOf("v" + std::to_string(f.sequence)));
    }
    EXPECT_EQ(delivered, (std::vector<uint32_t>{1, 2, 5}));
    EXPECT_EQ(route().duplicates, 2u);
    EXPECT_EQ(route().voiceReceived, 5u);
    EXPECT_EQ(h.logCount("UDP voice sequence gap from peer expected=3 got=5"), 1u);
    EXPECT_EQ(h.logCount("UDP voice sequence gap"), 1u);
    EXPECT_EQ(h.logCount("received UDP voice from peer packets=2 duplicates=0"), 1u);
    // Per-packet log lines follow countedLineDue, so after counts 1, 2 and 3 nothing is logged
    // until 500.
    EXPECT_EQ(h.logCount("received UDP voice from peer packets=4"), 0u) << "counted lines stop after 3";
}

// After 4294967295 the next sequence is 0, so both frames are delivered with no gap and no
// duplicate.
TEST_F(DirectTransport, SequenceWrapsAround)
{
    introducePeer();
    fromPeer(direct::kPacketTypeVoice, 4294967295u);
    fromPeer(direct::kPacketTypeVoice, 0);
    transport().pump();
    EXPECT_EQ(me->frames.size(), 2u);
    EXPECT_EQ(route().duplicates, 0u);
    EXPECT_EQ(h.logCount("gap"), 0u);
}

// removePeer then introducePeer gives each case a fresh route. Trace: a step back of more than 250
// (251 to 0) is taken as a sender restart and all three frames pass. A step of exactly 250, or a
// small one (1000 to 990), drops both following frames as duplicates. A repeat of 1000 loses only
// itself.
TEST_F(DirectTransport, SenderRestartIsTakenNotDroppedAsDuplicates)
{
    introducePeer();
    struct Case {
        uint32_t last;
        uint32_t next;
        std::size_t frames;
        uint32_t duplicates;
    };
    // Hundreds of frames back is no reordering a network makes: the sender counts from 0 again.
    const Case cases[] = {{180000, 0, 3, 0}, {251, 0, 3, 0}, {250, 0, 1, 2}, {1000, 990, 1, 2}, {1000, 1000, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        transport().removePeer("peer");
        introducePeer();
        me->frames.clear();
        fromPeer(direct::kPacketTypeVoice, c.last);
        fromPeer(direct::kPacketTypeVoice, c.next);
        fromPeer(direct::kPacketTypeVoice, c.next + 1);
        transport().pump();
        EXPECT_EQ(me->frames.size(), c.frames);
        EXPECT_EQ(route().duplicates, c.duplicates);
    }
    EXPECT_EQ(h.logCount("UDP voice sequence restart from peer previous=180000 got=0"), 1u);
}

// Without a frame callback voiceReceived stays 0, yet the packet still marks the route fresh and
// teaches its endpoint.
TEST_F(DirectTransport, VoiceWithoutFrameCallbackStillRefreshes)
{
    transport().setFrameCallback(nullptr);
    introducePeer();
    fromPeer(direct::kPacketTypeVoice, 1);
    transport().pump();
    EXPECT_EQ(route().voiceReceived, 0u);
    EXPECT_TRUE(transport().hasPeerConnection("peer"));
    EXPECT_TRUE(route().learnedEndpoint);
}

// The failed receive stops this pump's drain; the queued voice packet stays and is delivered by
// the next pump.
TEST_F(DirectTransport, ReceiveErrorEndsTheDrainUntilTheNextPump)
{
    introducePeer();
    fromPeer(direct::kPacketTypeVoice, 1);
    h.network.failNextReceive(kMyPort, 5);
    transport().pump();
    EXPECT_TRUE(me->frames.empty());
    EXPECT_EQ(p2pLogFile().pendingLines(), 0) << "a failure line is flushed at once";
    EXPECT_EQ(h.logCount("UDP receive failed: 5"), 1u);
    transport().pump();
    EXPECT_EQ(me->frames.size(), 1u);
}

// The peer never answers. At 10 ms per pass, resends land at 2010 ms and then every 3010 ms, so
// the transport needs more than 2000 ms before the first and more than 3000 ms between them. Only
// eight are sent although the loop runs to 30 s.
TEST_F(DirectTransport, CandidateResendsAndTheSilenceWarning)
{
    transport().ensurePeer("peer", false);
    std::vector<int64_t> resendAt;
    const int64_t start = ns(h.clock);
    for (int pass = 0; pass < 3000; ++pass) {
        transport().pump();
        if (me->signals.size() > resendAt.size()) {
            resendAt.push_back((ns(h.clock) - start) / 1'000'000);
            EXPECT_EQ(me->signals.back().type, "ice_candidate");
            EXPECT_EQ(me->signals.back().payload, transport().makeLocalPayloadJson());
        }
        h.clock.advance(10ms);
    }
    EXPECT_EQ(resendAt, (std::vector<int64_t>{2010, 5020, 8030, 11040, 14050, 17060, 20070, 23080}));
    EXPECT_EQ(h.logCount("resent direct voice candidates to peer attempt=8"), 1u);
    EXPECT_EQ(h.logCount("no UDP packets received from a peer after 8 seconds"), 1u);
    EXPECT_GT(route().pingsSent, 100u) << "probes from the first pump on";
}

// Pings for the first 9 s keep the route fresh, so no candidates are resent and no silence warning
// appears. Once stale, the route logs staleness, gives the silence warning and sends one resend.
TEST_F(DirectTransport, FreshRouteGetsNoResendsAndStaleWarnsAgain)
{
    transport().ensurePeer("peer", false);
    introducePeer();
    for (int pass = 0; pass < 1000; ++pass) {
        if (pass < 900) {
            fromPeer(direct::kPacketTypePing, 0);
        }
        transport().pump();
        h.clock.advance(10ms);
    }
    EXPECT_TRUE(me->signals.empty()) << "fresh the whole time";
    EXPECT_EQ(h.logCount("no UDP packets"), 0u);
    h.clock.advance(5s);
    transport().pump();
    EXPECT_EQ(h.logCount("UDP route stale for peer"), 1u);
    EXPECT_EQ(h.logCount("no UDP packets received from a peer after 8 seconds"), 1u);
    EXPECT_EQ(me->signals.size(), 1u);
}

// The route is not fresh, so voice frames double as probes. Over 60 frames 20 ms apart, the first
// and every sixth go out, 10 sends. voiceSent counts all 60, and pump sends no ping rounds
// meanwhile.
TEST_F(DirectTransport, VoiceProbesAreThrottledOnRoutesThatAreNotFresh)
{
    introducePeer();
    h.clock.advance(1s);
    const std::size_t before = sendsToPeer();
    const uint32_t pings = route().pingsSent;
    std::size_t voiceSends = 0;
    for (uint32_t frame = 0; frame < 60; ++frame) {
        const std::size_t was = sendsToPeer();
        // The frame's own peer id is not used for addressing; the frame goes to every known route.
        transport().sendVoiceFrame({"ignored", frame, 20 * frame, bytesOf("opus")});
        voiceSends += sendsToPeer() - was;
        transport().pump();
        h.clock.advance(20ms);
    }
    EXPECT_EQ(route().voiceSent, 60u);
    EXPECT_EQ(voiceSends, 10u) << "the first frame, then every sixth";
    EXPECT_EQ(route().pingsSent, pings) << "voice probes keep the ping probe quiet";
    EXPECT_EQ(sendsToPeer() - before, voiceSends);
    EXPECT_EQ(h.logCount("sending throttled UDP voice probes until peer route is learned"), 1u);
}

// Once fresh, a voice frame is one datagram to the learned port 41000, not one per candidate
// endpoint. The frame's sequence is kept and its negative timestamp goes out as 0.
TEST_F(DirectTransport, VoiceOnFreshRouteGoesToTheLearnedEndpoint)
{
    transport().handleSignal("peer", "ice_candidate",
        direct::writeCandidatesDocument({{"host", "127.0.0.1", kPeerPort}, {"host", "192.168.7.7", kPeerPort}}));
    fromPeer(direct::kPacketTypePing, 0, "peer", "room-1", 41000);
    transport().pump();
    h.network.sent.clear();
    transport().sendVoiceFrame({"ignored", 77, -3, bytesOf("opus")});
    ASSERT_EQ(h.network.sent.size(), 1u);
    EXPECT_EQ(h.network.sent[0].toPort, 41000);
    const auto packet = direct::decodePacket(h.network.sent[0].bytes);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->senderId, "me");
    EXPECT_EQ(packet->sequence, 77u);
    EXPECT_EQ(packet->timestamp, 0);
    EXPECT_EQ(h.logCount("sent UDP voice packet to peer route packets=1 endpoints=2 learned=1"), 1u);
}

// The "no direct peers" line appears once per start: two sends give one line, and another start
// allows a second. A frame with an empty payload logs nothing.
TEST_F(DirectTransport, VoiceWithoutPeersIsLoggedOncePerStart)
{
    const EncodedVoiceFrame frame{"", 1, 1, bytesOf("opus")};
    transport().sendVoiceFrame(frame);
    transport().sendVoiceFrame(frame);
    EXPECT_EQ(h.logCount("voice frame captured but no direct peers are known yet"), 1u);
    transport().stop();
    transport().sendVoiceFrame(frame);
    ASSERT_TRUE(h.start("me"));
    transport().sendVoiceFrame(frame);
    EXPECT_EQ(h.logCount("voice frame captured but no direct peers are known yet"), 2u);
    transport().sendVoiceFrame({"", 1, 1, {}});
    EXPECT_EQ(h.logCount("voice frame captured"), 2u) << "an empty payload is not a frame";
}

// 1201 bytes is one above the 1200 limit, so nothing is sent. The refusal line is counted: of 1000
// calls, counts 1, 2, 3, 500 and 1000 are logged, five lines.
TEST_F(DirectTransport, OversizePayloadsAreRefusedWithCountedLines)
{
    introducePeer();
    const std::size_t before = h.network.sent.size();
    const EncodedVoiceFrame big{"", 1, 1, std::vector<uint8_t>(1201, 1)};
    for (int i = 0; i < 1000; ++i) {
        transport().sendVoiceFrame(big);
    }
    EXPECT_EQ(h.network.sent.size(), before);
    EXPECT_EQ(h.logCount("skipping UDP voice packet: payload too large bytes=1201 max=1200"), 5u);
    EXPECT_EQ(route().voiceSent, 0u);
}

// stop can be called twice; it drops routes, local candidates and sockets. The signal callback
// survives, because after restarting ensurePeer still emits an offer.
TEST_F(DirectTransport, StopForgetsRoutesAndKeepsCallbacks)
{
    introducePeer();
    transport().stop();
    transport().stop();
    EXPECT_EQ(transport().route("peer"), nullptr);
    EXPECT_TRUE(transport().localCandidates().empty());
    EXPECT_EQ(h.network.boundSockets(), 0u);
    ASSERT_TRUE(h.start("me"));
    transport().ensurePeer("peer", true);
    EXPECT_EQ(me->signals.size(), 1u);
}

// countedLineDue is true for the first three counts and then for each multiple of 500 up to 1500.
TEST(DirectTransportLog, CountedLinesAndFlushRule)
{
    std::vector<uint32_t> due;
    for (uint32_t n = 1; n <= 1500; ++n) {
        if (countedLineDue(n)) {
            due.push_back(n);
        }
    }
    EXPECT_EQ(due, (std::vector<uint32_t>{1, 2, 3, 500, 1000, 1500}));

    // With the temporary directory entered, reopen points the log at its logs/p2p-voice.log, which
    // readFile reads at the end.
    test::TempDir dir(test::TempDir::Enter::Yes);
    p2pLogFile().reopen();
    appendP2PLog("UDP receive failed: 11");
    EXPECT_EQ(p2pLogFile().pendingLines(), 0);
    // Ordinary lines are buffered: 19 stay pending, and the twentieth flushes all of them.
    for (int i = 1; i <= 19; ++i) {
        appendP2PLog("line " + std::to_string(i));
    }
    EXPECT_EQ(p2pLogFile().pendingLines(), 19);
    appendP2PLog("line 20");
    EXPECT_EQ(p2pLogFile().pendingLines(), 0);
    // Each word marks an urgent line ("gap", "failed", "too large", "no UDP"), so the line flushes
    // everything pending at once, including the ordinary line before it.
    for (const char* word : {"a gap here", "it failed", "too large", "no UDP yet"}) {
        appendP2PLog("ordinary");
        appendP2PLog(word);
        EXPECT_EQ(p2pLogFile().pendingLines(), 0) << word;
    }
    EXPECT_EQ(dir.readFile("logs/p2p-voice.log").rfind("UDP receive failed: 11\nline 1\n", 0), 0u);
    p2pLogFile().reopen();
}

} // namespace
} // namespace kxo
