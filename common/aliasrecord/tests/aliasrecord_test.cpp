// The alias entry's numbering, domain rule, export line and control
// character test.
#include "common/aliasrecord/aliasrecord.h"

#include <gtest/gtest.h>

namespace {

TEST(AliasRecordTest, NumbersOfKeyNames)
{
    const struct {
        const char* name;
        unsigned long number;
    } cases[] = {
        {"00000007", 7},
        {"5", 5},
        {"0012", 12},
        {"12ab", 12},
        {"abc", 0},
        {"", 0},
        {"99999999", 99'999'999},
        {"99999999999999999999999", 0}, // overflow reads as no number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AliasNumberOfName(c.name), c.number) << c.name;
    }
    EXPECT_EQ(AliasKeyName(5), "00000005");
    EXPECT_EQ(AliasKeyName(10'000'000), "10000000");
}

TEST(AliasRecordTest, NextNumberIsAboveHighestAndCount)
{
    const struct {
        const char* what;
        unsigned long highest, count;
        bool ok;
        unsigned long next;
    } cases[] = {
        {"keys 1, 2, 7", 7, 3, true, 8},
        {"keys 1, 2", 2, 2, true, 3},
        {"three numbered, seven letter names", 3, 10, true, 11},
        {"no keys", 0, 0, true, 1},
        {"last key of the limit", 9'999'999, 9'999'999, true, 10'000'000},
        {"the limit of keys reached", 10'000'000, 10'000'000, false, 0},
        {"a high number alone", 10'000'000, 1, true, 10'000'001},
        {"no eight-digit number left", 99'999'999, 1, false, 0},
    };
    for (const auto& c : cases) {
        unsigned long next = 0;
        EXPECT_EQ(NextAliasNumber(c.highest, c.count, &next), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(next, c.next) << c.what;
        }
    }
}

TEST(AliasRecordTest, DomainExportAndControlCharacters)
{
    EXPECT_TRUE(AliasBelongsToDomain("sales*@DOM1.test", "dom1.TEST"));
    EXPECT_TRUE(AliasBelongsToDomain("postmaster", "any.test"));
    EXPECT_FALSE(AliasBelongsToDomain("a@dom2.test", "dom1.test"));
    // The domain starts after the first "@".
    EXPECT_FALSE(AliasBelongsToDomain("a@b@dom1.test", "dom1.test"));
    EXPECT_TRUE(AliasBelongsToDomain("a@b@dom1.test", "b@dom1.test"));

    EXPECT_EQ(AliasExportLine("sales*", "*@dom2.test"), "sales*\t*@dom2.test\n");
    for (const char* bad : {"a\tb", "a\rb", "a\nb"}) {
        EXPECT_EQ(AliasExportLine(bad, "t"), "") << bad;
        EXPECT_EQ(AliasExportLine("a", bad), "") << bad;
    }

    EXPECT_EQ(FirstControlChar("carol@dom1.test"), -1);
    EXPECT_EQ(FirstControlChar("ab\x1b"), 2);
    EXPECT_EQ(FirstControlChar(std::string("a\0b", 3)), 1);
    EXPECT_EQ(FirstControlChar("a\x7f"), 1);
    EXPECT_EQ(FirstControlChar("caf\xc3\xa9"), -1); // UTF-8 is not control text
}

} // namespace
