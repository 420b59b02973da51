#pragma once

#include <filesystem>
#include <string_view>

namespace kxo {

// Replaces the file at `path` with `contents` so that a reader sees either the old file or
// the whole new one, never a part: the bytes go to a temporary file in the same directory,
// which is flushed to disk and then renamed over the old file. A symbolic link at `path` is
// followed (through a chain, relative links against their own directory) and its target is
// replaced, so the link stays; a dangling link gets its target made. The new file keeps the
// old one's owner, group and permission bits.
// An existing file the process may not open for writing (read-only bits, another user's
// file, a read-only mount; root may) is left alone and the result is false, as is anything
// there that is not a plain file. On failure the old file is left as it was, the temporary
// file is removed and the result is false.
// The old file is written in place instead when the directory allows no new file (no write
// permission, a read-only mount), and when the new file could not take the old one's owner
// and group (another user's file we may write, a group we are not in). Room for the new
// text is reserved first, so that a full disk, a quota or a file-size limit leaves the old
// file byte for byte; only an I/O error after that can leave a partly written file behind.
bool replaceFileContents(const std::filesystem::path& path, std::string_view contents);

// The temporary file that replaceFileContents writes before the rename (per process, so two
// processes that rewrite one file do not share it), beside `path`; for a link, beside the
// link's final target.
std::filesystem::path replacementFilePath(const std::filesystem::path& path);

} // namespace kxo
