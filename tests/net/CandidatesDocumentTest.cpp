/*
 * Checks the candidate document writer and its tolerant reader. The writer emits one fixed compact
 * layout. The reader keeps each usable candidate and drops or clamps bad ones instead of failing,
 * and keeps at most kMaxCandidatesPerDocument of them. The flat JSON helpers are pinned down at
 * the end by exact offsets and exact outputs.
 */
#include "net/CandidatesDocument.h"

#include <gtest/gtest.h>

namespace kxo::direct {
namespace {

TEST(CandidatesDocument, WritesCompactDocument)
{
    // Even an empty list writes the version, the transport and an empty array; each candidate is
    // written with its keys in the fixed order type, address, port, and with no blanks.
    EXPECT_EQ(writeCandidatesDocument({}), R"({"version":1,"transport":"udp","candidates":[]})");
    EXPECT_EQ(writeCandidatesDocument({{"host", "127.0.0.1", 40771}, {"srflx", "203.0.113.9", 5}}),
        R"({"version":1,"transport":"udp","candidates":[{"type":"host","address":"127.0.0.1","port":40771},)"
        R"({"type":"srflx","address":"203.0.113.9","port":5}]})");
}

TEST(CandidatesDocument, AwkwardTextsReadBackUnchanged)
{
    // Quotes, backslashes, tabs, newlines and carriage returns in both texts, and ports at 1 and
    // 65535, must survive escaping by the writer and unescaping by the reader; EXPECT_EQ relies on
    // Candidate comparing by value.
    const std::vector<Candidate> written = {{"ho\"st", "1.2.3.4\"\\x\t", 1}, {"public", "a\nb\rc", 65535}};
    EXPECT_EQ(readCandidatesDocument(writeCandidatesDocument(written)), written);
}

TEST(CandidatesDocument, ReaderEdgeCases)
{
    const std::string head = R"({"version":1,"transport":"udp","candidates":[)";
    // Wraps one candidate object in the usual head and a closing "]}", so each case below differs
    // only in that object.
    auto one = [&](const std::string& object) { return head + object + "]}"; };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Candidate> expected;
    };
    // Port rules, case by case: a fraction is cut (40771.9 gives 40771), anything above 65535 or
    // inf is clamped to 65535, and a negative, nan, quoted or missing port drops the candidate. A
    // missing type reads as host, and an empty address drops the candidate. Version and transport
    // are not checked. The array's end is found past a "]" inside a string. The key is matched at
    // its first quoted occurrence, so the array under "x" is the one read.
    const Case cases[] = {
        {"fraction dropped", one(R"({"type":"srflx","address":"1.1.1.1","port":40771.9})"), {{"srflx", "1.1.1.1", 40771}}},
        {"port above range clamped", one(R"({"type":"host","address":"1.1.1.1","port":70000})"), {{"host", "1.1.1.1", 65535}}},
        {"infinity clamped", one(R"({"address":"1.1.1.1","port":inf})"), {{"host", "1.1.1.1", 65535}}},
        {"negative port dropped", one(R"({"type":"host","address":"1.1.1.1","port":-1})"), {}},
        {"not-a-number dropped", one(R"({"address":"1.1.1.1","port":nan})"), {}},
        {"port as string dropped", one(R"({"type":"host","address":"1.1.1.1","port":"40771"})"), {}},
        {"missing port dropped", one(R"({"type":"host","address":"1.1.1.1"})"), {}},
        {"missing type is host", one(R"({"address":"1.1.1.1","port":9})"), {{"host", "1.1.1.1", 9}}},
        {"empty address dropped", one(R"({"type":"host","address":"","port":9})"), {}},
        {"no candidates key", R"({"version":1})", {}},
        {"candidates is an object", R"({"candidates":{"address":"1.1.1.1","port":9}})", {}},
        {"unterminated array", head + R"({"address":"1.1.1.1","port":9})", {}},
        {"bracket inside a string", one(R"({"type":"]","address":"1.1.1.1","port":9})"), {{"]", "1.1.1.1", 9}}},
        {"first occurrence inside an earlier string wins",
            R"({"note":"candidates","x":[{"address":"9.9.9.9","port":1}],"candidates":[{"address":"1.1.1.1","port":9}]})",
            {{"host", "9.9.9.9", 1}}},
        {"any version and transport", R"({"version":"x","transport":7,"candidates":[{"address":"h","port":1}]})",
            {{"host", "h", 1}}},
        {"blanks around values", R"({ "candidates" :  [ { "address" : "2.2.2.2" , "port" : 12 } ] })",
            {{"host", "2.2.2.2", 12}}},
    };
    for (const auto& c : cases) {
        // Tags any failure with the case's name, since all cases share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readCandidatesDocument(c.text), c.expected);
    }
}

TEST(CandidatesDocument, KeepsAtMostSixteenCandidates)
{
    std::string text = R"({"candidates":[{"address":"","port":1})";
    for (int i = 1; i <= 40; ++i) {
        text += R"(,{"address":"10.0.0.)" + std::to_string(i) + R"(","port":1})";
    }
    text += "]}";
    const auto candidates = readCandidatesDocument(text);
    ASSERT_EQ(candidates.size(), kMaxCandidatesPerDocument);
    EXPECT_EQ(candidates.front().address, "10.0.0.1");
    EXPECT_EQ(candidates.back().address, "10.0.0.16");
}

TEST(CandidatesDocument, FlatJsonRules)
{
    // The result is the offset of the value's first character, after the colon and any blanks: in
    // {"a" :  1} the 1 sits at index 8.
    EXPECT_EQ(findJsonValue(R"({"a" :  1})", "a"), 8u);
    // A key with no colon after it gives no value.
    EXPECT_EQ(findJsonValue(R"({"a"})", "a"), std::nullopt);
    // A key with nothing after its colon still gives an offset, here 8, which equals the text's
    // length, so callers must check the offset against the size before reading there.
    EXPECT_EQ(findJsonValue(R"({"a":   )", "a"), 8u);
    EXPECT_EQ(extractJsonString(R"({"a":"x\"y\\z\/\n\b\u0041"})", "a"), std::string("x\"y\\z/\nbu0041"));
    // A string with no closing quote, or a value that is not a string, gives nullopt.
    EXPECT_EQ(extractJsonString(R"({"a":"open)", "a"), std::nullopt);
    EXPECT_EQ(extractJsonString(R"({"a":5})", "a"), std::nullopt);
    // Quote, backslash, tab, newline and carriage return are escaped; another control character
    // such as 0x07 becomes a space, while 0x7f passes unchanged.
    EXPECT_EQ(escapeJson("q\"b\\t\tn\nr\rbell\x07\x7f"), "q\\\"b\\\\t\\tn\\nr\\rbell \x7f");
}

} // namespace
} // namespace kxo::direct
