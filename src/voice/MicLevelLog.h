#pragma once

#include <cstdint>
#include <fstream>

namespace kxo {

// logs/mic-level.log: one line every 10th pump pass, so a user can check that silence stays
// near 0 and speech rises. Truncated at every engine start.
class MicLevelLog {
public:
    static constexpr uint32_t kPassesPerLine = 10;

    // Creates logs/ and opens the file truncated; writes the explanatory first line.
    void open();
    // Counts one pump pass; every 10th writes the level and the voice-activity mark and flushes.
    void pass(float level, bool speaking);
    void close();
    void resetTicks() { micLevelTicks = 0; }

private:
    std::ofstream micLevelLog;
    uint32_t micLevelTicks = 0;
};

} // namespace kxo
