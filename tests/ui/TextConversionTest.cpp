/*
 * Checks that UTF-8 and UTF-16 conversion round-trips text, including empty strings and a
 * four-byte character, and that malformed input (a stray 0xFF byte or an unpaired surrogate)
 * becomes U+FFFD.
 */
#include "ui/TextConversion.h"

#include <gtest/gtest.h>

namespace kxo {
namespace {

    TEST(TextConversion, RoundTripsAndReplacesMalformedInput)
    {
        EXPECT_EQ(utf8ToUtf16(""), u"");
        EXPECT_EQ(utf8ToUtf16("Player"), u"Player");
        EXPECT_EQ(utf8ToUtf16("\xD0\x9C\xD0\x98\xD0\xA0"), u"МИР");
        EXPECT_EQ(utf8ToUtf16("a\xFF"
                              "b"),
            u"a\uFFFDb");
        EXPECT_EQ(utf16ToUtf8(u"МИР"), "\xD0\x9C\xD0\x98\xD0\xA0");
        EXPECT_EQ(utf16ToUtf8(u""), "");
        EXPECT_EQ(utf16ToUtf8(u"\U0001F3A7"), "\xF0\x9F\x8E\xA7");
        // Null-terminated so the array converts as a string ending in an unpaired high surrogate.
        const char16_t loneSurrogate[] = { u'x', 0xD800, 0 };
        EXPECT_EQ(utf16ToUtf8(loneSurrogate), "x\xEF\xBF\xBD");
    }

} // namespace
} // namespace kxo
