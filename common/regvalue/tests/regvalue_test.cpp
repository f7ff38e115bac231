// The value family: defaults, byte-wise reads, buffer limits, silent
// writers and the legacy-key precedence.
#include "common/regvalue/regvalue.h"

#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
// Checks the registry value readers and writers against keys that the tests set up themselves. The
// fixture's helpers call the registry API directly, so stored bytes are prepared and inspected
// without going through the functions under test. Writers do not create keys, so a test has to
// make a key before it expects a write to arrive. Each test gets its own fixture object and with
// it a new root, then starts with kKey present and no values in it.
const char kKey[] = "SOFTWARE\\KAVRO\\NQT";

class RegValueTest : public ::testing::Test {
protected:
    // A fatal failure here, also one inside Make, keeps gtest from running the test body, so no
    // test starts without its root and kKey.
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        Make(kKey);
    }
    // Creates the whole path in one call, parents included. ASSERT_EQ returns only from this
    // helper, which is why it is void; a failure is recorded but the calling test body goes on.
    static void Make(const std::string& path)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Writes exactly the given bytes under any type, with no NUL added, so a case can hold
    // embedded NULs or a text of a chosen length. The key must exist already, because it is opened
    // and not created.
    static void Store(const std::string& path, const char* name, DWORD type, const std::string& bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Returns the raw type and bytes, so a test can tell an empty stored value (true, no bytes)
    // from a missing one (false). On false `bytes` keeps its former content. Values over 512 bytes
    // count as not stored.
    static bool Stored(const std::string& path, const char* name, DWORD* type, std::string* bytes)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        char buffer[512];
        DWORD size = sizeof(buffer);
        LONG rc = RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        if (rc == ERROR_SUCCESS) {
            bytes->assign(buffer, size);
        }
        return rc == ERROR_SUCCESS;
    }
    static bool KeyExists(const std::string& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }
    ScopedZovRoot zovRoot_{"zovregvalue-test"};
};

// Bytes land in a zeroed little-endian DWORD: "12" is 0x31 0x32 and reads as 0x3231. "12345" is
// one byte too many, so the query fails and 777 comes back. An empty value is read successfully
// and leaves 0, not the default.
TEST_F(RegValueTest, ReadDwordTakesTheBytesOfAnyTypeUpToFour)
{
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
        DWORD expect;
    } cases[] = {
        {"Dword", REG_DWORD, std::string("\x19\x00\x00\x00", 4), 25},
        {"Text12", REG_SZ, "12", 0x3231},
        {"Four", REG_SZ, "1234", 0x34333231},
        {"Five", REG_SZ, "12345", 777},
        {"Empty", REG_BINARY, "", 0},
        {"One", REG_BINARY, "\x7f", 0x7f},
        {"Missing", REG_NONE, "", 777},
    };
    for (const Case& c : cases) {
        // The name itself marks the row that is not stored; its type and bytes are unused.
        if (std::strcmp(c.name, "Missing") != 0) {
            Store(kKey, c.name, c.type, c.bytes);
        }
        EXPECT_EQ(RegReadDword(kKey, c.name, 777), c.expect) << c.name;
    }
    EXPECT_EQ(RegReadDword("SOFTWARE\\Nowhere", "Dword", 5), 5u);
    // The reader appends the "\" itself; a path with its own gives the default.
    EXPECT_EQ(RegReadDword("SOFTWARE\\KAVRO\\NQT\\", "Dword", 5), 5u);
}

// The default "default" fills the 8 bytes with its NUL, so any leftover of it behind a shorter
// text would show. "Exact" fits the query but leaves no room for a NUL and is treated as too long.
// For "Long" the count is held at 8 although 12 bytes are stored. "WithNul" counts its stored NUL:
// 3 for a text of 2.
TEST_F(RegValueTest, ReadStringBufferLimits)
{
    char buffer[8];
    struct Case {
        const char* name;
        std::string stored;  // "" with `missing` set: not stored
        bool missing;
        std::string expectText;
        DWORD expectCount;
    } cases[] = {
        {"Short", "/m", false, "/m", 2},          // nothing of the default's tail remains
        {"Fits", "1234567", false, "1234567", 7},  // one byte shorter than the buffer
        {"Exact", "12345678", false, "default", 8},
        {"Long", "123456789abc", false, "default", 8},
        {"Empty", "", false, "", 0},
        {"WithNul", std::string("ab\0", 3), false, "ab", 3},
        {"Missing", "", true, "default", 0},
    };
    for (const Case& c : cases) {
        if (!c.missing) {
            Store(kKey, c.name, REG_SZ, c.stored);
        }
        // Filled with non-zero bytes so that the zeros checked below can only come from the
        // reader.
        std::memset(buffer, 'x', sizeof(buffer));
        DWORD count = RegReadString(kKey, c.name, "default", buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer), c.expectText) << c.name;
        EXPECT_EQ(count, c.expectCount) << c.name;
        // Everything behind the text is zero.
        size_t len = std::strlen(buffer);
        for (size_t i = len; i < sizeof(buffer); ++i) {
            EXPECT_EQ(buffer[i], 0) << c.name << " at " << i;
        }
    }
    // A missing key: the default and the whole buffer.
    EXPECT_EQ(RegReadString("SOFTWARE\\Nowhere", "Short", "dflt", buffer, sizeof(buffer)), sizeof(buffer));
    EXPECT_STREQ(buffer, "dflt");
    // A default longer than the buffer is cut, never overflowing.
    EXPECT_EQ(RegReadString("SOFTWARE\\Nowhere", "Short", "far too long", buffer, sizeof(buffer)), sizeof(buffer));
    // Seven characters and the NUL use up the 8 bytes.
    EXPECT_STREQ(buffer, "far too");
}

// A missing value gives "" and count 0, while a missing key gives the default and the buffer size;
// RegReadString would leave the default in both cases.
TEST_F(RegValueTest, ReadMultiStringEmptyWhenOnlyTheValueIsMissing)
{
    char buffer[32];
    // The length is explicit because the text holds a NUL: 10 characters, the NUL and 6 more make
    // 17 bytes.
    Store(kKey, "ListenIP", REG_MULTI_SZ, std::string("1.2.3.4 25\0::1 25", 17));
    EXPECT_EQ(RegReadMultiString(kKey, "ListenIP", "x", buffer, sizeof(buffer)), 17u);
    // The last two zeros are not stored; they come from the reader clearing the rest of the
    // buffer, and they end the list.
    EXPECT_EQ(std::string(buffer, 19), std::string("1.2.3.4 25\0::1 25\0\0", 19));

    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(RegReadMultiString(kKey, "Absent", "dflt", buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(buffer[0], 0);

    EXPECT_EQ(RegReadMultiString("SOFTWARE\\Nowhere", "ListenIP", "dflt", buffer, sizeof(buffer)), sizeof(buffer));
    EXPECT_STREQ(buffer, "dflt");

    // 40 bytes do not fit into 32: the count is held at 32 and the text is "", as for a value that
    // is missing.
    Store(kKey, "Big", REG_MULTI_SZ, std::string(40, 'a'));
    EXPECT_EQ(RegReadMultiString(kKey, "Big", "dflt", buffer, sizeof(buffer)), sizeof(buffer));
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(RegValueTest, WritersStoreExactlyAndNeverCreateKeys)
{
    RegWriteDword(kKey, "Port", 2525);
    RegWriteString(kKey, "Text", "abc");
    RegWriteString(kKey, "Empty", "");
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(Stored(kKey, "Port", &type, &bytes));
    EXPECT_EQ(type, REG_DWORD);
    // 2525 is 0x09DD, stored low byte first.
    EXPECT_EQ(bytes, std::string("\xdd\x09\0\0", 4));
    ASSERT_TRUE(Stored(kKey, "Text", &type, &bytes));
    EXPECT_EQ(type, REG_SZ);
    // Three bytes: the writer stores the text without its NUL.
    EXPECT_EQ(bytes, "abc");
    ASSERT_TRUE(Stored(kKey, "Empty", &type, &bytes));
    EXPECT_EQ(bytes, "");

    // Both calls return nothing, so the only trace of a wrong result would be a key that now
    // exists.
    RegWriteString("SOFTWARE\\KAVRO\\NQT\\Absent", "Text", "abc");
    RegWriteDword("SOFTWARE\\KAVRO\\NQT\\Absent", "Port", 1);
    EXPECT_FALSE(KeyExists("SOFTWARE\\KAVRO\\NQT\\Absent"));
}

TEST_F(RegValueTest, KeyPathLengthLimits)
{
    // Writers: 78 characters fit the 80-byte buffer with the "\" and NUL.
    std::string path78 = "SOFTWARE\\" + std::string(78 - 9, 'w');
    // With the appended "\" this makes 80 characters, which leaves no byte for the NUL.
    std::string path79 = "SOFTWARE\\" + std::string(79 - 9, 'w');
    Make(path78);
    Make(path79);
    // Both keys exist, and both paths fit the larger reader buffer, so a 0 read back for the
    // longer one shows that its write was skipped.
    RegWriteDword(path78.c_str(), "v", 1);
    RegWriteDword(path79.c_str(), "v", 1);
    EXPECT_EQ(RegReadDword(path78.c_str(), "v", 0), 1u);
    EXPECT_EQ(RegReadDword(path79.c_str(), "v", 0), 0u);

    // Readers: 254 characters fit the 256-byte buffer.
    std::string path254 = "SOFTWARE\\" + std::string(200, 'r') + "\\" + std::string(254 - 210, 'r');
    // One more character makes 256 with the "\", so the NUL no longer fits.
    std::string path255 = path254 + "r";
    for (const std::string& path : {path254, path255}) {
        Make(path);
        HKEY key = nullptr;
        // Stored through the API directly, since RegWriteDword would skip paths of this length.
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        DWORD v = 9;
        RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
        RegCloseKey(key);
    }
    EXPECT_EQ(RegReadDword(path254.c_str(), "v", 0), 9u);
    EXPECT_EQ(RegReadDword(path255.c_str(), "v", 0), 0u);
    char buffer[8];
    // A path that does not fit behaves like a missing key: the default and the whole buffer size,
    // although the value exists.
    EXPECT_EQ(RegReadString(path255.c_str(), "v", "d", buffer, sizeof(buffer)), sizeof(buffer));
    EXPECT_STREQ(buffer, "d");
}

TEST_F(RegValueTest, LegacyKeyWinsUnlessAtTheDefault)
{
    const char legacy[] = "SYSTEM\\CurrentControlSet\\Services\\SMTPDLV\\Parameters";
    const char own[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS\\Parameters";
    Make(own);
    RegWriteDword(own, "PortNo", 587);
    // No legacy key at all, then the legacy value at the default, then a
    // legacy value of its own.
    EXPECT_EQ(RegReadDwordLegacy(legacy, own, "PortNo", 25), 587u);
    Make(legacy);
    EXPECT_EQ(RegReadDwordLegacy(legacy, own, "PortNo", 25), 587u);
    // A legacy value stored as 25 cannot be told from an absent one, so the own key's 587 still
    // wins.
    RegWriteDword(legacy, "PortNo", 25);
    EXPECT_EQ(RegReadDwordLegacy(legacy, own, "PortNo", 25), 587u);
    RegWriteDword(legacy, "PortNo", 2525);
    EXPECT_EQ(RegReadDwordLegacy(legacy, own, "PortNo", 25), 2525u);
    // Neither key holds it: the default.
    EXPECT_EQ(RegReadDwordLegacy(legacy, own, "Timeout", 120), 120u);

    // Texts compare with the default without case.
    char buffer[32];
    RegWriteString(own, "Dir", "/own");
    // Differs from the default only in case, so it counts as the default and "/own" is read, with
    // its count of 4.
    RegWriteString(legacy, "Dir", "DEFAULT");
    EXPECT_EQ(RegReadStringLegacy(legacy, own, "Dir", "default", buffer, sizeof(buffer)), 4u);
    EXPECT_STREQ(buffer, "/own");
    RegWriteString(legacy, "Dir", "/legacy");
    EXPECT_EQ(RegReadStringLegacy(legacy, own, "Dir", "default", buffer, sizeof(buffer)), 7u);
    EXPECT_STREQ(buffer, "/legacy");
}
} // namespace
