/*
 * Pins down how LanDiscovery collects room announcements: announcing before start records nothing,
 * and start(port) both enables announcing and sets the port stamped on later announcements. Each
 * announcement copies the room, marks it lan-only and targets the broadcast address. pump hands
 * the whole list, duplicates kept and oldest first, to the rooms callback only once started with a
 * callback set, and leaves the list in place, so every pump delivers it again.
 */
#include "net/LanDiscovery.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

RoomInfo room(const std::string& id)
{
    RoomInfo r;
    r.id = id;
    r.name = "Room " + id;
    return r;
}

TEST(LanDiscovery, AnnouncesOnlyWhileRunning)
{
    LanDiscovery lan;
    lan.announce(room("early"));
    EXPECT_TRUE(lan.announcements().empty());

    EXPECT_TRUE(lan.start(40770));
    lan.announce(room("a"));
    ASSERT_EQ(lan.announcements().size(), 1u);
    const LanAnnouncement& a = lan.announcements()[0];
    EXPECT_EQ(a.room.id, "a");
    EXPECT_TRUE(a.room.lanOnly);
    EXPECT_EQ(a.address, "255.255.255.255");
    EXPECT_EQ(a.port, 40770);
}

TEST(LanDiscovery, KeepsDuplicatesAndDeliversAllOldestFirstEachPump)
{
    LanDiscovery lan;
    std::vector<std::vector<LanAnnouncement>> delivered;
    lan.pump(); // neither running nor a callback
    lan.start(40770);
    lan.announce(room("a"));
    lan.pump(); // no callback yet: nothing happens
    lan.setRoomsCallback([&](std::vector<LanAnnouncement> list) { delivered.push_back(std::move(list)); });
    lan.announce(room("a"));
    lan.start(40771); // only replaces the port
    lan.announce(room("b"));
    lan.pump();
    lan.pump();
    ASSERT_EQ(delivered.size(), 2u);
    ASSERT_EQ(delivered[0].size(), 3u);
    EXPECT_EQ(delivered[0][0].room.id, "a");
    EXPECT_EQ(delivered[0][1].room.id, "a");
    EXPECT_EQ(delivered[0][2].room.id, "b");
    // The second start leaves the earlier entries on 40770 and stamps 40771 only on announcements
    // made after it.
    EXPECT_EQ(delivered[0][1].port, 40770);
    EXPECT_EQ(delivered[0][2].port, 40771);
    EXPECT_EQ(delivered[1].size(), 3u);
}

TEST(LanDiscovery, CallbackWithoutStartDeliversNothing)
{
    LanDiscovery lan;
    int calls = 0;
    lan.setRoomsCallback([&](std::vector<LanAnnouncement>) { ++calls; });
    lan.pump();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace kxo
