#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kxo::coordinator {

// Compact JSON text in exactly the member order the caller writes. The client reads
// messages with a flat first-match search, so member order is part of the protocol.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view value);
    JsonWriter& integer(int64_t value);
    JsonWriter& unsignedInteger(uint64_t value);
    JsonWriter& real(double value); // "%g", as the client writes its floats
    JsonWriter& boolean(bool value);
    JsonWriter& raw(std::string_view json); // an already valid JSON value

    std::string take() { return std::move(out_); }

private:
    void beforeValue();
    void appendEscaped(std::string_view text);

    std::string out_;
    std::vector<bool> firstInScope_;
    bool afterKey_ = false;
};

} // namespace kxo::coordinator
