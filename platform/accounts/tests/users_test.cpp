// User accounts of the store: names, codes, stored spelling, changes and
// paged enumeration.
#include <sys/stat.h>

#include "platform/accounts/tests/store_fixture.h"

namespace {

using AccountUsersTest = StoreTest;

// Runs the account calls against the store that the StoreTest fixture provides, checking both the
// status returned and what a later read gives back. Accounts are made through AddUser and
// AddGroup, spellings are read back through StoredName, and blocks handed out by the Net calls are
// released with NetApiBufferFree. Steps inside a test build on each other, so setup that later
// steps depend on uses ASSERT and ends the test, while plain checks use EXPECT and carry on. Two
// tests look beneath the calls, at the bytes of the database file and at the hash cost setting.
TEST_F(AccountUsersTest, NameRules)
{
    struct Case {
        const char* name;
        DWORD expected;
    } cases[] = {
        {"ann", 0},
        {"a", 0},
        {"abcdefghijklmnopqrst", 0},       // 20 characters
        {"abcdefghijklmnopqrstu", NERR_BadUsername}, // 21
        {"\xc3\xa9l\xc3\xa8ve", 0},        // UTF-8 counts characters, not bytes
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 0},
        {"\xc3", NERR_BadUsername},        // malformed UTF-8
        {"", NERR_BadUsername},
        {"...", NERR_BadUsername},
        {" . ", NERR_BadUsername},
        {"a.b", 0},
        {".a", 0},
        {"with blank", 0},
        {"tab\there", NERR_BadUsername},
        {"del\x7f", NERR_BadUsername},
        {"-dash", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddUser(c.name, "pw"), c.expected) << '"' << c.name << '"';
    }
    // Each of these 16 characters is placed between two valid letters, so that character is the
    // only ground for a refusal.
    for (char bad : std::string("\"/\\[]:;|=,+*?<>@")) {
        std::string name = std::string("x") + bad + "y";
        EXPECT_EQ(AddUser(name.c_str(), "pw"), NERR_BadUsername) << name;
        // Called directly, the checker must give the same status that the add call reports.
        EXPECT_EQ(AccountsCheckName(name.c_str(), kMaxUserNameChars), NERR_BadUsername);
    }
    // Group names may be longer (mail domains name groups).
    std::string longGroup(60, 'g');
    // 60 characters is three times the limit for a user name, yet a group may have it.
    EXPECT_EQ(AddGroup(longGroup.c_str()), 0u);
    EXPECT_EQ(AddGroup("mail.example.org"), 0u);
    // The longer limit does not relax the character rules: "@" is refused for groups as well.
    EXPECT_EQ(AddGroup("a@b"), NERR_BadUsername);
}

TEST_F(AccountUsersTest, CaseFoldingKeepsStoredSpelling)
{
    ASSERT_EQ(AddUser("Ann", "pw"), 0u);
    // The name is compared folded, so "ANN" collides with the stored "Ann" although the bytes
    // differ.
    EXPECT_EQ(AddUser("ANN", "pw"), NERR_UserExists);
    EXPECT_EQ(AddUser("ann", "pw"), NERR_UserExists);
    for (const char* typed : {"ann", "ANN", "aNn"}) {
        EXPECT_EQ(StoredName(typed), "Ann") << typed;
    }
    // Only ASCII folds: "É" and "é" are different names.
    ASSERT_EQ(AddUser("\xc3\x89mile", "pw"), 0u);
    EXPECT_EQ(AddUser("\xc3\xa9mile", "pw"), 0u);
    // A user and a group share one name space.
    ASSERT_EQ(AddGroup("Staff"), 0u);
    // The status tells which kind of account holds the name: a group here, a user in the next
    // check.
    EXPECT_EQ(AddUser("STAFF", "pw"), NERR_GroupExists);
    EXPECT_EQ(AddGroup("ann"), NERR_UserExists);
}

TEST_F(AccountUsersTest, AddQueryChangeDelete)
{
    ASSERT_EQ(AddUser("bob", "secret"), 0u);

    LPBYTE buf = nullptr;
    // The look-up ignores case, but the block carries the spelling used at creation, "bob".
    ASSERT_EQ(NetUserGetInfo(nullptr, "BOB", 11, &buf), 0u);
    auto* u11 = reinterpret_cast<USER_INFO_11*>(buf);
    EXPECT_STREQ(u11->usri11_name, "bob");
    EXPECT_STREQ(u11->usri11_full_name, "");
    // A new account without a home gets home/<account> below the root.
    EXPECT_EQ(std::string(u11->usri11_home_dir), root_ + "/home/bob");
    EXPECT_EQ(u11->usri11_priv, USER_PRIV_USER);
    NetApiBufferFree(buf);

    // The info structures hold non-const char pointers, hence the casts; NetUserSetInfo takes the
    // buffer as const and only reads the text.
    USER_INFO_1011 full{const_cast<char*>("Bob Builder")};
    USER_INFO_1006 home{const_cast<char*>("/srv/home/bob")};
    EXPECT_EQ(NetUserSetInfo(nullptr, "bob", 1011, reinterpret_cast<BYTE*>(&full), nullptr), 0u);
    EXPECT_EQ(NetUserSetInfo(nullptr, "Bob", 1006, reinterpret_cast<BYTE*>(&home), nullptr), 0u);
    ASSERT_EQ(NetUserGetInfo(nullptr, "bob", 1, &buf), 0u);
    auto* u1 = reinterpret_cast<USER_INFO_1*>(buf);
    EXPECT_STREQ(u1->usri1_home_dir, "/srv/home/bob");
    EXPECT_EQ(u1->usri1_password, nullptr); // never handed out
    // The mask keeps just the two flags under test, because NetUserAdd sets UF_NORMAL_ACCOUNT as
    // well.
    EXPECT_EQ(u1->usri1_flags & (UF_SCRIPT | UF_DONT_EXPIRE_PASSWD), UF_SCRIPT | UF_DONT_EXPIRE_PASSWD);
    NetApiBufferFree(buf);
    ASSERT_EQ(NetUserGetInfo(nullptr, "bob", 11, &buf), 0u);
    EXPECT_STREQ(reinterpret_cast<USER_INFO_11*>(buf)->usri11_full_name, "Bob Builder");
    NetApiBufferFree(buf);

    // Rename: the new spelling is kept, the old name is gone, a taken name
    // is refused, a change of case alone is allowed.
    ASSERT_EQ(AddUser("carl", "pw"), 0u);
    // "CARL" differs from the existing "carl" only in case, so the rename must collide with it.
    USER_INFO_0 taken{const_cast<char*>("CARL")};
    EXPECT_EQ(NetUserSetInfo(nullptr, "bob", 0, reinterpret_cast<BYTE*>(&taken), nullptr), NERR_UserExists);
    USER_INFO_0 bad{const_cast<char*>("b:b")};
    EXPECT_EQ(NetUserSetInfo(nullptr, "bob", 0, reinterpret_cast<BYTE*>(&bad), nullptr), NERR_BadUsername);
    USER_INFO_0 rename{const_cast<char*>("Robert")};
    EXPECT_EQ(NetUserSetInfo(nullptr, "bob", 0, reinterpret_cast<BYTE*>(&rename), nullptr), 0u);
    EXPECT_EQ(StoredName("bob"), "");
    EXPECT_EQ(StoredName("robert"), "Robert");
    // The new name folds to the account's own present name, which must not count as taken.
    USER_INFO_0 recase{const_cast<char*>("ROBERT")};
    EXPECT_EQ(NetUserSetInfo(nullptr, "robert", 0, reinterpret_cast<BYTE*>(&recase), nullptr), 0u);
    EXPECT_EQ(StoredName("robert"), "ROBERT");

    EXPECT_EQ(NetUserDel(nullptr, "robert"), 0u);
    EXPECT_EQ(NetUserDel(nullptr, "robert"), NERR_UserNotFound);
    // buf still holds the address of a block freed above. The call clears it before looking the
    // user up, so a failed query leaves nullptr and no stale pointer.
    EXPECT_EQ(NetUserGetInfo(nullptr, "robert", 0, &buf), NERR_UserNotFound);
    EXPECT_EQ(buf, nullptr);
}

TEST_F(AccountUsersTest, ArgumentAndLevelErrors)
{
    ASSERT_EQ(AddUser("ann", "pw"), 0u);
    LPBYTE buf = nullptr;
    DWORD parm = 0;
    struct Case {
        const char* what;
        NET_API_STATUS got;
        NET_API_STATUS expected;
    };
    // Valid apart from its privilege, so the level 1 add gets past the name check and fails on the
    // privilege.
    USER_INFO_1 admin{};
    admin.usri1_name = const_cast<char*>("root2");
    admin.usri1_priv = USER_PRIV_ADMIN;
    std::string longHome(300, 'h');
    USER_INFO_1006 tooLong{longHome.data()};
    // The calls run while this array is being filled, in the order listed; the loop below only
    // compares the saved results. The "unknown user" row expects ERROR_INVALID_PARAMETER because
    // the 300-byte home is rejected before the user is looked up.
    Case cases[] = {
        {"get level 2", NetUserGetInfo(nullptr, "ann", 2, &buf), ERROR_INVALID_LEVEL},
        {"add level 0", NetUserAdd(nullptr, 0, reinterpret_cast<BYTE*>(&admin), &parm), ERROR_INVALID_LEVEL},
        {"add admin", NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&admin), &parm), ERROR_INVALID_PARAMETER},
        {"set level 2", NetUserSetInfo(nullptr, "ann", 2, reinterpret_cast<BYTE*>(&admin), nullptr), ERROR_INVALID_LEVEL},
        {"home too long", NetUserSetInfo(nullptr, "ann", 1006, reinterpret_cast<BYTE*>(&tooLong), nullptr), ERROR_INVALID_PARAMETER},
        {"unknown user", NetUserSetInfo(nullptr, "nobody", 1006, reinterpret_cast<BYTE*>(&tooLong), nullptr), ERROR_INVALID_PARAMETER},
        {"invalid name looked up", NetUserGetInfo(nullptr, "a/b", 0, &buf), NERR_UserNotFound},
        {"unknown computer", NetUserGetInfo("\\\\NOSUCHHOST", "ann", 0, &buf), NERR_InvalidComputer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    // Repeated on its own so that parm surely comes from the refused privilege and not from
    // another row.
    NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&admin), &parm);
    EXPECT_EQ(parm, USER_PRIV_PARMNUM);
}

TEST_F(AccountUsersTest, ChangePassword)
{
    ASSERT_EQ(AddUser("ann", "old"), 0u);
    EXPECT_EQ(NetUserChangePassword(nullptr, "ann", "wrong", "new"), ERROR_INVALID_PASSWORD);
    EXPECT_EQ(NetUserChangePassword(nullptr, "nobody", "old", "new"), NERR_UserNotFound);
    // The user is found in any case, while the old password must match.
    EXPECT_EQ(NetUserChangePassword(nullptr, "ANN", "old", "new"), 0u);
    // "old" stopped being valid with the change above, so it no longer proves anything.
    EXPECT_EQ(NetUserChangePassword(nullptr, "ann", "old", "again"), ERROR_INVALID_PASSWORD);
    // Changing a password to itself is allowed.
    EXPECT_EQ(NetUserChangePassword(".", "ann", "new", "new"), 0u);
    // An account with an empty password cannot prove the old one.
    ASSERT_EQ(AddUser("empty", ""), 0u);
    EXPECT_EQ(NetUserChangePassword(nullptr, "empty", "", "x"), ERROR_INVALID_PASSWORD);
}

TEST_F(AccountUsersTest, EnumPagesWithResume)
{
    std::vector<std::string> names;
    for (int i = 0; i < 45; ++i) {
        char n[16];
        // Two digits with a leading zero make text order equal number order; without it "U10"
        // would sort before "U2".
        snprintf(n, sizeof n, "U%02d", 44 - i); // created in reverse order
        ASSERT_EQ(AddUser(n, ""), 0u);
    }
    // Zero starts at the first account; each call then moves the value on for the next one.
    DWORD resume = 0;
    std::vector<DWORD> pages;
    NET_API_STATUS st;
    do {
        LPBYTE buf = nullptr;
        DWORD read = 0, total = 0;
        st = NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buf, 2048, &read, &total, &resume);
        ASSERT_TRUE(st == 0 || st == ERROR_MORE_DATA) << st;
        // total counts what is left from the resume point, not the whole store: 45 on the first
        // call, then 45 - 30 = 15.
        EXPECT_EQ(total, 45u - names.size());
        auto* u = reinterpret_cast<USER_INFO_0*>(buf);
        for (DWORD i = 0; i < read; ++i) {
            names.push_back(u[i].usri0_name);
        }
        pages.push_back(read);
        NetApiBufferFree(buf);
    } while (st == ERROR_MORE_DATA);
    EXPECT_EQ(pages, (std::vector<DWORD>{30, 15}));
    // The last page sets the handle back to zero, so another call would start over.
    EXPECT_EQ(resume, 0u);
    ASSERT_EQ(names.size(), 45u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "U00");
}

TEST_F(AccountUsersTest, StoreFileIsPrivateAndHoldsNoPassword)
{
    ASSERT_EQ(AddUser("ann", "Plain-Text-Secret"), 0u);
    std::string db = root_ + "/var/lib/zov/accounts.db";
    struct stat st {};
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    // Masks the permission bits for others, all of which must be clear; the group bits are not
    // checked.
    EXPECT_EQ(st.st_mode & 0007, 0u);
    std::string all;
    // SQLite in write-ahead mode keeps recent commits in the "-wal" file until a checkpoint, so
    // the main file alone could miss the new account.
    for (const char* suffix : {"", "-wal"}) {
        FILE* f = fopen((db + suffix).c_str(), "rb");
        // A file that cannot be opened is skipped, since the log need not exist.
        if (!f) {
            continue;
        }
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
            // Everything is collected in one string so that a match crossing two 4096-byte chunks
            // is still found.
            all.append(chunk, n);
        }
        fclose(f);
    }
    EXPECT_EQ(all.find("Plain-Text-Secret"), std::string::npos);
    // The store's cost setting (lowered by the fixture) is the hash's cost.
    EXPECT_NE(all.find("$argon2id$v=19$m=8,t=1,"), std::string::npos);
}

TEST_F(AccountUsersTest, HashCostSetting)
{
    unsigned long long ops = 0;
    size_t mem = 0;
    ASSERT_EQ(AccountsGetHashCost(&ops, &mem), 0u);
    EXPECT_EQ(ops, 1u);
    // The limit is in bytes, whereas the hash text counts KiB: 8192 bytes appear there as m=8.
    EXPECT_EQ(mem, 8192u);
    EXPECT_EQ(AccountsSetHashCost(0, 8192), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AccountsSetHashCost(1, 1024), ERROR_INVALID_PARAMETER);
    // Makes the first account's hash expensive; the setting is lowered again before the second
    // account is added.
    ASSERT_EQ(AccountsSetHashCost(kDefaultHashOpsLimit, kDefaultHashMemLimit), 0u);
    ASSERT_EQ(AddUser("costly", "pw"), 0u);
    // Existing hashes keep their cost: both accounts still log on.
    ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
    ASSERT_EQ(AddUser("cheap", "pw"), 0u);
    // Verification takes the cost from the stored hash, so a changed setting does not lock anyone
    // out. The new hash is made at the current cost.
    EXPECT_EQ(NetUserChangePassword(nullptr, "costly", "pw", "pw2"), 0u);
    EXPECT_EQ(NetUserChangePassword(nullptr, "cheap", "pw", "pw2"), 0u);
}

} // namespace
