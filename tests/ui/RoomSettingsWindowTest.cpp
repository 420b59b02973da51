/*
 * Tests the room settings window through its native widget: how snapshot data becomes a row of
 * controls for each non-local member, what the controls report through the volume and mute
 * callback, and how the refresh and move-loop timers behave. Further tests cover focus handling
 * and the painted content recorded by a canvas. The fixture's open() shows the window with four
 * callbacks: one returns the current room snapshot, one records audio reports, one records saved
 * nicks and one counts pumps. Tests then act on the controls or call timerFired, handleCommand and
 * refreshSnapshot directly and compare the recorded calls.
 */
#include "ui/RoomSettingsWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QSlider>

#include "support/ui/QtTestApp.h"
#include "support/ui/RecordingCanvas.h"
#include "ui/BeamAvatar.h"

namespace kxo {
namespace {

using Native = RoomSettingsWindow::NativeWindow;
using Participant = RoomSettingsSnapshot::Participant;

// A remote member with state 0 and the given volume. Every other field keeps its default.
Participant member(const std::string& id, const std::string& nick, float volume = 1.0f)
{
    Participant p;
    p.peer.peerId = id;
    p.peer.nick = nick;
    p.peer.state = 0;
    p.volume = volume;
    return p;
}

// The local member, always with the id "me". The window lists it first and gives it no controls
// row.
Participant localMember(const std::string& nick)
{
    Participant p = member("me", nick);
    p.isLocal = true;
    return p;
}

// One call to the volume and mute callback. The equality and PrintTo let the vectors be compared
// and printed by gtest.
struct AudioReport {
    std::string peerId;
    float volume;
    bool muted;

    friend bool operator==(const AudioReport& a, const AudioReport& b)
    {
        return std::tie(a.peerId, a.volume, a.muted) == std::tie(b.peerId, b.volume, b.muted);
    }
};

// gtest uses this to print a mismatching report readably.
void PrintTo(const AudioReport& r, std::ostream* os)
{
    *os << r.peerId << " " << r.volume << " " << r.muted;
}

// The window under test, fed from `room` and with its reports recorded.
class RoomSettingsWindowTest : public ::testing::Test {
protected:
    // Three participants: the local member and two remote members, so two controls rows.
    void SetUp() override
    {
        test::qtTestApp();
        room.roomName = "Вечерний рейд";
        room.localNick = "Анна";
        room.participants = { localMember("Анна"), member("p1", "Борис", 0.8f), member("p2", "Вера") };
    }

    // Shows the window, or shows it again, with callbacks bound to this fixture. The snapshot
    // callback counts its calls, so tests can tell when a refresh took place.
    Native& open()
    {
        // The snapshot is returned by value, so changes tests make to room appear at the next
        // refresh.
        EXPECT_TRUE(window.show(
            [this] {
                ++snapshotsTaken;
                return room;
            },
            [this](const std::string& id, float volume, bool muted) {
                reports.push_back({ id, volume, muted });
            },
            [this](std::string nick) { savedNicks.push_back(std::move(nick)); }, [this] { ++pumps; }));
        return *window.nativeWindow();
    }

    RoomSettingsWindow window;
    RoomSettingsSnapshot room;
    int snapshotsTaken = 0;
    std::vector<AudioReport> reports;
    std::vector<std::string> savedNicks;
    int pumps = 0;
};

// A volume sets its slider to volume * 100 limited to 0 to 200: 2.7 gives 200, -0.4 gives 0 and
// 1.235 gives 124. localMuted sets the mute box. Filling the controls from the snapshot must not
// trigger reports.
TEST_F(RoomSettingsWindowTest, VolumesSetTheSlidersAndMutesTheBoxes)
{
    const std::pair<float, int> cases[] = { { 1.0f, 100 }, { 2.7f, 200 }, { -0.4f, 0 }, { 1.235f, 124 } };
    for (const auto& [volume, position] : cases) {
        room.participants[1].volume = volume;
        room.participants[1].localMuted = volume > 2.0f;
        Native& native = open();
        ASSERT_EQ(native.rows.size(), 2u);
        EXPECT_EQ(native.rows[0].slider->value(), position) << volume;
        // Reopening refills the controls from the changed snapshot each time round the loop.
        EXPECT_EQ(native.rows[0].muteBox->isChecked(), volume > 2.0f);
    }
    EXPECT_TRUE(reports.empty()) << "setting the controls reports nothing";
}

// Moving a slider reports its position divided by 100, together with the mute box's current state.
// A refresh does not move a thumb the user is holding, but once released it goes back to the
// snapshot's volume.
TEST_F(RoomSettingsWindowTest, SliderMovesReportAndAHeldThumbIsNotPulledBack)
{
    Native& native = open();
    native.rows[1].muteBox->setChecked(true);
    // 150 reports 1.5. The box was checked just before, so muted is true.
    native.rows[1].slider->setValue(150);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (AudioReport { "p2", 1.5f, true }));

    // While the thumb is held, refreshes leave it where the user has it.
    native.rows[1].slider->setSliderDown(true);
    native.rows[1].slider->setValue(170);
    native.timerFired(Native::kRefreshTimerId);
    EXPECT_EQ(native.rows[1].slider->value(), 170);
    native.rows[1].slider->setSliderDown(false);
    // After release, the refresh puts p2's snapshot volume of 1.0 back as position 100.
    native.timerFired(Native::kRefreshTimerId);
    EXPECT_EQ(native.rows[1].slider->value(), 100);
}

// Clicking a mute box reports the slider's current volume with the new mute state: 0.8 for p1.
TEST_F(RoomSettingsWindowTest, MuteBoxReportsTheSliderVolume)
{
    Native& native = open();
    native.rows[0].muteBox->click();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (AudioReport { "p1", 0.8f, true }));
    const int taken = snapshotsTaken;
    // An id past the last row is ignored.
    native.handleCommand(Native::kFirstMuteBoxId + 5, 0); // no such row
    // Any notification code other than 0 is ignored, so nothing is reported and no snapshot is
    // taken.
    native.handleCommand(Native::kFirstMuteBoxId, 1); // not a click
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(snapshotsTaken, taken);
}

// Each group button reports every row in turn, offline members included, and then refreshes once.
// Reset levels sends 1.0 and unmuted.
TEST_F(RoomSettingsWindowTest, GroupButtonsReportEveryRowThenRefresh)
{
    room.participants[2].peer.state = 3; // offline, still reported
    struct Case {
        int id;
        std::vector<AudioReport> expected;
    };
    const Case cases[] = {
        { Native::kMuteAllId, { { "p1", 0.8f, true }, { "p2", 1.0f, true } } },
        { Native::kUnmuteAllId, { { "p1", 0.8f, false }, { "p2", 1.0f, false } } },
        { Native::kResetLevelsId, { { "p1", 1.0f, false }, { "p2", 1.0f, false } } },
    };
    for (const Case& c : cases) {
        Native& native = open();
        reports.clear();
        const int taken = snapshotsTaken;
        QPushButton* button = c.id == Native::kMuteAllId ? native.muteAllButton
            : c.id == Native::kUnmuteAllId               ? native.unmuteAllButton
                                                         : native.resetLevelsButton;
        button->click();
        EXPECT_EQ(reports, c.expected) << c.id;
        // A single snapshot is taken after all the reports, not one per row.
        EXPECT_EQ(snapshotsTaken, taken + 1) << "each group command refreshes";
    }
}

// A member with state 3 keeps its row, but the row's slider and mute box are disabled.
TEST_F(RoomSettingsWindowTest, OfflineMembersAreListedButDisabled)
{
    room.participants[2].peer.state = 3;
    Native& native = open();
    ASSERT_EQ(native.rows.size(), 2u);
    EXPECT_TRUE(native.rows[0].slider->isEnabled());
    EXPECT_FALSE(native.rows[1].slider->isEnabled());
    EXPECT_FALSE(native.rows[1].muteBox->isEnabled());
}

// A refresh with the same member ids in the same order only updates values in the existing
// controls. Any join, leave or reorder destroys and recreates the rows.
TEST_F(RoomSettingsWindowTest, OnlyAMembershipChangeRebuildsTheRows)
{
    Native& native = open();
    const QSlider* first = native.rows[0].slider;

    room.participants[1].volume = 1.9f;
    room.participants[2].localMuted = true;
    // The same ids in the same order: the slider object must be the same one, with position 190
    // from volume 1.9.
    native.refreshSnapshot(false);
    EXPECT_EQ(native.rows[0].slider, first);
    EXPECT_EQ(native.rows[0].slider->value(), 190);
    EXPECT_TRUE(native.rows[1].muteBox->isChecked());

    // Joins, leaves and reorders each make new controls with ids counted afresh.
    const std::vector<std::vector<Participant>> memberships = {
        { localMember("Анна"), member("p2", "Вера"), member("p1", "Борис") },
        { localMember("Анна"), member("p2", "Вера") },
        { localMember("Анна"), member("p2", "Вера"), member("p3", "Глеб") },
    };
    for (const auto& participants : memberships) {
        room.participants = participants;
        // A guarded pointer, since a new control may be allocated where the old one stood.
        const QPointer<QSlider> before = native.rows[0].slider;
        native.refreshSnapshot(false);
        // The local member never gets a row, so there is one row fewer than participants.
        ASSERT_EQ(native.rows.size(), participants.size() - 1);
        EXPECT_TRUE(before.isNull());
        for (size_t k = 0; k < native.rows.size(); ++k) {
            EXPECT_EQ(native.rows[k].peerId, participants[k + 1].peer.peerId);
            // Slider ids start at 2000 and mute box ids at 3000, counted from 0 for each rebuild.
            EXPECT_EQ(native.rows[k].slider->objectName(), QString::number(2000 + k));
            EXPECT_EQ(native.rows[k].muteBox->objectName(), QString::number(3000 + k));
        }
    }
}

// Layout at the default 780 by 790. Lines are 47 pixels apart, with the local member's line first
// at 182 for sliders and 184 for mute boxes, so row k sits at 182 + 47 * (k + 1). The close button
// is anchored 16 from the right and 12 from the bottom.
TEST_F(RoomSettingsWindowTest, RowsLineUpWithTheListAndTheWindowEdges)
{
    Native& native = open();
    EXPECT_EQ(native.windowTitle(), QStringLiteral("Комна МИРВЕЛА"));
    EXPECT_EQ(native.objectName(), QStringLiteral("MirvelRoomSettingsWindow"));
    EXPECT_EQ(native.size(), QSize(780, 790));
    // The local member's line comes first, so the first row sits on the second line.
    EXPECT_EQ(native.rows[0].slider->geometry(), QRect(470, 182 + 47, 156, 27));
    EXPECT_EQ(native.rows[1].muteBox->geometry(), QRect(635, 184 + 94, 118, 24));
    // 780 - 16 - 110 = 654 and 790 - 12 - 32 = 746.
    EXPECT_EQ(native.closeButton->geometry(), QRect(654, 746, 110, 32));
    EXPECT_EQ(native.saveNameButton->geometry(), QRect(284, 78, 158, 34));
    EXPECT_EQ(native.nickEdit->geometry(), QRect(16, 78, 260, 34));

    // At width 100 the right-anchored x would be -26, so it stops at the 16-pixel margin. The y is
    // 400 - 44 = 356.
    native.setFixedSize(100, 400);
    EXPECT_EQ(native.closeButton->geometry(), QRect(16, 356, 110, 32));
}

// With only the local member there are no rows and the three group buttons are disabled, so
// clicking one reports nothing. Saving the name and closing still work.
TEST_F(RoomSettingsWindowTest, AloneInTheRoomLeavesNoRowsAndGroupButtonsOff)
{
    room.participants = { localMember("Анна") };
    Native& native = open();
    EXPECT_TRUE(native.rows.empty());
    EXPECT_FALSE(native.muteAllButton->isEnabled());
    EXPECT_FALSE(native.unmuteAllButton->isEnabled());
    EXPECT_FALSE(native.resetLevelsButton->isEnabled());
    EXPECT_TRUE(native.saveNameButton->isEnabled());
    EXPECT_TRUE(native.closeButton->isEnabled());
    native.muteAllButton->click();
    EXPECT_TRUE(reports.empty());
}

// The snapshot is cut to its first 10 participants, which gives 9 rows. The last row's slider id
// is 2000 + 8.
TEST_F(RoomSettingsWindowTest, OnlyTheFirstTenMembersAreUsed)
{
    room.participants = { localMember("Анна") };
    for (int i = 0; i < 12; ++i) {
        room.participants.push_back(member("p" + std::to_string(i), "n"));
    }
    Native& native = open();
    // The window's own copy of the snapshot is the one that was cut.
    EXPECT_EQ(native.snapshot.participants.size(), 10u);
    EXPECT_EQ(native.rows.size(), 9u);
    EXPECT_EQ(native.rows.back().slider->objectName(), QStringLiteral("2008"));
}

// While the nick edit has focus, refreshes leave its text alone. Saving sends the text exactly as
// typed, spaces included, and then refreshes.
TEST_F(RoomSettingsWindowTest, NickEditIsLeftAloneWhileTypedAndSavedAsTyped)
{
    Native& native = open();
    EXPECT_EQ(native.nickEdit->text(), QStringLiteral("Анна"));
    // The edit holds at most 24 characters.
    EXPECT_EQ(native.nickEdit->maxLength(), 24);

    QApplication::setActiveWindow(&native);
    native.nickEdit->setFocus();
    ASSERT_TRUE(native.nickEdit->hasFocus());
    native.nickEdit->setText(QStringLiteral("Аня "));
    // The refresh would normally overwrite the nick, but the edit has focus.
    native.timerFired(Native::kRefreshTimerId);
    EXPECT_EQ(native.nickEdit->text(), QStringLiteral("Аня "));

    // Once the edit loses the focus, the next refresh shows the snapshot's nick again.
    native.muteAllButton->setFocus();
    native.timerFired(Native::kRefreshTimerId);
    EXPECT_EQ(native.nickEdit->text(), QStringLiteral("Анна"));

    native.nickEdit->setText(QStringLiteral(" Аня "));
    const int taken = snapshotsTaken;
    // Saving calls the nick callback and then takes one new snapshot.
    native.saveNameButton->click();
    ASSERT_EQ(savedNicks.size(), 1u);
    EXPECT_EQ(savedNicks[0], " Аня ") << "sent as typed, in UTF-8";
    EXPECT_EQ(snapshotsTaken, taken + 1);
}

// On open the window itself holds focus, not the nick edit. That lets the refresh keep the nick
// text current until the user moves into the edit.
TEST_F(RoomSettingsWindowTest, WindowHoldsTheFocusOnOpenAndTheEditTakesItWhenChosen)
{
    Native& native = open();
    QApplication::setActiveWindow(&native);
    QCoreApplication::processEvents();
    EXPECT_FALSE(native.nickEdit->hasFocus());
    // The window widget itself, not one of its children, must be the focus widget.
    EXPECT_EQ(QApplication::focusWidget(), &native);
    // So the refresh keeps the nick current.
    room.localNick = "Аня";
    native.timerFired(Native::kRefreshTimerId);
    EXPECT_EQ(native.nickEdit->text(), QStringLiteral("Аня"));

    // Tabbing moves into the edit...
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(&native, &tab);
    EXPECT_TRUE(native.nickEdit->hasFocus());
    // ...as a click does (the platform gives the focus to a clicked control that takes it).
    EXPECT_TRUE(native.nickEdit->focusPolicy() & Qt::ClickFocus);

    // Opened again, the window takes the focus back.
    open();
    QApplication::setActiveWindow(&native);
    EXPECT_FALSE(native.nickEdit->hasFocus());
}

// The refresh timer runs every 250 ms only while the window is visible. Closing, by button or by
// close event, hides the window, stops the timer and keeps the rows. Showing again rebuilds the
// rows, and window.close() destroys the native widget.
TEST_F(RoomSettingsWindowTest, RefreshRunsEvery250MsWhileVisible)
{
    Native& native = open();
    EXPECT_TRUE(native.visible);
    EXPECT_TRUE(native.refreshTimer.isActive());
    EXPECT_EQ(native.refreshTimer.interval(), 250);

    int taken = snapshotsTaken;
    native.timerFired(Native::kRefreshTimerId);
    EXPECT_EQ(snapshotsTaken, taken + 1);

    // "Закрыть" hides: no more refreshes, rows and snapshot kept.
    native.closeButton->click();
    EXPECT_FALSE(native.isVisible());
    EXPECT_FALSE(native.visible);
    EXPECT_FALSE(native.refreshTimer.isActive());
    taken = snapshotsTaken;
    native.timerFired(Native::kRefreshTimerId);
    EXPECT_EQ(snapshotsTaken, taken);
    EXPECT_EQ(native.rows.size(), 2u);

    // The close box does the same; a later show rebuilds the rows and restarts the timer.
    open();
    // A close event as the title bar's close box sends it.
    QCloseEvent closeBox;
    QCoreApplication::sendEvent(&native, &closeBox);
    EXPECT_FALSE(native.refreshTimer.isActive());
    const QSlider* before = native.rows[0].slider;
    // Showing again reuses the same native widget but builds new controls.
    EXPECT_EQ(&open(), &native);
    EXPECT_NE(native.rows[0].slider, before);
    EXPECT_TRUE(native.refreshTimer.isActive());

    // Unlike hiding, this releases the native window.
    window.close();
    EXPECT_EQ(window.nativeWindow(), nullptr);
}

// Null callbacks are allowed. The snapshot is then empty, and the buttons and timers run without
// calling anything.
TEST_F(RoomSettingsWindowTest, WithoutCallbacksTheWindowShowsAnEmptyRoom)
{
    ASSERT_TRUE(window.show(nullptr, nullptr, nullptr, nullptr));
    Native& native = *window.nativeWindow();
    EXPECT_TRUE(native.rows.empty());
    native.saveNameButton->click();
    native.resetLevelsButton->click();
    // Starts the move-loop timer with no pump callback set.
    native.enterSizeMove();
    native.timerFired(Native::kMoveLoopTimerId);
}

// The pump callback runs only while a size or move is in progress, on a 10 ms timer started by
// enterSizeMove and stopped by exitSizeMove.
TEST_F(RoomSettingsWindowTest, MoveLoopTimerPumps)
{
    Native& native = open();
    // No move is in progress, so the tick must not pump.
    native.timerFired(Native::kMoveLoopTimerId);
    EXPECT_EQ(pumps, 0);
    native.enterSizeMove();
    EXPECT_TRUE(native.moveLoopTimer.isActive());
    EXPECT_EQ(native.moveLoopTimer.interval(), 10);
    native.timerFired(Native::kMoveLoopTimerId);
    EXPECT_EQ(pumps, 1);
    native.exitSizeMove();
    EXPECT_FALSE(native.moveLoopTimer.isActive());
}

// ---- painting ----

std::vector<test::TextCall> textsIn(const test::RecordingCanvas& canvas, int top, int bottom)
{
    // Collects text calls whose top edge lies in [top, bottom). Each line is 47 high from 174, so
    // one band picks out one line.
    std::vector<test::TextCall> out;
    for (const auto& t : canvas.callsOf<test::TextCall>()) {
        if (t.rect.top >= top && t.rect.top < bottom) {
            out.push_back(t);
        }
    }
    return out;
}

// Returns a pointer into a static copy of the calls. It stays valid only until the next findText
// call.
const test::TextCall* findText(const test::RecordingCanvas& canvas, std::u16string_view text)
{
    static std::vector<test::TextCall> keep;
    keep = canvas.callsOf<test::TextCall>();
    const auto found = std::find_if(keep.begin(), keep.end(), [&](const auto& t) { return t.text == text; });
    return found == keep.end() ? nullptr : &*found;
}

// With no snapshot, the window paints the title, a 0/10 server line, the three column headers and
// a centred wrapped hint. Besides the header separator and the footer line, only the background is
// filled.
TEST_F(RoomSettingsWindowTest, EmptySnapshotPaintsTheNoRoomView)
{
    ASSERT_TRUE(window.show(nullptr, nullptr, nullptr, nullptr));
    test::RecordingCanvas canvas;
    window.nativeWindow()->paint(canvas);

    const std::vector<std::u16string> expected = {
        u"Нет активной комнаты",
        u"0/10  ·  Сервер",
        u"Участник",
        u"Громкость",
        u"Локальный mute",
        u"Подключитесь к комнате, чтобы управлять звуком участников.",
    };
    EXPECT_EQ(canvas.texts(), expected);
    const auto texts = canvas.callsOf<test::TextCall>();
    // The title spans from x 18 to the window width minus 18.
    EXPECT_EQ(texts[0].rect, (IntRect { 18, 14, 762, 47 }));
    EXPECT_EQ(texts[0].font, (Font { "Segoe UI", -25, 700, false }));
    EXPECT_EQ(texts[1].font, (Font { "Segoe UI", -13, 600, false }));
    EXPECT_EQ(texts[3].rect, (IntRect { 470, 154, 626, 174 }));
    EXPECT_EQ(texts[4].rect, (IntRect { 635, 154, 760, 174 }));
    EXPECT_EQ(texts[5].rect, (IntRect { 18, 204, 762, 274 }));
    EXPECT_EQ(texts[5].flags, kTextCenter | kTextVCenter | kTextWordBreak);

    const auto fills = canvas.callsOf<test::FillRectCall>();
    // No row backgrounds or level tracks when there are no participants.
    ASSERT_EQ(fills.size(), 1u) << "the background only, no rows";
    EXPECT_EQ(fills[0].colour, rgb(12, 18, 22));
    const auto lines = canvas.callsOf<test::LineCall>();
    // The header separator at y 162 and the footer line at y 735, both from x 16 to 764.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].from, (IntPoint { 16, 162 }));
    EXPECT_EQ(lines[0].to, (IntPoint { 764, 162 }));
    EXPECT_EQ(lines[1].from, (IntPoint { 16, 735 }));
    EXPECT_EQ(lines[0].pen, Pen::solid(rgb(43, 58, 65), 1));
}

// A LAN-only locked room shows LAN and PIN in the count line. The local member's line, alone on
// the first line band from 174, shows the nick, a status line and a right-aligned teal label in
// the volume column.
TEST_F(RoomSettingsWindowTest, LanRoomAloneShowsTheUsersOwnLine)
{
    room.lanOnly = true;
    room.locked = true;
    room.participants = { localMember("") };
    Native& native = open();
    test::RecordingCanvas canvas;
    native.paint(canvas);

    EXPECT_NE(findText(canvas, u"1/10  ·  LAN  ·  PIN"), nullptr);
    // The first line's band, 174 to 174 + 47.
    const auto row = textsIn(canvas, 174, 221);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0].text, u"Player");
    // The name starts at x 74, past the avatar.
    EXPECT_EQ(row[0].rect, (IntRect { 74, 177, 450, 199 }));
    EXPECT_EQ(row[1].text, u"Это вы");
    EXPECT_EQ(row[2].text, u"Ваш голос");
    EXPECT_EQ(row[2].colour, rgb(58, 197, 179));
    EXPECT_EQ(row[2].rect, (IntRect { 470, 178, 756, 215 }));
    EXPECT_EQ(row[2].flags, kTextSingleLine | kTextVCenter | kTextRight);
}

// Status text and colour follow a fixed order. Muted by the user beats speaking, offline beats
// microphone off, microphone off beats host, and speaking beats host. The local member's parts are
// joined with separators. The line background is lit only for the speaking case that is not
// locally muted.
TEST_F(RoomSettingsWindowTest, StatusLinesAndTheirColours)
{
    constexpr Colour kRed = rgb(201, 86, 92);
    constexpr Colour kTeal = rgb(58, 197, 179);
    constexpr Colour kGrey = rgb(139, 157, 163);
    struct Case {
        const char* what;
        bool isLocal, isHost, muted, speaking, localMuted;
        int state;
        std::u16string status;
        Colour colour;
        bool lit;
    };
    // The same member with id "x" is shown as the only line for each case, so row[1] is always its
    // status text.
    const Case cases[] = {
        { "speaking, muted by the user", false, false, false, true, true, 1, u"Заглушен вами", kRed, false },
        { "offline and microphone off", false, false, true, false, false, 3, u"Нет связи", kGrey, false },
        { "microphone off", false, true, true, false, false, 2, u"Микрофон выключен", kGrey, false },
        { "speaking creator", false, true, false, true, false, 1, u"Говорит", kTeal, true },
        { "silent creator", false, true, false, false, false, 0, u"Создатель комнаты", kGrey, false },
        { "plain member", false, false, false, false, false, 0, u"В комнате", kGrey, false },
        { "the user, creator, microphone off", true, true, true, false, false, 2,
            u"Это вы  ·  Создатель комнаты  ·  Микрофон выключен", kGrey, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Participant p = member("x", "Дина");
        p.isLocal = c.isLocal;
        p.isHost = c.isHost;
        p.peer.muted = c.muted;
        p.peer.speaking = c.speaking;
        p.peer.micLevel = 0.5f;
        p.peer.iconIndex = 7;
        p.localMuted = c.localMuted;
        p.peer.state = c.state;
        room.participants = { p };
        Native& native = open();
        test::RecordingCanvas canvas;
        native.paint(canvas);

        const auto row = textsIn(canvas, 174, 221);
        ASSERT_GE(row.size(), 2u);
        EXPECT_EQ(row[1].text, c.status);
        EXPECT_EQ(row[1].colour, c.colour);
        // The status sits under the name, from y 197 to 215.
        EXPECT_EQ(row[1].rect, (IntRect { 74, 197, 450, 215 }));

        const auto fills = canvas.callsOf<test::FillRectCall>();
        const auto rowFill = std::find_if(fills.begin(), fills.end(), [](const auto& f) {
            return f.rect == IntRect { 16, 174, 764, 219 };
        });
        ASSERT_NE(rowFill, fills.end());
        // A lit line is filled slightly brighter than a plain one.
        EXPECT_EQ(rowFill->colour, c.lit ? rgb(22, 34, 39) : rgb(18, 27, 32));

        // The level bar: empty for a member the user muted, else half of 170 pixels.
        const int length = c.localMuted ? 0 : 85;
        // The level bar starts at x 280 and is 3 high. micLevel 0.5 gives 85 of 170 pixels, and a
        // locally muted member gets a zero-length bar.
        const auto bar = std::find_if(fills.begin(), fills.end(), [&](const auto& f) {
            return f.rect == IntRect { 280, 210, 280 + length, 213 };
        });
        ASSERT_NE(bar, fills.end());
        EXPECT_EQ(bar->colour, fromColorRef(beamAvatarAccent(7)));
    }
}

// Each line shows the avatar for its icon, the nick or "Player" when it is empty, and the slider's
// current percentage rather than the snapshot volume.
TEST_F(RoomSettingsWindowTest, AvatarsNicksAndVolumeTextsPerRow)
{
    room.participants[2].peer.nick = "";
    room.participants[2].peer.iconIndex = 4;
    Native& native = open();
    native.rows[0].slider->setValue(150);
    test::RecordingCanvas canvas;
    native.paint(canvas);

    EXPECT_NE(findText(canvas, u"Вечерний рейд"), nullptr);
    EXPECT_NE(findText(canvas, u"3/10  ·  Сервер"), nullptr);
    // The second line band, 221 to 268, holds p1's name, status and volume text.
    const auto second = textsIn(canvas, 221, 268);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].text, u"Борис");
    EXPECT_EQ(second[0].font, (Font { "Segoe UI", -16, 600, false }));
    EXPECT_EQ(second[2].text, u"150%") << "the slider's own position";
    EXPECT_EQ(second[2].rect, (IntRect { 430, 226, 475, 260 }));
    EXPECT_EQ(textsIn(canvas, 268, 315)[0].text, u"Player");

    // One avatar per line, in the square of each line.
    test::RecordingCanvas avatar;
    // The avatar square for the third line: x 26 to 61 and y 6 to 41 inside the line starting at
    // 174 + 2 * 47.
    drawBeamAvatar(&avatar, { 26, 174 + 94 + 6, 61, 174 + 94 + 41 }, 4, false);
    const auto& all = canvas.calls();
    const auto& expected = avatar.calls();
    ASSERT_FALSE(expected.empty());
    // Matches only the kinds of calls in order, not their arguments, to find the avatar's drawing
    // sequence inside the whole paint.
    const auto at = std::search(all.begin(), all.end(), expected.begin(), expected.end(),
        [](const test::RecordedCall& a, const test::RecordedCall& b) {
            return a.call.index() == b.call.index();
        });
    EXPECT_NE(at, all.end());
    // Every save during painting must be matched by a restore.
    EXPECT_EQ(canvas.depth(), 0);
    // One elliptical clip for each of the three avatars.
    EXPECT_EQ(canvas.countOf<test::ClipEllipseCall>(), 3u);
}

// Level tracks, filled in rgb(40, 52, 57), are drawn only when the window is at least 611 wide.
TEST_F(RoomSettingsWindowTest, NarrowWindowDrawsNoLevelBars)
{
    for (const auto& [width, bars] : { std::pair { 610, false }, std::pair { 611, true } }) {
        Native& native = open();
        native.setFixedSize(width, 790);
        test::RecordingCanvas canvas;
        native.paint(canvas);
        const auto fills = canvas.callsOf<test::FillRectCall>();
        const bool track = std::any_of(
            fills.begin(), fills.end(), [](const auto& f) { return f.colour == rgb(40, 52, 57); });
        EXPECT_EQ(track, bars) << width;
    }
}

// Each button kind has its own outline and fill. Mute all is red, close and save name are teal,
// and the other group buttons are grey. The first ButtonState flag brightens the fill, and the
// second greys the whole button. A focus frame is drawn only when the third flag is set.
TEST_F(RoomSettingsWindowTest, OwnerDrawnButtonColours)
{
    Native& native = open();
    struct Case {
        int id;
        Native::ButtonState state;
        Colour outline;
        Colour fill;
        Colour text;
    };
    constexpr Colour kLight = rgb(238, 244, 243);
    // States are given positionally. {} means all three flags are false.
    const Case cases[] = {
        { Native::kMuteAllId, {}, rgb(201, 86, 92), rgb(63, 35, 39), kLight },
        { Native::kMuteAllId, { true, false, false }, rgb(201, 86, 92), rgb(92, 43, 47), kLight },
        { Native::kCloseId, {}, rgb(58, 197, 179), rgb(24, 74, 70), kLight },
        { Native::kSaveNameId, { true, false, false }, rgb(58, 197, 179), rgb(31, 104, 96), kLight },
        { Native::kResetLevelsId, {}, rgb(65, 84, 92), rgb(27, 39, 45), kLight },
        { Native::kResetLevelsId, { true, false, false }, rgb(65, 84, 92), rgb(37, 52, 59), kLight },
        { Native::kUnmuteAllId, { true, true, false }, rgb(48, 57, 61), rgb(23, 29, 33), rgb(91, 104, 109) },
    };
    for (const Case& c : cases) {
        test::RecordingCanvas canvas;
        native.drawButton(canvas, c.id, { 0, 0, 142, 34 }, u"Кнопка", c.state);
        const auto shapes = canvas.callsOf<test::RoundRectCall>();
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].rect, (IntRect { 0, 0, 142, 34 }));
        EXPECT_EQ(shapes[0].cornerWidth, 6);
        EXPECT_EQ(shapes[0].pen, Pen::solid(c.outline, 1)) << c.id;
        EXPECT_EQ(shapes[0].brush, Brush::solid(c.fill)) << c.id;
        const auto texts = canvas.callsOf<test::TextCall>();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].colour, c.text);
        EXPECT_EQ(texts[0].flags, kTextCenter | kTextVCenter | kTextSingleLine | kTextEndEllipsis);
        EXPECT_EQ(canvas.countOf<test::FocusRectCall>(), 0u);
    }

    test::RecordingCanvas focused;
    native.drawButton(focused, Native::kCloseId, { 0, 0, 110, 32 }, u"Закрыть", { false, false, true });
    const auto frames = focused.callsOf<test::FocusRectCall>();
    ASSERT_EQ(frames.size(), 1u);
    // The focus frame is inset 3 pixels on every side.
    EXPECT_EQ(frames[0].rect, (IntRect { 3, 3, 107, 29 }));
}

// Writes a picture of the window in a known state when KXO_SCREENSHOT_DIR names a folder.
TEST(Screenshots, ParticipantsWindow)
{
    // The test is skipped unless the variable is set to a non-empty path.
    const char* dir = std::getenv("KXO_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') {
        GTEST_SKIP() << "KXO_SCREENSHOT_DIR is not set";
    }
    test::qtTestApp();
    RoomSettingsSnapshot room;
    room.roomName = "Вечерний рейд";
    room.localNick = "Анна";
    room.locked = true;
    Participant me = localMember("Анна");
    me.isHost = true;
    me.peer.iconIndex = 2;
    me.peer.micLevel = 0.3f;
    Participant speaking = member("p1", "Борис", 1.4f);
    speaking.peer.speaking = true;
    speaking.peer.micLevel = 0.8f;
    speaking.peer.iconIndex = 5;
    Participant muted = member("p2", "Вера", 0.6f);
    muted.localMuted = true;
    muted.peer.speaking = true;
    muted.peer.iconIndex = 1;
    Participant offline = member("p3", "", 1.0f);
    offline.peer.state = 3;
    offline.peer.iconIndex = 8;
    room.participants = { me, speaking, muted, offline };

    RoomSettingsWindow window;
    // Only the snapshot callback is given, so the picture shows this fixed room and nothing can
    // report.
    ASSERT_TRUE(window.show([room] { return room; }, nullptr, nullptr, nullptr));
    std::filesystem::create_directories(dir);
    const QString path = QString::fromStdString((std::filesystem::path(dir) / "participants.png").string());
    EXPECT_TRUE(window.nativeWindow()->grab().save(path));
}

} // namespace
} // namespace kxo
