#pragma once

#include <string_view>

namespace kxo {

// Appends one line to logs/voice.log (buffered; flushed on "gap", "concealment", "failed",
// "mismatch" or every 20 lines).
void appendVoiceLog(std::string_view line);

// Lines written but not yet flushed, and a reopen after the working directory changed (tests).
int voiceLogPendingLines();
void reopenVoiceLogForTesting();

} // namespace kxo
