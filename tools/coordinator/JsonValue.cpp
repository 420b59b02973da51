/*
 * Parses JSON text into a JsonValue tree by recursive descent and answers typed queries on the
 * result. JsonParser walks a string_view with one cursor. Each parse function starts at the
 * current character and leaves the cursor just past what it consumed, so a failure anywhere
 * returns false up the chain and parse yields no value. Containers fill the parallel keys_ and
 * items_ vectors. Numbers keep both their token text and a double, so asInteger can read large
 * integers exactly. Each node also records its source offsets, which sourceIn later slices back
 * out of the same text.
 */
#include "JsonValue.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kxo::coordinator {

class JsonParser {
public:
    // The parser holds only a view, so text must outlive it; maxDepth bounds how deeply containers
    // may nest.
    JsonParser(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

    // The whole document must be one value, optional trailing whitespace, then the end of input; a
    // leftover character, as in "1 2" or "{}x", rejects it.
    std::optional<JsonValue> document()
    {
        JsonValue value;
        if (!parseValue(value, 0)) {
            return std::nullopt;
        }
        skipBlanks();
        if (pos_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // peek does no bounds check, so every caller tests atEnd first.
    char peek() const { return text_[pos_]; }

    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }

    bool literal(std::string_view word)
    {
        // substr clamps at the end of the text, so a truncated "tru" compares unequal and fails
        // instead of reading past the end.
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // Dispatches on the first non-blank character. Only containers use up depth: with maxDepth 32,
    // a value nested in 32 brackets parses and a 33rd opening bracket fails.
    bool parseValue(JsonValue& out, std::size_t depth)
    {
        skipBlanks();
        if (atEnd()) {
            return false;
        }
        // begin_ is taken after the leading blanks and end_ after the value, so sourceIn returns
        // the value's text without the whitespace around it.
        out.begin_ = pos_;
        bool ok = false;
        switch (peek()) {
        case '{':
            ok = depth < maxDepth_ && parseObject(out, depth + 1);
            break;
        case '[':
            ok = depth < maxDepth_ && parseArray(out, depth + 1);
            break;
        case '"':
            out.kind_ = JsonValue::Kind::String;
            ok = parseString(out.text_);
            break;
        case 't':
            out.kind_ = JsonValue::Kind::Bool;
            out.boolean_ = true;
            ok = literal("true");
            break;
        case 'f':
            out.kind_ = JsonValue::Kind::Bool;
            ok = literal("false");
            break;
        // null leaves kind_ at its default of Null.
        case 'n':
            ok = literal("null");
            break;
        // Anything else, including '-' and digits, is tried as a number, and a stray character
        // fails there.
        default:
            ok = parseNumber(out);
            break;
        }
        out.end_ = pos_;
        return ok;
    }

    bool parseObject(JsonValue& out, std::size_t depth)
    {
        out.kind_ = JsonValue::Kind::Object;
        // Steps over the '{' that parseValue already saw.
        ++pos_;
        skipBlanks();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        // Each pass reads one "key": value pair and then needs ',' or '}'. A trailing comma, as in
        // {"a":1,}, fails because the next pass finds '}' where a key's quote is required.
        while (true) {
            skipBlanks();
            std::string key;
            if (atEnd() || peek() != '"' || !parseString(key)) {
                return false;
            }
            skipBlanks();
            if (atEnd() || peek() != ':') {
                return false;
            }
            ++pos_;
            JsonValue value;
            // Members get the depth that parseValue already raised, so the limit counts nested
            // containers, not members.
            if (!parseValue(value, depth)) {
                return false;
            }
            // keys_ and items_ grow together, so index i of one matches index i of the other.
            // Duplicate keys are all kept.
            out.keys_.push_back(std::move(key));
            out.items_.push_back(std::move(value));
            skipBlanks();
            if (atEnd()) {
                return false;
            }
            const char c = text_[pos_++];
            if (c == '}') {
                return true;
            }
            if (c != ',') {
                return false;
            }
        }
    }

    bool parseArray(JsonValue& out, std::size_t depth)
    {
        out.kind_ = JsonValue::Kind::Array;
        ++pos_;
        skipBlanks();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        // A trailing comma, as in [1,], fails because parseValue then sees ']' and tries it as a
        // number.
        while (true) {
            JsonValue value;
            if (!parseValue(value, depth)) {
                return false;
            }
            out.items_.push_back(std::move(value));
            skipBlanks();
            if (atEnd()) {
                return false;
            }
            const char c = text_[pos_++];
            if (c == ']') {
                return true;
            }
            if (c != ',') {
                return false;
            }
        }
    }

    // Reads exactly four hex digits. from_chars stops at the first non-hex character, so "12G4"
    // leaves end short and fails. The cursor moves only on success.
    std::optional<unsigned> hex4()
    {
        if (text_.size() - pos_ < 4) {
            return std::nullopt;
        }
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
        if (ec != std::errc{} || end != text_.data() + pos_ + 4) {
            return std::nullopt;
        }
        pos_ += 4;
        return value;
    }

    // Writes a code point as one to four UTF-8 bytes; e.g. 0xE9 gives 0xC3 (0xC0 | 3), then 0xA9
    // (0x80 | 0x29).
    static void appendUtf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Starts with the cursor on the opening quote and leaves it after the closing quote, appending
    // decoded characters to out. Raw bytes below 0x20 are rejected, and other bytes, non-ASCII
    // included, are copied unchanged.
    bool parseString(std::string& out)
    {
        ++pos_; // opening quote
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (atEnd()) {
                return false;
            }
            const char e = text_[pos_++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                auto cp = hex4();
                if (!cp) {
                    return false;
                }
                if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                    if (!literal("\\u")) {
                        return false;
                    }
                    const auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                        return false;
                    }
                    cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
                    return false;
                }
                appendUtf8(out, *cp);
                break;
            }
            // Any other escape letter, such as \x, is rejected.
            default:
                return false;
            }
        }
        // Reached when the input ends before the closing quote.
        return false;
    }

    bool digits()
    {
        const std::size_t start = pos_;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            ++pos_;
        }
        return pos_ > start;
    }

    // Follows the JSON number grammar: an optional '-', then a single '0' or a run of digits, then
    // an optional fraction and exponent, each needing at least one digit. After a leading 0 the
    // next digit stays unconsumed, so "01" ends the number at 0 and the '1' then fails the
    // enclosing parse.
    bool parseNumber(JsonValue& out)
    {
        const std::size_t start = pos_;
        if (!atEnd() && peek() == '-') {
            ++pos_;
        }
        if (!atEnd() && peek() == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (!atEnd() && peek() == '.') {
            ++pos_;
            if (!digits()) {
                return false;
            }
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return false;
            }
        }
        out.kind_ = JsonValue::Kind::Number;
        // The exact token is kept so that asInteger can read it without going through a double.
        out.text_.assign(text_.substr(start, pos_ - start));
        const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, out.number_);
        // Out-of-range magnitudes are still numbers; keep them finite for the callers' clamps.
        if (ec == std::errc::result_out_of_range) {
            // The clamp takes its sign from the token's leading '-'; e.g. "-1e400" becomes the
            // most negative finite double.
            out.number_ = text_[start] == '-' ? -std::numeric_limits<double>::max()
                                              : std::numeric_limits<double>::max();
            return true;
        }
        // from_chars must consume the whole token that the grammar accepted.
        return ec == std::errc{} && end == text_.data() + pos_;
    }

    std::string_view text_;
    std::size_t maxDepth_;
    std::size_t pos_ = 0;
};

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::size_t maxDepth)
{
    return JsonParser(text, maxDepth).document();
}

// Searches linearly in key order, so with duplicate keys the first one wins; a value that is not
// an object yields null.
const JsonValue* JsonValue::find(std::string_view key) const
{
    if (kind_ != Kind::Object) {
        return nullptr;
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            return &items_[i];
        }
    }
    return nullptr;
}

std::optional<std::string_view> JsonValue::asString() const
{
    if (kind_ != Kind::String) {
        return std::nullopt;
    }
    return std::string_view(text_);
}

std::optional<bool> JsonValue::asBool() const
{
    if (kind_ != Kind::Bool) {
        return std::nullopt;
    }
    return boolean_;
}

std::optional<double> JsonValue::asNumber() const
{
    if (kind_ != Kind::Number) {
        return std::nullopt;
    }
    return number_;
}

// Reads the token as a 64-bit integer first. This stays exact above 2^53, where a double would
// round 9007199254740993.
std::optional<int64_t> JsonValue::asInteger() const
{
    if (kind_ != Kind::Number) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (ec == std::errc{} && end == text_.data() + text_.size()) {
        return value;
    }
    // 1e3 or 5.0 are integral too; anything with a fraction or out of range is not.
    if (std::trunc(number_) != number_ || number_ < -9.2e18 || number_ > 9.2e18) {
        return std::nullopt;
    }
    // The ±9.2e18 bounds lie inside the int64 range, so this cast cannot overflow; e.g. "1e3"
    // reaches here and returns 1000.
    return static_cast<int64_t>(number_);
}

// These helpers give nullopt both for a missing member and for a member of another kind, so
// callers cannot tell the two apart.
std::optional<std::string_view> JsonValue::stringAt(std::string_view key) const
{
    const JsonValue* v = find(key);
    return v ? v->asString() : std::nullopt;
}

std::optional<bool> JsonValue::boolAt(std::string_view key) const
{
    const JsonValue* v = find(key);
    return v ? v->asBool() : std::nullopt;
}

std::optional<double> JsonValue::numberAt(std::string_view key) const
{
    const JsonValue* v = find(key);
    return v ? v->asNumber() : std::nullopt;
}

std::optional<int64_t> JsonValue::integerAt(std::string_view key) const
{
    const JsonValue* v = find(key);
    return v ? v->asInteger() : std::nullopt;
}

// Meaningful only with the text the tree was parsed from. Offsets outside source give an empty
// view instead of reading past it.
std::string_view JsonValue::sourceIn(std::string_view source) const
{
    if (begin_ > source.size() || end_ > source.size() || end_ < begin_) {
        return {};
    }
    return source.substr(begin_, end_ - begin_);
}

} // namespace kxo::coordinator
