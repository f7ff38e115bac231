// The account manager's registry family: the key-path limits of readers and
// writers, the defaults on failure and the status of the two reporting calls.
#include "common/editreg/registryroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/temproot.h"

namespace {

// Checks the registry functions by their effects: a test prepares keys and values, calls the
// functions and looks at the outcome through HasValue, KeyExists or direct registry calls. The two
// helpers bypass the path limits under test, so they can tell what a refused write left behind.
// GoogleTest builds a new fixture, and with it a new root_, for each test, and SetUp stops a test
// whose root is not ready. The functions get a null root and so work under HKEY_LOCAL_MACHINE.
class RegistryRootTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.ok()); }

    // n must be at least 9, the length of the prefix, or the unsigned subtraction wraps. For 78
    // the prefix is followed by 69 letters.
    static std::string KeyOfLength(size_t n)
    {
        std::string key = "SOFTWARE\\";
        key += std::string(n - key.size(), 'k');
        return key;
    }
    static bool HasValue(const std::string& key, const char* name)
    {
        HKEY h = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return false;
        }
        // Without a data or size pointer the query only tells whether the value exists.
        LONG rc = RegQueryValueEx(h, name, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(h);
        return rc == ERROR_SUCCESS;
    }
    static bool KeyExists(const std::string& key)
    {
        HKEY h = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(h);
        return true;
    }

    ScopedZovRoot root_{"h1-regroot"};
};

// A writer's key path may have 78 characters ("%s\" and NUL in 80 bytes);
// one more skips every writer and the remover, and readers see no value
// there only because none was written.
TEST_F(RegistryRootTest, WriterPathLimitIs78Characters)
{
    struct Case {
        size_t length;
        bool written;
    } cases[] = {{77, true}, {78, true}, {79, false}, {120, false}};
    for (const Case& c : cases) {
        std::string key = KeyOfLength(c.length);
        // RegEnsureKey has no path limit, so the key exists even at 120 characters, and a value
        // missing below points to the writers' length check, not to a missing key.
        RegEnsureKey(nullptr, key.c_str());
        ASSERT_TRUE(KeyExists(key)) << c.length;
        const BYTE bin[] = {1, 2, 3};
        RegWriteDwordRoot(nullptr, key.c_str(), "D", 7);
        RegWriteStringRoot(nullptr, key.c_str(), "S", "text");
        RegWriteValueRoot(nullptr, key.c_str(), "V", "xy", 2, REG_EXPAND_SZ);
        LONG binRc = RegWriteBinaryRoot(nullptr, key.c_str(), "B", bin, sizeof bin);
        for (const char* name : {"D", "S", "V", "B"}) {
            EXPECT_EQ(HasValue(key, name), c.written) << c.length << " " << name;
        }
        EXPECT_EQ(binRc == ERROR_SUCCESS, c.written) << c.length;
        if (c.written) {
            EXPECT_EQ(RegReadDwordRoot(nullptr, key.c_str(), "D", 0), 7u);
            char buf[16];
            EXPECT_EQ(RegReadStringRoot(nullptr, key.c_str(), "S", "dflt", buf, sizeof buf), 4u);
            EXPECT_STREQ(buf, "text");
            EXPECT_EQ(RegRemoveValue(nullptr, key.c_str(), "D"), ERROR_SUCCESS);
            EXPECT_FALSE(HasValue(key, "D"));
        } else {
            // The key exists and D was not written, which on a short path would give
            // ERROR_SUCCESS; the error therefore shows that the path was refused.
            EXPECT_NE(RegRemoveValue(nullptr, key.c_str(), "D"), ERROR_SUCCESS);
        }
    }
}

// Readers take key paths up to 254 characters; a longer one reads the
// default even where the value exists.
TEST_F(RegistryRootTest, ReaderPathLimitIs254Characters)
{
    for (size_t length : {254u, 255u}) {
        std::string key = KeyOfLength(length);
        HKEY h = nullptr;
        // The key and its values are made with direct calls because the writers under test stop at
        // 78 characters.
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        DWORD v = 9;
        RegSetValueEx(h, "D", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
        RegSetValueEx(h, "S", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3);
        RegCloseKey(h);
        // 254 characters with the backslash and the NUL make 256, the size of the reader's path
        // buffer; 255 make 257.
        bool fits = length == 254;
        EXPECT_EQ(RegReadDwordRoot(nullptr, key.c_str(), "D", 1), fits ? 9u : 1u) << length;
        char buf[8];
        RegReadStringRoot(nullptr, key.c_str(), "S", "dd", buf, sizeof buf);
        EXPECT_STREQ(buf, fits ? "abc" : "dd") << length;
    }
}

TEST_F(RegistryRootTest, ReadersFallBackToTheirDefaults)
{
    const char* key = "SOFTWARE\\T";
    RegEnsureKey(nullptr, key);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_WRITE, &h), ERROR_SUCCESS);
    // The values are stored without a NUL. Read as a DWORD, the bytes 0x31 and 0x32 of this one
    // land in the low half, giving 0x3231.
    RegSetValueEx(h, "Short", 0, REG_SZ, reinterpret_cast<const BYTE*>("12"), 2);
    RegSetValueEx(h, "Long", 0, REG_SZ, reinterpret_cast<const BYTE*>("12345"), 5);
    RegSetValueEx(h, "Fill8", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdefgh"), 8);
    RegSetValueEx(h, "Fill7", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdefg"), 7);
    RegCloseKey(h);

    // A DWORD is taken by its bytes, whatever the type; over 4 bytes is the default.
    EXPECT_EQ(RegReadDwordRoot(nullptr, key, "Short", 5), 0x3231u);
    EXPECT_EQ(RegReadDwordRoot(nullptr, key, "Long", 5), 5u);
    EXPECT_EQ(RegReadDwordRoot(nullptr, key, "Missing", 5), 5u);
    EXPECT_EQ(RegReadDwordRoot(nullptr, "SOFTWARE\\Nowhere", "Short", 5), 5u);

    // With multi set, a missing or overlong value leaves the empty text and only a missing key
    // gives dflt; without it, all three give dflt.
    struct Case {
        const char* key;
        const char* name;
        bool multi;
        const char* text;
    } cases[] = {
        {key, "Fill8", false, "dflt"},            // fills the 8-byte buffer: too long
        {key, "Fill7", false, "abcdefg"},         // one byte shorter: read whole
        {key, "Missing", false, "dflt"},
        {"SOFTWARE\\Nowhere", "Fill7", false, "dflt"},
        {key, "Missing", true, ""},               // key there, value not: the empty list
        {"SOFTWARE\\Nowhere", "Fill7", true, "dflt"},
        {key, "Fill8", true, ""},
    };
    for (const Case& c : cases) {
        char buf[8];
        // Filling the buffer with a letter and no NUL makes sure that the expected text, the empty
        // one included, was put there by the reader.
        std::memset(buf, 'x', sizeof buf);
        if (c.multi) {
            RegReadMultiStringRoot(nullptr, c.key, c.name, "dflt", buf, sizeof buf);
        } else {
            RegReadStringRoot(nullptr, c.key, c.name, "dflt", buf, sizeof buf);
        }
        EXPECT_STREQ(buf, c.text) << c.name << (c.multi ? " multi" : "");
    }
}

TEST_F(RegistryRootTest, WritersCreateNoKeyAndEnsureKeyKeepsValues)
{
    RegWriteDwordRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain", "X", 1);
    RegWriteStringRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain", "Y", "a");
    EXPECT_FALSE(KeyExists("SOFTWARE\\ZOV\\NQT\\Domain"));
    EXPECT_EQ(RegWriteBinaryRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain", "B", "z", 1), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegRemoveValue(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain", "B"), ERROR_FILE_NOT_FOUND);

    // This also creates the Domain level above, which the later calls in this test use.
    RegEnsureKey(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber");
    ASSERT_TRUE(KeyExists("SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber"));
    RegWriteDwordRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "example.test", 3);
    // A second call on the existing key must leave the 3 in place.
    RegEnsureKey(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber");
    EXPECT_EQ(RegReadDwordRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "example.test", 0), 3u);

    // An absent value of an existing key removes nothing and gives 0.
    EXPECT_EQ(RegRemoveValue(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain", "Absent"), ERROR_SUCCESS);

    // The empty text is stored as a REG_SZ of length 0, a binary value exactly.
    RegWriteStringRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain", "Empty", "");
    // The NULs inside show that the length comes from the caller: all 4 bytes must return, where a
    // text length would stop at 1.
    const BYTE names[] = {'a', 0, 'b', 0};
    EXPECT_EQ(RegWriteBinaryRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain", "Names", names, sizeof names), ERROR_SUCCESS);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOV\\NQT\\Domain", 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(h, "Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 0u);
    BYTE back[8] = {};
    // The size is both input and output: the query above left it at 0, so it has to be set to the
    // buffer's size again.
    size = sizeof back;
    EXPECT_EQ(RegQueryValueEx(h, "Names", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, sizeof names);
    EXPECT_EQ(std::memcmp(back, names, sizeof names), 0);
    RegCloseKey(h);
}

} // namespace
