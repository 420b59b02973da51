/*
 * Checks the mic-level log at logs/mic-level.log. open truncates the file and writes a header, and
 * every tenth pass appends a "level= vad=" line that is flushed at once. A second open while
 * already open silences output until close, and resetTicks restarts the pass count.
 */
#include "voice/MicLevelLog.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kxo {
namespace {

constexpr const char* kHeader = "mic level log: silence should stay near 0, speech should rise\n";

TEST(MicLevelLog, EveryTenthPassWritesAFlushedLine)
{
    test::TempDir dir { test::TempDir::Enter::Yes };
    MicLevelLog log;
    log.open();
    // Nine passes write nothing; the tenth pass, made by the first case below, completes the first
    // line, hence its loop starts at 9.
    for (int i = 0; i < 9; ++i) {
        log.pass(0.5f, true);
    }
    EXPECT_EQ(dir.readFile("logs/mic-level.log").find("level="), std::string::npos);
    struct Case {
        float level;
        bool speaking;
        const char* line;
    };
    // Levels print to six significant digits, so 0.012345678 becomes 0.0123457, and very small
    // values such as 1e-05 use exponent form.
    const Case cases[] = {
        { 0.012345678f, true, "level=0.0123457 vad=1\n" },
        { 1e-05f, false, "level=1e-05 vad=0\n" },
        { 0.0f, false, "level=0 vad=0\n" },
        { 1.0f, true, "level=1 vad=1\n" },
    };
    std::string expected = kHeader;
    bool first = true;
    for (const auto& c : cases) {
        for (int i = first ? 9 : 0; i < 10; ++i) {
            log.pass(c.level, c.speaking);
        }
        first = false;
        expected += c.line;
        EXPECT_EQ(dir.readFile("logs/mic-level.log"), expected) << "flushed at once";
    }
    log.close();
    EXPECT_EQ(dir.readFile("logs/mic-level.log"), expected);
}

TEST(MicLevelLog, OpeningTruncatesAndASecondOpenSilencesUntilClosed)
{
    test::TempDir dir { test::TempDir::Enter::Yes };
    MicLevelLog log;
    log.open();
    for (int i = 0; i < 10; ++i) {
        log.pass(0.25f, false);
    }
    log.close();
    // Restarting the count makes the next ten passes produce exactly one line.
    log.resetTicks();
    log.open();
    log.open(); // a start without a stop
    for (int i = 0; i < 10; ++i) {
        log.pass(0.25f, false);
    }
    log.close();
    // Only the header remains: the first reopen truncated the earlier 0.25 line, and the doubled
    // open kept the ten passes from writing.
    EXPECT_EQ(dir.readFile("logs/mic-level.log"), kHeader);
    log.resetTicks();
    log.open();
    for (int i = 0; i < 10; ++i) {
        log.pass(0.75f, true);
    }
    log.close();
    // After a proper close, a single open logs normally again.
    EXPECT_EQ(dir.readFile("logs/mic-level.log"), std::string(kHeader) + "level=0.75 vad=1\n");
}

} // namespace
} // namespace kxo
