#include "voice/MicLevelLog.h"

#include <filesystem>
#include <system_error>

namespace kxo {

void MicLevelLog::open()
{
    std::error_code ignored;
    std::filesystem::create_directories("logs", ignored);
    // Opening a stream that is still open fails and leaves it unusable until the next close,
    // which is what a second start without a stop gets.
    micLevelLog.open("logs/mic-level.log", std::ios::out | std::ios::trunc);
    if (micLevelLog.is_open()) {
        micLevelLog << "mic level log: silence should stay near 0, speech should rise\n";
    }
}

void MicLevelLog::pass(float level, bool speaking)
{
    if (!micLevelLog.is_open() || !micLevelLog.good()) {
        return;
    }
    ++micLevelTicks;
    if (micLevelTicks % kPassesPerLine == 0) {
        micLevelLog << "level=" << static_cast<double>(level) << " vad=" << (speaking ? 1 : 0) << "\n";
        micLevelLog.flush();
    }
}

void MicLevelLog::close()
{
    // A stream left unusable by a second open is closed too, so the next start works again.
    if (micLevelLog.is_open()) {
        micLevelLog.flush();
        micLevelLog.close();
    }
    micLevelLog.clear();
}

} // namespace kxo
