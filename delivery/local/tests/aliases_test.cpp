// Alias lookups: the domain and wildcard rules, the inserted part running
// to the end of the local part, the first match in key order, and a
// mapping too long to apply.
#include "delivery/local/aliases.h"

#include "delivery/local/tests/localtest.h"

// Checks alias lookup by writing numbered alias keys to the registry and comparing both the return
// value and the rewritten address. ApplyAliases and AliasTable must agree on each matching rule,
// while GetAliases is tested for key order, for a missing key and for mappings that grow too long.
// An address without a match has to come back unchanged.
class AliasesTest : public LocalTest {
protected:
    void Alias(const std::string& number, const std::string& alias, const std::string& mappedTo)
    {
        SetText(std::string(kAliasesKey) + "\\" + number, "Alias", alias);
        SetText(std::string(kAliasesKey) + "\\" + number, "MappedTo", mappedTo);
    }
};

TEST_F(AliasesTest, MatchingRules)
{
    struct Case {
        const char* alias;
        const char* mappedTo;
        const char* address;
        int matched;
        const char* result;
    };
    const Case cases[] = {
        {"sales*", "*@north.example", "salesnorth", 1, "north@north.example"},
        {"sales*", "*@north.example", "salesnorth@a.example", 0, "salesnorth@a.example"},
        {"*", "catch@x.example", "anyone", 1, "catch@x.example"},
        {"*", "catch@x.example", "anyone@a.example", 0, "anyone@a.example"},
        {"a*z", "x*", "abcz", 1, "xbcz"},
        {"a*z", "x*", "az", 1, "xz"},
        {"a*z", "x*", "abc", 0, "abc"},
        {"ab*bz", "x*", "abz", 0, "abz"}, // shorter than prefix and suffix together
        {"Info@A.Example", "desk@b.example", "INFO@a.EXAMPLE", 1, "desk@b.example"},
        {"info@a.example", "desk@b.example", "info", 0, "info"},
        {"info@a.example", "desk@b.example", "info@b.example", 0, "info@b.example"},
        {"info", "desk", "information", 0, "information"},
        {"pre*", "*", "PREfix", 1, "fix"},
    };
    for (const Case& c : cases) {
        Alias("00000001", c.alias, c.mappedTo);
        std::string address = c.address;
        EXPECT_EQ(ApplyAliases(kAliasesKey, &address), c.matched) << c.alias << " " << c.address;
        EXPECT_EQ(address, c.result) << c.alias << " " << c.address;
        // The table read once for a list's members maps the same way.
        std::string viaTable = c.address;
        // Built inside the loop, so each table reads the alias written for this case.
        EXPECT_EQ(AliasTable(kAliasesKey).Apply(&viaTable), c.matched) << c.alias << " " << c.address;
        EXPECT_EQ(viaTable, c.result) << c.alias << " " << c.address;
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kAliasesKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
        // Removes the alias so that no case leaves one behind for the next.
        ASSERT_EQ(RegDeleteKey(h, "00000001"), ERROR_SUCCESS);
        RegCloseKey(h);
    }
}

TEST_F(AliasesTest, FirstMatchInKeyOrderWins)
{
    // Written out of order on purpose: "Bob" must get 00000001 although 00000002 was written first
    // and matches too.
    Alias("00000002", "*", "second@x.example");
    Alias("00000001", "bob", "first@x.example");
    Alias("00000003", "bob", "third@x.example");
    std::string local = "Bob";
    ASSERT_EQ(GetAliases(kAliasesKey, &local, nullptr), 1);
    EXPECT_EQ(local, "first@x.example");
    // "carol" fits only the wildcard, so the search has to go past 00000001.
    local = "carol";
    ASSERT_EQ(GetAliases(kAliasesKey, &local, nullptr), 1);
    EXPECT_EQ(local, "second@x.example");
}

TEST_F(AliasesTest, OverlongMappingAndMissingKeyLeaveAddress)
{
    std::string local = "x";
    EXPECT_EQ(GetAliases(kAliasesKey, &local, nullptr), 0); // no aliases key at all
    EXPECT_EQ(local, "x");

    Alias("00000001", "long*", std::string(200, 'm') + "*");
    // The star stands for 100 characters, so the result would be 200 + 100 = 300 bytes. It is
    // refused whole, not cut short.
    local = "long" + std::string(100, 'y');
    const std::string before = local;
    EXPECT_EQ(GetAliases(kAliasesKey, &local, nullptr), 0);
    EXPECT_EQ(local, before);

    // 259 bytes still fit.
    local = "long" + std::string(59, 'y');
    // Here it is 200 + 59 = 259 bytes. Lengths from 260 to 299 are not tested.
    EXPECT_EQ(GetAliases(kAliasesKey, &local, nullptr), 1);
    EXPECT_EQ(local.size(), 259u);
}
