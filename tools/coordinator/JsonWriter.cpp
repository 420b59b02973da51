/*
 * Builds compact JSON text by appending to one string as the caller issues begin, key and value
 * calls in order. A stack holds one flag per open object or array, telling whether that scope has
 * had an item yet. afterKey_ marks that the next value belongs to the key just written. Together
 * these decide where commas go. Callers must balance each begin with an end and write a key before
 * each object member.
 */
#include "JsonWriter.h"

#include <cstdio>

namespace kxo::coordinator {

// Writes a separating comma only when needed: none right after a key, none for a scope's first
// item, none at top level where the stack is empty. E.g. beginObject, key("a"), integer(1),
// key("b") yields {"a":1,"b":
void JsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!firstInScope_.empty()) {
        if (!firstInScope_.back()) {
            out_.push_back(',');
        }
        firstInScope_.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject()
{
    beforeValue();
    out_.push_back('{');
    firstInScope_.push_back(true);
    return *this;
}

// The end calls skip beforeValue, so no comma comes before a closing bracket.
JsonWriter& JsonWriter::endObject()
{
    out_.push_back('}');
    firstInScope_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    beforeValue();
    out_.push_back('[');
    firstInScope_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    out_.push_back(']');
    firstInScope_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    beforeValue();
    out_.push_back('"');
    appendEscaped(name);
    out_ += "\":";
    afterKey_ = true;
    return *this;
}

void JsonWriter::appendEscaped(std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
            // The client's reader knows no \u escapes; other control bytes become blanks.
            out_.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
            break;
        }
    }
}

JsonWriter& JsonWriter::string(std::string_view value)
{
    beforeValue();
    out_.push_back('"');
    appendEscaped(value);
    out_.push_back('"');
    return *this;
}

JsonWriter& JsonWriter::integer(int64_t value)
{
    beforeValue();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::unsignedInteger(uint64_t value)
{
    beforeValue();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::real(double value)
{
    beforeValue();
    char buffer[32];
    // %g keeps six significant digits, so 0.1234567 is written as 0.123457.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    out_ += buffer;
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value)
{
    beforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json)
{
    beforeValue();
    out_ += json;
    return *this;
}

} // namespace kxo::coordinator
