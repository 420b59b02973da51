#pragma once

#include <filesystem>
#include <string_view>

namespace kxo {

// Replaces the file at `path` with `contents` so that a reader sees either the old file or
// the whole new one, never a part: the bytes go to a temporary file in the same directory,
// which is flushed to disk and then renamed over the old file. A symbolic link at `path` is
// followed (through a chain, relative links against their own directory) and its target is
// replaced, so the link stays; a dangling link gets its target made. The new file keeps the
// old one's permission bits and, where the process may set them, its owner and group.
// On failure the old file is left as it was, the temporary file is removed and the result
// is false.
// When the directory allows no new file (no write permission, a read-only mount) but the
// file itself is writable, the file is overwritten in place instead; only that path can
// leave a partly written file behind when the write fails.
bool replaceFileContents(const std::filesystem::path& path, std::string_view contents);

// The temporary file that replaceFileContents writes before the rename (per process, so two
// processes that rewrite one file do not share it), beside `path`; for a link, beside the
// link's final target.
std::filesystem::path replacementFilePath(const std::filesystem::path& path);

} // namespace kxo
