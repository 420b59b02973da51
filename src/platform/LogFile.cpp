/*
 * Appends lines to a log file under one mutex, opening it on demand and flushing by line count or
 * flush word; reopen drops the stream so the next append opens the path again.
 */
#include "platform/LogFile.h"

#include <filesystem>
#include <system_error>

namespace kxo {

LogFile::LogFile(std::string path, std::initializer_list<std::string_view> words, int flushEvery)
    : path(std::move(path)), flushEvery(flushEvery)
{
    for (auto word : words) {
        flushWords.emplace_back(word);
    }
}

LogFile::~LogFile()
{
    std::lock_guard lock(mutex);
    if (stream.is_open()) {
        stream.flush();
    }
}

bool LogFile::ensureOpen()
{
    // A stream whose last write failed is closed and opened again here, not kept failing.
    if (stream.is_open() && stream.good()) {
        return true;
    }
    stream.close();
    stream.clear();
    std::error_code ignored;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        // Missing parent directories are made first; their errors are ignored because the open
        // below then fails and reports it.
        std::filesystem::create_directories(parent, ignored);
    }
    stream.open(path, std::ios::out | std::ios::app);
    return stream.is_open() && stream.good();
}

void LogFile::append(std::string_view line)
{
    std::lock_guard lock(mutex);
    if (!ensureOpen()) {
        return;
    }
    stream << line << '\n';
    ++pending;
    // With flushEvery of 0 or less every line flushes, since pending is at least 1 here.
    bool flushNow = pending >= flushEvery;
    for (const auto& word : flushWords) {
        if (flushNow) {
            break;
        }
        flushNow = line.find(word) != std::string_view::npos;
    }
    if (flushNow) {
        stream.flush();
        pending = 0;
    }
}

int LogFile::pendingLines() const
{
    std::lock_guard lock(mutex);
    return pending;
}

void LogFile::reopen()
{
    std::lock_guard lock(mutex);
    if (stream.is_open()) {
        stream.flush();
        stream.close();
    }
    stream.clear();
    pending = 0;
}

} // namespace kxo
