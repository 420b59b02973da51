// The coordinator client against the coordinator of tools/coordinator on loopback,
// over ws:// and over wss:// with a throw-away CA made at test time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/SignalingClient.h"
#include "platform/net/TlsContext.h"
#include "support/TempDir.h"
#include "support/net/CoordinatorProcess.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;

// Bounds every wait for an event so that a broken path fails the test instead of hanging it.
constexpr auto kEventLimit = 5s;

// A CA, and server certificates it signed, written with the openssl command into `dir`.
class TestCertificates {
public:
    // The directory must already exist; every file a call writes is named after the `name`
    // argument given to it.
    explicit TestCertificates(const std::filesystem::path& dir) : dir_(dir) {}

    // Makes a self-signed P-256 CA valid for two days, with an unencrypted key, as name.key and
    // name.pem. It succeeds only if openssl exits with status 0.
    bool makeCa(const std::string& name)
    {
        return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN="
                   + name + " -keyout " + file(name + ".key") + " -out " + file(name + ".pem"));
    }

    // A server certificate for `names` (subjectAltName entries) signed by the CA `ca`.
    bool makeServer(const std::string& name, const std::string& ca, const std::string& names)
    {
        // The extension file must be written before the signing step reads it through -extfile.
        // The subjectAltName entries are what hostname checks match against, and CA:FALSE with
        // serverAuth limits the certificate to server use.
        std::ofstream(dir_ / (name + ".ext")) << "subjectAltName=" << names
                                              << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        // First a key and signing request, then the CA signs it. Because of &&, the signing step
        // is skipped when the request fails, and -CAcreateserial creates the CA's serial file on
        // first use.
        return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name
                   + " -keyout " + file(name + ".key") + " -out " + file(name + ".csr"))
               && run("openssl x509 -req -days 2 -in " + file(name + ".csr") + " -CA " + file(ca + ".pem") + " -CAkey "
                      + file(ca + ".key") + " -CAcreateserial -extfile " + file(name + ".ext") + " -out "
                      + file(name + ".pem"));
    }

    // Single-quoted for use inside the shell command lines; path gives the same name unquoted for
    // arguments passed directly to a program or an API.
    std::string file(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    // Output is thrown away, so a failure shows only as a false result; any non-zero status,
    // including a shell that could not start, counts as failure.
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::filesystem::path dir_;
};

// One client with the events its pump delivered.
class Member {
public:
    // Events are queued on this Member through the captured this pointer, whenever a pump call
    // delivers them.
    Member()
    {
        client.setEventCallback([this](const SignalingEvent& event) { events.push_back(event); });
    }
    // Disconnecting on destruction lets each test end without closing its clients by hand.
    ~Member() { client.disconnect(); }

    bool connect(const std::string& url, const std::string& nick)
    {
        // The user id is derived from the nick, so each member in a test gets a distinct id; the
        // last argument is always 1.
        return client.connect(url, nick, "user-" + nick, 1);
    }

    // Pumps until an event of that type arrives; returns it and forgets it and all before it.
    std::optional<SignalingEvent> waitFor(const std::string& type)
    {
        // The deadline is checked only after scanning, so an event already queued is returned even
        // if the wait overran.
        const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
        while (true) {
            client.pump();
            for (std::size_t i = 0; i < events.size(); ++i) {
                if (events[i].type == type) {
                    SignalingEvent found = events[i];
                    // Erasing everything up to the match also drops earlier events of other types,
                    // so a later wait cannot return a stale one.
                    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    return found;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Unlike waitFor, this never pumps; it suits state the client changes by itself, such as a
    // dropped connection.
    bool waitUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    SignalingClient client{};
    std::vector<SignalingEvent> events;
};

// Fields not set here keep their defaults.
EncodedVoiceFrame voiceFrame(uint32_t sequence, int64_t timestampMs, std::vector<uint8_t> payload)
{
    EncodedVoiceFrame frame;
    frame.sequence = sequence;
    frame.timestampMs = timestampMs;
    frame.payload = std::move(payload);
    return frame;
}

class SignalingIntegration : public ::testing::Test {
protected:
    // Every test gets a fresh CA and a server certificate naming both localhost and 127.0.0.1.
    // Pointing kExtraCaFileVariable at the CA file lets the client trust that CA.
    void SetUp() override
    {
        ASSERT_TRUE(certificates.makeCa("trusted-ca"));
        ASSERT_TRUE(certificates.makeServer("server", "trusted-ca", "DNS:localhost,IP:127.0.0.1"));
        ::setenv(kExtraCaFileVariable, certificates.path("trusted-ca.pem").c_str(), 1);
    }
    // Removing the variable keeps the trusted CA from leaking into later tests in the same
    // process.
    void TearDown() override { ::unsetenv(kExtraCaFileVariable); }

    // args is taken by value, so the TLS options can be appended without touching the caller's
    // list.
    bool startServer(test::CoordinatorProcess& server, std::vector<std::string> args, bool tls)
    {
        if (tls) {
            args.insert(args.end(), {"--cert", certificates.path("server.pem"), "--key", certificates.path("server.key")});
        }
        return server.start(KXO_COORDINATOR_PATH, args);
    }

    // dir is declared before certificates, so it is built first; certificates is constructed from
    // its path.
    test::TempDir dir{test::TempDir::Enter::Yes};
    TestCertificates certificates{dir.path()};
};

// The whole room flow, once per scheme; one server serves every step.
class SignalingRoomFlow : public SignalingIntegration, public ::testing::WithParamInterface<std::string> {};

TEST_P(SignalingRoomFlow, CreatesJoinsAndCarriesPresenceSignalsAndVoice)
{
    // The parameter is "ws" or "wss"; the TLS server gets the certificate made in SetUp.
    const bool tls = GetParam() == "wss";
    test::CoordinatorProcess server;
    ASSERT_TRUE(startServer(server, {}, tls));
    // Over TLS the URL uses localhost so that host name verification has a name from the
    // certificate to match.
    const std::string url = server.url(GetParam(), tls ? "localhost" : "127.0.0.1");

    Member host;
    ASSERT_TRUE(host.connect(url, "Ann"));
    EXPECT_TRUE(host.client.connected());
    EXPECT_EQ(host.client.peerId(), "peer-1"); // the server's id replaces the client's own
    // A freshly started server has no rooms yet.
    EXPECT_TRUE(host.client.listRooms().empty());
    // connect has already returned; the matching event arrives only once the client is pumped.
    ASSERT_TRUE(host.waitFor("connected"));

    // The PIN is set while the locked flag is false, yet the room comes back locked.
    const auto created = host.client.createRoom(CreateRoomRequest{"Night raid", "Ann", "4711", false});
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->locked);
    EXPECT_EQ(created->name, "Night raid");
    EXPECT_EQ(created->hostPeerId, "peer-1");
    ASSERT_EQ(created->members.size(), 1u);
    EXPECT_TRUE(created->members[0].host);

    Member guest;
    ASSERT_TRUE(guest.connect(url, "Bob"));
    const std::vector<RoomInfo> listed = guest.client.listRooms();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, created->id);
    EXPECT_TRUE(listed[0].locked);
    EXPECT_EQ(listed[0].peerCount, 1u);

    // A refused join returns an empty result, and the reason arrives as an error event.
    EXPECT_FALSE(guest.client.joinRoom(JoinRoomRequest{created->id, "Bob", "", "1234"}));
    const auto refused = guest.waitFor("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "wrong room PIN");

    const auto joined = guest.client.joinRoom(JoinRoomRequest{created->id, "Bob", "", "4711"});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->id, created->id);
    // The server lists the host first and the newcomer second.
    EXPECT_EQ(joined->peers, (std::vector<std::string>{"peer-1", "peer-2"}));
    const auto arrival = host.waitFor("peer_joined");
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->peer.peerId, "peer-2");
    EXPECT_EQ(arrival->peer.nick, "Bob");

    // Presence both ways, each carrying the sender's id.
    PeerStatus muted;
    muted.nick = "Ann";
    muted.iconIndex = 4;
    muted.muted = true;
    muted.micLevel = 0.5f;
    muted.spectrum[3] = 0.25f;
    host.client.broadcastStatus(muted);
    const auto seenByGuest = guest.waitFor("peer_status");
    ASSERT_TRUE(seenByGuest);
    EXPECT_EQ(seenByGuest->peer.peerId, "peer-1");
    EXPECT_EQ(seenByGuest->peer.iconIndex, 4);
    // State 2 comes from the muted flag; the status sent never set state.
    EXPECT_EQ(seenByGuest->peer.state, 2);
    EXPECT_FLOAT_EQ(seenByGuest->peer.micLevel, 0.5f);
    EXPECT_FLOAT_EQ(seenByGuest->peer.spectrum[3], 0.25f);

    PeerStatus speaking;
    speaking.nick = "Bob";
    speaking.micLevel = 0.3f;
    speaking.speaking = true;
    guest.client.broadcastStatus(speaking);
    const auto seenByHost = host.waitFor("peer_status");
    ASSERT_TRUE(seenByHost);
    EXPECT_EQ(seenByHost->peer.peerId, "peer-2");
    EXPECT_EQ(seenByHost->peer.nick, "Bob");
    // State 1 comes from the speaking flag.
    EXPECT_EQ(seenByHost->peer.state, 1);

    const std::string candidates = R"({"type":"candidates","candidates":[{"ip":"10.0.0.7","port":40000}]})";
    // The sender field is left empty; the guest sees peer-1 because the server fills it in.
    host.client.sendIce(IceMessage{created->id, "", "peer-2", "ice_offer", candidates});
    const auto offer = guest.waitFor("ice_offer");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->ice.fromPeerId, "peer-1");
    EXPECT_EQ(offer->ice.targetPeerId, "peer-2");
    EXPECT_EQ(offer->ice.roomId, created->id);
    EXPECT_EQ(offer->ice.payload, candidates);

    // Voice goes as binary relay frames; the receiver learns the sender from the server.
    const EncodedVoiceFrame sent = voiceFrame(77, 1'700'000'000'123, {1, 2, 3, 250});
    host.client.sendVoiceFrame(created->id, sent);
    const auto voice = guest.waitFor("voice_frame");
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->voice.peerId, "peer-1");
    EXPECT_EQ(voice->voice.sequence, 77u);
    EXPECT_EQ(voice->voice.timestampMs, sent.timestampMs);
    EXPECT_EQ(voice->voice.payload, sent.payload);

    // The guest leaving gives the host peer_left. When the host, the last member, leaves, the room
    // closes and room_closed follows.
    guest.client.leaveRoom();
    const auto left = host.waitFor("peer_left");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->peer.peerId, "peer-2");
    host.client.leaveRoom();
    const auto closed = host.waitFor("room_closed");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->room.id, created->id);
}

// The name generator uses the scheme as the test-name suffix, giving one test named ws and one
// named wss.
INSTANTIATE_TEST_SUITE_P(Schemes, SignalingRoomFlow, ::testing::Values("ws", "wss"),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(SignalingIntegration, RelaysJsonVoiceWhenTheServerRefusesBinaryFrames)
{
    test::CoordinatorProcess server;
    // This server flag refuses binary frames, so both directions must fall back to JSON voice.
    ASSERT_TRUE(startServer(server, {"--no-binary-voice"}, false));
    Member a;
    Member b;
    ASSERT_TRUE(a.connect(server.url(), "Ann"));
    ASSERT_TRUE(b.connect(server.url(), "Bob"));
    const auto room = a.client.createRoom(CreateRoomRequest{"Raid", "Ann", "", false});
    ASSERT_TRUE(room);
    ASSERT_TRUE(b.client.joinRoom(JoinRoomRequest{room->id, "Bob", "", ""}));

    // The JSON form keeps a negative timestamp, which the binary form cannot carry.
    b.client.sendVoiceFrame(room->id, voiceFrame(9, -5, {0, 255, 7}));
    const auto voice = a.waitFor("voice_frame");
    ASSERT_TRUE(voice);
    // The sender id comes from the server, so it matches the id the server assigned to b.
    EXPECT_EQ(voice->voice.peerId, b.client.peerId());
    EXPECT_EQ(voice->voice.sequence, 9u);
    EXPECT_EQ(voice->voice.timestampMs, 0); // the client reads a negative capture time as 0
    EXPECT_EQ(voice->voice.payload, (std::vector<uint8_t>{0, 255, 7}));

    a.client.sendVoiceFrame(room->id, voiceFrame(10, 1234, {42}));
    const auto back = b.waitFor("voice_frame");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->voice.peerId, a.client.peerId());
    EXPECT_EQ(back->voice.timestampMs, 1234);
    EXPECT_EQ(back->voice.payload, (std::vector<uint8_t>{42}));
}

// The TLS transport is used so that a server-side close is checked under wss.
TEST_F(SignalingIntegration, ServerClosingTheConnectionLeavesTheClientQuietlyDisconnected)
{
    test::CoordinatorProcess server;
    ASSERT_TRUE(startServer(server, {}, true));
    Member a;
    ASSERT_TRUE(a.connect(server.url("wss", "localhost"), "Ann"));
    // Pumping and clearing first removes the connected event, so only events caused by the close
    // would remain.
    a.client.pump();
    a.events.clear();

    // The helper sends the server a command that closes this client's connection by its
    // server-assigned id.
    ASSERT_TRUE(server.command("close " + a.client.peerId()));
    ASSERT_TRUE(a.waitUntil([&] { return !a.client.connected(); }));
    a.client.pump();
    // The streamed text is evaluated only when the expectation fails, so front() is read only when
    // the list is not empty.
    EXPECT_TRUE(a.events.empty()) << a.events.front().type << " " << a.events.front().error;
    // Once disconnected, requests fail instead of being sent.
    EXPECT_FALSE(a.client.createRoom(CreateRoomRequest{"Raid", "Ann", "", false}));
}

TEST_F(SignalingIntegration, ServerThatNeverSaysHelloFailsTheConnectAfterItsWait)
{
    test::CoordinatorProcess server;
    // This server flag keeps the server from sending hello, so connect can only fail on its own
    // wait.
    ASSERT_TRUE(startServer(server, {"--no-hello"}, false));
    Member a;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(a.connect(server.url(), "Ann"));
    // The elapsed time shows connect waited at least five seconds before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_FALSE(a.client.connected());
    const auto error = a.waitFor("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error, "coordinator did not answer hello");
}

TEST_F(SignalingIntegration, ServerOverItsConnectionLimitFailsTheConnectWithHttpStatus503)
{
    // Each pass starts a fresh server, first without and then with TLS.
    for (const bool tls : {false, true}) {
        test::CoordinatorProcess server;
        // A limit of one connection per address means the second loopback client is refused during
        // the handshake.
        ASSERT_TRUE(startServer(server, {"--max-connections-per-address", "1"}, tls));
        const std::string url = tls ? server.url("wss", "localhost") : server.url();
        Member first;
        ASSERT_TRUE(first.connect(url, "Ann")) << url;
        Member second;
        EXPECT_FALSE(second.connect(url, "Bob")) << url;
        const auto error = second.waitFor("error");
        ASSERT_TRUE(error) << url;
        EXPECT_EQ(error->error, "websocket completion failed, HTTP status=503") << url;
        // The refusal must not affect the connection already admitted.
        EXPECT_TRUE(first.client.connected()) << url;
    }
}

TEST_F(SignalingIntegration, RefusesCertificatesItCannotTrust)
{
    // The rogue CA is never written into the trusted file. The elsewhere certificate is signed by
    // the trusted CA, but for a name that localhost does not match.
    ASSERT_TRUE(certificates.makeCa("rogue-ca"));
    ASSERT_TRUE(certificates.makeServer("rogue", "rogue-ca", "DNS:localhost,IP:127.0.0.1"));
    ASSERT_TRUE(certificates.makeServer("elsewhere", "trusted-ca", "DNS:elsewhere.example"));
    struct Case {
        std::string cert;
        std::string what;
    };
    for (const Case& c : {Case{"rogue", "signed by an unknown CA"}, Case{"elsewhere", "issued for another name"}}) {
        test::CoordinatorProcess server;
        // The server is started directly because each case needs a different certificate than the
        // one startServer passes.
        ASSERT_TRUE(server.start(KXO_COORDINATOR_PATH,
            {"--cert", certificates.path(c.cert + ".pem"), "--key", certificates.path(c.cert + ".key")}));
        Member a;
        EXPECT_FALSE(a.connect(server.url("wss", "localhost"), "Ann")) << c.what;
        EXPECT_FALSE(a.client.connected());
        const auto error = a.waitFor("error");
        ASSERT_TRUE(error) << c.what;
        // rfind with position 0 tests only for a prefix, so any message starting with "websocket"
        // is accepted.
        EXPECT_EQ(error->error.rfind("websocket", 0), 0u) << error->error;
    }
}

} // namespace
} // namespace kxo
