/*
 * Writes and reads the candidates document that room members exchange to tell each other their UDP
 * addresses. Writing builds the JSON text directly and escapes each string. Reading is a tolerant
 * scan rather than a full parser: findJsonValue finds the first quoted key, balancedFrom cuts out
 * the candidates array, and splitObjectArray splits that array into top-level objects. Each object
 * is then read on its own for type, address and port. A malformed part only drops candidates, so
 * reading never fails outright.
 */
#include "net/CandidatesDocument.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace kxo::direct {
namespace {

// Ports above this are clamped to it rather than dropped.
constexpr double kMaxPort = 65535.0;

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The bracketed text starting at `start` (which holds `open`), brackets included; strings
// and their escapes are skipped, other bracket kinds do not count.
std::optional<std::string_view> balancedFrom(std::string_view text, std::size_t start, char open, char close)
{
    // Only `open` and `close` change the depth, and the match is the close that brings depth back
    // down from 1. For example, "[{},[1]]" read from 0 ends at the last ']', because the inner '['
    // took depth to 2.
    int depth = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // The inner loop stops on the closing quote. A backslash skips the character after it,
            // so an escaped quote does not end the string.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            // An unterminated string means no balanced end can be found.
            if (i >= text.size()) {
                return std::nullopt;
            }
        } else if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 1) {
                return text.substr(start, i - start + 1);
            }
            --depth;
        }
    }
    // Running out of text before the matching close gives no array.
    return std::nullopt;
}

std::vector<std::string_view> splitObjectArray(std::string_view text)
{
    std::vector<std::string_view> objects;
    // Only braces are tracked. Brackets, including those of the array itself, are passed over, and
    // objects nested inside an object stay part of their outer object.
    int depth = 0;
    std::size_t start = std::string_view::npos;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            if (depth == 0) {
                start = i;
            }
            ++depth;
        } else if (c == '}') {
            --depth;
            if (depth == 0 && start != std::string_view::npos) {
                // Each object is a view into the array text and stays valid only while the
                // document text does.
                objects.push_back(text.substr(start, i - start + 1));
                start = std::string_view::npos;
                depth = 0;
            }
        }
    }
    return objects;
}

// strtod in the "C" locale from `start` to the end of the text (which need not be
// terminated, so it is copied).
std::optional<double> parseNumberAt(std::string_view text, std::size_t start)
{
    // strtod needs a terminated string. The copy runs to the end of the text, and the number ends
    // wherever strtod stops, such as at the ',' or '}' after it.
    const std::string tail(text.substr(start));
    // Created once and reused. The "C" locale keeps "." as the decimal point whatever the process
    // locale is.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(tail.c_str(), &end, cLocale);
    // No characters consumed means no number. A quoted port such as "\"40771\"" gives nothing,
    // because strtod stops at the quote.
    if (end == tail.c_str()) {
        return std::nullopt;
    }
    return value;
}

uint16_t portFrom(std::string_view object)
{
    // A missing key, a non-number, NaN or a negative value all give port 0, which
    // readCandidatesDocument treats as unusable.
    const auto at = findJsonValue(object, "port");
    if (!at) {
        return 0;
    }
    const auto value = parseNumberAt(object, *at);
    if (!value || std::isnan(*value) || *value < 0) {
        return 0;
    }
    if (*value > kMaxPort) {
        return 65535;
    }
    // Fractions are truncated, so 40771.9 becomes 40771. Infinity was already clamped above to
    // 65535.
    return static_cast<uint16_t>(*value);
}

} // namespace

std::optional<std::size_t> findJsonValue(std::string_view text, std::string_view key)
{
    // The quotes keep "port" from matching inside "transport". Any quoted text equal to the key
    // counts, wherever it sits in the text.
    const std::string needle = "\"" + std::string(key) + "\"";
    if (text.empty() || text.size() < needle.size()) {
        return std::nullopt;
    }
    const auto found = text.find(needle);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    // The value starts after the first ':' that follows the key, with blanks skipped. The returned
    // offset may equal text.size() when nothing follows.
    const auto colon = text.find(':', found + needle.size());
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t p = colon + 1;
    while (p < text.size() && isJsonBlank(text[p])) {
        ++p;
    }
    return p;
}

std::optional<std::string> extractJsonString(std::string_view text, std::string_view key)
{
    const auto at = findJsonValue(text, key);
    // Only a value that begins with a quote is a string; numbers and null give nothing.
    if (!at || *at >= text.size() || text[*at] != '"') {
        return std::nullopt;
    }
    std::string result;
    for (std::size_t i = *at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            return result;
        }
        if (c == '\\' && i + 1 < text.size()) {
            const char escaped = text[++i];
            switch (escaped) {
            case 'r':
                result.push_back('\r');
                break;
            case 't':
                result.push_back('\t');
                break;
            case 'n':
                result.push_back('\n');
                break;
            default:
                result.push_back(escaped);
                break;
            }
            continue;
        }
        result.push_back(c);
    }
    // A string with no closing quote is not taken.
    return std::nullopt;
}

std::string escapeJson(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t':
            result += "\\t";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        default:
            // Any other byte below 0x20 becomes a space, so the only control characters in the
            // output are the three escapes above.
            result.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
            break;
        }
    }
    return result;
}

std::string writeCandidatesDocument(const std::vector<Candidate>& candidates)
{
    // Fields are written in a fixed order with no white space. The port is written as a plain
    // integer, which portFrom reads back.
    std::string text = "{\"version\":1,\"transport\":\"udp\",\"candidates\":[";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        if (i > 0) {
            text += ',';
        }
        text += "{\"type\":\"" + escapeJson(candidate.type) + "\",\"address\":\"" + escapeJson(candidate.address)
            + "\",\"port\":" + std::to_string(candidate.port) + "}";
    }
    text += "]}";
    return text;
}

std::vector<Candidate> readCandidatesDocument(std::string_view text)
{
    std::vector<Candidate> candidates;
    const auto at = findJsonValue(text, "candidates");
    // The key must be followed, after blanks, directly by '['. Anything else gives an empty list.
    if (!at || *at >= text.size() || text[*at] != '[') {
        return candidates;
    }
    const auto array = balancedFrom(text, *at, '[', ']');
    if (!array) {
        return candidates;
    }
    for (const auto object : splitObjectArray(*array)) {
        Candidate candidate;
        candidate.type = extractJsonString(object, "type").value_or("host");
        candidate.address = extractJsonString(object, "address").value_or("");
        candidate.port = portFrom(object);
        if (candidate.address.empty() || candidate.port == 0) {
            continue;
        }
        candidates.push_back(std::move(candidate));
        // Only kept candidates count toward the limit of 16; skipped ones do not.
        if (candidates.size() == kMaxCandidatesPerDocument) {
            break;
        }
    }
    return candidates;
}

} // namespace kxo::direct
