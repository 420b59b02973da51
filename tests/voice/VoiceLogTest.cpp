/*
 * Tests the voice log's buffering. Ordinary lines wait in memory until the twentieth arrives. A
 * line naming a decoder failure, a sequence gap, concealment or a format mismatch flushes at once.
 * Reopening the log appends to logs/voice.log rather than replacing it.
 */
#include "voice/VoiceLog.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kxo {
namespace {

class VoiceLogTest : public ::testing::Test {
protected:
    // The dir member is built before SetUp runs, so this reopen already happens inside the entered
    // temporary directory and logs/voice.log lands there.
    void SetUp() override { reopenVoiceLogForTesting(); }
    void TearDown() override { reopenVoiceLogForTesting(); }
    test::TempDir dir{test::TempDir::Enter::Yes};
};

TEST_F(VoiceLogTest, FlushesEveryTwentiethLine)
{
    for (int i = 0; i < 19; ++i) {
        appendVoiceLog("ordinary line " + std::to_string(i));
    }
    EXPECT_EQ(voiceLogPendingLines(), 19);
    // Nineteen lines are still pending, so the file has nothing in it yet.
    EXPECT_EQ(dir.readFile("logs/voice.log"), "");
    appendVoiceLog("ordinary line 19");
    EXPECT_EQ(voiceLogPendingLines(), 0);
    EXPECT_NE(dir.readFile("logs/voice.log").find("ordinary line 0\n"), std::string::npos);
    EXPECT_NE(dir.readFile("logs/voice.log").find("ordinary line 19\n"), std::string::npos);
}

TEST_F(VoiceLogTest, KeywordLinesFlushAtOnce)
{
    // Each keyword line also flushes the ordinary "before" line queued ahead of it, which leaves
    // nothing pending.
    for (const char* line : {"decoder failed", "sequence gap", "concealment started", "format mismatch"}) {
        appendVoiceLog("before");
        appendVoiceLog(line);
        EXPECT_EQ(voiceLogPendingLines(), 0) << line;
        EXPECT_NE(dir.readFile("logs/voice.log").find(std::string(line) + "\n"), std::string::npos);
    }
}

TEST_F(VoiceLogTest, AppendsWithoutTruncating)
{
    appendVoiceLog("first failed");
    reopenVoiceLogForTesting();
    appendVoiceLog("second failed");
    EXPECT_EQ(dir.readFile("logs/voice.log"), "first failed\nsecond failed\n");
}

} // namespace
} // namespace kxo
