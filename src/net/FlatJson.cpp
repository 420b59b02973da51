/*
 * Reads values from JSON text by searching for the quoted key and parsing what follows the next
 * colon, writes escaped JSON strings, and converts bytes to and from base64. Each extract function
 * calls findJsonValue for a start index and hands that index to one reader: readJsonStringAt,
 * strtodClassic, a literal compare or bracket counting. The only state kept between calls is the
 * "C" locale that strtodClassic builds once.
 */
#include "net/FlatJson.h"

#include <locale.h>

#include <cstdlib>

namespace kxo {
namespace {

// The same six characters that isspace accepts in the "C" locale; number reading, value lookup and
// base64 decoding all skip them.
bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Characters that can be part of what strtod reads (decimal, hexadecimal, inf, nan(...)).
bool mayBeInNumber(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.' || c == '(' || c == ')' || c == '_';
}

// Built on first use and kept for the whole process, so strtodClassic calls do not each create a
// locale.
locale_t classicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Only r, t and n become control characters; any other escaped character, such as a quote or a
// backslash, stands for itself.
char unescaped(char c)
{
    switch (c) {
    case 'r': return '\r';
    case 't': return '\t';
    case 'n': return '\n';
    default: return c;
    }
}

// The standard base64 alphabet, indexed by six-bit values 0..63; base64Value is its inverse.
constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for any character outside the alphabet, which makes base64Decode return an empty result.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// Example: text "  1.5," from pos 0 skips two spaces, the run is "1.5" (the comma stops it),
// strtod reads 3 characters and consumed becomes 5, white space included.
double strtodClassic(std::string_view text, size_t pos, size_t* consumed)
{
    *consumed = 0;
    size_t start = pos;
    while (start < text.size() && isJsonSpace(text[start]))
        ++start;
    size_t end = start;
    // The run may hold more than a number: for "12abc" the run is all five characters, strtod
    // reads "12" and only those count as consumed.
    while (end < text.size() && mayBeInNumber(text[end]))
        ++end;
    // No run gives 0.0 with consumed 0; callers tell a missing number from a real 0 only by
    // consumed.
    if (end == start)
        return 0.0;
    // strtod needs a terminated string; copy only the run that it could read.
    const std::string run(text.substr(start, end - start));
    char* stop = nullptr;
    const double value = strtod_l(run.c_str(), &stop, classicLocale());
    const size_t read = static_cast<size_t>(stop - run.c_str());
    // When strtod reads nothing, consumed stays 0 even though white space was skipped.
    if (read > 0)
        *consumed = (start - pos) + read;
    return value;
}

// Example: in {"a":{"b": 2}} the key "b" is found at index 6, the colon at 9, the space is skipped
// and the result is 11, the index of '2'.
std::optional<size_t> findJsonValue(std::string_view text, std::string_view key)
{
    const size_t needleSize = key.size() + 2;
    // The text cannot hold the quoted key when it is shorter than the key plus its two quotes.
    if (text.empty() || text.size() < needleSize)
        return std::nullopt;
    std::string needle;
    needle.reserve(needleSize);
    needle += '"';
    needle += key;
    needle += '"';
    const size_t at = text.find(needle);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t colon = text.find(':', at + needle.size());
    if (colon == std::string_view::npos)
        return std::nullopt;
    size_t p = colon + 1;
    while (p < text.size() && isJsonSpace(text[p]))
        ++p;
    // May equal text.size() when the colon ends the text; each reader checks the index before use.
    return p;
}

// Nullopt when the index does not hold a quote, when a backslash is the last character, or when no
// closing quote follows.
std::optional<std::string> readJsonStringAt(std::string_view text, size_t quote, size_t* end)
{
    if (quote >= text.size() || text[quote] != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = quote + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (end)
                *end = i;
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= text.size())
                return std::nullopt;
            out += unescaped(text[++i]);
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<std::string> extractJsonString(std::string_view text, std::string_view key)
{
    const auto p = findJsonValue(text, key);
    if (!p)
        return std::nullopt;
    // A value that is not a string, such as a number, gives nullopt because readJsonStringAt needs
    // a quote at that index.
    return readJsonStringAt(text, *p);
}

std::optional<double> extractJsonNumber(std::string_view text, std::string_view key)
{
    const auto p = findJsonValue(text, key);
    if (!p)
        return std::nullopt;
    size_t consumed = 0;
    const double value = strtodClassic(text, *p, &consumed);
    if (consumed == 0)
        return std::nullopt;
    return value;
}

std::optional<bool> extractJsonBool(std::string_view text, std::string_view key)
{
    const auto p = findJsonValue(text, key);
    if (!p)
        return std::nullopt;
    const std::string_view rest = text.substr(*p);
    // Only the leading letters are compared; what follows the literal is not checked.
    if (rest.substr(0, 4) == "true")
        return true;
    if (rest.substr(0, 5) == "false")
        return false;
    return std::nullopt;
}

// Example: key "c" in {"c":[1,[2]],"d":3} with '[' and ']' gives "[1,[2]]". The first character is
// the opening bracket, which raises depth to 1, and the close seen at depth 1 ends the value; an
// unclosed value gives nullopt.
std::optional<std::string> extractBalancedValue(std::string_view text, std::string_view key, char open, char close)
{
    const auto p = findJsonValue(text, key);
    if (!p || *p >= text.size() || text[*p] != open)
        return std::nullopt;
    int depth = 0;
    for (size_t i = *p; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Skips a string body so brackets inside quotes do not count; a backslash skips the
            // next character, so an escaped quote does not end the string.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            if (i >= text.size())
                return std::nullopt;
            continue;
        }
        if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 1)
                return std::string(text.substr(*p, i - *p + 1));
            --depth;
        }
    }
    return std::nullopt;
}

// Example: [{"a":{"b":1}},{"c":"}"}] gives two texts; the brace inside the string is ignored and
// text between objects is skipped.
std::vector<std::string> splitObjectArray(std::string_view text)
{
    std::vector<std::string> objects;
    long depth = 0;
    size_t start = std::string_view::npos;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character so an escaped quote keeps the string open.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (c == '}') {
            --depth;
            if (depth == 0 && start != std::string_view::npos) {
                objects.emplace_back(text.substr(start, i - start + 1));
                start = std::string_view::npos;
                depth = 0;
            }
        }
    }
    return objects;
}

// Bytes 0x80 and above pass unchanged, so UTF-8 text is kept; other control characters below 0x20
// become a space.
std::string escapeJson(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
            break;
        }
    }
    return out;
}

std::string base64Encode(const uint8_t* data, size_t size)
{
    std::string out;
    // Exact output length: four characters for each started group of three bytes, so 4 bytes give
    // 8 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    // Example: the single byte 'M' (77) skips this loop; the tail below gives index 77>>2 = 19
    // ('T') and (77<<4)&63 = 16 ('Q'), then "==", so "TQ==".
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const size_t left = size - i;
    if (left == 1) {
        const uint32_t v = uint32_t(data[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (left == 2) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64Encode(const std::vector<uint8_t>& bytes)
{
    return base64Encode(bytes.data(), bytes.size());
}

// Example: "TWE=" gives T=19 and W=22, so after 12 bits the byte (1238>>4)&0xFF = 77 ('M') is out;
// E=4 brings 10 bits and gives 97 ('a'); '=' stops, so "Ma".
std::vector<uint8_t> base64Decode(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : text) {
        if (isJsonSpace(c))
            continue;
        if (c == '=')
            break;
        const int v = base64Value(c);
        if (v < 0)
            return {};
        // At most 7 bits are pending before a character is added, so 13 bits are in use at most
        // and the 24-bit mask keeps the value from overflowing.
        accumulator = ((accumulator << 6) | uint32_t(v)) & 0xFFFFFF;
        bits += 6;
        // Fewer than 8 bits left at the end are dropped and give no byte.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace kxo
