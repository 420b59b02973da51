/*
 * Tests the flat JSON helpers, which search raw text for a quoted key rather than parsing
 * structure: the first match anywhere wins, even nested or inside a value. From the next ':' after
 * that match, the helpers read strings with simple unescaping, numbers with strtod rules
 * unaffected by the locale, and booleans by prefix. They also take out bracket-balanced values
 * that skip brackets inside strings and split a top-level array into object texts. escapeJson and
 * base64 are checked, including round trips.
 */
#include "net/FlatJson.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "support/NotRun.h"

namespace kxo {
namespace {

TEST(FlatJson, FindsFirstOccurrenceAnywhere)
{
    // The nested key comes first and wins.
    EXPECT_EQ(extractJsonString(R"({"payload":{"nick":"inner"},"nick":"outer"})", "nick"), "inner");
    // A string value equal to the key's name is taken for the key: the value after the next ':' is read.
    EXPECT_EQ(extractJsonString(R"({"type":"error","error":"room full"})", "error"), "room full");
    // The first "error" is the string value of "type", and the next ':' belongs to "code", so its
    // value "E1" is returned.
    EXPECT_EQ(extractJsonString(R"({"type":"error","code":"E1","error":"x"})", "error"), "E1");
    // Here that ':' leads to a number, so the string read fails instead of searching on for the
    // real "error" key.
    EXPECT_EQ(extractJsonString(R"({"type":"error","code":5,"error":"x"})", "error"), std::nullopt);
}

// The result is the index just past the ':' and any blanks. Trace for the second case: the key
// spans 1 to 3, then space, tab, ':', CR, LF and space bring the value to index 10.
TEST(FlatJson, FindValueEdges)
{
    struct Case {
        const char* text;
        const char* key;
        std::optional<size_t> expected;
    };
    const Case cases[] = {
        {R"({"a":1})", "a", 5},
        {"{\"a\" \t:\r\n 1}", "a", 10},
        {R"({"a":   )", "a", 8},   // only blanks after the colon: the text's end
        {R"({"a" 1})", "a", std::nullopt}, // no ':' after the key
        {R"({"b":"a"})", "a", std::nullopt}, // "a" found as a value, no ':' after it
        {R"({"ab":1})", "a", std::nullopt},
        {"", "a", std::nullopt},
        {R"("a)", "a", std::nullopt}, // shorter than the needle
        {R"({"x":"a","y":2})", "a", 13}, // ':' anywhere after the needle
    };
    for (const Case& c : cases)
        EXPECT_EQ(findJsonValue(c.text, c.key), c.expected) << c.text;
}

TEST(FlatJson, StringUnescaping)
{
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"({"k":"plain"})", "plain"},
        {R"({"k":"a\"b\\c\/d"})", "a\"b\\c/d"},
        {R"({"k":"\r\t\n"})", "\r\t\n"},
        {R"({"k":"\b\f"})", "bf"},
        {R"({"k":"\u00e9"})", "u00e9"},
        {"{\"k\":\"h\xC3\xA9llo\"}", "h\xC3\xA9llo"},
        {R"({"k":""})", ""},
        {R"({"k":"unterminated)", std::nullopt},
        {R"({"k":"ends in backslash\)", std::nullopt},
        {R"({"k":12})", std::nullopt},
        {R"({"k":)", std::nullopt},
        {R"({"j":"v"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractJsonString(c.text, "k"), c.expected) << c.text;
}

// Numbers take the longest strtod prefix, so trailing junk is ignored and hex, exponents, a '+'
// sign, inf and nan are accepted. Quoted values and words like true give no number.
TEST(FlatJson, NumbersFollowStrtod)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {R"({"n":12})", 12},        {R"({"n":-3.5})", -3.5},      {R"({"n":12abc})", 12},
        {R"({"n":"12"})", std::nullopt}, {R"({"n":+4})", 4},      {R"({"n":0x10})", 16},
        {R"({"n":1e3})", 1000},     {R"({"n":  7})", 7},          {R"({"n":true})", std::nullopt},
        {R"({"n":})", std::nullopt}, {R"({"m":1})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractJsonNumber(c.text, "n"), c.expected) << c.text;
    EXPECT_TRUE(std::isinf(*extractJsonNumber(R"({"n":inf})", "n")));
    EXPECT_TRUE(std::isnan(*extractJsonNumber(R"({"n":nan})", "n")));
}

TEST(FlatJson, NumbersIgnoreTheUserLocale)
{
    // A locale with a decimal comma must not change how "0.5" reads: the users' own first.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool commaLocale = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8")
        || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    KXO_REQUIRE_INSTALLED(commaLocale, "no locale with a decimal comma (ru_RU.UTF-8) is installed");
    const char decimalPoint = *std::localeconv()->decimal_point;
    const auto value = extractJsonNumber(R"({"n":0.5})", "n");
    // The locale is restored before the checks, so a failing expectation does not leave the
    // process in the comma locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(decimalPoint, ',');
    EXPECT_EQ(value, 0.5);
}

// Only the prefix is compared, so "trueish" reads as true. A cut-off word, a quoted string or a
// number gives no bool.
TEST(FlatJson, BoolsComparePrefixOnly)
{
    struct Case {
        const char* text;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {R"({"b":true})", true}, {R"({"b":false})", false}, {R"({"b":trueish})", true},
        {R"({"b": true)", true}, {R"({"b":tru)", std::nullopt}, {R"({"b":"true"})", std::nullopt},
        {R"({"b":1})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractJsonBool(c.text, "b"), c.expected) << c.text;
}

// Brackets inside strings, including after an escaped quote, are ignored, and only the requested
// bracket pair counts depth. An unclosed value, or one not starting with the opening bracket,
// gives nothing.
TEST(FlatJson, BalancedValues)
{
    EXPECT_EQ(extractBalancedValue(R"({"p":{"a":"}","b":{"c":1}},"x":2})", "p", '{', '}'),
              R"({"a":"}","b":{"c":1}})");
    EXPECT_EQ(extractBalancedValue(R"({"p":{"a":"\"}"}})", "p", '{', '}'), R"({"a":"\"}"})");
    EXPECT_EQ(extractBalancedValue(R"({"r":[{"x":"]"},[1,2]],"y":1})", "r", '[', ']'), R"([{"x":"]"},[1,2]])");
    // Other kinds of brackets do not count.
    EXPECT_EQ(extractBalancedValue(R"({"p":{"a":[}})", "p", '{', '}'), R"({"a":[})");
    EXPECT_EQ(extractBalancedValue(R"({"p":{"a":{"b":1})", "p", '{', '}'), std::nullopt);
    EXPECT_EQ(extractBalancedValue(R"({"p":{"a":"open})", "p", '{', '}'), std::nullopt);
    EXPECT_EQ(extractBalancedValue(R"({"p":[1]})", "p", '{', '}'), std::nullopt);
    EXPECT_EQ(extractBalancedValue(R"({"p":)", "p", '{', '}'), std::nullopt);
}

TEST(FlatJson, SplitsTopLevelObjectsOnly)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(splitObjectArray(R"([{"a":{"b":1}},{"c":"}{"}])"), (V{R"({"a":{"b":1}})", R"({"c":"}{"})"}));
    EXPECT_EQ(splitObjectArray(R"([{"s":"\"}"}])"), (V{R"({"s":"\"}"})"}));
    EXPECT_EQ(splitObjectArray("[]"), V{});
    EXPECT_EQ(splitObjectArray(R"([{"a":1)"), V{});
    // A stray '}' drives the depth negative and the rules carry on from there, so the
    // objects after it are not listed.
    EXPECT_EQ(splitObjectArray(R"(} {"a":1} {"b":2})"), V{});
    // Trace: '}' sets depth to -1, and "{{" brings it to 1, so the inner object closes back to 0
    // and is listed. The next '}' returns to -1, so {"b":2} never leaves depth 0 and is skipped.
    EXPECT_EQ(splitObjectArray(R"(} {{"a":1}} {"b":2})"), (V{R"({"a":1})"}));
}

// Tab, LF, CR, quote and backslash get escapes; any other byte below 0x20 becomes a space. DEL,
// UTF-8 bytes and '/' pass unchanged.
TEST(FlatJson, EscapeJson)
{
    EXPECT_EQ(escapeJson("a\tb\nc\rd\"e\\f"), "a\\tb\\nc\\rd\\\"e\\\\f");
    EXPECT_EQ(escapeJson("bell\x07 nul"), "bell  nul");
    EXPECT_EQ(escapeJson(std::string_view("\x00\x1f", 2)), "  ");
    EXPECT_EQ(escapeJson("\x7f h\xC3\xA9 /"), "\x7f h\xC3\xA9 /");
    // What escapeJson writes, extractJsonString reads back.
    const std::string nick = "Sn\"ip\\er\t\n\r";
    EXPECT_EQ(extractJsonString("{\"nick\":\"" + escapeJson(nick) + "\"}", "nick"), nick);
}

TEST(FlatJson, Base64)
{
    const auto bytes = [](const char* s) {
        return std::vector<uint8_t>(s, s + std::char_traits<char>::length(s));
    };
    // Each row pairs plain text with its padded encoding, and every row is checked both ways.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytes(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes(plain)) << encoded;
    }
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = uint8_t(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    // 256 bytes make 86 groups of three (the last one partial), each encoded as four characters.
    EXPECT_EQ(base64Encode(all).size(), 4u * 86u);

    // The decoder skips whitespace and stops at the first '='. Any other character outside the
    // standard alphabet, including '-' and '_', makes the whole result empty.
    EXPECT_EQ(base64Decode("Zm9v\nYmFy"), bytes("foobar"));
    EXPECT_EQ(base64Decode(" Zm 9v "), bytes("foo"));
    EXPECT_EQ(base64Decode("Zg==Zm9v"), bytes("f")); // the first '=' ends it
    EXPECT_EQ(base64Decode("Zm9v*"), std::vector<uint8_t>{});
    EXPECT_EQ(base64Decode("Zm9v-_"), std::vector<uint8_t>{}); // URL-safe letters are not ours
}

} // namespace
} // namespace kxo
