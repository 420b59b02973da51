// The lobby's room-list rules on plain room records: what a poll lists and keeps selected, the
// members and icons of the selected room, the buttons and status, a start and a creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "setup/SetupRoomList.h"
#include "support/setup/LobbyRooms.h"

namespace kxo {
namespace {

using test::lobbyRoom;

// Room ids in list order, so a whole listing can be compared with one vector.
std::vector<std::string> idsOf(const std::vector<RoomInfo>& rooms)
{
    std::vector<std::string> ids;
    for (const RoomInfo& room : rooms) {
        ids.push_back(room.id);
    }
    return ids;
}

std::vector<std::string> nicksOf(const std::vector<RoomInfo::Member>& members)
{
    std::vector<std::string> nicks;
    for (const RoomInfo::Member& member : members) {
        nicks.push_back(member.nick);
    }
    return nicks;
}

// Scans every icon from 0 to kIconCount - 1 and keeps those that iconTaken reports.
std::vector<int> takenIcons(const SetupRoomList& list)
{
    std::vector<int> icons;
    for (int icon = 0; icon < SetupRoomList::kIconCount; ++icon) {
        if (list.iconTaken(icon)) {
            icons.push_back(icon);
        }
    }
    return icons;
}

// Members holding the given icons; the first is the host.
std::vector<RoomInfo::Member> holding(std::vector<int> icons)
{
    std::vector<RoomInfo::Member> members;
    for (size_t i = 0; i < icons.size(); ++i) {
        // The member fields are peer id, nick, icon index and host flag. Peers are "p0", "p1" and
        // so on, nicks are "M0", "M1" and so on, and only the first member is the host.
        members.push_back({ "p" + std::to_string(i), "M" + std::to_string(i), icons[i], i == 0 });
    }
    return members;
}

TEST(SetupRoomListTest, APollListsTheRoomsAndTheLobbysOwnRoomOnce)
{
    const RoomInfo a = lobbyRoom("a", "A");
    const RoomInfo b = lobbyRoom("b", "B");
    const RoomInfo own = lobbyRoom("own", "Own");
    struct Case {
        const char* what;
        SetupRoomPoll poll;
        std::vector<std::string> listed;
        int select;
        std::u16string createText;
    };
    // The lobby's own room is appended after the polled rooms only when it is not among them. The
    // create button's text depends on reachability and on whether an own room exists.
    const Case cases[] = {
        { "reachable", { true, { a, b }, std::nullopt }, { "a", "b" }, 0, u"Создать" },
        { "reachable without rooms", { true, {}, std::nullopt }, {}, -1, u"Создать" },
        { "unreachable", { false, {}, std::nullopt }, {}, -1, u"Создать LAN" },
        { "unreachable with the own room", { false, {}, own }, { "own" }, 0, u"Создана" },
        { "own room not yet listed: appended, selected", { true, { a, b }, own }, { "a", "b", "own" }, 2,
            u"Создана" },
        { "own room listed: not twice", { true, { own, a }, own }, { "own", "a" }, 0, u"Создана" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupRoomList list;
        // A forced refresh with no current row, so every case reports a change. The expected
        // select is the row chosen afresh.
        const SetupRoomRefresh refresh = list.refresh(c.poll, true, -1);
        EXPECT_TRUE(refresh.changed);
        EXPECT_EQ(idsOf(list.rooms()), c.listed);
        EXPECT_EQ(refresh.select, c.select);
        EXPECT_EQ(refresh.createText, c.createText);
        EXPECT_EQ(list.reachable(), c.poll.reachable);
    }
}

// Only what the list shows counts: a poll that differs elsewhere changes nothing on screen.
TEST(SetupRoomListTest, APollChangesTheViewOnlyWhenAShownFieldChanged)
{
    const RoomInfo base = lobbyRoom("r", "Room", 2, 10, false, holding({ 1, 2 }));
    struct Case {
        const char* what;
        std::function<void(RoomInfo&)> edit;
        bool changed;
    };
    const Case cases[] = {
        { "nothing", [](RoomInfo&) {}, false },
        { "LAN flag", [](RoomInfo& r) { r.lanOnly = true; }, false },
        { "creation time", [](RoomInfo& r) { r.createdAtUnixMs = 5; }, false },
        { "peer ids", [](RoomInfo& r) { r.peers = { "x" }; }, false },
        { "name", [](RoomInfo& r) { r.name = "Other"; }, true },
        { "host peer", [](RoomInfo& r) { r.hostPeerId = "q"; }, true },
        { "host nick", [](RoomInfo& r) { r.hostNick = "Q"; }, true },
        { "count 2/10 to 3/10", [](RoomInfo& r) { r.peerCount = 3; }, true },
        { "capacity", [](RoomInfo& r) { r.maxPeers = 12; }, true },
        { "lock", [](RoomInfo& r) { r.locked = true; }, true },
        { "a member more",
            [](RoomInfo& r) {
                r.members.push_back({ "z", "Z", 5, false });
            },
            true },
        { "member peer", [](RoomInfo& r) { r.members[1].peerId = "z"; }, true },
        { "member nick", [](RoomInfo& r) { r.members[1].nick = "Z"; }, true },
        { "member icon", [](RoomInfo& r) { r.members[1].iconIndex = 7; }, true },
        { "member host tag", [](RoomInfo& r) { r.members[1].host = true; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupRoomList list;
        // A forced first refresh sets the baseline that the edited polls are compared with.
        list.refresh({ true, { base }, std::nullopt }, true, -1);
        RoomInfo edited = base;
        c.edit(edited);
        // Unforced with row 0, a change is reported only when a shown field differs. The forced
        // call right after reports one regardless.
        EXPECT_EQ(list.refresh({ true, { edited }, std::nullopt }, false, 0).changed, c.changed);
        EXPECT_TRUE(list.refresh({ true, { edited }, std::nullopt }, true, 0).changed) << "forced";
    }
    SetupRoomList list;
    list.refresh({ true, {}, std::nullopt }, true, -1);
    // A flip of reachability alone counts as a change, even with no rooms on either side.
    EXPECT_TRUE(list.refresh({ false, {}, std::nullopt }, false, -1).changed) << "reachability alone";
}

TEST(SetupRoomListTest, TheSelectedRoomStaysSelectedWhileListed)
{
    const RoomInfo a = lobbyRoom("a", "A");
    const RoomInfo b = lobbyRoom("b", "B");
    const RoomInfo c = lobbyRoom("c", "C");
    SetupRoomList list;
    list.refresh({ true, { a, b, c }, std::nullopt }, true, -1);
    // Selecting row 1 records the id of room b, which later refreshes follow by id.
    list.selectRow(1, std::nullopt, 0);
    EXPECT_EQ(list.selectedRoomId(), "b");
    // Room b has moved to index 2, and the selection follows it there.
    EXPECT_EQ(list.refresh({ true, { c, a, b }, std::nullopt }, false, 1).select, 2) << "moved";
    // Once b is gone, the selection falls back to row 0.
    EXPECT_EQ(list.refresh({ true, { c, a }, std::nullopt }, false, 2).select, 0) << "vanished: row 0";
    // Row -1 clears the selected id.
    list.selectRow(-1, std::nullopt, 0);
    EXPECT_EQ(list.selectedRoomId(), "");
    EXPECT_EQ(list.refresh({ true, { a, c }, std::nullopt }, false, 0).select, 1)
        << "without a selected id, the room of the selected row is kept";
    EXPECT_EQ(list.refresh({ true, {}, std::nullopt }, false, 0).select, -1);

    SetupRoomList made;
    made.refresh({ true, { a, b }, std::nullopt }, true, -1);
    // created(b) marks b as the room just made, so a poll naming b as the own room selects its
    // row, 1.
    made.created(b);
    EXPECT_EQ(made.refresh({ true, { a, b }, b }, true, 0).select, 1) << "the room just made";
}

TEST(SetupRoomListTest, TheSelectedRoomsMembersTakeTheirIcons)
{
    RoomInfo hostOnly = lobbyRoom("h", "Host only");
    hostOnly.hostPeerId = "hp";
    hostOnly.hostNick = "Host";
    struct Case {
        const char* what;
        RoomInfo room;
        bool ownRoom;
        int held;
        std::vector<std::string> members;
        std::vector<int> taken;
        int nowHeld;
        std::vector<int> offered;
        int selectedItem;
    };
    // The offered icons are the free ones in ascending order, and the selected item is the held
    // icon's index among them. For example, held 2 in { 1, 2, 3, 5, ... } is item 1.
    const Case cases[] = {
        { "free icon kept", lobbyRoom("r", "R", 2, 10, false, holding({ 0, 4 })), false, 2, { "M0", "M1" },
            { 0, 4 }, 2, { 1, 2, 3, 5, 6, 7, 8, 9 }, 1 },
        { "held icon taken: the lowest free one", lobbyRoom("r", "R", 2, 10, false, holding({ 0, 4 })), false,
            4, { "M0", "M1" }, { 0, 4 }, 1, { 1, 2, 3, 5, 6, 7, 8, 9 }, 0 },
        { "no icon held: the lowest free one", lobbyRoom("r", "R", 1, 10, false, holding({ 0 })), false, 12,
            { "M0" }, { 0 }, 1, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0 },
        { "icons outside 0..9 take nothing", lobbyRoom("r", "R", 2, 10, false, holding({ -1, 10 })), false, 0,
            { "M0", "M1" }, {}, 0, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0 },
        { "all ten taken: the icon stays, none offered",
            lobbyRoom("r", "R", 10, 12, false, holding({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 })), false, 3,
            { "M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9" }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 },
            3, {}, -1 },
        { "a room without members has its host", hostOnly, false, 0, { "Host" }, { 0 }, 1,
            { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0 },
        { "in the own room the host's icon stays free", lobbyRoom("r", "R", 2, 10, false, holding({ 3, 5 })),
            true, 3, { "M0", "M1" }, { 5 }, 3, { 0, 1, 2, 3, 4, 6, 7, 8, 9 }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the own-room case the room is passed both as listed and as the lobby's own.
        const std::optional<RoomInfo> own = c.ownRoom ? std::optional<RoomInfo>(c.room) : std::nullopt;
        SetupRoomList list;
        list.refresh({ true, { c.room }, own }, true, -1);
        // selectRow returns the icon the player now holds: the given one if it is free, or else
        // the lowest free icon.
        const int held = list.selectRow(0, own, c.held);
        EXPECT_EQ(nicksOf(list.members()), c.members);
        EXPECT_EQ(takenIcons(list), c.taken);
        EXPECT_EQ(held, c.nowHeld);
        const SetupIconChoice choice = list.iconChoice(held);
        EXPECT_EQ(choice.icons, c.offered);
        EXPECT_EQ(choice.selected, c.selectedItem);
        EXPECT_EQ(choice.heldIcon, c.nowHeld);
        // From -1 to kIconCount inclusive, so the out-of-range icons on each side must also report
        // not free.
        for (int icon = -1; icon <= SetupRoomList::kIconCount; ++icon) {
            const bool offered = std::find(c.offered.begin(), c.offered.end(), icon) != c.offered.end();
            EXPECT_EQ(list.iconFree(icon), offered) << icon;
        }
    }
    SetupRoomList list;
    list.refresh({ true, {}, std::nullopt }, true, -1);
    // With no room at that row, the held icon comes back unchanged and there are no members.
    EXPECT_EQ(list.selectRow(0, std::nullopt, 5), 5) << "no room selected";
    EXPECT_TRUE(list.members().empty());
    // Icon 15 lies outside 0 to 9, so the choice falls to the first offered icon, 0.
    EXPECT_EQ(list.iconChoice(15).heldIcon, 0) << "an icon outside 0..9 becomes the first offered";
}

// "Старт", "Создать" and the status line for each state of the room list.
TEST(SetupRoomListTest, ButtonsAndStatusFollowTheSelectedRoom)
{
    const RoomInfo open = lobbyRoom("open", "Open", 3, 10);
    const RoomInfo full = lobbyRoom("full", "Full", 10, 10);
    const RoomInfo locked = lobbyRoom("locked", "Locked", 3, 10, true);
    const RoomInfo lockedFull = lobbyRoom("lockedFull", "Locked full", 10, 10, true);
    const RoomInfo mine = lobbyRoom("mine", "Mine", 10, 10, true);
    const RoomInfo allIcons
        = lobbyRoom("all", "All", 10, 12, false, holding({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    struct Case {
        const char* what;
        bool reachable;
        std::vector<RoomInfo> rooms;
        bool ownRoom; // the last room is the lobby's own
        int row;
        std::u16string pin;
        bool start;
        bool create;
        std::u16string status;
    };
    const Case cases[] = {
        { "open room", true, { open }, false, 0, u"", true, true, u"В сети: 1" },
        { "no row selected", true, { open, full }, false, -1, u"", false, true, u"В сети: 2" },
        { "row past the rooms", true, { open }, false, 1, u"", false, true, u"В сети: 1" },
        { "no rooms", true, {}, false, -1, u"", false, true, u"Нет активных комнат" },
        { "unreachable", false, {}, false, -1, u"", false, true, u"Сервер недоступен" },
        { "full room", true, { open, full }, false, 1, u"", false, true, u"В сети: 2" },
        { "locked, no PIN", true, { locked }, false, 0, u"", false, true, u"Введите PIN: 4 символа" },
        { "locked, 2 characters", true, { locked }, false, 0, u"12", false, false,
            u"Введите PIN: 4 символа" },
        { "locked, 4 characters", true, { locked }, false, 0, u"1234", true, true, u"В сети: 1" },
        { "locked and full, 4 characters", true, { lockedFull }, false, 0, u"1234", false, true,
            u"В сети: 1" },
        { "open room, PIN of 3 for a new room", true, { open }, false, 0, u"123", true, false, u"В сети: 1" },
        { "every icon taken", true, { allIcons }, false, 0, u"", false, true, u"Нет свободной иконки" },
        { "own room: full, locked, unreachable", false, { mine }, true, 0, u"", true, false,
            u"Комната создана. Нажмите Старт" },
        { "own room made, another selected", true, { open, mine }, true, 0, u"", true, false, u"В сети: 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The own room is taken off the polled list and passed separately, and the assertion below
        // checks that the refresh lists it again.
        std::vector<RoomInfo> listed = c.rooms;
        std::optional<RoomInfo> own;
        if (c.ownRoom) {
            own = listed.back();
            listed.pop_back();
        }
        SetupRoomList list;
        list.refresh({ c.reachable, listed, own }, true, -1);
        ASSERT_EQ(list.rooms().size(), c.rooms.size());
        const int held = list.selectRow(c.row, own, 0);
        // actions takes the row, the typed PIN, the own room and the held icon. A partly typed PIN
        // (not empty, not 4 characters) turns off "Создать", and a locked room needs exactly 4
        // characters for "Старт".
        const SetupRoomActions actions = list.actions(c.row, c.pin, own, held);
        EXPECT_EQ(actions.startEnabled, c.start);
        EXPECT_EQ(actions.createEnabled, c.create);
        EXPECT_EQ(actions.status, c.status);
        // "Старт" itself takes the same rooms, apart from the icon rule that its button carries.
        if (c.rooms.empty() || c.row < 0 || list.iconFree(held)) {
            EXPECT_EQ(list.start(c.row, own, c.pin).has_value(), c.start);
        }
    }
}

TEST(SetupRoomListTest, StartNamesTheActionRoomAndPin)
{
    const RoomInfo open = lobbyRoom("open", "Open");
    const RoomInfo locked = lobbyRoom("locked", "Locked", 1, 10, true);
    struct Case {
        const char* what;
        RoomInfo room;
        bool own;
        std::optional<std::u16string_view> pin;
        std::optional<int> action;
        std::string sentPin;
    };
    const Case cases[] = {
        { "unlocked: the typed PIN is not sent", open, false, u"9876", 2, "" },
        { "locked with its PIN", locked, false, u"12аб", 2, "12аб" },
        { "locked without a PIN field", locked, false, std::nullopt, std::nullopt, "" },
        { "own room: no PIN", locked, true, u"12", 3, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RoomInfo> own = c.own ? std::optional<RoomInfo>(c.room) : std::nullopt;
        SetupRoomList list;
        list.refresh({ true, { c.room }, own }, true, -1);
        const std::optional<SetupRoomStart> start = list.start(0, own, c.pin);
        ASSERT_EQ(start.has_value(), c.action.has_value());
        if (start) {
            EXPECT_EQ(start->action, *c.action);
            EXPECT_EQ(start->roomId, c.room.id);
            EXPECT_EQ(start->pin, c.sentPin);
        }
    }
}

TEST(SetupRoomListTest, ACreationAsksForTheTrimmedNameAndThePin)
{
    // 34 units of 'x', used to put an emoji at the 36-unit limit.
    const std::u16string x34(34, u'x');
    struct Case {
        const char* what;
        std::u16string name;
        std::u16string pin;
        std::optional<std::string> sentName;
        std::string sentPin;
    };
    // Names are trimmed of whitespace, an empty result falls back to a default, and the rest is
    // cut to 36 UTF-16 units without splitting a surrogate pair. A PIN must be empty or exactly 4
    // characters.
    const Case cases[] = {
        { "trimmed", u" \t Бункер \n", u"12ab", "Бункер", "12ab" },
        { "only spaces", u"    ", u"", "Комната", "" },
        { "empty", u"", u"", "Комната", "" },
        { "36 units kept", std::u16string(36, u'x'), u"", std::string(36, 'x'), "" },
        { "cut to 36 units", std::u16string(40, u'x'), u"", std::string(36, 'x'), "" },
        // An emoji is two UTF-16 units.
        { "emoji as units 35 and 36", x34 + u"😀", u"", std::string(34, 'x') + "😀", "" },
        { "emoji as units 36 and 37: cut whole", x34 + u"x😀y", u"", std::string(35, 'x'), "" },
        { "field limit left half an emoji", x34 + u"x\xD83D", u"", std::string(35, 'x'), "" },
        { "PIN of 3 characters: nothing", u"Room", u"123", std::nullopt, "" },
        { "PIN of 5 characters: nothing", u"Room", u"12345", std::nullopt, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<SetupRoomCreationRequest> request = SetupRoomList::creation(c.name, c.pin);
        ASSERT_EQ(request.has_value(), c.sentName.has_value());
        if (request) {
            EXPECT_EQ(request->name, *c.sentName);
            EXPECT_EQ(request->pin, c.sentPin);
        }
    }
}

TEST(SetupRoomListTest, TheTopRowStaysWithinTheLastFullPage)
{
    SetupRoomList list;
    std::vector<RoomInfo> rooms;
    for (int i = 0; i < 10; ++i) {
        rooms.push_back(lobbyRoom("r" + std::to_string(i), "Room"));
    }
    // Ten rooms with a page of 4 rows, so the top row is limited to 0 to 6.
    list.refresh({ true, rooms, std::nullopt }, true, -1);
    struct Step {
        std::function<int(SetupRoomList&)> move;
        int top;
    };
    // Each wheel notch of 120 moves 3 rows, and a partial notch of 119 does not move. Page moves
    // step 4 rows, and every result is clamped: -360 goes from 3 to 6 rather than 12, and PageDown
    // goes from 5 to 6.
    const Step steps[] = {
        { [](SetupRoomList& l) { return l.wheel(-120, 4); }, 3 },
        { [](SetupRoomList& l) { return l.wheel(-360, 4); }, 6 },
        { [](SetupRoomList& l) { return l.wheel(119, 4); }, 6 },
        { [](SetupRoomList& l) { return l.wheel(-119, 4); }, 6 },
        { [](SetupRoomList& l) { return l.wheel(240, 4); }, 0 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::LineUp, 4, 0); }, 0 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::LineDown, 4, 0); }, 1 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::PageDown, 4, 0); }, 5 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::PageDown, 4, 0); }, 6 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::PageUp, 4, 0); }, 2 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::Bottom, 4, 0); }, 6 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::Top, 4, 0); }, 0 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::Thumb, 4, 4); }, 4 },
        { [](SetupRoomList& l) { return l.scroll(SetupRoomScroll::Thumb, 4, 9); }, 6 },
        { [](SetupRoomList& l) { return l.scrollTo(-3, 4); }, 0 },
        { [](SetupRoomList& l) { return l.scrollTo(7, 12); }, 0 },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].move(list), steps[i].top);
        EXPECT_EQ(list.topRow(), steps[i].top);
    }
    // 5 and 3 give 2, and -1 gives 0, which is never below zero.
    EXPECT_EQ(SetupRoomList::keptTopRow(5, 3), 2);
    EXPECT_EQ(SetupRoomList::keptTopRow(-1, 3), 0);
}

TEST(SetupRoomListTest, ASourceThatFailsCountsAsNothing)
{
    const RoomInfo room = lobbyRoom("r", "Room");
    // A source callable that throws, which should make the poll count as failed.
    const auto fails = []() -> bool { throw std::runtime_error("x"); };
    struct Case {
        const char* what;
        SetupRoomSource source;
        bool reachable;
        size_t rooms;
        bool own;
    };
    // The source's callables answer, in order, whether it is connected, the room list, the own
    // room, and a creation. An empty or throwing callable yields an unreachable poll with no rooms
    // and no own room.
    const Case cases[] = {
        { "empty", {}, false, 0, false },
        { "reachable",
            { [] { return true; }, [room] { return std::vector<RoomInfo> { room }; },
                [room] { return std::optional<RoomInfo>(room); }, {} },
            true, 1, true },
        { "not reachable: not asked for the list",
            { [] { return false; }, []() -> std::vector<RoomInfo> { throw std::runtime_error("x"); }, {},
                {} },
            false, 0, false },
        { "connected throws", { fails, [room] { return std::vector<RoomInfo> { room }; }, {}, {} }, false, 0,
            false },
        { "list throws",
            { [] { return true; }, []() -> std::vector<RoomInfo> { throw std::runtime_error("x"); },
                [room] { return std::optional<RoomInfo>(room); }, {} },
            false, 0, false },
        { "own room throws",
            { [] { return true; }, [room] { return std::vector<RoomInfo> { room }; },
                []() -> std::optional<RoomInfo> { throw std::runtime_error("x"); }, {} },
            false, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SetupRoomPoll poll = SetupRoomList::poll(c.source);
        EXPECT_EQ(poll.reachable, c.reachable);
        EXPECT_EQ(poll.rooms.size(), c.rooms);
        EXPECT_EQ(poll.own.has_value(), c.own);
    }

    SetupRoomSource source;
    // ownRoom and createRoom give nothing when their callables are empty, and also when they
    // throw.
    EXPECT_FALSE(SetupRoomList::ownRoom(source));
    EXPECT_FALSE(SetupRoomList::createRoom(source, {}));
    source.createdRoom = []() -> std::optional<RoomInfo> { throw std::runtime_error("x"); };
    source.createRoom
        = [](const SetupRoomCreationRequest&) -> std::optional<RoomInfo> { throw std::runtime_error("x"); };
    EXPECT_FALSE(SetupRoomList::ownRoom(source));
    EXPECT_FALSE(SetupRoomList::createRoom(source, {}));
    // A working createRoom returns the callable's room, which here carries the requested name.
    source.createRoom = [room](const SetupRoomCreationRequest& request) {
        RoomInfo made = room;
        made.name = request.name;
        return std::optional<RoomInfo>(made);
    };
    SetupRoomCreationRequest request;
    request.name = "Made";
    EXPECT_EQ(SetupRoomList::createRoom(source, request)->name, "Made");
}

} // namespace
} // namespace kxo
