/*
 * Sends every voice log line to one file log, built on first use as a function-local static and
 * shared by all callers.
 */
#include "voice/VoiceLog.h"

#include "platform/LogFile.h"

namespace kxo {
namespace {

LogFile& voiceLog()
{
    static LogFile log("logs/voice.log", {"gap", "concealment", "failed", "mismatch"}, 20);
    return log;
}

} // namespace

void appendVoiceLog(std::string_view line)
{
    voiceLog().append(line);
}

int voiceLogPendingLines()
{
    return voiceLog().pendingLines();
}

void reopenVoiceLogForTesting()
{
    voiceLog().reopen();
}

} // namespace kxo
