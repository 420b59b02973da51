/*
 * Checks, against a private audio server, that the other-sessions volume control rescales playback
 * streams owned by other processes. It must leave the test process's own stream, and streams
 * without a process id, untouched. Other processes are started as helper playback processes, and
 * each check waits on the server's sink-input list until the named stream shows up. With no
 * reachable server, or with one that never answers, a pass must end quietly and print nothing.
 */
#include "platform/audio/OtherAudioSessions.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/platform/PlaybackStreams.h"
#include "support/voice/PulseDaemon.h"

namespace kxo {
namespace {

using Channels = std::vector<pa_volume_t>;

// Builds an expected volume with one entry per channel of a given stream, since streams may differ
// in channel count.
Channels allAt(const Channels& like, pa_volume_t level)
{
    return Channels(like.size(), level);
}

class OtherAudioSessionsOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every fixture test needs the daemon, and a failed ASSERT in SetUp keeps the test body
        // from running.
        ASSERT_TRUE(daemon.ready()) << daemon.log();
    }

    // Starts another process's stream and waits until the server lists it.
    Channels startGame(const std::string& name)
    {
        // The process is kept in the fixture so that it stays alive, and its stream stays listed,
        // for the whole test.
        games.push_back(std::make_unique<test::PlaybackProcess>(name));
        return test::waitForSinkInput(name);
    }

    test::PulseDaemon daemon;
    std::vector<std::unique_ptr<test::PlaybackProcess>> games;
};

TEST_F(OtherAudioSessionsOnServer, SetsOtherProcessesStreamsAndLeavesItsOwn)
{
    const Channels first = startGame("game one");
    const Channels second = startGame("game two");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    test::OwnPlaybackStream own("own voice");
    ASSERT_TRUE(own.ready());
    const Channels ownBefore = test::waitForSinkInput("own voice");
    // The own stream starts at normal volume, so any change made by the pass would show below.
    ASSERT_EQ(ownBefore, allAt(ownBefore, PA_VOLUME_NORM));

    PulseOtherAudioSessions sessions;
    // The expected level is computed with the same linear-to-volume conversion, so exact equality
    // can be checked.
    const pa_volume_t half = pa_sw_volume_from_linear(0.5);
    sessions.setVolume(0.5f);
    EXPECT_EQ(test::waitForSinkInput("game one"), allAt(first, half));
    EXPECT_EQ(test::waitForSinkInput("game two"), allAt(second, half));
    EXPECT_EQ(test::waitForSinkInput("own voice"), ownBefore);

    // A game started later is caught by the next pass.
    const Channels third = startGame("game three");
    ASSERT_EQ(third, allAt(third, PA_VOLUME_NORM));
    // A repeated pass with the same volume still walks the current streams, which is how the new
    // game gets set.
    sessions.setVolume(0.5f);
    EXPECT_EQ(test::waitForSinkInput("game three"), allAt(third, half));

    // Full volume puts every other stream back; a value below the range is taken as 0.
    sessions.setVolume(1.0f);
    for (const char* name : { "game one", "game two", "game three" }) {
        const Channels now = test::waitForSinkInput(name);
        EXPECT_EQ(now, allAt(now, PA_VOLUME_NORM)) << name;
    }
    // -0.3 is clamped to 0, which shows up as muted.
    sessions.setVolume(-0.3f);
    const Channels muted = test::waitForSinkInput("game one");
    EXPECT_EQ(muted, allAt(muted, PA_VOLUME_MUTED));
    EXPECT_EQ(test::waitForSinkInput("own voice"), ownBefore);
}

TEST_F(OtherAudioSessionsOnServer, StreamsWithoutAProcessAreLeftAlone)
{
    // The server's own loopback (a module's stream) has no process id.
    bool sawModuleStream = false;
    for (const auto& input : test::listSinkInputs()) {
        // Without at least one stream that has no process id, the check below would pass without
        // testing anything.
        sawModuleStream = sawModuleStream || !input.processId;
    }
    ASSERT_TRUE(sawModuleStream);
    PulseOtherAudioSessions sessions;
    sessions.setVolume(0.25f);
    for (const auto& input : test::listSinkInputs()) {
        if (!input.processId) {
            EXPECT_EQ(input.channels, allAt(input.channels, PA_VOLUME_NORM)) << input.name;
        }
    }
}

TEST(OtherAudioSessions, WithoutAServerAPassIsSilent)
{
    test::TempDir dir;
    test::pointAtMissingServer(dir.path());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Any diagnostic written to stdout or stderr fails the test.
    PulseOtherAudioSessions().setVolume(0.5f);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    unsetenv("PULSE_SERVER");
}

TEST(OtherAudioSessions, AServerThatNeverAnswersEndsThePass)
{
    test::TempDir dir;
    test::SilentAudioServer server(dir.path());
    ASSERT_TRUE(server.ready());
    ::testing::internal::CaptureStderr();
    // The 50 ms argument bounds how long a pass waits. This server accepts but never answers, so
    // returning at all shows the limit ends the pass.
    PulseOtherAudioSessions(std::chrono::milliseconds(50)).setVolume(0.5f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace kxo
