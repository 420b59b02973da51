// Writes PNGs of the lobby when KXO_SCREENSHOT_DIR names a directory; skipped otherwise. They
// are for looking at, not for comparing.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <cstdlib>

#include "setup/SetupControls.h"
#include "support/TempDir.h"
#include "support/setup/LobbyHarness.h"
#include "support/ui/QtTestApp.h"

namespace kxo {
namespace {

using test::lobbyControl;
using test::lobbyRoom;

// The directory is read again on each call. An unset variable and an empty one both give an empty
// QString, and SetUp treats that as the signal to skip.
QString screenshotDir()
{
    const char* dir = std::getenv("KXO_SCREENSHOT_DIR");
    return dir != nullptr && *dir != '\0' ? QString::fromLocal8Bit(dir) : QString();
}

// Renders the window into an image of its current size and saves it under the screenshot
// directory. QImage::save picks the format from the ".png" suffix. A failed save is only an EXPECT
// failure, so the remaining shots are still written.
void save(QWidget& window, const char* name)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&image);
    EXPECT_TRUE(image.save(QDir(screenshotDir()).filePath(QString::fromLatin1(name))));
}

class SetupScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes before qtTestApp, so no Qt application is created when there is nowhere
        // to write.
        if (screenshotDir().isEmpty()) {
            GTEST_SKIP() << "KXO_SCREENSHOT_DIR not set";
        }
        test::qtTestApp();
        lobby.settings.nick = "Вася";
        lobby.settings.iconIndex = 2;
    }

    // Declared before the harness, so the directory outlives it: members are destroyed in reverse
    // order.
    test::TempDir dir { test::TempDir::Enter::Yes };
    test::LobbyHarness lobby;
};

TEST_F(SetupScreenshots, Unreachable)
{
    lobby.connected = false;
    lobby.run([](QWidget& w) { save(w, "lobby-unreachable.png"); });
}

TEST_F(SetupScreenshots, RoomsAndMembers)
{
    // The rows cover a locked room, a full room of 10 of 10, more rooms than the first few, and a
    // room name and a nick too long for their space.
    lobby.listed = {
        lobbyRoom("a", "Ночной рейд", 3, 10, false,
            { { "p1", "Аня", 0, true }, { "p2", "Bob the very long nickname holder", 2, false }, { "p3", "Сид", 5, false } }),
        lobbyRoom("b", "Locked squad", 2, 10, true, { { "p4", "Dan", 7, true }, { "p5", "Eve", 8, false } }),
        lobbyRoom("c", "Full house", 10, 10),
        lobbyRoom("d", "A room with a name far too long to fit in its row", 1, 10),
        lobbyRoom("e", "Fifth", 4, 10),
        lobbyRoom("f", "Sixth", 5, 10),
    };
    // Index 2 is "Full house", which has no member list and gets only a host nick.
    lobby.listed[2].hostNick = "Host only";
    lobby.run([](QWidget& w) {
        // Hover on "Старт" and a tick into its shake.
        save(w, "lobby-rooms.png");
    });
}

TEST_F(SetupScreenshots, LockedRoomMadeInTheLobby)
{
    lobby.listed = { lobbyRoom("a", "Ночной рейд", 3, 10, false, { { "p1", "Аня", 0, true } }) };
    // The room is locked only when the request carries a PIN. The requester is its only member. It
    // is stored in lobby.created and also returned.
    lobby.create = [this](const SetupRoomCreationRequest& request) {
        lobby.created = lobbyRoom("mine", request.name, 1, 10, !request.pin.empty(),
            { { "me", request.nick, request.iconIndex, true } });
        return lobby.created;
    };
    lobby.run([](QWidget& w) {
        // Four digits are typed into control 406, then control 404 is clicked. The shot is taken
        // only after the click, so it shows the lobby once the room exists.
        auto* pin = lobbyControl<QLineEdit>(w, 406);
        pin->setFocus();
        QTest::keyClicks(pin, "4711");
        QTest::mouseClick(lobbyControl<QPushButton>(w, 404), Qt::LeftButton);
        save(w, "lobby-locked-room.png");
    });
}

} // namespace
} // namespace kxo
