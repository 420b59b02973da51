#pragma once

#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kxo {

// An append-only text log under the working directory with the system's buffered flush
// rule: a line is flushed at once when it contains one of the flush words, otherwise
// every `flushEvery` lines. The file is opened lazily, and again after a failed attempt;
// while it cannot be opened nothing is written.
class LogFile {
public:
    LogFile(std::string path, std::initializer_list<std::string_view> flushWords, int flushEvery);
    ~LogFile();

    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void append(std::string_view line);
    // Lines written but not yet flushed.
    int pendingLines() const;
    // Forgets the open stream so that the next append reopens the file (tests move the
    // working directory between cases).
    void reopen();

private:
    bool ensureOpen();

    std::string path;
    std::vector<std::string> flushWords;
    int flushEvery;
    mutable std::mutex mutex;
    std::ofstream stream;
    int pending = 0;
};

} // namespace kxo
