// The IMAP4 server's side of the framework: its settings with their legacy
// precedence and limits, its directories, and the credential mask of its
// traces.
#include "access/server/io.h"
#include "access/server/settings.h"
#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Checks the IMAP4 settings by writing registry values, loading a fresh record and comparing its
// fields, and checks the credential mask with a table of lines. SetDword and SetText both store
// through SetValue, and each Load reads the registry again. Values set earlier in a test stay in
// force for its later loads, so the order of the steps matters.
constexpr const char* kOwn = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D";
constexpr const char* kOwnParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters";
constexpr const char* kLegacy = "SYSTEM\\CurrentControlSet\\Services\\IMAP4D\\Parameters";
constexpr const char* kGlobal = "SOFTWARE\\KAVRO\\NQT";

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test runs on.
void SetValue(const char* keyPath, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}
void SetDword(const char* key, const char* name, DWORD value) { SetValue(key, name, REG_DWORD, &value, sizeof value); }
void SetText(const char* key, const char* name, const std::string& text)
{
    // The size leaves out the closing NUL, so an empty text is stored as zero bytes.
    SetValue(key, name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
}

class Imap4dSettingsTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running without its root.
    void SetUp() override { ASSERT_TRUE(root_.ok()); }
    IMAP4D_SETTINGS Load()
    {
        IMAP4D_SETTINGS s;
        LoadImap4dSettings(kImap4Program, &s);
        return s;
    }
    // A member of the fixture, which gtest builds anew for each test, so every test has its own
    // root object.
    ScopedZovRoot root_{"zov-i4set"};
};

TEST_F(Imap4dSettingsTest, DefaultsPrecedenceAndLimits)
{
    IMAP4D_SETTINGS s = Load();
    EXPECT_EQ(s.PortNo, 143u);
    EXPECT_EQ(s.Imap4LogEnabled, 0u);
    EXPECT_STREQ(s.SharedRoot, "");
    EXPECT_EQ(s.SharedMode, 0u);
    EXPECT_STREQ(s.InboxAlias, "&U9dP4TDIMOwwpA-");
    EXPECT_EQ(s.POP3IsNotUsed, 0u);
    EXPECT_EQ(s.Timeout, 300u);

    // The legacy key wins unless it holds the default.
    SetDword(kLegacy, "PortNo", 1143);
    // Both keys now hold a port and the legacy 1143 wins. Once the legacy value is 143, the
    // default, it counts as not set and 2143 is taken.
    SetDword(kOwnParameters, "PortNo", 2143);
    // No legacy value exists for this switch, so the server's own one is used.
    SetDword(kOwnParameters, "Imap4LogEnabled", 1);
    EXPECT_EQ(Load().PortNo, 1143u);
    EXPECT_EQ(Load().Imap4LogEnabled, 1u);
    SetDword(kLegacy, "PortNo", 143);
    EXPECT_EQ(Load().PortNo, 2143u);

    SetText(kOwn, "SharedRoot", "D:\\shared\\folders");
    SetDword(kOwn, "SharedMode", 1);
    // Stored but empty, which must differ from a missing value: the alias becomes empty and does
    // not fall back to the default.
    SetText(kOwn, "InboxAlias", "");
    SetDword(kGlobal, "POP3IsNotUsed", 1);
    s = Load();
    EXPECT_STREQ(s.SharedRoot, "D:/shared/folders");
    EXPECT_EQ(s.SharedMode, 1u);
    EXPECT_STREQ(s.InboxAlias, "");
    EXPECT_EQ(s.POP3IsNotUsed, 1u);

    // 259 characters fit; one more reads as the default.
    SetText(kOwn, "SharedRoot", "/" + std::string(258, 's'));
    // Both buffers hold 260 bytes including the NUL. "/" and 258 letters need exactly 260, while
    // 260 letters need 261 and are refused.
    SetText(kOwn, "InboxAlias", std::string(260, 'a'));
    s = Load();
    EXPECT_EQ(std::string(s.SharedRoot), "/" + std::string(258, 's'));
    EXPECT_STREQ(s.InboxAlias, "&U9dP4TDIMOwwpA-");
    SetText(kOwn, "SharedRoot", "/" + std::string(259, 's'));
    // The default of SharedRoot is the empty text, so an overlong path reads as no shared folder
    // and is not cut short.
    EXPECT_STREQ(Load().SharedRoot, "");
}

TEST_F(Imap4dSettingsTest, DirectoriesAtStart)
{
    IMAP4D_SETTINGS s = Load();
    CreateServerDirectories(s);
    namespace fs = std::filesystem;
    // No MailSpoolDir is stored, so this is the default spool below the test's root.
    const std::string spool = root_.path() + "/var/spool/zov/mail/";
    EXPECT_TRUE(fs::is_directory(spool + "incoming"));
    EXPECT_TRUE(fs::is_directory(spool + "temp"));
    EXPECT_FALSE(fs::exists(spool + "imap4log"));
    s.Imap4LogEnabled = 1;
    // The second call meets the directories of the first, which also shows that existing ones do
    // no harm.
    CreateServerDirectories(s);
    EXPECT_TRUE(fs::is_directory(spool + "imap4log"));
    EXPECT_FALSE(fs::exists(spool + "pop3log"));
    EXPECT_FALSE(fs::exists(spool + "receiveimap4"));
}

TEST(Imap4Mask, LoginKeepsTheUserAndAuthenticateTheMechanism)
{
    struct Case {
        std::string line, shown;
    };
    // A literal such as {6} in the password's place is masked too, but {3} in the user's place
    // stays, as that line carries no password. LOGIN counts only as the command word behind the
    // tag, so the NOOP line is kept, and the line after it in the same text is still masked.
    const Case cases[] = {
        {"a1 LOGIN ann secret\r\n", "a1 LOGIN ann ****\r\n"},
        {"a1 login \"ann b\" \"se cret\"\r\n", "a1 login \"ann b\" ****\r\n"},
        {"a1 LOGIN \"a\\\"n n\" x\r\n", "a1 LOGIN \"a\\\"n n\" ****\r\n"},
        {"a1 LOGIN ann {6}\r\n", "a1 LOGIN ann ****\r\n"},
        {"a1 LOGIN {3}\r\n", "a1 LOGIN {3}\r\n"},
        {"a1 LOGIN ann\r\n", "a1 LOGIN ann\r\n"},
        {"a1 AUTHENTICATE PLAIN AGFubgBzZWNyZXQ=\r\n", "a1 AUTHENTICATE PLAIN ****\r\n"},
        {"a1 AUTHENTICATE CRAM-MD5\r\n", "a1 AUTHENTICATE CRAM-MD5\r\n"},
        {"a1 NOOP LOGIN x\r\na2 LOGIN u p\r\n", "a1 NOOP LOGIN x\r\na2 LOGIN u ****\r\n"},
        {"PASS secret\r\n", "PASS secret\r\n"},
        {"LOGIN\r\n", "LOGIN\r\n"},
    };
    for (const Case& c : cases) {
        // The input line is added to the message so that a failure names its case.
        EXPECT_EQ(MaskImap4Credentials(c.line.data(), c.line.size()), c.shown) << c.line;
    }
}

} // namespace
