#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "voice/VoiceLog.h"

namespace kxo::test {

// Moves into a fresh directory so that logs/voice.log is private to the test, and reads the
// lines written so far (forcing the buffered ones out first).
class VoiceLogCapture {
public:
    VoiceLogCapture() { reopenVoiceLogForTesting(); }
    ~VoiceLogCapture() { reopenVoiceLogForTesting(); }

    std::vector<std::string> lines()
    {
        appendVoiceLog(kFlushMarker); // a flush word pushes out what is buffered
        std::istringstream in(dir.readFile("logs/voice.log"));
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            if (line != kFlushMarker) {
                result.push_back(line);
            }
        }
        return result;
    }

    // Lines that begin with prefix.
    std::vector<std::string> linesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> result;
        for (const std::string& line : lines()) {
            if (line.rfind(prefix, 0) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }

private:
    static constexpr const char* kFlushMarker = "-- test read failed --";
    TempDir dir{TempDir::Enter::Yes};
};

} // namespace kxo::test
