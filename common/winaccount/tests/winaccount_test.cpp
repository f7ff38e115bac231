// The account manager's account layer, read back with zovnet: adding
// accounts into comma-listed groups, changes and the rename clash, group
// members, local groups, and the routing of calls to a domain.
#include "common/winaccount/winaccount.h"

#include "common/winaccount/messageport.h"
#include "tests/support/netfixture.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"

namespace {

using WinAccountTest = ManagerCoreTest;

// The logon code of a password: 1385 (no batch right, password right) or
// 1326 (wrong password or name).
DWORD LogonCode(const char* domain, const char* user, const char* password)
{
    HANDLE token = nullptr;
    if (LogonUser(user, domain, password, LOGON32_LOGON_BATCH, LOGON32_PROVIDER_DEFAULT, &token)) {
        CloseHandle(token);
        // A granted logon gives 0, which matches neither expected code, so the calling check
        // fails.
        return 0;
    }
    // The error code is read straight after the failed call, before another call can overwrite it.
    return GetLastError();
}

TEST_F(WinAccountTest, AddWinUserJoinsEveryListedGroupEvenWhenTheAccountExists)
{
    // The groups have to exist before accounts can join them, and their creation order is the
    // order in which the account info lists them later. The name " B" really begins with a blank.
    for (const char* g : {"NQTUsers", "example.test", " B", "Other"}) {
        ASSERT_EQ(AddLocalGroup(nullptr, g, ""), 0u) << g;
    }
    EXPECT_EQ(AddWinUser(nullptr, "Ann Example", "/srv/home/ann", "ann", "pw-ann", "NQTUsers,example.test"), 0u);
    std::string info = Zovnet({"user", "info", "ann"});
    EXPECT_EQ(InfoField(info, "full_name"), "Ann Example");
    EXPECT_EQ(InfoField(info, "home"), "/srv/home/ann");
    EXPECT_EQ(InfoField(info, "groups"), "NQTUsers,example.test");
    EXPECT_EQ(LogonCode(nullptr, "ann", "pw-ann"), ERROR_LOGON_TYPE_NOT_GRANTED);

    // The name exists: 2224, the groups are still joined, nothing else changes.
    EXPECT_EQ(AddWinUser(nullptr, "Other Name", "/elsewhere", "ANN", "other-pw", "Other"), NERR_UserExists);
    // The account is read again to show that only its groups grew: "Other" is added, while name
    // and home were offered but not taken.
    info = Zovnet({"user", "info", "ann"});
    EXPECT_EQ(InfoField(info, "full_name"), "Ann Example");
    EXPECT_EQ(InfoField(info, "groups"), "NQTUsers,example.test,Other");
    // The first password still works, so "other-pw" was not applied to the existing account.
    EXPECT_EQ(LogonCode(nullptr, "ann", "pw-ann"), ERROR_LOGON_TYPE_NOT_GRANTED);

    // "A, B" names the groups "A" and " B": the blank belongs to the name.
    ASSERT_EQ(AddLocalGroup(nullptr, "A", ""), 0u);
    EXPECT_EQ(AddWinUser(nullptr, "", "", "bob", "pw", "A, B"), 0u);
    // " B" was created in the loop at the top and "A" only just now, so the listing is " B,A"
    // although the call named "A" first.
    EXPECT_EQ(InfoField(Zovnet({"user", "info", "bob"}), "groups"), " B,A") << "groups in creation order";
    EXPECT_EQ(Zovnet({"group", "members", " B"}), "bob\n");

    // Any other failure returns at once: no group is joined.
    EXPECT_EQ(AddWinUser(nullptr, "", "", "bad/name", "pw", "A"), NERR_BadUsername);
    // Group "A" still has bob alone, so the refused account left no trace in it.
    EXPECT_EQ(Zovnet({"group", "members", "A"}), "bob\n");
}

TEST_F(WinAccountTest, TwoAccountsBothJoinBothMailGroups)
{
    ASSERT_EQ(AddLocalGroup(nullptr, "A", ""), 0u);
    ASSERT_EQ(AddLocalGroup(nullptr, "B", ""), 0u);
    // One list serves both calls. If splitting cut it in place after "A", the second account would
    // miss group "B"; the check below confirms that the text is unchanged.
    const char* mailGroup = "A,B";
    EXPECT_EQ(AddWinUser(nullptr, "", "", "u1", "pw", mailGroup), 0u);
    EXPECT_EQ(AddWinUser(nullptr, "", "", "u2", "pw", mailGroup), 0u);
    EXPECT_STREQ(mailGroup, "A,B");
    EXPECT_EQ(Zovnet({"group", "members", "A"}), "u1\nu2\n");
    EXPECT_EQ(Zovnet({"group", "members", "B"}), "u1\nu2\n");
}

TEST_F(WinAccountTest, SetWinUserInfoRenamesFirstAndStopsOnAClash)
{
    RecordingMessagePort port;
    // The guard is declared after the port and so is destroyed first. The console port is back
    // before the recording port goes away, also when an ASSERT leaves the test early.
    struct PortGuard {
        explicit PortGuard(MessagePort* p) { SetManagerMessagePort(p); }
        ~PortGuard() { SetManagerMessagePort(nullptr); }
    } guard(&port);
    ASSERT_EQ(AddWinUser(nullptr, "Old", "/h/old", "carol", "pw1", nullptr), 0u);
    ASSERT_EQ(AddWinUser(nullptr, "", "", "dave", "pw-dave", nullptr), 0u);

    // Rename and password in one call: the password is set under the new name.
    EXPECT_EQ(SetWinUserInfo(nullptr, "carol", "carla", "pw2", "New Name", "/h/carla"), 0);
    // The code for a right password under the new name, and the failure under the old one, show
    // together that the rename and the password change reached the same account.
    EXPECT_EQ(LogonCode(nullptr, "carla", "pw2"), ERROR_LOGON_TYPE_NOT_GRANTED);
    EXPECT_EQ(LogonCode(nullptr, "carol", "pw2"), ERROR_LOGON_FAILURE);
    std::string info = Zovnet({"user", "info", "carla"});
    EXPECT_EQ(InfoField(info, "full_name"), "New Name");
    EXPECT_EQ(InfoField(info, "home"), "/h/carla");

    // A rename to a name in use: "It overlaps.", -1, and the password stays.
    EXPECT_EQ(SetWinUserInfo(nullptr, "carla", "dave", "pw3", nullptr, nullptr), -1);
    // This is an ASSERT because the lines below index the first box, which must exist.
    ASSERT_EQ(port.boxes().size(), 1u);
    EXPECT_EQ(port.boxes()[0].text, "It overlaps.");
    EXPECT_EQ(port.boxes()[0].caption, "User Manager");
    EXPECT_EQ(port.boxes()[0].type, MB_OK);
    // The rename is tried first and its failure ends the call, so "pw3" reaches neither account:
    // carla keeps "pw2" and dave keeps his own password.
    EXPECT_EQ(LogonCode(nullptr, "carla", "pw2"), ERROR_LOGON_TYPE_NOT_GRANTED);
    EXPECT_EQ(LogonCode(nullptr, "dave", "pw-dave"), ERROR_LOGON_TYPE_NOT_GRANTED);

    // Only what is given changes; no user changes nothing.
    EXPECT_EQ(SetWinUserInfo(nullptr, "carla", nullptr, nullptr, "Only Name", nullptr), 0);
    // A null argument means "leave as it is": the full name changes and the home directory stays.
    info = Zovnet({"user", "info", "carla"});
    EXPECT_EQ(InfoField(info, "full_name"), "Only Name");
    EXPECT_EQ(InfoField(info, "home"), "/h/carla");
    // A null user returns 0, the same as success, so the result alone does not show that anything
    // was changed.
    EXPECT_EQ(SetWinUserInfo(nullptr, nullptr, "x", "y", "z", "w"), 0);
    EXPECT_EQ(port.boxes().size(), 1u);
}

TEST_F(WinAccountTest, QueriesMembersAndGroups)
{
    ASSERT_EQ(AddWinUser(nullptr, "Eve E", "/h/eve", "eve", "pw", nullptr), 0u);
    // The preset texts prove that both outputs are written on success and, further down, emptied
    // when the user is not found.
    std::string full = "stale", home = "stale";
    EXPECT_EQ(UserQuery2(nullptr, "EVE", &full, &home), 0u);
    EXPECT_EQ(full, "Eve E");
    EXPECT_EQ(home, "/h/eve");
    EXPECT_EQ(UserQuery2(nullptr, "nobody", &full, &home), NERR_UserNotFound);
    EXPECT_EQ(full, "");
    EXPECT_EQ(home, "");
    home = "stale";
    EXPECT_EQ(GetWinUserHomeDir(nullptr, "eve", &home), 0u);
    EXPECT_EQ(home, "/h/eve");

    // Domain groups: created with the domain as comment, renamed, deleted.
    EXPECT_EQ(GetLocalGroupInfo(nullptr, "example.test"), NERR_GroupNotFound);
    EXPECT_EQ(AddDomainGroup(nullptr, "example.test"), 0u);
    // Group names are matched without regard to case, as the user name "EVE" was above.
    EXPECT_EQ(GetLocalGroupInfo(nullptr, "EXAMPLE.test"), 0u);
    EXPECT_EQ(Zovnet({"group", "list"}), "example.test\texample.test\n");
    EXPECT_EQ(AddLocalGroup(nullptr, "example.test", "again"), ERROR_ALIAS_EXISTS);

    // Membership: twice is success, an empty group is success without a call.
    EXPECT_EQ(AddLocalGroupMember(nullptr, "eve", "example.test"), 0u);
    EXPECT_EQ(AddLocalGroupMember(nullptr, "eve", "example.test"), 0u);
    EXPECT_EQ(AddLocalGroupMember(nullptr, "eve", ""), 0u);
    EXPECT_EQ(AddLocalGroupMember(nullptr, "eve", nullptr), 0u);
    EXPECT_EQ(DeleteLocalGroupMember(nullptr, "eve", ""), 0u);
    EXPECT_EQ(AddLocalGroupMember(nullptr, "nobody", "example.test"), ERROR_NO_SUCH_MEMBER);
    // Two successful additions leave a single entry, and the calls with an empty or null group
    // added nothing.
    EXPECT_EQ(Zovnet({"group", "members", "example.test"}), "eve\n");

    EXPECT_EQ(RenameLocalGroup(nullptr, "example.test", "example.org"), 0u);
    EXPECT_EQ(GetLocalGroupInfo(nullptr, "example.test"), NERR_GroupNotFound);
    // The membership survives the rename, so members need not be added again under the new name.
    EXPECT_EQ(Zovnet({"group", "members", "example.org"}), "eve\n");
    EXPECT_EQ(DeleteLocalGroupMember(nullptr, "eve", "example.org"), 0u);
    EXPECT_EQ(Zovnet({"group", "members", "example.org"}), "");
    EXPECT_EQ(DeleteLocalGroup(nullptr, "example.org"), 0u);
    EXPECT_EQ(Zovnet({"group", "list"}), "");

    EXPECT_EQ(DeleteWinUser(nullptr, "eve"), 0u);
    // The second deletion fails with "not found", which shows that the first one took effect.
    EXPECT_EQ(DeleteWinUser(nullptr, "eve"), NERR_UserNotFound);
    // Starting from 0 means the final check passes only if the command reports a failure itself.
    int exit = 0;
    Zovnet({"user", "info", "eve"}, &exit);
    EXPECT_NE(exit, 0);
}

// A domain with a controller takes the calls; a domain without one sends
// them to the local machine.
TEST_F(WinAccountTest, CallsGoToTheDomainControllerOrTheLocalMachine)
{
    ASSERT_EQ(AccountsAddDomain("CORP", "DC1"), 0u);
    // The domain is found without regard to case and gives the controller's name with two leading
    // backslashes, doubled in the literal. An empty result stands for the local machine, and
    // unknown, empty and null domains all give it.
    EXPECT_EQ(WinAccountTarget("corp"), "\\\\DC1");
    EXPECT_EQ(WinAccountTarget("NOWHERE"), "");
    EXPECT_EQ(WinAccountTarget(""), "");
    EXPECT_EQ(WinAccountTarget(nullptr), "");

    ASSERT_EQ(AddLocalGroup("CORP", "NQTUsers", "mail"), 0u);
    EXPECT_EQ(AddWinUser("CORP", "In Corp", "/h/c", "frank", "pw", "NQTUsers"), 0u);
    // The query names the domain explicitly; the same query without it, just below, must not find
    // frank.
    EXPECT_EQ(InfoField(Zovnet({"--domain", "CORP", "user", "info", "frank"}), "groups"), "NQTUsers");
    int exit = 0;
    Zovnet({"user", "info", "frank"}, &exit);
    EXPECT_NE(exit, 0) << "the account is on the domain, not on the local machine";

    // NOWHERE was never added, so the group and the account land on the local machine without an
    // error, and a query without a domain finds gina.
    EXPECT_EQ(AddLocalGroup("NOWHERE", "NQTUsers", "mail"), 0u);
    EXPECT_EQ(AddWinUser("NOWHERE", "", "", "gina", "pw", "NQTUsers"), 0u);
    EXPECT_EQ(InfoField(Zovnet({"user", "info", "gina"}), "groups"), "NQTUsers");
    std::string home;
    EXPECT_EQ(GetWinUserHomeDir("CORP", "frank", &home), 0u);
    EXPECT_EQ(home, "/h/c");
    // The same user name is looked up locally this time. It is not found, so the target and not
    // the name decides which accounts are searched.
    EXPECT_EQ(GetWinUserHomeDir(nullptr, "frank", &home), NERR_UserNotFound);
}

TEST(WinAccountText, GroupListsAndCuts)
{
    // The comma is the only separator and nothing is trimmed or dropped: "A,,B," gives four names,
    // two of them empty, and "" gives one empty name. A null list is different and gives no names
    // at all.
    struct Case {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        {"NQTUsers", {"NQTUsers"}},
        {"A,B", {"A", "B"}},
        {"A, B", {"A", " B"}},
        {"A,,B,", {"A", "", "B", ""}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitGroupList(c.list), c.names) << c.list;
    }
    EXPECT_TRUE(SplitGroupList(nullptr).empty());
    EXPECT_TRUE(IsDomainGroupName("example.test"));
    EXPECT_FALSE(IsDomainGroupName("NQTUsers"));

    EXPECT_EQ(CutChars("abcdef", 3), "abc");
    // The limit counts characters, not bytes: the text holds three two-byte UTF-8 characters, and
    // a limit of 2 keeps four of its six bytes.
    EXPECT_EQ(CutChars("\xc3\xa4\xc3\xb6\xc3\xbc", 2), "\xc3\xa4\xc3\xb6") << "a character is never split";
    EXPECT_EQ(CutChars("abc", 3), "abc");
    EXPECT_EQ(CutChars(nullptr, 3), "");
    // 300 characters are cut to kMaxAccountTextChars, which is 255.
    EXPECT_EQ(CutChars(std::string(300, 'x').c_str(), kMaxAccountTextChars).size(), 255u);
}

} // namespace
