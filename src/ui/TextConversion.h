#pragma once

#include <string>
#include <string_view>

namespace kxo {

// Nicks and device names are stored as UTF-8 and shown as UTF-16. Malformed input is not an
// error: each bad sequence (or lone surrogate) becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace kxo
