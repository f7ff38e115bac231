// Loading the POP3 server's settings: legacy precedence, buffer limits,
// the ListenIP list, the spool expansion, the directories, and the command
// log's line forms.
#include "access/server/io.h"
#include "access/server/buffers.h"
#include "access/server/settings.h"
#include "access/server/tests/program.h"
#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks what ends up in a POP3D_SETTINGS by writing registry values under a temporary root and
// loading them through the fixture's Load. The key constants name the places a value can come
// from, and several tests store the same name under two of them to see which wins. Two tests go on
// from settings to their effects, the directories made at start and the lines of the command log.
// The log test bypasses the registry and fills the global Pop3dSettings directly, so it has to
// reset that global itself.
constexpr const char* kOwn = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D";
constexpr const char* kOwnParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
constexpr const char* kLegacy = "SYSTEM\\CurrentControlSet\\Services\\POP3D\\Parameters";
constexpr const char* kReceiver = "SYSTEM\\CurrentControlSet\\Services\\SMTPRCV\\Parameters";
constexpr const char* kGlobal = "SOFTWARE\\KAVRO\\NQT";

// Creates the key when it is missing, so callers need no set-up. A failed ASSERT leaves only this
// helper; the calling test runs on, already marked as failed.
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
    // The size leaves out the closing NUL, so the stored value is the bare characters and the
    // loader has to terminate its own copy.
    SetValue(key, name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own fixture and so its own root: values carry over between loads within a
// test, not between tests. Members are destroyed in reverse order, so the program is unset before
// the root goes.
class Pop3dSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.ok()); }
    POP3D_SETTINGS Load()
    {
        POP3D_SETTINGS s;
        LoadPop3dSettings(kPop3Program, &s);
        return s;
    }
    ScopedZovRoot root_{"zov-p3set"};
    ScopedServerProgram program_{kPop3Program};
};

TEST_F(Pop3dSettingsTest, DefaultsWithoutAnyKey)
{
    POP3D_SETTINGS s = Load();
    EXPECT_EQ(s.Timeout, 300u);
    EXPECT_EQ(s.SendDataTimeout, 300u);
    EXPECT_EQ(s.PortNo, 110u);
    EXPECT_STREQ(s.PasswordFile, "apop.dat");
    EXPECT_STREQ(s.MailExtension, "MSG");
    EXPECT_STREQ(s.MailQueueDir, "incoming/");
    EXPECT_STREQ(s.MailGroup, "NQTUsers");
    EXPECT_EQ(s.SpoolDir, root_.path() + "/var/spool/zov/mail/");
    EXPECT_EQ(s.ListenIP[0], '\0');
}

// The legacy key wins unless it holds the default; then the own value.
TEST_F(Pop3dSettingsTest, LegacyPrecedence)
{
    struct Case {
        bool legacySet;
        DWORD legacy;
        DWORD own;
        DWORD expected;
    };
    // 1110 differs from the default 110, so the legacy value wins; a legacy 110 counts as not
    // configured and gives way to 2110, as does a missing one.
    const std::vector<Case> cases = {{true, 1110, 2110, 1110}, {true, 110, 2110, 2110}, {false, 0, 2110, 2110}};
    for (const Case& c : cases) {
        HKEY key = nullptr;
        // The cases share one root. Without this delete the third case would still find the 110 of
        // the second and pass without ever testing an absent value. In the first round the key may
        // not exist, which is fine.
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kLegacy, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValue(key, "PortNo");
            RegCloseKey(key);
        }
        if (c.legacySet) {
            SetDword(kLegacy, "PortNo", c.legacy);
        }
        SetDword(kOwnParameters, "PortNo", c.own);
        EXPECT_EQ(Load().PortNo, c.expected) << c.legacy << " " << c.own;
    }
    // The same rule with 0 as the default: a legacy 0 does not switch off a log that the own key
    // enables.
    SetDword(kLegacy, "Pop3LogEnabled", 0);
    SetDword(kOwnParameters, "Pop3LogEnabled", 1);
    EXPECT_EQ(Load().Pop3LogEnabled, 1u);

    // The receiver's queue directory wins unless it is "incoming".
    SetText(kReceiver, "MailQueueDir", "spool2");
    SetText(kOwnParameters, "MailQueueDir", "other");
    EXPECT_STREQ(Load().MailQueueDir, "spool2/");
    // Upper case shows that the comparison with the default ignores case; otherwise the result
    // would be "INCOMING/".
    SetText(kReceiver, "MailQueueDir", "INCOMING");
    EXPECT_STREQ(Load().MailQueueDir, "other/");
}

// Texts at their buffer limits: one character more reads as the default.
TEST_F(Pop3dSettingsTest, BufferLimits)
{
    SetText(kOwn, "MailExtension", std::string(31, 'e'));
    SetText(kOwn, "PasswordFile", std::string(128, 'p'));
    SetText(kGlobal, "Membership", std::string(64, 'm'));
    POP3D_SETTINGS s = Load();
    EXPECT_EQ(std::string(s.MailExtension), std::string(31, 'e'));
    EXPECT_STREQ(s.PasswordFile, "apop.dat");
    EXPECT_STREQ(s.Membership, "");

    // The explicit length keeps the embedded NUL: 14 characters, the NUL, then 8 more make 23
    // bytes. The second entry therefore starts at offset 15 and ends before 23, and the NUL at 24
    // closes the list although the stored data has no closing NULs.
    const std::string entries("127.0.0.1 1100\0::1 1101", 23);
    SetValue(kOwn, "ListenIP", REG_MULTI_SZ, entries.data(), static_cast<DWORD>(entries.size()));
    s = Load();
    EXPECT_STREQ(s.ListenIP, "127.0.0.1 1100");
    EXPECT_STREQ(s.ListenIP + 15, "::1 1101");
    EXPECT_EQ(s.ListenIP[24], '\0');

    // A list that is too long is dropped whole, not cut to a shorter one.
    std::string over(1025, 'x');
    SetValue(kOwn, "ListenIP", REG_MULTI_SZ, over.data(), static_cast<DWORD>(over.size()));
    EXPECT_EQ(Load().ListenIP[0], '\0');

    SetText(kOwn, "ImagePath", "/opt/zov/bin/zovpop3d");
    EXPECT_STREQ(Load().ImagePath, "/opt/zov/bin/");
}

TEST_F(Pop3dSettingsTest, SpoolExpansion)
{
    setenv("ZOV_TEST_SPOOL", "/srv/mail", 1);
    unsetenv("ZOV_TEST_UNSET");
    struct Case {
        std::string stored, expected;
    };
    const std::string root = root_.path();
    // Backslashes become slashes and exactly one slash ends the result. Only a variable at the
    // very start is expanded, an unset one to nothing; a percent sign without its partner stays as
    // text.
    const std::vector<Case> cases = {
        {"", root + "/var/spool/zov/mail/"},
        {"%SystemRoot%\\SYSTEM32\\ZOV\\MAIL", root + "/var/spool/zov/mail/"},
        {"%SystemRoot%\\spool", root + "/spool/"},
        {"%ZOV_TEST_SPOOL%\\pop", "/srv/mail/pop/"},
        {"%ZOV_TEST_UNSET%/x/", "/x/"},
        {"/a/%ZOV_TEST_SPOOL%", "/a/%ZOV_TEST_SPOOL%/"},
        {"%unclosed/x", "%unclosed/x/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandSpoolDir(c.stored.c_str()), c.expected) << c.stored;
    }
}

TEST_F(Pop3dSettingsTest, DirectoriesAtStart)
{
    SetText(kGlobal, "MailSpoolDir", "%SystemRoot%\\deep\\spool");
    SetText(kReceiver, "MailQueueDir", "spool2");
    POP3D_SETTINGS s = Load();
    CreateServerDirectories(s);
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::is_directory(root_.path() + "/deep/spool/spool2"));
    EXPECT_TRUE(fs::is_directory(root_.path() + "/deep/spool/temp"));
    EXPECT_FALSE(fs::exists(root_.path() + "/deep/spool/pop3log"));
    EXPECT_FALSE(fs::exists(root_.path() + "/deep/spool/receivepop3"));
    // The second call meets directories that already exist and must still add the log's.
    s.Pop3LogEnabled = 1;
    CreateServerDirectories(s);
    EXPECT_TRUE(fs::is_directory(root_.path() + "/deep/spool/pop3log"));
}

// The command log line: who, from where, the command (PASS masked, " OK"
// only after an accepted PASS), the time, and the error reply's first line.
TEST_F(Pop3dSettingsTest, CommandLogLines)
{
    Pop3dSettings = POP3D_SETTINGS{};
    Pop3dSettings.SpoolDir = root_.path() + "/";
    Pop3dSettings.Pop3LogEnabled = 1;
    std::filesystem::create_directory(root_.path() + "/pop3log");
    auto* session = static_cast<POP3_SESSION*>(std::calloc(1, sizeof(POP3_SESSION)));
    std::strcpy(session->szPeerAddress, "127.0.0.1");
    struct Case {
        const char* user;
        const char* command;
        const char* reply;
        int result;
        std::string expectedHead, expectedTail;
    };
    // Without a user the line starts with the blank before "from". Accepted commands log no reply
    // text; a refused one logs it without its CR, masked like the command.
    const std::vector<Case> cases = {
        {"", "USER ann", "+OK Password required for ann\r\n", kLogAccepted, " from 127.0.0.1 USER ann [", "] \n"},
        {"ann", "PASS s3cret", "+OK ann's mailbox has 0 message(s) (0 octets)\r\n", kLogAccepted,
         "ann from 127.0.0.1 PASS **** OK [", "] \n"},
        {"ann", "pass s3cret", "-ERR ann logon failed (1326) in PASS\r\n", kLogRefused,
         "ann from 127.0.0.1 PASS **** [", "] -ERR ann logon failed (1326) in PASS\n"},
        {"ann", "AUTH PLAIN AGEAcw==", "-ERR unknown or invalid command in this state [AUTH PLAIN AGEAcw==]\r\n",
         kLogRefused, "ann from 127.0.0.1 AUTH PLAIN **** [",
         "] -ERR unknown or invalid command in this state [AUTH PLAIN ****]\n"},
    };
    for (const Case& c : cases) {
        std::strcpy(session->szUser, c.user);
        SetSessionCommand(session, c.command, std::strlen(c.command));
        std::strcpy(session->szReply, c.reply);
        session->pszReply = session->szReply;
        WritePop3Log(session, c.result);
    }
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path() + "/pop3log")) {
        log += ReadAll(entry.path());
    }
    std::istringstream lines(log);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(i, cases.size());
        // getline drops the line end, which the expected tails include.
        line += "\n";
        // Only head and tail are compared, because the time between them varies.
        EXPECT_EQ(line.rfind(cases[i].expectedHead, 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - cases[i].expectedTail.size()), cases[i].expectedTail) << line;
        ++i;
    }
    // Catches missing lines; the ASSERT_LT in the loop catches extra ones before they index past
    // the cases.
    EXPECT_EQ(i, cases.size());
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("AGEAcw=="), std::string::npos);
    // Has to come before the free, since the record holds the pointers to any buffers allocated
    // for it.
    ReleaseSessionBuffers(session);
    std::free(session);
    Pop3dSettings = POP3D_SETTINGS{};
}

} // namespace
