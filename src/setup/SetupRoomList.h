#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/SignalingTypes.h"
#include "setup/SetupTypes.h"

// The rules of the lobby's room list: which rooms are listed and which row stays selected from
// poll to poll, who is in the selected room, which avatar icons that leaves the user, what
// "Старт", the create button and the status line say, and what a creation or a start asks for.
// Plain logic on the lobby's window thread: the source's answers, the selected row and the
// fields' texts come from outside, and the lobby shows what it decides.
namespace kxo {

// One poll of the room source, with whatever a callback threw already counted as nothing.
struct SetupRoomPoll {
    bool reachable = false;
    std::vector<RoomInfo> rooms; // in the coordinator's order
    std::optional<RoomInfo> own; // the room made in the lobby
};

// What a poll asks of the room list on screen.
struct SetupRoomRefresh {
    bool changed = false; // false: nothing on screen changes
    int select = -1; // the row to select once the list is refilled; -1 for none
    std::u16string createText;
};

// The icon list as rebuilt: the untaken icons in order, the item to select (-1 with no item)
// and the icon the user then holds.
struct SetupIconChoice {
    std::vector<int> icons;
    int selected = -1;
    int heldIcon = 0;
};

struct SetupRoomActions {
    bool createEnabled = false;
    bool startEnabled = false;
    std::u16string status;
};

// What "Старт" confirms: action 2 joins `roomId` with `pin`, action 3 enters the lobby's room.
struct SetupRoomStart {
    int32_t action = 0;
    std::string roomId;
    std::string pin;
};

// A request of the room list's scroll bar.
enum class SetupRoomScroll { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Thumb };

class SetupRoomList {
public:
    static constexpr int kIconCount = 10;
    static constexpr int kRoomNameUnits = 36; // UTF-16 code units
    static constexpr int kPinUnits = 4;
    static constexpr std::u16string_view kDefaultRoomName = u"Комната";

    // The source's answers. A callback that is empty or throws counts as an unreachable
    // coordinator, an empty list, no room made and a failed creation; in a poll any throw
    // makes the whole poll count as nothing.
    static SetupRoomPoll poll(const SetupRoomSource& source);
    static std::optional<RoomInfo> ownRoom(const SetupRoomSource& source);
    static std::optional<RoomInfo> createRoom(
        const SetupRoomSource& source, const SetupRoomCreationRequest& request);

    // Takes a poll. `selectedRow` is the room list's selected row before it (-1 for none).
    // Unless `force` is set or the reachability changed, a poll whose rooms equal the listed
    // ones member by member changes nothing.
    SetupRoomRefresh refresh(SetupRoomPoll poll, bool force, int selectedRow);

    // The room at `row` becomes the selected one (none when `row` is not a room): its members
    // are listed and the icons they hold marked taken. Returns the icon the user then holds:
    // `heldIcon`, or the lowest free one when that is taken or no icon.
    int selectRow(int row, const std::optional<RoomInfo>& own, int heldIcon);

    SetupIconChoice iconChoice(int heldIcon) const;
    // Whether the user may pick `icon` from the icon list.
    bool iconFree(int icon) const;

    // The create button, "Старт" and the status line with `row` selected and `pin` typed.
    SetupRoomActions actions(
        int row, std::u16string_view pin, const std::optional<RoomInfo>& own, int heldIcon) const;

    // What "Старт" confirms with `row` selected; nothing when it may not start. `pin` is the PIN
    // field's text, nothing without the field.
    std::optional<SetupRoomStart> start(
        int row, const std::optional<RoomInfo>& own, std::optional<std::u16string_view> pin) const;

    // The name and PIN a creation asks for, from the fields' texts; nothing while the PIN is
    // neither empty nor complete. The nick and icon are the caller's to fill.
    static std::optional<SetupRoomCreationRequest> creation(
        std::u16string_view nameText, std::u16string_view pin);
    // A room came back from a creation: it is the one to keep selected.
    void created(const RoomInfo& room);

    // A list's top row kept across a refill of `count` rows.
    static int keptTopRow(int oldTop, int count);

    // The room list's first visible row with `visibleRows` full rows shown: never before the
    // first room nor past the last full page. Each returns the row it stored.
    int scrollTo(int row, int visibleRows);
    int wheel(int delta, int visibleRows); // 3 rows a notch of 120, partial notches ignored
    int scroll(SetupRoomScroll request, int visibleRows, int thumbRow);
    int topRow() const { return top; }

    const std::vector<RoomInfo>& rooms() const { return listed; }
    const std::vector<RoomInfo::Member>& members() const { return shownMembers; }
    const std::string& selectedRoomId() const { return selectedId; }
    bool reachable() const { return online; }
    bool iconTaken(int icon) const;

private:
    const RoomInfo* roomAt(int row) const;
    std::u16string availability() const;

    std::vector<RoomInfo> listed;
    bool online = false;
    std::string selectedId;
    std::vector<RoomInfo::Member> shownMembers;
    std::array<bool, kIconCount> taken {};
    int top = 0;
};

} // namespace kxo
