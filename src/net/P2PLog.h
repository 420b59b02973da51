#pragma once

#include <cstdint>
#include <string_view>

namespace kxo {

class LogFile;

// "logs/p2p-voice.log" under the working directory: one process-wide stream, lines without
// time stamps, flushed at once for "gap", "failed", "too large" and "no UDP", otherwise
// every 20 lines.
void appendP2PLog(std::string_view text);
LogFile& p2pLogFile();

// Lines counted by a counter n are written for n = 1, 2, 3 and every 500th.
constexpr bool countedLineDue(uint32_t n)
{
    return n <= 3 || n % 500 == 0;
}

} // namespace kxo
