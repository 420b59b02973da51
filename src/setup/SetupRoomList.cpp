/*
 * Keeps the lobby's room list model: polls a SetupRoomSource, merges in the lobby's own room, and
 * tells the list whether it changed and which row to select. Calls into the source are wrapped so
 * that a throwing callback yields an empty result instead of an exception. refresh must run before
 * selectRow, actions and start, because they all read `listed`. selectRow fills the shown members
 * and the taken-icon table that iconChoice, iconFree and actions use afterwards. Scrolling keeps
 * its own top row, clamped to the listed count.
 */
#include "setup/SetupRoomList.h"

#include <algorithm>
#include <utility>

#include "ui/TextConversion.h"

namespace kxo {
namespace {

constexpr std::u16string_view kCreate = u"Создать";
constexpr std::u16string_view kCreateLan = u"Создать LAN";
constexpr std::u16string_view kCreated = u"Создана";
constexpr std::u16string_view kUnreachable = u"Сервер недоступен";
constexpr std::u16string_view kNoRooms = u"Нет активных комнат";
constexpr std::u16string_view kOnline = u"В сети: ";
constexpr std::u16string_view kNoFreeIcon = u"Нет свободной иконки";
constexpr std::u16string_view kRoomCreated = u"Комната создана. Нажмите Старт";
constexpr std::u16string_view kEnterPin = u"Введите PIN: 4 символа";

bool sameMember(const RoomInfo::Member& a, const RoomInfo::Member& b)
{
    // Every shown member field must match; one difference makes refresh report a change.
    return a.peerId == b.peerId && a.nick == b.nick && a.iconIndex == b.iconIndex && a.host == b.host;
}

// What the list shows of a room; its LAN flag, age and peer ids are not shown.
bool sameRoom(const RoomInfo& a, const RoomInfo& b)
{
    // The four-iterator equal makes rooms with different member counts unequal.
    return a.id == b.id && a.name == b.name && a.hostPeerId == b.hostPeerId && a.hostNick == b.hostNick
        && a.peerCount == b.peerCount && a.maxPeers == b.maxPeers && a.locked == b.locked
        && std::equal(a.members.begin(), a.members.end(), b.members.begin(), b.members.end(), sameMember);
}

// Characters up to U+0020 removed at both ends.
std::u16string_view trimControlChars(std::u16string_view text)
{
    // Space and every code unit below it are trimmed.
    const auto keep = [](char16_t c) { return c > 32; };
    const auto first = std::find_if(text.begin(), text.end(), keep);
    const auto last = std::find_if(text.rbegin(), text.rend(), keep).base();
    // A text of nothing but such characters gives an empty view.
    return first < last
        ? text.substr(static_cast<size_t>(first - text.begin()), static_cast<size_t>(last - first))
        : std::u16string_view();
}

bool isLeadSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// A wheel notch of 120 delta units scrolls 3 rows.
constexpr int kWheelNotch = 120;
constexpr int kWheelRows = 3;

} // namespace

SetupRoomPoll SetupRoomList::poll(const SetupRoomSource& source)
{
    SetupRoomPoll poll;
    // Any exception from a callback discards the whole poll and returns the default: unreachable,
    // no rooms, no own room.
    try {
        // A source without a connected callback counts as unreachable, and its rooms are then
        // never listed.
        poll.reachable = source.connected ? source.connected() : false;
        if (poll.reachable && source.listRooms) {
            poll.rooms = source.listRooms();
        }
        // The own room is asked for even while unreachable.
        if (source.createdRoom) {
            poll.own = source.createdRoom();
        }
    } catch (...) {
        return {};
    }
    return poll;
}

std::optional<RoomInfo> SetupRoomList::ownRoom(const SetupRoomSource& source)
{
    try {
        return source.createdRoom ? source.createdRoom() : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<RoomInfo> SetupRoomList::createRoom(
    const SetupRoomSource& source, const SetupRoomCreationRequest& request)
{
    try {
        return source.createRoom ? source.createRoom(request) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

SetupRoomRefresh SetupRoomList::refresh(SetupRoomPoll poll, bool force, int selectedRow)
{
    std::vector<RoomInfo>& polled = poll.rooms;
    const std::optional<RoomInfo>& own = poll.own;
    // The lobby's own room stays listed even before, or after, the coordinator lists it.
    if (own && std::none_of(polled.begin(), polled.end(), [&own](const RoomInfo& r) {
            return r.id == own->id;
        })) {
        polled.push_back(*own);
    }
    const bool wasReachable = online;
    online = poll.reachable;
    // Nothing shown changed and not forced: changed stays false and the caller keeps the list as
    // it is.
    if (!force && online == wasReachable
        && std::equal(polled.begin(), polled.end(), listed.begin(), listed.end(), sameRoom)) {
        return {};
    }

    // The row to keep: the last selected id, else the own room, else the room at selectedRow in
    // the old list. roomAt must run before `listed` is replaced.
    std::string keep = selectedId;
    if (keep.empty() && own) {
        keep = own->id;
    }
    if (keep.empty()) {
        if (const RoomInfo* room = roomAt(selectedRow)) {
            keep = room->id;
        }
    }
    listed = std::move(polled);

    SetupRoomRefresh refresh;
    refresh.changed = true;
    const auto kept
        = std::find_if(listed.begin(), listed.end(), [&keep](const RoomInfo& r) { return r.id == keep; });
    // The kept room's new index, else the first row, else no row when the list is empty.
    if (kept != listed.end()) {
        refresh.select = static_cast<int>(kept - listed.begin());
    } else if (!listed.empty()) {
        refresh.select = 0;
    }
    // The create button reads "Создана" with an own room, "Создать" while online, and "Создать
    // LAN" otherwise.
    refresh.createText = own ? kCreated : online ? kCreate : kCreateLan;
    return refresh;
}

// Rebuilds the shown members and the taken icons for the chosen row. Returns `heldIcon` if it is
// still free, else the first free icon. When no icon is free, `heldIcon` comes back unchanged.
int SetupRoomList::selectRow(int row, const std::optional<RoomInfo>& own, int heldIcon)
{
    shownMembers.clear();
    if (const RoomInfo* room = roomAt(row)) {
        selectedId = room->id;
        shownMembers = room->members;
        // A room listed without its members still has its host.
        if (shownMembers.empty() && !room->hostNick.empty()) {
            shownMembers.push_back(RoomInfo::Member { room->hostPeerId, room->hostNick, 0, true });
        }
    } else {
        selectedId.clear();
    }

    taken.fill(false);
    const bool ownRoom = own && own->id == selectedId;
    for (const RoomInfo::Member& member : shownMembers) {
        // Skipped so the user's own icon stays free in the lobby's own room.
        if (ownRoom && member.peerId == own->hostPeerId) {
            continue; // in the lobby's own room the user is the host
        }
        if (member.iconIndex >= 0 && member.iconIndex < kIconCount) {
            taken[static_cast<size_t>(member.iconIndex)] = true;
        }
    }
    if (!iconFree(heldIcon)) {
        for (int icon = 0; icon < kIconCount; ++icon) {
            if (iconFree(icon)) {
                return icon;
            }
        }
    }
    return heldIcon;
}

SetupIconChoice SetupRoomList::iconChoice(int heldIcon) const
{
    SetupIconChoice choice;
    choice.heldIcon = heldIcon;
    for (int icon = 0; icon < kIconCount; ++icon) {
        if (iconFree(icon)) {
            choice.icons.push_back(icon);
        }
    }
    const auto held = std::find(choice.icons.begin(), choice.icons.end(), heldIcon);
    if (held != choice.icons.end()) {
        choice.selected = static_cast<int>(held - choice.icons.begin());
    } else if (!choice.icons.empty()) {
        choice.selected = 0;
        choice.heldIcon = choice.icons.front();
    }
    return choice;
}

bool SetupRoomList::iconTaken(int icon) const
{
    return icon >= 0 && icon < kIconCount && taken[static_cast<size_t>(icon)];
}

// An out-of-range icon is neither taken nor free.
bool SetupRoomList::iconFree(int icon) const
{
    return icon >= 0 && icon < kIconCount && !iconTaken(icon);
}

SetupRoomActions SetupRoomList::actions(
    int row, std::u16string_view pin, const std::optional<RoomInfo>& own, int heldIcon) const
{
    // The PIN length is counted in UTF-16 units and must equal kPinUnits exactly.
    const bool pinComplete = pin.size() == static_cast<size_t>(kPinUnits);
    SetupRoomActions actions;
    // Create is possible with no PIN or a complete one, and only while the lobby has no own room.
    actions.createEnabled = (pin.empty() || pinComplete) && !own;
    const RoomInfo* room = roomAt(row);
    // A missing free icon wins over every other status.
    if (!iconFree(heldIcon)) {
        actions.status = kNoFreeIcon;
    } else if (!room) {
        actions.status = availability();
    } else {
        actions.startEnabled = start(row, own, pin).has_value();
        if (own && own->id == room->id) {
            actions.status = kRoomCreated;
        } else if (room->locked && !pinComplete) {
            actions.status = kEnterPin;
        } else {
            actions.status = availability();
        }
    }
    return actions;
}

std::optional<SetupRoomStart> SetupRoomList::start(
    int row, const std::optional<RoomInfo>& own, std::optional<std::u16string_view> pin) const
{
    const RoomInfo* room = roomAt(row);
    if (!room) {
        return std::nullopt;
    }
    // The own room gives the start kind 3 and no PIN.
    if (own && own->id == room->id) {
        // The lobby's own room: neither reachability, nor capacity, nor the lock counts.
        return SetupRoomStart { 3, room->id, {} };
    }
    // Joining needs the coordinator online and a free place; a room with peerCount equal to
    // maxPeers is full.
    if (!online || !(room->peerCount < room->maxPeers)) {
        return std::nullopt;
    }
    std::u16string_view given;
    if (room->locked) {
        // A locked room needs a PIN of exactly kPinUnits units; an unlocked room joins with an
        // empty PIN.
        if (!pin || pin->size() != static_cast<size_t>(kPinUnits)) {
            return std::nullopt;
        }
        given = *pin;
    }
    return SetupRoomStart { 2, room->id, utf16ToUtf8(given) };
}

std::optional<SetupRoomCreationRequest> SetupRoomList::creation(
    std::u16string_view nameText, std::u16string_view pin)
{
    std::u16string_view name = trimControlChars(nameText);
    // Cut to kRoomNameUnits UTF-16 units after trimming.
    name = name.substr(0, static_cast<size_t>(kRoomNameUnits));
    // Never half a character: the cut, or the field's own length limit, may have split a
    // surrogate pair.
    if (!name.empty() && isLeadSurrogate(name.back())) {
        name.remove_suffix(1);
    }
    // A partly typed PIN refuses the request; an empty PIN creates an unlocked room.
    if (!pin.empty() && pin.size() != static_cast<size_t>(kPinUnits)) {
        return std::nullopt;
    }
    SetupRoomCreationRequest request;
    // A name that is empty after trimming becomes kDefaultRoomName.
    request.name = utf16ToUtf8(name.empty() ? kDefaultRoomName : name);
    request.pin = utf16ToUtf8(pin);
    return request;
}

void SetupRoomList::created(const RoomInfo& room)
{
    // Selecting the new room's id makes the next refresh keep it selected.
    selectedId = room.id;
}

int SetupRoomList::keptTopRow(int oldTop, int count)
{
    // Clamps the old top into 0..count-1; for example top 7 with 5 rows gives 4.
    return std::min(std::max(oldTop, 0), count - 1);
}

int SetupRoomList::scrollTo(int row, int visibleRows)
{
    // The top row stays within 0..rooms-visibleRows. With 10 rooms and 4 visible rows that is
    // 0..6; with fewer rooms than rows it is 0.
    top = std::clamp(row, 0, std::max(0, static_cast<int>(listed.size()) - visibleRows));
    return top;
}

int SetupRoomList::wheel(int delta, int visibleRows)
{
    // A positive delta scrolls up. 240 is two notches, 6 rows; a delta under one notch scrolls
    // nothing, because the division truncates.
    return scrollTo(top - delta / kWheelNotch * kWheelRows, visibleRows);
}

int SetupRoomList::scroll(SetupRoomScroll request, int visibleRows, int thumbRow)
{
    switch (request) {
    case SetupRoomScroll::LineUp:
        return scrollTo(top - 1, visibleRows);
    case SetupRoomScroll::LineDown:
        return scrollTo(top + 1, visibleRows);
    case SetupRoomScroll::PageUp:
        return scrollTo(top - visibleRows, visibleRows);
    case SetupRoomScroll::PageDown:
        return scrollTo(top + visibleRows, visibleRows);
    case SetupRoomScroll::Top:
        return scrollTo(0, visibleRows);
    case SetupRoomScroll::Bottom:
        // Asks for the last full page; scrollTo clamps it to 0 when the rooms fit.
        return scrollTo(static_cast<int>(listed.size()) - visibleRows, visibleRows);
    case SetupRoomScroll::Thumb:
        return scrollTo(thumbRow, visibleRows);
    }
    // Reached only for a value outside the enum; the top stays as it is.
    return top;
}

const RoomInfo* SetupRoomList::roomAt(int row) const
{
    return row >= 0 && row < static_cast<int>(listed.size()) ? &listed[static_cast<size_t>(row)] : nullptr;
}

std::u16string SetupRoomList::availability() const
{
    if (!online) {
        return std::u16string(kUnreachable);
    }
    if (listed.empty()) {
        return std::u16string(kNoRooms);
    }
    // The count includes an own room appended by refresh; for example 3 rooms shows "В сети: 3".
    return std::u16string(kOnline) + utf8ToUtf16(std::to_string(listed.size()));
}

} // namespace kxo
