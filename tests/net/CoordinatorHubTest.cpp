// The coordinator's hub (tools/coordinator) with recording connections and a manual clock;
// what it sends is read with the client's own parser, as a client would read it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ClientReadKeys.h"
#include "CoordinatorHub.h"
#include "net/SignalingProtocol.h"
#include "support/ManualClock.h"

namespace kxo {
namespace {

using coordinator::CoordinatorHub;
using coordinator::HubOptions;
using namespace std::chrono_literals;

// A PeerLink that stores the bytes of every text message and ignores binary ones; close does
// nothing, so a link that the hub drops can still be read.
class RecordingLink : public coordinator::PeerLink {
public:
    void send(coordinator::OutMessagePtr message) override
    {
        if (!message->binary) {
            texts.push_back(message->bytes);
        }
    }
    void close() override {}

    // Everything received since the last call, read by the client's parser.
    std::vector<ServerMessage> take()
    {
        std::vector<ServerMessage> out;
        for (const std::string& text : texts) {
            out.push_back(parseServerMessage(text));
        }
        // Clearing the stored texts means the next call sees only newer messages.
        texts.clear();
        return out;
    }

    // The one message received since the last call.
    ServerMessage takeOne()
    {
        auto all = take();
        // A count other than one fails the test but still returns the last message, or a default
        // ServerMessage when there was none, so that the caller's own checks can run.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? ServerMessage{} : all.back();
    }

    std::vector<std::string> texts;
};

// Builds a JSON string literal that escapes only the quote and the backslash; other bytes,
// including UTF-8 text, are copied as they are.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// Each Client is held by unique_ptr because the hub is handed the RecordingLink object itself, so
// the link must keep its address while the vector grows. The clock and logLines are declared
// before the hub, so they already exist when the hub is built from options().
class HubTest : public ::testing::Test {
protected:
    struct Client {
        RecordingLink link;
        std::string id;
    };

    HubOptions options()
    {
        HubOptions o;
        // The hub reads the time only through this, so clock.advance moves time for the hub
        // without waiting.
        o.clock = [this] { return clock.now(); };
        o.log = [this](const std::string& line) { logLines.push_back(line); };
        return o;
    }

    // A greeted client whose hello and room list are already taken.
    Client& connect(const std::string& nick, const std::string& source = "198.51.100.1")
    {
        auto client = std::make_unique<Client>();
        // attach returns the peer id under which every later handleText call from this client is
        // made.
        client->id = hub.attach(client->link, source);
        hub.handleText(client->id, R"({"type":"hello","nick":)" + quoted(nick)
                                       + R"(,"userId":"u","iconIndex":3,"binaryVoice":true})");
        client->link.take();
        clients.push_back(std::move(client));
        return *clients.back();
    }

    // pinJson goes in as raw JSON, so a test can send a number, null or an array where the PIN
    // belongs.
    void create(Client& host, const std::string& name, const std::string& pinJson)
    {
        hub.handleText(host.id, R"({"type":"create_room","nick":"","iconIndex":2,"room":{"id":"","name":)" + quoted(name)
                                    + R"(,"hostPeerId":"","hostNick":"","peerCount":1,"maxPeers":10,"locked":false,)"
                                      R"("lanOnly":false,"createdAtUnixMs":1},"payload":{"pin":)"
                                    + pinJson + "}}");
    }

    // Like create, the PIN goes in as raw JSON; the joiner's own nick is left empty.
    void join(Client& client, const std::string& roomId, const std::string& pinJson)
    {
        hub.handleText(client.id, R"({"type":"join_room","roomId":)" + quoted(roomId)
                                      + R"(,"nick":"","iconIndex":4,"payload":{"pin":)" + pinJson
                                      + R"(,"publicKey":""}})");
    }

    // A room with that PIN, made by a host of its own; returns its id.
    std::string lockedRoom(const std::string& pin)
    {
        // The host has an address of its own, apart from the joiners' addresses whose wrong PINs
        // the tests count.
        Client& host = connect("Ann", "203.0.113.7");
        create(host, "Locked", quoted(pin));
        const ServerMessage created = host.link.takeOne();
        EXPECT_EQ(created.kind, ServerMessage::Kind::RoomCreated);
        // Returns an empty id when no room came back, after the failure has already been recorded.
        return created.event ? created.event->room.id : std::string();
    }

    std::vector<RoomInfo> listedRooms(Client& client)
    {
        // Drops anything pending, so that takeOne sees only the answer to list_rooms.
        client.link.take();
        hub.handleText(client.id, R"({"type":"list_rooms"})");
        const ServerMessage listed = client.link.takeOne();
        EXPECT_EQ(listed.kind, ServerMessage::Kind::Rooms);
        return listed.rooms;
    }

    test::ManualClock clock;
    std::vector<std::string> logLines;
    CoordinatorHub hub{options()};
    std::vector<std::unique_ptr<Client>> clients;
};

std::string errorText(const ServerMessage& message)
{
    // Gives the error text, or a marker that matches no expected error when the message is not an
    // error.
    return message.kind == ServerMessage::Kind::Error && message.event ? message.event->error : "<not an error>";
}

// Scans the client parser's source for every key passed as a literal to its lookup helpers, and
// requires each one to be in the coordinator's isClientReadKey set. This way, a key the client
// starts to read is covered by the hub's rules on names. The first check makes sure that the
// pattern still finds keys at all.
TEST(ClientReadKeys, HoldEveryKeyTheClientLooksUpInServerMessages)
{
    std::ifstream in(KXO_SOURCE_DIR "/src/net/SignalingProtocol.cpp");
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(source.empty());
    // Captures the quoted word that follows a plain identifier as the first argument of
    // extractJson*, extractBalancedValue or findJsonValue.
    const std::regex lookup(R"re((?:extractJson\w+|extractBalancedValue|findJsonValue)\(\s*\w+\s*,\s*"(\w+)")re");
    std::set<std::string> keysRead;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), lookup); it != std::sregex_iterator(); ++it) {
        keysRead.insert((*it)[1]);
    }
    EXPECT_TRUE(keysRead.count("members") && keysRead.count("type") && keysRead.count("error")) << keysRead.size();
    for (const std::string& key : keysRead) {
        EXPECT_TRUE(coordinator::isClientReadKey(key)) << key;
    }
}

TEST_F(HubTest, RefusesRoomNamesTheClientCouldTakeForAKey)
{
    Client& host = connect("Ann");
    Client& other = connect("Bob");
    struct Case {
        std::string name;
        std::string error;
    };
    const std::string quote = "room name may not hold a double quote or a backslash";
    const std::string reserved = "room name is a reserved word";
    const std::vector<Case> refused = {
        {"members", reserved},
        {"peers", reserved},
        {"hostNick", reserved},
        {"type", reserved},
        {R"(x","members":[)", quote},
        {R"(Night "raid")", quote},
        {R"(back\slash)", quote},
    };
    // Every refused create answers with exactly that error and leaves no room behind, as the empty
    // list for the other client shows.
    for (const Case& c : refused) {
        create(host, c.name, R"("")");
        EXPECT_EQ(errorText(host.link.takeOne()), c.error) << c.name;
    }
    EXPECT_TRUE(listedRooms(other).empty());

    // A key's name inside a longer name is harmless: it never stands between quotes alone.
    for (const std::string name : {"members only", "Members", "my peers", "Сквад"}) {
        create(host, name, R"("")");
        const ServerMessage created = host.link.takeOne();
        ASSERT_EQ(created.kind, ServerMessage::Kind::RoomCreated) << name;
        // The member list must still read as two members with the host first; a name that looked
        // like a key could otherwise split it.
        join(other, created.event->room.id, R"("")");
        const ServerMessage joined = other.link.takeOne();
        ASSERT_EQ(joined.kind, ServerMessage::Kind::JoinedRoom) << name;
        EXPECT_EQ(joined.event->room.name, name);
        ASSERT_EQ(joined.event->room.members.size(), 2u) << name;
        EXPECT_EQ(joined.event->room.members[0].peerId, host.id);
        EXPECT_EQ(joined.event->room.members[1].peerId, other.id);
        // The leave sends the host peer_joined and peer_left, which take() discards before the
        // next name.
        hub.handleText(other.id, R"({"type":"leave_room"})");
        host.link.take();
    }
}

TEST_F(HubTest, NicksAreMendedSoThatTheyCannotChangeWhatOthersRead)
{
    struct Case {
        std::string nickJson; // as the client writes it
        std::string shown;    // what every other client reads
    };
    const std::vector<Case> cases = {
        {R"("members")", "members_"},
        {R"("peerId")", "peerId_"},
        {R"("host")", "host_"},
        {R"("x\",\"members\":[")", "x\u201D,\u201Dmembers\u201D:["},
        {R"("x\u0022,\u0022muted\u0022:true,\u0022iconIndex\u0022:9,\u0022a\u0022:\u0022")",
            "x\u201D,\u201Dmuted\u201D:true,\u201DiconIndex\u201D:9,\u201Da\u201D:\u201D"},
        {R"("C:\\\",\"peerId\":\"peer-99")", "C:\u29F5\u201D,\u201DpeerId\u201D:\u201Dpeer-99"},
        {R"("members_")", "members_"},
        {R"("Аня")", "Аня"},
    };
    for (const Case& c : cases) {
        // Every case starts from three fresh clients, and all of them are detached and cleared at
        // the end. The nick in create_room, not the hello nick, becomes the host's shown nick.
        Client& host = connect("placeholder");
        Client& guest = connect("Bob");
        Client& onlooker = connect("Cid");
        hub.handleText(host.id, R"({"type":"create_room","nick":)" + c.nickJson
                                    + R"(,"iconIndex":2,"room":{"name":"Raid"},"payload":{"pin":""}})");
        const ServerMessage created = host.link.takeOne();
        ASSERT_EQ(created.kind, ServerMessage::Kind::RoomCreated) << c.nickJson;
        const std::string roomId = created.event->room.id;
        join(guest, roomId, R"("")");
        const ServerMessage joined = guest.link.takeOne();
        ASSERT_EQ(joined.kind, ServerMessage::Kind::JoinedRoom) << c.nickJson;
        host.link.take();

        // The room as the guest and as a client outside it read it.
        std::vector<RoomInfo> seen = {joined.event->room};
        // Only this case's room is compared; the list could hold others.
        for (const RoomInfo& room : listedRooms(onlooker)) {
            if (room.id == roomId) {
                seen.push_back(room);
            }
        }
        ASSERT_EQ(seen.size(), 2u) << c.nickJson;
        for (const RoomInfo& room : seen) {
            EXPECT_EQ(room.hostPeerId, host.id) << c.nickJson;
            EXPECT_EQ(room.hostNick, c.shown) << c.nickJson;
            EXPECT_EQ(room.peerCount, 2u);
            ASSERT_EQ(room.members.size(), 2u) << c.nickJson;
            EXPECT_EQ(room.members[0].peerId, host.id);
            EXPECT_EQ(room.members[0].nick, c.shown);
            EXPECT_EQ(room.members[0].iconIndex, 2);
            EXPECT_TRUE(room.members[0].host);
            EXPECT_EQ(room.members[1].peerId, guest.id);
            EXPECT_FALSE(room.members[1].host);
        }

        // Presence carries the mended nick beside the real flags.
        hub.handleText(host.id, R"({"type":"peer_status","nick":)" + c.nickJson
                                    + R"(,"payload":{"iconIndex":5,"muted":false,"speaking":true,"micLevel":0.5,)"
                                      R"("spectrum":[]}})");
        const ServerMessage status = guest.link.takeOne();
        ASSERT_EQ(status.kind, ServerMessage::Kind::Event);
        EXPECT_EQ(status.event->type, "peer_status");
        EXPECT_EQ(status.event->peer.peerId, host.id) << c.nickJson;
        EXPECT_EQ(status.event->peer.nick, c.shown) << c.nickJson;
        EXPECT_EQ(status.event->peer.iconIndex, 5) << c.nickJson;
        EXPECT_FALSE(status.event->peer.muted) << c.nickJson;
        hub.handleText(host.id, R"({"type":"leave_room"})");
        hub.handleText(guest.id, R"({"type":"leave_room"})");
        // Detaching every client and clearing the list leaves the hub with no members for the next
        // case.
        for (const auto& client : clients) {
            hub.detach(client->id);
        }
        clients.clear();
    }
}

TEST_F(HubTest, TakesOnlyPinsTheLobbyCouldMake)
{
    Client& host = connect("Ann");
    Client& other = connect("Bob");
    const std::string notText = "room PIN must be a string";
    const std::string badLength = "room PIN must be empty or 4 characters";
    // Refused PINs: anything that is not a JSON string, and any string whose length is not 4.
    // "ПИН" is 3 UTF-16 code units (6 bytes in UTF-8), and 65 digits are too long.
    const std::map<std::string, std::string> refused = {
        {"4711", notText},
        {"null", notText},
        {"[\"4711\"]", notText},
        {R"("471")", badLength},
        {R"("47111")", badLength},
        {R"("ПИН")", badLength},
        {'"' + std::string(65, '1') + '"', badLength},
    };
    for (const auto& [pin, error] : refused) {
        create(host, "Raid", pin);
        EXPECT_EQ(errorText(host.link.takeOne()), error) << pin;
    }
    EXPECT_TRUE(listedRooms(other).empty());

    // Four characters as the lobby counts them (UTF-16 code units), or none at all.
    const std::map<std::string, bool> taken = {
        {R"("")", false}, {R"("4711")", true}, {R"("ПИН1")", true}, {"\"\U0001F600\U0001F600\"", true}};
    // Only an empty PIN leaves the room unlocked. "ПИН1" is 4 code units, and two emoji, each a
    // surrogate pair, also make 4, even though they take 8 bytes.
    for (const auto& [pin, locked] : taken) {
        create(host, "Raid", pin);
        const ServerMessage created = host.link.takeOne();
        ASSERT_EQ(created.kind, ServerMessage::Kind::RoomCreated) << pin;
        EXPECT_EQ(created.event->room.locked, locked) << pin;
    }

    // A join's PIN is held to the same rule before it is compared.
    create(host, "Locked", R"("4711")");
    const std::string roomId = host.link.takeOne().event->room.id;
    // These seven refusals exceed the per-connection wrong-PIN limit, yet the right PIN still gets
    // in afterwards, so malformed PINs are not counted as wrong ones.
    for (const auto& [pin, error] : refused) {
        join(other, roomId, pin);
        EXPECT_EQ(errorText(other.link.takeOne()), error) << pin;
    }
    join(other, roomId, R"("4711")");
    EXPECT_EQ(other.link.takeOne().kind, ServerMessage::Kind::JoinedRoom);
}

// The client locks the rooms it makes on its own when it holds a password, but sends no PIN:
// such a room must not open to whatever PIN a joiner types.
TEST_F(HubTest, ARoomLockedWithoutAPinTakesNoOne)
{
    Client& host = connect("Ann");
    Client& other = connect("Bob");
    hub.handleText(host.id, R"({"type":"create_room","nick":"","iconIndex":2,"room":{"id":"","name":"Factory squad",)"
                            R"("hostPeerId":"","hostNick":"","peerCount":1,"maxPeers":10,"locked":true,)"
                            R"("lanOnly":false,"createdAtUnixMs":1},"payload":{"pin":""}})");
    const ServerMessage created = host.link.takeOne();
    ASSERT_EQ(created.kind, ServerMessage::Kind::RoomCreated);
    EXPECT_TRUE(created.event->room.locked);
    // An empty PIN and a guessed one both get "room is locked", never "wrong room PIN", so a room
    // locked without a PIN is closed to every PIN.
    for (const std::string pin : { R"("")", R"("1234")" }) {
        join(other, created.event->room.id, pin);
        EXPECT_EQ(errorText(other.link.takeOne()), "room is locked") << pin;
    }
}

TEST_F(HubTest, LimitsWrongPinsPerConnectionAndAddressWhileTheRightPinWorksElsewhere)
{
    const std::string roomId = lockedRoom("4711");
    const std::string limited = "too many wrong room PINs; try again later";

    // One connection has 3 wrong PINs; then even the right one is not looked at.
    Client& first = connect("Eve", "198.51.100.9");
    for (int i = 0; i < CoordinatorHub::kWrongPinsPerConnection; ++i) {
        join(first, roomId, R"("0000")");
        EXPECT_EQ(errorText(first.link.takeOne()), "wrong room PIN");
    }
    join(first, roomId, R"("4711")");
    EXPECT_EQ(errorText(first.link.takeOne()), limited);
    // Reaching the connection's limit writes a single log line that names the connection and its
    // address.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], first.id + " from 198.51.100.9: too many wrong room PINs on this connection; "
                                      "locked rooms refused for now");

    // A second connection from the same address has what is left of the address's 5.
    Client& second = connect("Eve", "198.51.100.9");
    // The second connection gets kWrongPinsPerSource minus kWrongPinsPerConnection tries, 5 - 3 =
    // 2, before the address is refused too.
    for (int i = CoordinatorHub::kWrongPinsPerConnection; i < CoordinatorHub::kWrongPinsPerSource; ++i) {
        join(second, roomId, R"("0001")");
        EXPECT_EQ(errorText(second.link.takeOne()), "wrong room PIN");
    }
    join(second, roomId, R"("4711")");
    EXPECT_EQ(errorText(second.link.takeOne()), limited);
    // A refusal that repeats while the limit lasts adds no second log line.
    join(second, roomId, R"("4711")");
    EXPECT_EQ(errorText(second.link.takeOne()), limited);
    ASSERT_EQ(logLines.size(), 2u); // one line while the refusal lasts
    EXPECT_EQ(logLines[1], second.id + " from 198.51.100.9: too many wrong room PINs from this address; "
                                       "locked rooms refused for now");

    // Everyone else gets in with the right PIN, and unlocked rooms stay open to the address.
    Client& friendly = connect("Bob", "198.51.100.10");
    // The limit is tied to the address, so a neighbouring address gets in with the right PIN.
    join(friendly, roomId, R"("4711")");
    EXPECT_EQ(friendly.link.takeOne().kind, ServerMessage::Kind::JoinedRoom);
    Client& openHost = connect("Cid", "203.0.113.8");
    create(openHost, "Open", R"("")");
    const std::string openId = openHost.link.takeOne().event->room.id;
    // The refused address can still join a room without a PIN.
    join(second, openId, R"("")");
    EXPECT_EQ(second.link.takeOne().kind, ServerMessage::Kind::JoinedRoom);

    // 12 s later the address has earned one try back.
    clock.advance(CoordinatorHub::kWrongPinInterval);
    // After one kWrongPinInterval, exactly one try is available, and the right PIN uses it.
    join(second, roomId, R"("4711")");
    EXPECT_EQ(second.link.takeOne().kind, ServerMessage::Kind::JoinedRoom);
}

TEST_F(HubTest, AnAddressStaysLimitedWhileWrongPinsFromManyOthersAreForgotten)
{
    const std::string roomId = lockedRoom("4711");
    // Opens a fresh connection from that address, sends count wrong PINs, then detaches; the link
    // lives only while it is attached.
    const auto wrongPinsFrom = [&](const std::string& source, int count) {
        RecordingLink link;
        const std::string id = hub.attach(link, source);
        hub.handleText(id, R"({"type":"hello","nick":"Eve","userId":"u","iconIndex":0,"binaryVoice":true})");
        for (int i = 0; i < count; ++i) {
            hub.handleText(id, R"({"type":"join_room","roomId":")" + roomId + R"(","payload":{"pin":"0000"}})");
        }
        hub.detach(id);
    };
    // Each wave is 1500 distinct addresses with one wrong PIN each, 1 ms apart, which gives the
    // hub's address table many entries to sweep.
    const auto manyAddresses = [&](int first) {
        for (int i = first; i < first + 1500; ++i) {
            wrongPinsFrom("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 1);
            clock.advance(1ms);
        }
    };
    // Thousands of addresses with a wrong PIN each, the first half long since earned back
    // when the table of addresses is swept.
    manyAddresses(0);
    clock.advance(1min);
    wrongPinsFrom("198.51.100.9", CoordinatorHub::kWrongPinsPerConnection); // two connections use up
    wrongPinsFrom("198.51.100.9", CoordinatorHub::kWrongPinsPerConnection); // the address's five
    // The second wave makes the table sweep again; Eve's address, used up moments before, must
    // survive that sweep even though the first wave's entries may be dropped.
    manyAddresses(1500);
    Client& eve = connect("Eve", "198.51.100.9");
    join(eve, roomId, R"("4711")");
    EXPECT_EQ(errorText(eve.link.takeOne()), "too many wrong room PINs; try again later");
}

TEST_F(HubTest, ASearchOfTheFourDigitPinsFromOneAddressCannotFinishInADay)
{
    const std::string roomId = lockedRoom("9999");

    // A fresh connection for every try, one try every 2 s, the next PIN only after an answer
    // that it was wrong.
    int nextPin = 0;
    int checked = 0;
    bool found = false;
    // The search runs for one day on the manual clock, so the test takes no real day.
    const auto end = clock.now() + 24h;
    while (clock.now() < end && !found) {
        RecordingLink link;
        const std::string id = hub.attach(link, "198.51.100.9");
        hub.handleText(id, R"({"type":"hello","nick":"Eve","userId":"u","iconIndex":0,"binaryVoice":true})");
        char pin[16];
        // Formats the quoted four-digit PIN, from "0000" upwards.
        std::snprintf(pin, sizeof pin, "\"%04d\"", nextPin);
        // The hello's answers are dropped, so only the join's single answer is looked at.
        link.texts.clear();
        hub.handleText(id, R"({"type":"join_room","roomId":")" + roomId + R"(","payload":{"pin":)" + pin + "}}");
        ASSERT_EQ(link.texts.size(), 1u);
        // Only "wrong room PIN" moves the search to the next PIN; a limit refusal retries the same
        // PIN 2 s later, as a patient searcher would.
        if (link.texts[0].find("\"wrong room PIN\"") != std::string::npos) {
            ++checked;
            ++nextPin;
        } else {
            // Any answer other than these two ends the search only if it is a joined_room.
            found = link.texts[0].rfind(R"({"type":"joined_room")", 0) == 0;
        }
        hub.detach(id);
        clock.advance(2s);
    }
    EXPECT_FALSE(found);
    // The upper bound is the address's first allowance plus one try earned per 12 s over 24 h: 5 +
    // 86400 / 12 = 7205. More than 7000 shows the rate stays steady, and fewer than 10000 means
    // 9999 is never reached.
    EXPECT_GT(checked, 7000); // the limit is the rate, not a lock-out
    EXPECT_LE(checked, CoordinatorHub::kWrongPinsPerSource + 24 * 3600 / 12);
    EXPECT_LT(checked, 10000);
}

} // namespace
} // namespace kxo
