// The MailDirectory rule, its template loader and the home directory
// look-up on a fresh root per test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/mailboxdir/mailboxdir.h"
#include "platform/accounts/accounts.h"
#include "platform/registry/registry.h"
#include "tests/support/temproot.h"

namespace {

class MailboxDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
        MailInBoxDir[0] = '\0';
        Membership[0] = '\0';
    }
    void TearDown() override
    {
        MailInBoxDir[0] = '\0';
        Membership[0] = '\0';
    }

    static void AddUser(const char* name, const char* home, const char* server = nullptr)
    {
        USER_INFO_1 ui{};
        ui.usri1_name = const_cast<char*>(name);
        ui.usri1_password = const_cast<char*>("");
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        ASSERT_EQ(NetUserAdd(server, 1, reinterpret_cast<BYTE*>(&ui), nullptr), 0u);
        USER_INFO_1006 hi{const_cast<char*>(home)};
        ASSERT_EQ(NetUserSetInfo(server, name, 1006, reinterpret_cast<BYTE*>(&hi), nullptr), 0u);
    }

    // Stores MailInBoxDir (nullptr: no value) and loads it as a service does.
    static std::string Loaded(const char* value)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, MAILBOX_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  0);
        if (value) {
            EXPECT_EQ(RegSetValueEx(key, "MailInBoxDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                    static_cast<DWORD>(std::strlen(value))),
                      0);
        }
        RegCloseKey(key);
        LoadMailboxTemplate();
        return MailInBoxDir;
    }

    static std::string Expand(const char* user)
    {
        char out[kMailDirectorySize];
        std::memset(out, 'x', sizeof out);
        ExpandMailboxDir(user, out);
        return out;
    }

    ScopedZovRoot zovRoot_{"zov-mbox"};
    std::string root_;
};

TEST(MailboxTemplate, ExpansionRules)
{
    struct Case {
        const char* templ;
        const char* home;
        const char* user;
        const char* expected;
    } cases[] = {
        {"%HOME%/INETMAIL/INBOX", "/home/ann", "ann", "/home/ann/INETMAIL/INBOX/"},
        {"%HOME%\\INETMAIL\\INBOX", "/home/ann", "ann", "/home/ann/INETMAIL/INBOX/"}, // "\" counts as "/"
        {"%Home%\\Mail", "/home/ann", "ann", "/home/ann/Mail/"},                     // any case at the start
        {"/srv/%home%/x", "/home/ann", "ann", "/srv/%home%/x/"},                     // elsewhere: literal
        {"%HOME%/%USERNAME%", "/home/ann", "ann", "/home/ann/ann/"},
        {"/srv/mail/%username%", "", "ann", "/srv/mail/ann/"},
        {"/srv/mail/%UserName%", "", "ann", "/srv/mail/%UserName%/"},                // other case: literal
        {"/m/%username%/%USERNAME%/", "", "ann", "/m/%username%/ann/"},              // upper form first
        {"/m/%USERNAME%/%USERNAME%", "", "ann", "/m/ann/%USERNAME%/"},               // first occurrence only
        {"%TEMP%/mail", "/home/ann", "ann", "%TEMP%/mail/"},                         // no placeholder: whole
        {"/srv/mail/", "", "ann", "/srv/mail/"},                                     // no second "/"
        {"E:\\MAIL\\%USERNAME%", "", "ann", "E:/MAIL/ann/"},
        {"%HOME%", "/home/ann/", "ann", "/home/ann/"},
        {"%HOME%/INETMAIL/INBOX", "/home/ann/", "ann", "/home/ann/INETMAIL/INBOX/"},
        {"", "/home/ann", "ann", ""},
        // No home: no mailbox, never a directory shared by all such users.
        {"%HOME%/INETMAIL/INBOX", "", "ann", ""},
        {"%home%", nullptr, "ann", ""},
        // Names that must not steer a path.
        {"/srv/mail/%USERNAME%", "", "", ""},
        {"/srv/mail/%USERNAME%", "", ".", ""},
        {"/srv/mail/%USERNAME%", "", "..", ""},
        {"/srv/mail/%USERNAME%", "", "../etc", ""},
        {"/srv/mail/%USERNAME%", "", "a\\b", ""},
        {"/srv/mail/%USERNAME%", "", "a\nb", ""},
        {"/srv/mail", "", "a/b", ""},
        {"/srv/mail/%USERNAME%", "", "...", "/srv/mail/.../"},
        {"/srv/mail/%USERNAME%", "", ".ann", "/srv/mail/.ann/"},
    };
    for (const Case& c : cases) {
        char out[kMailDirectorySize];
        std::memset(out, 'x', sizeof out);
        ExpandMailboxTemplate(c.templ, c.home, c.user, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.templ << " / " << (c.home ? c.home : "(null)") << " / " << c.user;
    }
    // A result that does not fit is no mailbox, never a cut path.
    std::string home(250, 'h');
    std::string tmpl = "%HOME%/" + std::string(256, 't') + "/%USERNAME%";
    char out[kMailDirectorySize];
    ExpandMailboxTemplate(tmpl.c_str(), ("/" + home).c_str(), "ann", out, sizeof out);
    EXPECT_STREQ(out, "");
    ExpandMailboxTemplate("/srv/%USERNAME%", "", "ann", out, 10);
    EXPECT_STREQ(out, "/srv/ann/");
    ExpandMailboxTemplate("/srv/%USERNAME%", "", "ann", out, 9);
    EXPECT_STREQ(out, "");
}

TEST_F(MailboxDirTest, AdministratorsPartResolvesTheUsersPartStaysAsWritten)
{
    // Homes under a symlinked directory, and a symlink the user made below
    // the home: only the first is resolved, so that every reader refuses
    // the second.
    const std::string real = std::filesystem::canonical(root_).string();
    std::filesystem::create_directories(root_ + "/data/homes/ann/INETMAIL");
    std::filesystem::create_directories(root_ + "/data/spool");
    std::filesystem::create_symlink(root_ + "/data/homes", root_ + "/home");
    std::filesystem::create_symlink(root_ + "/data/spool", root_ + "/mail");
    std::filesystem::create_symlink(root_ + "/data", root_ + "/data/homes/ann/INETMAIL/INBOX");
    struct Case {
        std::string templ;
        std::string home;
        std::string expected;
    };
    const Case cases[] = {
        {"%HOME%/INETMAIL/INBOX", root_ + "/home/ann", real + "/data/homes/ann/INETMAIL/INBOX/"},
        {"%HOME%/INETMAIL/INBOX", root_ + "/home/bob/", real + "/data/homes/bob/INETMAIL/INBOX/"}, // not made yet
        {root_ + "/mail/%USERNAME%/in", "", real + "/data/spool/ann/in/"},
        {root_ + "/mail/box-%USERNAME%", "", real + "/data/spool/box-ann/"},
        {root_ + "/mail%USERNAME%", "", real + "/mailann/"},
    };
    for (const Case& c : cases) {
        char out[kMailDirectorySize];
        ExpandMailboxTemplate(c.templ.c_str(), c.home.c_str(), "ann", out, sizeof out);
        EXPECT_EQ(out, c.expected) << c.templ << " / " << c.home;
    }
}

TEST_F(MailboxDirTest, LoaderRules)
{
    const std::string long259(259, 'a'), long260(260, 'a');
    struct Case {
        const char* stored;
        std::string loaded;
    } cases[] = {
        {nullptr, kDefaultMailInBoxDir},
        {"", kDefaultMailInBoxDir},
        {"/srv/mail", "/srv/mail%USERNAME%"},          // no separator added
        {"D:\\MAIL", "D:/MAIL%USERNAME%"},
        {"/srv/mail/", "/srv/mail/%USERNAME%"},
        {"%TEMP%\\mail", "%TEMP%/mail"},               // holds "%": nothing appended
        {"%HOME%\\INETMAIL\\INBOX", "%HOME%/INETMAIL/INBOX"},
        {"/srv/mail/%username%", "/srv/mail/%username%"},
        {long259.c_str(), kDefaultMailInBoxDir}, // too long for the appended name
        {long260.c_str(), kDefaultMailInBoxDir}, // over the buffer: the default
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Loaded(c.stored), c.loaded) << (c.stored ? c.stored : "(none)");
    }
    std::string fits(249, 'a');
    EXPECT_EQ(Loaded(fits.c_str()), fits + "%USERNAME%");

    // The loaded template drives the expansion: "/srv/mail" gives "/srv/mailann/".
    Loaded("/srv/mail");
    EXPECT_EQ(Expand("ann"), "/srv/mailann/");
}

TEST_F(MailboxDirTest, StoredSpellingAndHome)
{
    AddUser("Ann", "/home/Ann");
    AddUser("nohome", "");
    // Not loaded: the default template.
    EXPECT_EQ(Expand("ann"), "/home/Ann/INETMAIL/INBOX/");
    Loaded("/srv/mail/%USERNAME%");
    for (const char* typed : {"ann", "ANN", "Ann"}) {
        EXPECT_EQ(Expand(typed), "/srv/mail/Ann/") << typed;
    }
    EXPECT_EQ(Expand("stranger"), "/srv/mail/stranger/"); // unknown: as typed
    EXPECT_EQ(Expand("../x"), "");
    Loaded("%HOME%\\INETMAIL\\INBOX");
    EXPECT_EQ(Expand("ANN"), "/home/Ann/INETMAIL/INBOX/");
    EXPECT_EQ(Expand("nohome"), "");
    EXPECT_EQ(Expand("stranger"), "");
    // The home comes from the store, never from the environment.
    setenv("HOME", "/root/elsewhere", 1);
    EXPECT_EQ(Expand("ann"), "/home/Ann/INETMAIL/INBOX/");
}

TEST_F(MailboxDirTest, HomeDirectoryServers)
{
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    AddUser("ann", "/home/local-ann");
    AddUser("ANN", "/home/corp-ann", "\\\\DC1");
    char home[kHomeDirSize];
    struct Case {
        const char* membership;
        const char* server;
        NET_API_STATUS status;
        const char* home;
    } cases[] = {
        {"", nullptr, 0, "/home/local-ann"},
        {"CORP", nullptr, 0, "/home/corp-ann"},           // the controller of Membership
        {"corp", "", 0, "/home/local-ann"},               // a given server wins
        {"", "\\\\DC1", 0, "/home/corp-ann"},
        {"NOWHERE", nullptr, 0, "/home/local-ann"},       // no controller: the local machine
        {"", "\\\\NOSUCHHOST", NERR_InvalidComputer, ""},
        {"", "\\\\ABCDEFGHIJKLMNOPQRSTUVWXYZ", NERR_InvalidComputer, ""}, // over 24 characters
    };
    for (const Case& c : cases) {
        std::strcpy(Membership, c.membership);
        std::memset(home, 'x', sizeof home);
        EXPECT_EQ(GetUserHomeDir(nullptr, c.server, "ann", home), c.status) << c.membership;
        EXPECT_STREQ(home, c.home) << c.membership;
    }
    Membership[0] = '\0';
    EXPECT_EQ(GetUserHomeDir(nullptr, nullptr, "nobody", home), NERR_UserNotFound);
    EXPECT_STREQ(home, "");
    // This test program is single-threaded here, so the locale may be set.
    EXPECT_EQ(GetUserHomeDir("C", nullptr, "ann", home), 0u);
    EXPECT_STREQ(home, "/home/local-ann");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");

    // The expansion follows Membership as well.
    std::strcpy(Membership, "CORP");
    char out[kMailDirectorySize];
    ExpandMailboxDir("ann", out);
    EXPECT_STREQ(out, "/home/corp-ann/INETMAIL/INBOX/");
}

} // namespace
