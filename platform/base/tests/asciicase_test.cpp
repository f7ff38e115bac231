// ASCII case folds and compares: letters only, other bytes as they are.
#include "platform/base/asciicase.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiCase, FoldsChangeLettersOnly)
{
    const std::string mixed = "Ann-Z@[a`z{]\xc3\xa9\xc3\x89";
    EXPECT_EQ(FoldUpper(mixed), "ANN-Z@[A`Z{]\xc3\xa9\xc3\x89");
    EXPECT_EQ(FoldLower(mixed), "ann-z@[a`z{]\xc3\xa9\xc3\x89");
    EXPECT_EQ(FoldUpper(""), "");
}

TEST(AsciiCase, Compares)
{
    struct Case {
        const char* text;
        const char* other;
        bool equals, starts, ends;
    } cases[] = {
        {"NQTUsers", "nqtusers", true, true, true},
        {"", "", true, true, true},
        {"abc", "", false, true, true},
        {"", "a", false, false, false},
        {"Alice@Example.ORG", "alice@", false, true, false},
        {"Alice@Example.ORG", "@example.org", false, false, true},
        {"ab", "abc", false, false, false},
        {"[", "{", false, false, false},     // 0x5B and 0x7B are not one letter
        {"@", "`", false, false, false},     // nor 0x40 and 0x60
        {"\xc3\xa9", "\xc3\x89", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsNoCase(c.text, c.other), c.equals) << c.text << " / " << c.other;
        EXPECT_EQ(StartsWithNoCase(c.text, c.other), c.starts) << c.text << " / " << c.other;
        EXPECT_EQ(EndsWithNoCase(c.text, c.other), c.ends) << c.text << " / " << c.other;
    }
    // Sizes count, not a terminating zero.
    EXPECT_FALSE(EqualsNoCase(std::string_view("a\0b", 3), "a"));
    EXPECT_TRUE(EqualsNoCase(std::string_view("a\0B", 3), std::string_view("A\0b", 3)));
}

} // namespace
