#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxo {

// JSON read in place without a document tree. A key is found wherever its quoted name
// first occurs in the text, nested objects included, and the value is read after the
// first ':' that follows. The protocol relies on this exact behaviour (the server writes
// "type" first and the value of a key named like the type right after it), so do not
// replace these with a real parser.

// Index of the first character of the key's value (white space after the ':' skipped).
std::optional<size_t> findJsonValue(std::string_view text, std::string_view key);
std::optional<std::string> extractJsonString(std::string_view text, std::string_view key);
// strtod rules with '.' as the decimal separator whatever the locale.
std::optional<double> extractJsonNumber(std::string_view text, std::string_view key);
std::optional<bool> extractJsonBool(std::string_view text, std::string_view key);
// The whole bracketed value, both brackets included.
std::optional<std::string> extractBalancedValue(std::string_view text, std::string_view key, char open,
                                                char close);
// The texts of the top-level objects of an array text.
std::vector<std::string> splitObjectArray(std::string_view text);

// Reads a double-quoted string starting at `quote` (the index of its opening quote) with
// the same unescaping as extractJsonString; `end` receives the index of the closing quote.
std::optional<std::string> readJsonStringAt(std::string_view text, size_t quote, size_t* end = nullptr);

// The text ready to stand between double quotes.
std::string escapeJson(std::string_view text);

std::string base64Encode(const std::vector<uint8_t>& bytes);
std::string base64Encode(const uint8_t* data, size_t size);
// Empty when the text holds a character outside the alphabet; the first '=' ends it.
std::vector<uint8_t> base64Decode(std::string_view text);

// strtod in the "C" locale on the text from `pos`; `consumed` receives the characters
// read (0 when nothing converts).
double strtodClassic(std::string_view text, size_t pos, size_t* consumed);

} // namespace kxo
