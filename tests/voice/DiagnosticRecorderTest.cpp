/*
 * Checks that the diagnostic recorder writes one outgoing and one received 16 kHz mono 16-bit WAV
 * file. On stop it rewrites each header with the real data size, and once stopped it ignores
 * further writes. It logs its start, save and start failure to logs/voice.log. The fixture's
 * temporary directory is entered, so the relative "logs/..." paths the recorder returns resolve
 * inside it. voiceLog reopens the log before reading it.
 */
#include "voice/DiagnosticRecorder.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "voice/VoiceLog.h"

namespace kxo {
namespace {

// Reads a 32-bit field at a byte offset in host byte order; memcpy avoids an unaligned read. The
// caller must keep offset + 4 within the string, which expectHeader ensures by asserting the size
// first.
uint32_t u32At(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

uint16_t u16At(const std::string& bytes, size_t offset)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
}

// Data starts at byte 44. The RIFF size is data + 36 because it excludes the 8 bytes of "RIFF" and
// the size field itself. The byte rate 32000 is 16000 Hz × 2 bytes per mono sample. A failed
// ASSERT_EQ here returns only from this helper, not from the calling test.
void expectHeader(const std::string& file, uint32_t dataBytes)
{
    ASSERT_EQ(file.size(), kWavHeaderBytes + dataBytes);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32At(file, 4), dataBytes + 36);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(file, 16), 16u);
    EXPECT_EQ(u16At(file, 20), 1);
    EXPECT_EQ(u16At(file, 22), 1);
    EXPECT_EQ(u32At(file, 24), 16000u);
    EXPECT_EQ(u32At(file, 28), 32000u);
    EXPECT_EQ(u16At(file, 32), 2);
    EXPECT_EQ(u16At(file, 34), 16);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(u32At(file, 40), dataBytes);
}

class DiagnosticRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { reopenVoiceLogForTesting(); }
    void TearDown() override { reopenVoiceLogForTesting(); }
    std::string voiceLog()
    {
        reopenVoiceLogForTesting();
        return dir.readFile("logs/voice.log");
    }
    test::TempDir dir { test::TempDir::Enter::Yes };
};

TEST_F(DiagnosticRecorderTest, HeadersAreRewrittenWithTheRealSizes)
{
    DiagnosticRecorder recorder;
    ASSERT_TRUE(recorder.start(1234));
    EXPECT_TRUE(recorder.active());
    // The second start returns true but keeps the first files, which is why the paths below still
    // carry 1234 rather than 9999.
    EXPECT_TRUE(recorder.start(9999)) << "a running recording keeps its files";
    const std::vector<int16_t> sent = { 1, -2, 300, -32768, 32767 };
    recorder.writeOutgoing(sent);
    // An empty write adds nothing, so the outgoing data stays at 5 samples × 2 bytes = 10 bytes.
    recorder.writeOutgoing(std::vector<int16_t> {});
    // Received gets 640 samples in all, or 1280 bytes; the first 7 sits at byte 44 + 320 × 2 =
    // 684.
    recorder.writeReceived(std::vector<int16_t>(320, 0));
    recorder.writeReceived(std::vector<int16_t>(320, 7));

    const auto paths = recorder.stop();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].generic_string(), "logs/voice-test-outgoing-1234.wav");
    EXPECT_EQ(paths[1].generic_string(), "logs/voice-test-received-1234.wav");
    EXPECT_FALSE(recorder.active());

    const std::string outgoing = dir.readFile(paths[0]);
    expectHeader(outgoing, 10);
    EXPECT_EQ(std::memcmp(outgoing.data() + 44, sent.data(), 10), 0);
    const std::string received = dir.readFile(paths[1]);
    expectHeader(received, 1280);
    EXPECT_EQ(u16At(received, 44 + 640), 7);

    recorder.writeOutgoing(sent);
    // 54 is the 44-byte header plus the 10 data bytes, so a write after stop leaves the file
    // unchanged.
    EXPECT_EQ(dir.readFile(paths[0]).size(), 54u) << "nothing is written once stopped";
    const std::string log = voiceLog();
    EXPECT_NE(log.find("diagnostic recording started outgoing=logs/voice-test-outgoing-1234.wav "
                       "received=logs/voice-test-received-1234.wav\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("diagnostic recording saved outgoing=logs/voice-test-outgoing-1234.wav "
                       "received=logs/voice-test-received-1234.wav\n"),
        std::string::npos);
}

TEST_F(DiagnosticRecorderTest, StopRightAfterStartLeavesEmptyRecordings)
{
    DiagnosticRecorder recorder;
    ASSERT_TRUE(recorder.start(5));
    const auto paths = recorder.stop();
    ASSERT_EQ(paths.size(), 2u);
    for (const auto& path : paths) {
        expectHeader(dir.readFile(path), 0);
    }
    // stop on an inactive recorder returns the same paths again.
    EXPECT_EQ(recorder.stop(), paths) << "a second stop reports the same files";
}

TEST_F(DiagnosticRecorderTest, FailingSecondFileClosesTheFirstAndReportsFalse)
{
    // A directory with the received file's name makes that open fail. The outgoing file, opened
    // first, is still finalised with an empty-data header and reported by saved(), while start
    // returns false.
    std::filesystem::create_directories("logs/voice-test-received-77.wav");
    DiagnosticRecorder recorder;
    EXPECT_FALSE(recorder.start(77));
    EXPECT_FALSE(recorder.active());
    ASSERT_EQ(recorder.saved().size(), 1u);
    EXPECT_EQ(recorder.saved()[0].generic_string(), "logs/voice-test-outgoing-77.wav");
    expectHeader(dir.readFile("logs/voice-test-outgoing-77.wav"), 0);
    EXPECT_NE(voiceLog().find("diagnostic recording start failed\n"), std::string::npos);
}

} // namespace
} // namespace kxo
