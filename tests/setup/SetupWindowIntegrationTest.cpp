// The lobby against the real parts: the bundled coordinator with real coordinator clients,
// and the microphone test on the legacy devices of a private audio server.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "net/SignalingClient.h"
#include "setup/SetupControls.h"
#include "support/TempDir.h"
#include "support/net/CoordinatorProcess.h"
#include "support/setup/LobbyHarness.h"
#include "support/ui/QtTestApp.h"
#include "support/voice/MonitorReader.h"
#include "support/voice/PulseDaemon.h"

namespace kxo {
namespace {

using namespace std::chrono_literals;
using test::lobbyControl;
using test::textOf;

// Bound for every wait on the coordinator here: a poll loop that has not seen its condition after
// five seconds gives up and the test fails instead of hanging.
constexpr auto kWaitLimit = 5s;

// The room source the application core gives the lobby, over one coordinator client.
SetupRoomSource sourceOver(SignalingClient& client, std::optional<RoomInfo>& created)
{
    // Each callback holds `client` and `created` by reference, so both must stay alive for as long
    // as the lobby may call the source; the tests keep them as locals across the whole `run`.
    SetupRoomSource source;
    source.connected = [&client] { return client.connected(); };
    source.listRooms = [&client] {
        // Pending coordinator traffic is pumped first, then a fresh list is requested and the list
        // is read. The tests do not expect one poll to show a new room and repeat ticks through
        // `pollUntil`.
        client.pump();
        client.requestRooms();
        return client.listRooms();
    };
    source.createdRoom = [&created] { return created; };
    // The result is stored in `created` as well as returned, so `createdRoom` reports the new room
    // on later calls, and a failed creation stores nullopt. The lock flag follows the PIN: "4711"
    // asks for a locked room, an empty PIN for an open one.
    source.createRoom = [&client, &created](const SetupRoomCreationRequest& request) {
        created = client.createRoom(CreateRoomRequest { request.name, request.nick, request.pin, !request.pin.empty() });
        return created;
    };
    return source;
}

// Fires poll ticks on the lobby until `done` holds or the limit passes.
bool pollUntil(test::LobbyHarness& lobby, const std::function<bool()>& done)
{
    // The deadline is fixed once, and `done` is checked before it, so a condition that already
    // holds returns true without firing any tick.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Six ticks make exactly one room poll, because the lobby polls on every sixth tick. The
        // 50 ms pause gives the coordinator process time to answer between polls.
        lobby.timer.fire(6);
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class SetupWindowCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Qt application must exist before any widget is made. The clients connect to the
        // coordinator's "/ws" path under its base URL.
        test::qtTestApp();
        ASSERT_TRUE(server.start(KXO_COORDINATOR_PATH));
        url = server.url() + "/ws";
    }

    // A fresh temporary directory is entered for each test, so relative paths the lobby writes
    // stay inside it.
    test::TempDir dir { test::TempDir::Enter::Yes };
    test::CoordinatorProcess server;
    std::string url;
};

TEST_F(SetupWindowCoordinatorTest, ListsTheRoomsOthersMadeWithTheirMembers)
{
    // Ann and Bob make and join the room before the lobby's own client connects, so the lobby can
    // only learn of it by polling.
    SignalingClient ann;
    SignalingClient bob;
    ASSERT_TRUE(ann.connect(url, "Ann", "user-ann", 3));
    ASSERT_TRUE(bob.connect(url, "Bob", "user-bob", 6));
    const auto raid = ann.createRoom(CreateRoomRequest { "Night raid", "Ann", "", false });
    ASSERT_TRUE(raid);
    ASSERT_TRUE(bob.joinRoom(JoinRoomRequest { raid->id, "Bob", "", "" }));

    SignalingClient own;
    ASSERT_TRUE(own.connect(url, "Lobby", "user-lobby", 0));
    std::optional<RoomInfo> created;
    test::LobbyHarness lobby;
    lobby.run(
        [&](QWidget& w) {
            SetupListBox* rooms = lobbyControl<SetupListBox>(w, 401);
            SetupListBox* members = lobbyControl<SetupListBox>(w, 402);
            // The member list follows the selected room, so this waits until both the room and its
            // two members have arrived.
            ASSERT_TRUE(pollUntil(lobby, [&] { return rooms->count() == 1 && members->count() == 2; }));
            EXPECT_EQ(rooms->text(0), QStringLiteral("Night raid"));
            EXPECT_EQ(members->text(0), QStringLiteral("Ann"));
            EXPECT_EQ(members->text(1), QStringLiteral("Bob"));
            // The status line counts the listed rooms, which is one here. The create button's
            // label has no LAN suffix because the source reports a connection.
            EXPECT_EQ(textOf(lobbyControl<QLabel>(w, 405)), u"В сети: 1");
            EXPECT_EQ(textOf(lobbyControl<QPushButton>(w, 404)), u"Создать");
            // "Старт" is enabled because an open, non-full room is selected.
            EXPECT_TRUE(lobbyControl<QPushButton>(w, 102)->isEnabled());
        },
        sourceOver(own, created));
}

TEST_F(SetupWindowCoordinatorTest, ALockedRoomMadeInTheLobbyIsLockedForOthers)
{
    SignalingClient own;
    ASSERT_TRUE(own.connect(url, "Lobby", "user-lobby", 0));
    std::optional<RoomInfo> created;
    test::LobbyHarness lobby;
    const SetupResult result = lobby.run(
        [&](QWidget& w) {
            // Ctrl+A selects the default room name so that the typed text replaces it instead of
            // being appended.
            auto* name = lobbyControl<QLineEdit>(w, 403);
            name->setFocus();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, "Bunker");
            auto* pin = lobbyControl<QLineEdit>(w, 406);
            pin->setFocus();
            QTest::keyClicks(pin, "4711");
            // Creation runs inside the click, so `created` is already set when the next line
            // checks it.
            QTest::mouseClick(lobbyControl<QPushButton>(w, 404), Qt::LeftButton);
            ASSERT_TRUE(created);
            EXPECT_EQ(textOf(lobbyControl<QLabel>(w, 405)), u"Комната создана. Нажмите Старт");
            EXPECT_EQ(lobbyControl<SetupListBox>(w, 401)->text(0), QStringLiteral("Bunker"));

            SignalingClient other;
            ASSERT_TRUE(other.connect(url, "Cid", "user-cid", 2));
            std::optional<RoomInfo> seen;
            // No lobby ticks fire in this stretch, so the second client polls the coordinator on
            // its own until the new room shows up in its list.
            const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
            while (!seen && std::chrono::steady_clock::now() < deadline) {
                other.pump();
                other.requestRooms();
                for (const RoomInfo& room : other.listRooms()) {
                    if (room.id == created->id) {
                        seen = room;
                    }
                }
                std::this_thread::sleep_for(50ms);
            }
            ASSERT_TRUE(seen);
            EXPECT_TRUE(seen->locked);
            EXPECT_EQ(seen->name, "Bunker");
            // The lock is enforced by the coordinator itself: a wrong PIN is refused and the PIN
            // typed in the lobby is accepted.
            EXPECT_FALSE(other.joinRoom(JoinRoomRequest { created->id, "Cid", "", "0000" }));
            EXPECT_TRUE(other.joinRoom(JoinRoomRequest { created->id, "Cid", "", "4711" }));
            // "Старт" on the lobby's own room accepts and closes the window, which ends `run`.
            QTest::mouseClick(lobbyControl<QPushButton>(w, 102), Qt::LeftButton);
        },
        sourceOver(own, created));
    EXPECT_TRUE(result.accepted);
    // Action 3 is what "Старт" gives for the lobby's own room, and its id must be the one the
    // coordinator assigned.
    EXPECT_EQ(result.roomAction, 3);
    ASSERT_TRUE(created);
    EXPECT_EQ(result.roomId, created->id);
}

// Reads the file whole and assumes the 44-byte header layout, with the data length at offset 40. A
// file shorter than the header gives no samples and `dataBytes` 0. Samples are taken from byte 44
// to the end whatever the header says, and a trailing odd byte is dropped by the `i + 1` bound.
// For example, 64000 data bytes give 32000 samples.
std::vector<int16_t> wavSamples(const std::filesystem::path& path, uint32_t& dataBytes)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    dataBytes = 0;
    std::vector<int16_t> samples;
    if (bytes.size() < 44) {
        return samples;
    }
    // The value is little-endian. The top byte is widened to `uint32_t` before its shift by 24, so
    // a byte of 0x80 or more does not shift into the sign bit of an `int`.
    dataBytes = bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) | (static_cast<uint32_t>(bytes[43]) << 24);
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first, and the cast reinterprets the 16 bits as signed: bytes 0xFF
        // 0xFF give -1.
        samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return samples;
}

// The microphone test on the real legacy devices: the lobby's clock, sleeps and devices are
// the real ones, only its timer is held still.
class SetupWindowMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApp(); }

    // Warnings are collected in the harness instead of shown. The mic-test click returns only when
    // the test has finished, so the status read straight after it is final. `during` runs next,
    // then "Старт" is pressed on the single listed room, and the window is closed if it is still
    // open so that `showModal` returns.
    SetupResult runTest(test::LobbyHarness& lobby, std::u16string& status, const std::function<void()>& during = {})
    {
        SetupWindowServices services;
        services.timer = &lobby.timer;
        services.sounds = &lobby.sounds;
        services.warningBox = [&lobby](QWidget&, std::u16string_view caption, std::u16string_view text) {
            lobby.warnings.push_back({ std::u16string(caption), std::u16string(text) });
        };
        services.onShown = [&](QWidget& w) {
            QTest::mouseClick(lobbyControl<QPushButton>(w, 303), Qt::LeftButton);
            status = textOf(lobbyControl<QLabel>(w, 306));
            if (during) {
                during();
            }
            // The lobby keeps working: a room can still be started.
            QTest::mouseClick(lobbyControl<QPushButton>(w, 102), Qt::LeftButton);
            // "Старт" closes the window when it accepts. If it did not, the explicit close ends
            // the modal loop, and the result then shows the lobby as not accepted.
            if (w.isVisible()) {
                w.close();
            }
        };
        lobby.listed = { test::lobbyRoom("r", "Room") };
        return SetupWindow::showModal(lobby.settings, lobby.source(), services);
    }

    test::TempDir dir { test::TempDir::Enter::Yes };
};

TEST_F(SetupWindowMicrophoneTest, AToneIsKeptInTheFileAndPlayedBackOnTheSink)
{
    test::PulseDaemon daemon;
    // When the private audio server cannot start, its log is printed with the failure.
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    test::MonitorReader monitor;
    ASSERT_TRUE(monitor.ready());
    // A 440 Hz source tone at a quarter of full scale; the 200 ms pause lets it run before the
    // lobby starts recording.
    daemon.startTone(440.0, 0.25);
    std::this_thread::sleep_for(200ms);
    test::LobbyHarness lobby;
    std::u16string status;
    std::thread reader;
    std::atomic<bool> reading { true };
    // The monitor is read while the test blocks the window's thread.
    reader = std::thread([&] {
        while (reading) {
            monitor.poll();
            std::this_thread::sleep_for(10ms);
        }
    });
    const SetupResult result = runTest(lobby, status);
    // Playback may still be reaching the monitor when the lobby returns; the extra 300 ms lets the
    // tail arrive before the reader stops.
    std::this_thread::sleep_for(300ms);
    reading = false;
    reader.join();
    daemon.stopTone();

    EXPECT_EQ(status, u"Готово");
    EXPECT_TRUE(lobby.warnings.empty());
    EXPECT_TRUE(result.accepted);
    uint32_t dataBytes = 0;
    const std::vector<int16_t> kept = wavSamples("logs/mic-test.wav", dataBytes);
    // 64000 data bytes are 32000 16-bit samples, the two seconds the lobby records at 16 kHz.
    EXPECT_EQ(dataBytes, 64000u);
    ASSERT_EQ(kept.size(), 32000u);
    // The second half is tone throughout, at the source's level.
    int peak = 0;
    for (size_t i = 16000; i < kept.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(kept[i])));
    }
    // A source level of 0.25 is about 8192 on the 16-bit scale, and about 983 either way is
    // tolerated.
    EXPECT_NEAR(peak, 0.25 * 32767, 0.03 * 32767);

    // Played back with the gain towards a peak of 22000: the beep first, then the louder tone.
    float playedPeak = 0.0f;
    for (const float v : monitor.left) {
        playedPeak = std::max(playedPeak, std::fabs(v));
    }
    // A played peak of 22000 on the 16-bit scale is about 0.671 as a float sample.
    EXPECT_NEAR(playedPeak, 22000.0f / 32768.0f, 0.05f);
    const auto loud = std::count_if(monitor.left.begin(), monitor.left.end(), [](float v) { return std::fabs(v) > 0.4f; });
    // More than 12000 monitor samples above 0.4 show that the amplified tone, and not just the
    // beep, came back.
    EXPECT_GT(loud, 48000 / 4) << "a good part of the two seconds came back";
}

TEST_F(SetupWindowMicrophoneTest, ASilentSourceIsTooQuiet)
{
    test::PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    // A tone at level 0 records pure silence, which the lobby refuses as too quiet; no WAV file is
    // kept in that case.
    daemon.startTone(440.0, 0.0);
    test::LobbyHarness lobby;
    std::u16string status;
    const SetupResult result = runTest(lobby, status);
    daemon.stopTone();
    EXPECT_EQ(status, u"Ошибка вывода");
    ASSERT_EQ(lobby.warnings.size(), 1u);
    EXPECT_EQ(lobby.warnings[0].text, u"Recorded voice is too quiet. Check the Windows microphone input.");
    EXPECT_FALSE(std::filesystem::exists("logs/mic-test.wav"));
    EXPECT_TRUE(result.accepted);
}

TEST_F(SetupWindowMicrophoneTest, WithoutAnAudioServerTheTestFailsAndTheLobbyGoesOn)
{
    // `PULSE_SERVER` is removed after the run so that later tests in the same process reach a real
    // server again.
    test::pointAtMissingServer(dir.path());
    test::LobbyHarness lobby;
    std::u16string status;
    const SetupResult result = runTest(lobby, status);
    ::unsetenv("PULSE_SERVER");
    EXPECT_EQ(status, u"Ошибка записи");
    ASSERT_EQ(lobby.warnings.size(), 1u);
    EXPECT_EQ(lobby.warnings[0].caption, u"Тест микрофона");
    EXPECT_EQ(lobby.warnings[0].text, u"Микрофон недоступен. Проверьте устройство ввода Windows.");
    EXPECT_TRUE(result.accepted);
    // Action 2 joins the listed room; a failed microphone test does not stop "Старт".
    EXPECT_EQ(result.roomAction, 2);
}

} // namespace
} // namespace kxo
