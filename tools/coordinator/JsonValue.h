#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxo::coordinator {

// A strict JSON document tree for client messages. Client input is untrusted, so the
// parser rejects anything that is not well-formed JSON and bounds its nesting depth.
class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    static constexpr std::size_t kDefaultMaxDepth = 32;

    static std::optional<JsonValue> parse(std::string_view text, std::size_t maxDepth = kDefaultMaxDepth);

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::Object; }

    // First member of that name (objects only), else null.
    const JsonValue* find(std::string_view key) const;

    std::optional<std::string_view> asString() const;
    std::optional<bool> asBool() const;
    std::optional<double> asNumber() const;
    // Integral numbers only (no fraction, within the signed 64-bit range).
    std::optional<int64_t> asInteger() const;
    const std::vector<JsonValue>& items() const { return items_; }

    // Member conveniences: the member's value when present and of the right kind.
    std::optional<std::string_view> stringAt(std::string_view key) const;
    std::optional<bool> boolAt(std::string_view key) const;
    std::optional<double> numberAt(std::string_view key) const;
    std::optional<int64_t> integerAt(std::string_view key) const;

    // The exact source text this value was parsed from.
    std::string_view sourceIn(std::string_view source) const;

private:
    friend class JsonParser;

    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    double number_ = 0.0;
    std::string text_; // string value, or the number's own token
    std::vector<std::string> keys_;
    std::vector<JsonValue> items_; // array items, or object values in key order
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace kxo::coordinator
