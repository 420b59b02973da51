// The lobby window opened with showModal and driven through its controls as a user does:
// typing, picking, clicking, pressing keys, with the room source, timer and devices scripted.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/desktop/ExitSignals.h"
#include "setup/SetupControls.h"
#include "ui/KeyLabels.h"
#include "support/TempDir.h"
#include "support/setup/LobbyHarness.h"
#include "support/ui/QtTestApp.h"

namespace kxo {
namespace {

using test::lobbyControl;
using test::lobbyRoom;
using test::textOf;

// Named lookups for the lobby controls used below. The numbers are the controls' object names, as
// the tab-order test compares them.
QLineEdit* nickField(QWidget& w) { return lobbyControl<QLineEdit>(w, 101); }
QPushButton* startButton(QWidget& w) { return lobbyControl<QPushButton>(w, 102); }
QComboBox* iconList(QWidget& w) { return lobbyControl<QComboBox>(w, 200); }
QSlider* sensitivitySlider(QWidget& w) { return lobbyControl<QSlider>(w, 301); }
QSlider* volumeSlider(QWidget& w) { return lobbyControl<QSlider>(w, 302); }
QPushButton* micTestButton(QWidget& w) { return lobbyControl<QPushButton>(w, 303); }
QLabel* micStatus(QWidget& w) { return lobbyControl<QLabel>(w, 306); }
QPushButton* keyButton(QWidget& w) { return lobbyControl<QPushButton>(w, 308); }
SetupListBox* roomList(QWidget& w) { return lobbyControl<SetupListBox>(w, 401); }
SetupListBox* memberList(QWidget& w) { return lobbyControl<SetupListBox>(w, 402); }
QLineEdit* roomNameField(QWidget& w) { return lobbyControl<QLineEdit>(w, 403); }
QPushButton* createButton(QWidget& w) { return lobbyControl<QPushButton>(w, 404); }
QLabel* roomStatus(QWidget& w) { return lobbyControl<QLabel>(w, 405); }
QLineEdit* pinField(QWidget& w) { return lobbyControl<QLineEdit>(w, 406); }
QScrollBar* roomScroll(QWidget& w) { return lobbyControl<QScrollBar>(w, 407); }

// Types text into a widget key by key, any script; a character beyond the 16-bit range is one
// key with both halves of its surrogate pair.
void typeKeys(QWidget* target, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A high surrogate takes the following low surrogate with it only when one follows, so a
        // lone half is still sent as one key.
        const qsizetype units = ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString typed = text.mid(i, units);
        // Together with the loop's `++i`, this skips the low surrogate that was just sent.
        i += units - 1;
        // ASCII letters and digits get their upper-case code, which is also their Qt key code: 'a'
        // gives 0x41, `Qt::Key_A`. Every other character, space and Cyrillic included, is sent as
        // `Key_unknown`, with the character carried only in the event's text.
        const int key = ch.unicode() < 0x80 && ch.isLetterOrNumber() ? static_cast<int>(ch.toUpper().unicode()) : static_cast<int>(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(target, &release);
    }
}

// Replaces a field's text the way a user does: select everything, type.
void typeInto(QLineEdit* field, const QString& text)
{
    // `ASSERT_NE` returns only from this helper, so a missing field skips the typing but not the
    // rest of the test.
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Select-all and Delete empty the field first, so an empty `text` still clears the old value.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    typeKeys(field, text);
}

// Clicks a visible room row.
void clickRoom(QWidget& w, int row)
{
    SetupListBox* list = roomList(w);
    ASSERT_NE(list, nullptr);
    // The point 20 right of and 10 below the row's top-left corner lies inside the row, so the
    // click selects it.
    const IntRect r = list->itemRect(row);
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(r.left + 20, r.top + 10));
}

void wheel(QWidget* target, int delta)
{
    // The vertical angle delta is `delta`; 120 is one wheel notch and a negative value scrolls
    // down. The event goes straight to `target` at local point (20, 20).
    QWheelEvent event(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

void mousePress(QWidget* target, Qt::MouseButton button, QPoint at)
{
    // Only a press is sent, with no release; key capture in the lobby takes the button on its
    // press.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), target->mapToGlobal(QPointF(at)), button, button,
        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

class SetupWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApp(); }

    test::TempDir dir { test::TempDir::Enter::Yes };
    // One harness for the fixture; table-driven tests make their own harness per case so that each
    // case starts from fresh settings and a fresh source.
    test::LobbyHarness lobby;
};

TEST_F(SetupWindowTest, OpensWithTheSettingsValues)
{
    // These settings show up in the controls: a threshold of 0.01 sits at 94 on the sensitivity
    // slider and a gain of 1.0 at 100 on the volume slider.
    lobby.settings.nick = "Вася";
    lobby.settings.audio.vadThreshold = 0.01f;
    lobby.settings.audio.inputGain = 1.0f;
    lobby.settings.audio.pushToTalk = true;
    // Key 5 is the first side mouse button, whose label is "Mouse 4".
    lobby.settings.audio.pushToTalkVirtualKey = 5;
    // With the source unreachable, the create button offers LAN, the status says the server is
    // unavailable and "Старт" stays disabled, because nothing is listed.
    lobby.connected = false;
    const SetupResult result = lobby.run([](QWidget& w) {
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8("МИРВЕЛ"));
        EXPECT_EQ(w.objectName(), QStringLiteral("MirvelSetupWindow"));
        EXPECT_EQ(nickField(w)->text(), QString::fromUtf8("Вася"));
        EXPECT_EQ(roomNameField(w)->text(), QString::fromUtf8("Комната Вася"));
        EXPECT_EQ(sensitivitySlider(w)->value(), 94);
        EXPECT_EQ(volumeSlider(w)->value(), 100);
        EXPECT_EQ(textOf(lobbyControl<QLabel>(w, 304)), u"94%");
        EXPECT_EQ(textOf(lobbyControl<QLabel>(w, 305)), u"100%");
        EXPECT_TRUE(lobbyControl<QCheckBox>(w, 307)->isChecked());
        EXPECT_EQ(textOf(keyButton(w)), u"Mouse 4");
        EXPECT_EQ(textOf(createButton(w)), u"Создать LAN");
        EXPECT_EQ(textOf(roomStatus(w)), u"Сервер недоступен");
        EXPECT_FALSE(startButton(w)->isEnabled());
        EXPECT_EQ(iconList(w)->count(), 10);
        EXPECT_EQ(roomList(w)->fullRows(), 4);
        // The layout uses fixed pixel positions, so these rectangles are exact.
        EXPECT_EQ(startButton(w)->geometry(), QRect(844, 582, 154, 46));
        EXPECT_EQ(roomScroll(w)->geometry(), QRect(970, 170, 28, 190));
    });
    EXPECT_FALSE(result.accepted);
    // A 42 ms tick with a poll every sixth tick means the rooms are polled about every 252 ms.
    EXPECT_EQ(lobby.timer.interval, std::chrono::milliseconds(42));
}

TEST_F(SetupWindowTest, TabVisitsTheControlsInTheOrderTheyWereMade)
{
    lobby.run([](QWidget& w) {
        std::vector<QString> visited;
        QWidget* at = nickField(w);
        // Thirteen visits cover the twelve tab stops and the wrap back to the first. The inner
        // loop skips widgets that take no tab focus, disabled widgets and unnamed helper widgets.
        for (int i = 0; i < 13; ++i) {
            visited.push_back(at->objectName());
            do {
                at = at->nextInFocusChain();
            } while (!(at->focusPolicy() & Qt::TabFocus) || !at->isEnabled() || at->objectName().isEmpty());
        }
        // Qt's default focus chain follows the order in which widgets were created.
        EXPECT_EQ(visited, (std::vector<QString> { "101", "200", "301", "302", "303", "307", "308", "401", "402",
                               "403", "406", "404" , "101" }))
            << "\"Старт\" is disabled without a room, so the chain comes back to the nick";
    });
}

TEST_F(SetupWindowTest, ClosingTheWindowGivesNotAccepted)
{
    // Closing the window discards the typed nick: the result is not accepted, has no room action
    // and the timer is stopped.
    lobby.listed = { lobbyRoom("r1", "Open") };
    const SetupResult result = lobby.run([](QWidget& w) {
        typeInto(nickField(w), QStringLiteral("Changed"));
        w.close();
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.roomAction, 0);
    EXPECT_FALSE(lobby.timer.running);
}

// Enter and Escape are no commands of the lobby: Enter or Space presses a focused, enabled
// button as the dialog keys do, and nothing else; Escape does nothing at all.
TEST_F(SetupWindowTest, DialogKeysPressOnlyAFocusedButton)
{
    // Ten members holding icons 0 to 9 leave no icon free. Room "All" has 10 of 12 places taken,
    // so it is not full, yet it cannot be started.
    std::vector<RoomInfo::Member> everyone;
    for (int i = 0; i < 10; ++i) {
        everyone.push_back({ "p" + std::to_string(i), "M" + std::to_string(i), i, i == 0 });
    }
    const RoomInfo open = lobbyRoom("open", "Open");
    const RoomInfo noFreeIcon = lobbyRoom("all", "All", 10, 12, false, everyone);
    // Makes a case's action: focus the chosen control, then click the key on it.
    const auto press = [](QWidget* (*target)(QWidget&), Qt::Key key) {
        return [target, key](QWidget& w) {
            QWidget* at = target(w);
            at->setFocus();
            QTest::keyClick(at, key);
        };
    };
    const auto window = [](QWidget& w) { return &w; };
    const auto nick = [](QWidget& w) -> QWidget* { return nickField(w); };
    const auto rooms = [](QWidget& w) -> QWidget* { return roomList(w); };
    const auto start = [](QWidget& w) -> QWidget* { return startButton(w); };
    const auto create = [](QWidget& w) -> QWidget* { return createButton(w); };
    struct Case {
        const char* what;
        RoomInfo room;
        std::function<void(QWidget&)> press;
        bool starts;
        size_t creations;
    };
    const Case cases[] = {
        { "Escape on the window", open, press(window, Qt::Key_Escape), false, 0 },
        { "Escape in the nick field", open, press(nick, Qt::Key_Escape), false, 0 },
        { "Enter in the nick field", open, press(nick, Qt::Key_Return), false, 0 },
        { "Enter on the room list", open, press(rooms, Qt::Key_Enter), false, 0 },
        { "Enter on the room list with no free icon", noFreeIcon, press(rooms, Qt::Key_Return), false, 0 },
        { "Enter on the focused start button", open, press(start, Qt::Key_Return), true, 0 },
        { "Space on the focused start button", open, press(start, Qt::Key_Space), true, 0 },
        { "Enter on the focused create button", open, press(create, Qt::Key_Return), false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LobbyHarness h;
        h.listed = { c.room };
        const SetupResult result = h.run([&c](QWidget& w) {
            // Row 0 is selected first so that "Старт" is enabled for the open room; only a key
            // that reaches a focused button may then act.
            clickRoom(w, 0);
            c.press(w);
            EXPECT_EQ(w.isVisible(), !c.starts);
        });
        EXPECT_EQ(result.accepted, c.starts);
        // `requests` records each call to create a room, so only the Enter on the create button
        // sends one.
        EXPECT_EQ(h.requests.size(), c.creations);
    }
}

TEST_F(SetupWindowTest, AnEndSignalClosesTheLobbyAtTheNextTick)
{
    // A flag left over from an earlier test would close the lobby at once, so it is cleared before
    // the handlers are installed.
    clearExitSignal();
    installExitSignalHandlers();
    const SetupResult result = lobby.run([this](QWidget& w) {
        lobby.timer.fire(1);
        EXPECT_TRUE(w.isVisible());
        // `raise` returns only after the handler has run, but the lobby reads the flag only on its
        // tick, so the window stays open until the next tick.
        ASSERT_EQ(std::raise(SIGTERM), 0);
        lobby.timer.fire(1);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_FALSE(result.accepted);
    EXPECT_FALSE(lobby.timer.running);
    clearExitSignal();
    // Default handlers are restored so that signals in later tests are not caught into a flag
    // nobody reads.
    for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
        std::signal(signal, SIG_DFL);
    }
}

// Which rooms "Старт" takes, with which action and PIN, and how the button and status show it.
TEST_F(SetupWindowTest, StartRules)
{
    // Each case lists the room's member count out of 10 places, the lock, the typed PIN, and
    // whether "Старт" starts with which action and PIN and what status shows.
    struct Case {
        const char* what;
        bool ownRoom;
        bool reachable;
        uint64_t count;
        bool locked;
        const char* pin;
        bool starts;
        int action;
        const char* roomPin;
        std::u16string status;
    };
    // Action 0 means nothing started, 2 joins a listed room and 3 starts the lobby's own room. A
    // locked room needs a PIN of exactly four characters: "123" keeps "Старт" off and "12ab" is
    // passed on. The own room starts even when unreachable, full and locked, and its PIN is not
    // returned.
    const Case cases[] = {
        { "open room", false, true, 3, false, "", true, 2, "", u"В сети: 1" },
        { "full room", false, true, 10, false, "", false, 0, "", u"В сети: 1" },
        { "locked without PIN", false, true, 3, true, "", false, 0, "", u"Введите PIN: 4 символа" },
        { "locked with 3 characters", false, true, 3, true, "123", false, 0, "", u"Введите PIN: 4 символа" },
        { "locked with 4 characters", false, true, 3, true, "12ab", true, 2, "12ab", u"В сети: 1" },
        { "unreachable", false, false, 3, false, "", false, 0, "", u"Сервер недоступен" },
        { "own room, unreachable, full and locked", true, false, 10, true, "", true, 3, "",
            u"Комната создана. Нажмите Старт" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LobbyHarness h;
        h.connected = c.reachable;
        // The room is given as id, name, members, places and lock, so a count of 10 fills it.
        const RoomInfo room = lobbyRoom("room-1", "Raid", c.count, 10, c.locked);
        if (c.ownRoom) {
            h.created = room;
        } else {
            h.listed = { room };
        }
        const SetupResult result = h.run([&c](QWidget& w) {
            // An unreachable source lists nothing, but the lobby's own room is still shown from
            // `created`.
            if (!c.reachable && !c.ownRoom) {
                EXPECT_EQ(roomList(w)->count(), 0) << "an unreachable coordinator lists nothing";
            } else {
                ASSERT_EQ(roomList(w)->count(), 1);
                clickRoom(w, 0);
            }
            // Only a non-empty PIN is typed.
            if (*c.pin) {
                pinField(w)->setFocus();
                typeKeys(pinField(w), QString::fromUtf8(c.pin));
            }
            EXPECT_EQ(startButton(w)->isEnabled(), c.starts);
            EXPECT_EQ(textOf(roomStatus(w)), c.status);
            // Clicking a disabled button does nothing, so the same click checks both outcomes: the
            // window closes only when "Старт" was enabled.
            QTest::mouseClick(startButton(w), Qt::LeftButton);
            EXPECT_EQ(w.isVisible(), !c.starts);
        });
        EXPECT_EQ(result.accepted, c.starts);
        EXPECT_EQ(result.roomAction, c.action);
        if (c.starts) {
            EXPECT_EQ(result.roomId, "room-1");
            EXPECT_EQ(result.roomPin, c.roomPin);
        }
    }
}

TEST_F(SetupWindowTest, DoubleClickStartsOnlyWhileStartIsEnabled)
{
    // "Full" has all 10 of 10 places taken, so "Старт" is off and its double click does nothing,
    // while the double click on "Open" starts it.
    lobby.listed = { lobbyRoom("full", "Full", 10, 10), lobbyRoom("open", "Open", 1, 10) };
    const SetupResult result = lobby.run([](QWidget& w) {
        // A double click: press and release, then the double click.
        const IntRect full = roomList(w)->itemRect(0);
        QTest::mouseClick(roomList(w), Qt::LeftButton, {}, QPoint(full.left + 20, full.top + 10));
        QTest::mouseDClick(roomList(w), Qt::LeftButton, {}, QPoint(full.left + 20, full.top + 10));
        EXPECT_TRUE(w.isVisible());
        const IntRect open = roomList(w)->itemRect(1);
        QTest::mouseClick(roomList(w), Qt::LeftButton, {}, QPoint(open.left + 20, open.top + 10));
        QTest::mouseDClick(roomList(w), Qt::LeftButton, {}, QPoint(open.left + 20, open.top + 10));
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.roomId, "open");
}

// What "Старт" captures: the nick trimmed and cut without breaking UTF-8, the slider formulas,
// the box and the key.
TEST_F(SetupWindowTest, StartCapturesTheValues)
{
    struct Case {
        QString typed;
        std::string nick;
        Qt::Key sensitivityKey;
        Qt::Key volumeKey;
        float threshold;
        float gain;
    };
    // The nick is cut to 24 UTF-8 bytes after trimming, and a blank nick becomes "Player". Thirty
    // ASCII characters keep their first 24. Thirteen "Ж" take 26 bytes and keep 12, which is 24
    // bytes.
    const std::string ascii24 = "abcdefghijklmnopqrstuvwx";
    // Home and End put the sliders at their ends: sensitivity Home gives a threshold of 0.085 and
    // End 0.005, and volume Home gives a gain of 0 and End 2.0.
    const Case cases[] = {
        { QStringLiteral("   "), "Player", Qt::Key_Home, Qt::Key_End, 0.085f, 2.0f },
        { QString::fromUtf8(" \tВася  "), "Вася", Qt::Key_End, Qt::Key_Home, 0.005f, 0.0f },
        { QString::fromStdString(ascii24 + "yz1234"), ascii24, Qt::Key_Home, Qt::Key_Home, 0.085f, 0.0f },
        // 23 ASCII bytes and a two-byte letter: the letter would be cut in half, so it goes.
        { QString::fromStdString(ascii24.substr(0, 23)) + QString::fromUtf8("Ж"), ascii24.substr(0, 23),
            Qt::Key_End, Qt::Key_End, 0.005f, 2.0f },
        { QString::fromUtf8("ЖЖЖЖЖЖЖЖЖЖЖЖЖ"), "ЖЖЖЖЖЖЖЖЖЖЖЖ", Qt::Key_End, Qt::Key_End, 0.005f, 2.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nick);
        test::LobbyHarness h;
        // The icon and key set here are not touched by the steps, so they must come through
        // unchanged.
        h.settings.iconIndex = 7;
        h.settings.audio.pushToTalkVirtualKey = 86;
        h.listed = { lobbyRoom("r", "Room") };
        const SetupResult result = h.run([&c](QWidget& w) {
            typeInto(nickField(w), c.typed);
            sensitivitySlider(w)->setFocus();
            QTest::keyClick(sensitivitySlider(w), c.sensitivityKey);
            volumeSlider(w)->setFocus();
            QTest::keyClick(volumeSlider(w), c.volumeKey);
            // The click must leave the push-to-talk box checked, which the result checks as
            // `pushToTalk`.
            QTest::mouseClick(lobbyControl<QCheckBox>(w, 307), Qt::LeftButton);
            clickRoom(w, 0);
            QTest::mouseClick(startButton(w), Qt::LeftButton);
        });
        ASSERT_TRUE(result.accepted);
        EXPECT_EQ(result.nick, c.nick);
        EXPECT_NEAR(result.vadThreshold, c.threshold, 1e-6);
        EXPECT_NEAR(result.inputGain, c.gain, 1e-6);
        EXPECT_TRUE(result.pushToTalk);
        EXPECT_EQ(result.pushToTalkVirtualKey, 86);
        EXPECT_EQ(result.iconIndex, 7);
    }
}

// `connectedCalls` counts calls to the source's `connected`: one when the window is made, then one
// per sixth tick, so 5 ticks keep 1, the sixth makes 2, and 12 more make 4.
TEST_F(SetupWindowTest, RoomsArePolledOnEverySixthTick)
{
    lobby.run([this](QWidget&) {
        EXPECT_EQ(lobby.connectedCalls, 1); // at creation
        lobby.timer.fire(5);
        EXPECT_EQ(lobby.connectedCalls, 1);
        lobby.timer.fire(1);
        EXPECT_EQ(lobby.connectedCalls, 2);
        lobby.timer.fire(12);
        EXPECT_EQ(lobby.connectedCalls, 4);
        EXPECT_TRUE(lobby.timer.running);
    });
}

TEST_F(SetupWindowTest, AnUnchangedPollKeepsSelectionTopRowAndStatus)
{
    // Eight rooms, each with one host, against four full rows on screen, so the list can scroll.
    for (int i = 0; i < 8; ++i) {
        lobby.listed.push_back(lobbyRoom("r" + std::to_string(i), "Room " + std::to_string(i), 2, 10, false,
            { { "p" + std::to_string(i), "Host " + std::to_string(i), 1, true } }));
    }
    lobby.run([this](QWidget& w) {
        // One notch moves three rows, and the scroll bar follows the list.
        wheel(roomList(w), -120); // one notch down: three rows
        EXPECT_EQ(roomList(w)->topIndex(), 3);
        EXPECT_EQ(roomScroll(w)->value(), 3);
        clickRoom(w, 5);
        EXPECT_EQ(roomList(w)->currentSelection(), 5);
        EXPECT_EQ(memberList(w)->text(0), QStringLiteral("Host 5"));
        // A failed creation sets a status that a poll showing the same rooms must not overwrite.
        lobby.create = [](const SetupRoomCreationRequest&) { return std::nullopt; };
        QTest::mouseClick(createButton(w), Qt::LeftButton);
        EXPECT_EQ(textOf(roomStatus(w)), u"Не удалось создать комнату");

        // The rooms are the same as before, so the list is not rebuilt and selection, top row and
        // status all stay.
        lobby.timer.fire(6); // same content
        EXPECT_EQ(roomList(w)->currentSelection(), 5);
        EXPECT_EQ(roomList(w)->topIndex(), 3);
        EXPECT_EQ(textOf(roomStatus(w)), u"Не удалось создать комнату");

        // The count change and the removed first room force a rebuild. The selection follows the
        // room rather than the row: "Room 5" moves from row 5 to row 4. The status is recomputed
        // for the 7 rooms.
        lobby.listed[5].peerCount = 3; // 2/10 becomes 3/10: rebuilt, the same room stays selected
        lobby.listed.erase(lobby.listed.begin());
        lobby.timer.fire(6);
        EXPECT_EQ(roomList(w)->count(), 7);
        EXPECT_EQ(roomList(w)->currentSelection(), 4);
        EXPECT_EQ(roomList(w)->text(4), QStringLiteral("Room 5"));
        EXPECT_EQ(roomList(w)->topIndex(), 3);
        EXPECT_EQ(textOf(roomStatus(w)), u"В сети: 7");

        // Index 4 is now "Room 5". Without it the selection falls back to row 0, which holds "Room
        // 1" after the earlier erase.
        lobby.listed.erase(lobby.listed.begin() + 4); // the selected room vanishes: row 0
        lobby.timer.fire(6);
        EXPECT_EQ(roomList(w)->currentSelection(), 0);
        EXPECT_EQ(memberList(w)->text(0), QStringLiteral("Host 1"));
    });
}

TEST_F(SetupWindowTest, WheelAndScrollBarMoveTheRoomListWithinFullPages)
{
    // Ten rooms and four full rows give a top index of at most 10 - 4 = 6, with a page of 4.
    for (int i = 0; i < 10; ++i) {
        lobby.listed.push_back(lobbyRoom("r" + std::to_string(i), "Room " + std::to_string(i)));
    }
    lobby.run([this](QWidget& w) {
        EXPECT_TRUE(roomScroll(w)->isEnabled());
        EXPECT_EQ(roomScroll(w)->maximum(), 6);
        EXPECT_EQ(roomScroll(w)->pageStep(), 4);
        // Two notches move six rows, from 0 to 6. A further notch is clamped at 6.
        wheel(roomList(w), -240);
        EXPECT_EQ(roomList(w)->topIndex(), 6);
        wheel(roomList(w), -120);
        EXPECT_EQ(roomList(w)->topIndex(), 6) << "never past the last full page";
        // 119 is ignored and not carried over: if it were kept, the next 120 would make 239,
        // nearly two notches, instead of the single three-row move to 3 checked below.
        wheel(roomList(w), 119); // less than a notch
        EXPECT_EQ(roomList(w)->topIndex(), 6);
        wheel(roomList(w), 120);
        EXPECT_EQ(roomList(w)->topIndex(), 3);
        // The bar moves the list in steps of one row and pages of four (3 to 2, then 2 to 6),
        // always within the 0 to 6 range.
        roomScroll(w)->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(roomList(w)->topIndex(), 2);
        roomScroll(w)->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(roomList(w)->topIndex(), 6);
        roomScroll(w)->triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_EQ(roomList(w)->topIndex(), 0);
        EXPECT_EQ(roomScroll(w)->value(), 0);

        // Four rooms exactly fill the four rows, so there is nothing to scroll: the bar is
        // disabled and the wheel leaves the top at 0.
        lobby.listed.resize(4); // all rooms fit: the bar is disabled
        lobby.timer.fire(6);
        EXPECT_FALSE(roomScroll(w)->isEnabled());
        wheel(roomList(w), -120);
        EXPECT_EQ(roomList(w)->topIndex(), 0);
    });
}

// The icon index is read from each item's data; the item text is not checked.
std::vector<int> iconItems(QComboBox* combo)
{
    std::vector<int> icons;
    for (int i = 0; i < combo->count(); ++i) {
        icons.push_back(combo->itemData(i).toInt());
    }
    return icons;
}

TEST_F(SetupWindowTest, IconsTakenInTheSelectedRoomAreOffered)
{
    // The preferred icon 4 is held by B in the first room and 0 by A, so the list offers the eight
    // icons left.
    lobby.settings.iconIndex = 4;
    std::vector<RoomInfo::Member> everyone;
    for (int i = 0; i < 10; ++i) {
        everyone.push_back({ "p" + std::to_string(i), "M" + std::to_string(i), i, i == 0 });
    }
    lobby.listed = { lobbyRoom("two", "Two", 2, 10, false, { { "a", "A", 0, true }, { "b", "B", 4, false } }),
        lobbyRoom("all", "All", 10, 12, false, everyone) };
    const SetupResult result = lobby.run([](QWidget& w) {
        // The user's 4 is taken, as is 0: the lowest free icon is 1.
        EXPECT_EQ(iconItems(iconList(w)), (std::vector<int> { 1, 2, 3, 5, 6, 7, 8, 9 }));
        // With the preferred icon taken, the lowest free one is chosen.
        EXPECT_EQ(iconList(w)->currentData().toInt(), 1);
        EXPECT_TRUE(startButton(w)->isEnabled());

        // In "All" every icon is held, so the icon list empties and disables, and "Старт" turns
        // off with its own status.
        clickRoom(w, 1);
        EXPECT_EQ(iconList(w)->count(), 0);
        EXPECT_FALSE(iconList(w)->isEnabled());
        EXPECT_FALSE(startButton(w)->isEnabled());
        EXPECT_EQ(textOf(roomStatus(w)), u"Нет свободной иконки");

        clickRoom(w, 0);
        EXPECT_TRUE(iconList(w)->isEnabled());
        // Picking an icon from the list.
        iconList(w)->setFocus();
        // Down moves to the next offered icon, from 1 to 2, and that choice is what "Старт"
        // returns.
        QTest::keyClick(iconList(w), Qt::Key_Down);
        EXPECT_EQ(iconList(w)->currentData().toInt(), 2);
        QTest::mouseClick(startButton(w), Qt::LeftButton);
    });
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.iconIndex, 2);
}

TEST_F(SetupWindowTest, InTheLobbysOwnRoomTheHostsIconStaysFree)
{
    // In the lobby's own room the host entry holds icon 3, the user's own choice, so 3 stays
    // offered and selected; only X's 5 is left out.
    lobby.settings.iconIndex = 3;
    lobby.created = lobbyRoom("mine", "Mine", 2, 10, false, { { "me", "Me", 3, true }, { "x", "X", 5, false } });
    lobby.run([](QWidget& w) {
        EXPECT_EQ(iconItems(iconList(w)), (std::vector<int> { 0, 1, 2, 3, 4, 6, 7, 8, 9 }));
        EXPECT_EQ(iconList(w)->currentData().toInt(), 3);
    });
}

TEST_F(SetupWindowTest, CreatesRoomsWithAndWithoutPin)
{
    struct Case {
        QString name;
        QString pin;
        std::string sentName;
        std::string sentPin;
    };
    // The room name is trimmed, and a blank name becomes "Комната". It is cut to 36 UTF-16 units
    // and never split inside a surrogate pair: 34 x's plus the emoji make 36 units and fit, while
    // 35 x's plus the emoji make 37 and lose the whole emoji. The PIN is sent as typed.
    const Case cases[] = {
        { QString::fromUtf8("  Бункер  "), QStringLiteral("12ab"), "Бункер", "12ab" },
        { QStringLiteral("   "), QString(), "Комната", "" },
        { QString(36, QLatin1Char('x')), QString(), std::string(36, 'x'), "" },
        // An emoji is two UTF-16 units: as units 35 and 36 it fits, as 36 and 37 it does not,
        // and the name never ends in half of it.
        { QString(34, QLatin1Char('x')) + QString::fromUtf8("😀"), QString(), std::string(34, 'x') + "😀", "" },
        { QString(35, QLatin1Char('x')) + QString::fromUtf8("😀"), QString(), std::string(35, 'x'), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentName);
        test::LobbyHarness h;
        h.settings.nick = "Nick";
        h.settings.iconIndex = 2;
        h.listed = { lobbyRoom("other", "Other") };
        std::u16string statusDuringCall;
        QLabel* status = nullptr;
        // The status is read during the call to show that the in-progress text is set before the
        // source is asked. The new room is stored as `created`, with the requester as its host, so
        // that the lobby lists it as its own.
        h.create = [&](const SetupRoomCreationRequest& request) {
            statusDuringCall = textOf(status);
            RoomInfo room = lobbyRoom("new", request.name, 1, 10, !request.pin.empty(),
                { { "me", request.nick, request.iconIndex, true } });
            h.created = room;
            return std::optional<RoomInfo>(room);
        };
        const SetupResult result = h.run([&](QWidget& w) {
            status = roomStatus(w);
            typeInto(nickField(w), QStringLiteral("  Boss "));
            typeInto(roomNameField(w), c.name);
            // The PIN is typed in two halves, so the create button can be checked while the PIN is
            // incomplete.
            if (!c.pin.isEmpty()) {
                pinField(w)->setFocus();
                typeKeys(pinField(w), c.pin.left(2));
                EXPECT_FALSE(createButton(w)->isEnabled()) << "a PIN of 1 to 3 characters";
                typeKeys(pinField(w), c.pin.mid(2));
            }
            EXPECT_TRUE(createButton(w)->isEnabled());
            QTest::mouseClick(createButton(w), Qt::LeftButton);
            EXPECT_EQ(statusDuringCall, u"Создание комнаты...");
            // The other listed room and the new one make two rows, with the new room selected. The
            // create button is then disabled until another room may be made.
            EXPECT_EQ(roomList(w)->count(), 2);
            EXPECT_EQ(roomList(w)->currentSelection(), 1);
            EXPECT_EQ(textOf(createButton(w)), u"Создана");
            EXPECT_FALSE(createButton(w)->isEnabled());
            // The PIN field is emptied after creation, and the member list shows the trimmed nick
            // "Boss" that was sent.
            EXPECT_TRUE(pinField(w)->text().isEmpty());
            EXPECT_EQ(textOf(roomStatus(w)), u"Комната создана. Нажмите Старт");
            EXPECT_EQ(memberList(w)->text(0), QStringLiteral("Boss"));
            QTest::mouseClick(startButton(w), Qt::LeftButton);
        });
        ASSERT_EQ(h.requests.size(), 1u);
        EXPECT_EQ(h.requests[0].name, c.sentName);
        EXPECT_EQ(h.requests[0].pin, c.sentPin);
        EXPECT_EQ(h.requests[0].nick, "Boss");
        EXPECT_EQ(h.requests[0].iconIndex, 2);
        EXPECT_TRUE(result.accepted);
        EXPECT_EQ(result.roomAction, 3);
        EXPECT_EQ(result.roomId, "new");
        // Starting the lobby's own room returns no PIN, even when it was created with one.
        EXPECT_EQ(result.roomPin, "");
    }
}

TEST_F(SetupWindowTest, ThrowingCallbacksCountAsNothing)
{
    // `polls` counts calls to `listRooms`. The first, when the window opens, succeeds; the second,
    // on the first poll below, throws.
    int polls = 0;
    SetupRoomSource source;
    source.connected = [] { return true; };
    source.listRooms = [&polls]() -> std::vector<RoomInfo> {
        if (++polls == 2) {
            throw std::runtime_error("list");
        }
        return { lobbyRoom("r", "Room") };
    };
    bool createdThrows = false;
    source.createdRoom = [&createdThrows]() -> std::optional<RoomInfo> {
        if (createdThrows) {
            throw std::runtime_error("created");
        }
        return std::nullopt;
    };
    source.createRoom = [](const SetupRoomCreationRequest&) -> std::optional<RoomInfo> {
        throw std::runtime_error("create");
    };
    const SetupResult result = lobby.run(
        [&](QWidget& w) {
            EXPECT_EQ(roomList(w)->count(), 1);
            // A throw while listing is treated like an unreachable coordinator: no rooms, the
            // unavailable status and the LAN label.
            lobby.timer.fire(6); // the list throws: unreachable, empty
            EXPECT_EQ(roomList(w)->count(), 0);
            EXPECT_EQ(textOf(roomStatus(w)), u"Сервер недоступен");
            EXPECT_EQ(textOf(createButton(w)), u"Создать LAN");
            // The third call succeeds again, and nothing carries over from the failed poll.
            lobby.timer.fire(6); // the next poll starts afresh
            EXPECT_EQ(roomList(w)->count(), 1);
            EXPECT_EQ(textOf(roomStatus(w)), u"В сети: 1");

            // A throw during creation is shown as a failed creation, and the button stays enabled
            // for another try.
            QTest::mouseClick(createButton(w), Qt::LeftButton);
            EXPECT_EQ(textOf(roomStatus(w)), u"Не удалось создать комнату");
            EXPECT_TRUE(createButton(w)->isEnabled());

            // From here on `createdRoom` throws, so the lobby reports no own room.
            createdThrows = true; // a poll now counts as unreachable; "Старт" as no own room
            QTest::mouseClick(startButton(w), Qt::LeftButton);
        },
        source);
    // With no own room, "Старт" joins the selected listed room: action 2.
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.roomAction, 2);
}

TEST_F(SetupWindowTest, KeyCaptureTakesTheFirstKeyOrMiddleOrSideButton)
{
    struct Case {
        const char* what;
        std::function<void(QWidget&)> press;
        int key;
        std::u16string label;
    };
    // The expected numbers are Windows virtual-key codes, for example 119 (0x77) for F8, 18 for
    // Alt, 4 for the middle button, and 5 and 6 for the two side buttons.
    const Case cases[] = {
        { "F8", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_F8); }, 119, u"F8" },
        { "Tab", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Tab); }, 9, u"Tab" },
        { "Escape", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 27, virtualKeyLabel(27) },
        { "Enter", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Return); }, 13, virtualKeyLabel(13) },
        // Under a Russian layout the Q key types a Cyrillic letter; the key is still Q.
        { "Q key, Russian layout",
            [](QWidget& w) {
                // The Qt key and the text are both Cyrillic. Only the native scan code 24 can turn
                // this into Q, which is the value the case expects.
                QKeyEvent press(QEvent::KeyPress, 0x0419, Qt::NoModifier, 24, 0, 0, QStringLiteral("й"));
                QCoreApplication::sendEvent(&w, &press);
            },
            'Q', u"Q" },
        // Alt goes down first and is the key.
        { "Alt+Q", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Q, Qt::AltModifier); }, 18, virtualKeyLabel(18) },
        { "middle button", [](QWidget& w) { mousePress(&w, Qt::MiddleButton, { 600, 650 }); }, 4, u"Middle Mouse" },
        { "first side button", [](QWidget& w) { mousePress(&w, Qt::XButton1, { 600, 650 }); }, 5, u"Mouse 4" },
        { "second side button", [](QWidget& w) { mousePress(&w, Qt::XButton2, { 600, 650 }); }, 6, u"Mouse 5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LobbyHarness h;
        h.listed = { lobbyRoom("r", "Room") };
        const SetupResult result = h.run([&c](QWidget& w) {
            // The harness's starting key is 86, shown as "V". Until the key button is clicked, a
            // middle press does not change it.
            mousePress(&w, Qt::MiddleButton, { 600, 650 }); // not armed: nothing
            EXPECT_EQ(textOf(keyButton(w)), u"V");
            QTest::mouseClick(keyButton(w), Qt::LeftButton);
            EXPECT_EQ(textOf(keyButton(w)), u"Press key...");
            // The left button is how the user clicks, so it is passed over while the lobby waits
            // for a key.
            mousePress(&w, Qt::LeftButton, { 600, 650 }); // the left button never becomes the key
            EXPECT_EQ(textOf(keyButton(w)), u"Press key...");
            c.press(w);
            EXPECT_EQ(textOf(keyButton(w)), c.label);
            // Capture ends after the first key or button, so F9 does not replace it.
            QTest::keyClick(&w, Qt::Key_F9); // disarmed again
            EXPECT_EQ(textOf(keyButton(w)), c.label);
            clickRoom(w, 0);
            QTest::mouseClick(startButton(w), Qt::LeftButton);
        });
        EXPECT_EQ(result.pushToTalkVirtualKey, c.key);
    }
}

// A 440 Hz sine sampled at 16 kHz and rounded; 32000 samples are two seconds.
std::vector<int16_t> toneSamples(int count, int peak)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<size_t>(i)]
            = static_cast<int16_t>(std::lround(peak * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 16000.0)));
    }
    // Samples at 16 kHz seldom land on the crest, so sample 100 is set to exactly `peak` to make
    // the maximum exact.
    samples[100] = static_cast<int16_t>(peak); // the peak exactly
    return samples;
}

// Magnitudes are taken in `int`, so a sample of -32768 counts as 32768 instead of overflowing
// `int16_t`.
int peakOf(const std::vector<int16_t>& samples, size_t from = 0)
{
    int peak = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    return peak;
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian 32-bit read; the top byte is widened before its shift by 24.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(SetupWindowTest, MicrophoneTestRecordsKeepsTheFileAndPlaysItBackAtTheGain)
{
    struct Case {
        const char* what;
        int samples;
        int peak;
        Qt::Key volumeKey; // Home 0, End 200, none: 100
        int playedPeak;
    };
    // The play-back peak follows the labels: 2200 × 10 = 22000; 1000 × 0.2 = 200; 30000 × 2 =
    // 60000, clamped to the 16-bit range, whose negative end has a magnitude of 32768. A
    // 10000-sample recording of peak 5000 is still raised to 22000.
    const Case cases[] = {
        { "peak 2200 at volume 100: gain 10", 32000, 2200, Qt::Key_unknown, 22000 },
        { "peak 30000 at volume 200: gain 2, clamped", 32000, 30000, Qt::Key_End, 32768 },
        { "volume 0: the gain floor 0.2", 32000, 1000, Qt::Key_Home, 200 },
        { "a partial recording", 10000, 5000, Qt::Key_unknown, 22000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir work { test::TempDir::Enter::Yes };
        test::LobbyHarness h;
        const std::vector<int16_t> recorded = toneSamples(c.samples, c.peak);
        // The fake capture device returns these samples as the recording.
        h.capture.nextCaptured = recorded;
        std::u16string status;
        bool buttonEnabled = false;
        h.run([&](QWidget& w) {
            if (c.volumeKey != Qt::Key_unknown) {
                volumeSlider(w)->setFocus();
                QTest::keyClick(volumeSlider(w), c.volumeKey);
            }
            QTest::mouseClick(micTestButton(w), Qt::LeftButton);
            status = textOf(micStatus(w));
            buttonEnabled = micTestButton(w)->isEnabled();
        });
        EXPECT_EQ(status, u"Готово");
        EXPECT_TRUE(buttonEnabled);
        EXPECT_TRUE(h.warnings.empty());
        ASSERT_EQ(h.capture.opens.size(), 1u);
        // The capture device is opened once, on the legacy default device at 16 kHz, and is closed
        // afterwards.
        EXPECT_EQ(h.capture.opens[0], std::make_pair(kLegacyDefaultDevice, 16000));
        EXPECT_TRUE(h.capture.state->closed);

        // The beep first, then the recording.
        ASSERT_EQ(h.playback.streams.size(), 2u);
        const auto& beep = h.playback.streams[0];
        // The beep's 2560 samples are 0.16 s × 16000 per second.
        EXPECT_EQ(beep->played.size(), 2560u); // 160 ms at 16 kHz
        EXPECT_EQ(beep->sampleRate, 16000);
        const auto& back = h.playback.streams[1];
        EXPECT_EQ(back->sampleRate, 16000);
        EXPECT_EQ(back->channels, 1);
        EXPECT_EQ(back->played.size(), recorded.size());
        EXPECT_EQ(peakOf(back->played), c.playedPeak);
        EXPECT_TRUE(back->closed);

        const std::vector<uint8_t> file = fileBytes("logs/mic-test.wav");
        // The file has the 44-byte header plus two bytes per sample, and the RIFF size counts
        // everything after its first 8 bytes: data + 36.
        ASSERT_EQ(file.size(), 44 + recorded.size() * 2);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(le32(file, 4), recorded.size() * 2 + 36);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(file, 16), 16u);
        // A single 32-bit read takes both 16-bit fields: format 1 in the low half and channel
        // count 1 in the high half.
        EXPECT_EQ(le32(file, 20), 1u | (1u << 16)); // PCM, mono
        EXPECT_EQ(le32(file, 24), 16000u);
        // Byte rate 32000 = 16000 samples per second × 2 bytes.
        EXPECT_EQ(le32(file, 28), 32000u);
        // Block align 2 in the low half and 16 bits per sample in the high half.
        EXPECT_EQ(le32(file, 32), 2u | (16u << 16));
        EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
        EXPECT_EQ(le32(file, 40), recorded.size() * 2);
        // The file holds the samples as recorded, before the gain.
        EXPECT_EQ(static_cast<int16_t>(file[44 + 200] | (file[45 + 200] << 8)), recorded[100]);
    }
}

TEST_F(SetupWindowTest, MicrophoneTestFailuresShowTheirStatusAndWarning)
{
    struct Case {
        const char* what;
        std::function<void(test::LobbyHarness&)> arrange;
        std::u16string status;
        std::u16string warning;
        bool fileWritten;
    };
    // Every case starts from a usable recording of peak 4000, and `arrange` breaks one step. The
    // WAV file is kept only once a recording has been accepted, so output failures leave it and
    // earlier failures do not. A peak of 95 counts as too quiet.
    const Case cases[] = {
        { "no input device", [](test::LobbyHarness& h) { h.capture.failAt(test::LegacyStep::Open); },
            u"Ошибка записи", u"Микрофон недоступен. Проверьте устройство ввода Windows.", false },
        { "recording cannot start", [](test::LobbyHarness& h) { h.capture.failAt(test::LegacyStep::Start); },
            u"Ошибка записи", u"Не удалось начать запись.", false },
        { "nothing recorded", [](test::LobbyHarness& h) { h.capture.nextCaptured.clear(); }, u"Ошибка записи",
            u"No microphone data was recorded. Check the Windows input device.", false },
        { "silence", [](test::LobbyHarness& h) { h.capture.nextCaptured = toneSamples(32000, 95); },
            u"Ошибка вывода", u"Recorded voice is too quiet. Check the Windows microphone input.", false },
        { "no output device", [](test::LobbyHarness& h) { h.playback.failAt(test::PlaybackStep::Open); },
            u"Ошибка вывода", u"Не удалось открыть устройство вывода.", true },
        { "playback cannot be written", [](test::LobbyHarness& h) { h.playback.failAt(test::PlaybackStep::Write); },
            u"Ошибка вывода", u"Не удалось воспроизвести запись.", true },
        { "an output that never finishes", [](test::LobbyHarness& h) { h.playback.stalled = true; },
            u"Ошибка вывода", u"Не удалось воспроизвести запись.", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir work { test::TempDir::Enter::Yes };
        test::LobbyHarness h;
        h.capture.nextCaptured = toneSamples(32000, 4000);
        c.arrange(h);
        h.listed = { lobbyRoom("r", "Room") };
        const SetupResult result = h.run([&](QWidget& w) {
            QTest::mouseClick(micTestButton(w), Qt::LeftButton);
            EXPECT_EQ(textOf(micStatus(w)), c.status);
            EXPECT_TRUE(micTestButton(w)->isEnabled());
            // The lobby stays usable.
            clickRoom(w, 0);
            QTest::mouseClick(startButton(w), Qt::LeftButton);
        });
        EXPECT_TRUE(result.accepted);
        ASSERT_EQ(h.warnings.size(), 1u);
        EXPECT_EQ(h.warnings[0].caption, u"Тест микрофона");
        EXPECT_EQ(h.warnings[0].text, c.warning);
        EXPECT_EQ(std::filesystem::exists("logs/mic-test.wav"), c.fileWritten);
        // A capture state may be absent, for example when opening the device failed; when it is
        // present, the device must have been closed.
        if (h.capture.state) {
            EXPECT_TRUE(h.capture.state->closed);
        }
        for (const auto& stream : h.playback.streams) {
            EXPECT_TRUE(stream->closed);
        }
    }
}

TEST_F(SetupWindowTest, PlaybackThatNeverFinishesIsStoppedAfterTheClipAndOneSecond)
{
    // A stalled output never finishes playing, so the lobby has to stop it on its own time bound.
    lobby.capture.nextCaptured = toneSamples(32000, 4000);
    lobby.playback.stalled = true;
    // Time is measured on the harness clock, from just before the click until `run` returns.
    Clock::TimePoint clicked {};
    lobby.run([&](QWidget& w) {
        clicked = lobby.clock.now();
        QTest::mouseClick(micTestButton(w), Qt::LeftButton);
    });
    ASSERT_EQ(lobby.playback.streams.size(), 2u);
    // The stalled play-back stream is reset once, which drops everything it still had queued.
    EXPECT_EQ(lobby.playback.streams[1]->resets, 1);
    EXPECT_TRUE(lobby.playback.streams[1]->queued.empty());
    // Beep (160 ms + 1 s), pause 120 ms, recording up to 2 s, playback 2 s + 1 s: each wait
    // ends on its bound, polled every 20 ms.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(lobby.clock.now() - clicked);
    // The recording wait may end at any point up to its 2 s, so the bounds are 1160 + 120 + 3000 =
    // 4280 ms and 4280 + 2000 + 60 = 6340 ms. The 60 ms leave room for three 20 ms polls that
    // overshoot.
    EXPECT_GE(spent.count(), 1160 + 120 + 3000);
    EXPECT_LE(spent.count(), 1160 + 120 + 2000 + 3000 + 60);
}

} // namespace
} // namespace kxo
