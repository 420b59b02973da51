#pragma once

#include <filesystem>
#include <string_view>

namespace kxo {

// Replaces the file at `path` with `contents` so that a reader sees either the old file or
// the whole new one, never a part: the bytes go to a temporary file in the same directory,
// which is flushed to disk and then renamed over the old file. On any failure the old file
// is left as it was, the temporary file is removed and the result is false.
bool replaceFileContents(const std::filesystem::path& path, std::string_view contents);

// The temporary file that replaceFileContents writes before the rename (per process, so two
// processes that rewrite one file do not share it).
std::filesystem::path replacementFilePath(const std::filesystem::path& path);

} // namespace kxo
