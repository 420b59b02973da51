/*
 * Builds the process-wide p2p voice log on first use and forwards each line to it.
 */
#include "net/P2PLog.h"

#include "platform/LogFile.h"

namespace kxo {
namespace {

constexpr int kFlushEveryLines = 20;

} // namespace

LogFile& p2pLogFile()
{
    static LogFile file("logs/p2p-voice.log", {"gap", "failed", "too large", "no UDP"}, kFlushEveryLines);
    return file;
}

void appendP2PLog(std::string_view text)
{
    p2pLogFile().append(text);
}

} // namespace kxo
