// The account view's row loaders: members of the mail group in whole pages
// with the floors of a call, which domain a member is listed under, the
// export lines, the trace file and the mailing-list rows.
#include "manager/core/accountloader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/listrecord/listsettings.h"
#include "common/userfiles/userfiles.h"
#include "manager/core/tests/accountsession.h"
#include "tests/support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// What one load carries from call to call. `position` counts the rows taken so far and `more` is
// nonzero while members are left, so both must be handed back unchanged; `count` is the share of
// the last call alone. A fresh load starts from zeros.
struct LoadState {
    int position = 0;
    int count = 0;
    int total = 0;
    int more = 0;
};

class AccountLoaderTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        AccountSessionTest::SetUp();
        AddDomain("example.test");
        AddDomain("other.test");
    }
    int Slot(const std::string& domain, const char* kind = kKindUser) { return s.doc.FindNode(domain, kind); }
    // Makes a single call and not a whole load, so a test can look at the counts between calls.
    int Load(int slot, LoadState& st, FILE* exportFile = nullptr)
    {
        return GetWinUserList(slot, s.doc, exportFile, &st.position, &st.count, &st.total, &st.more);
    }
    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (const CAccountRecord& r : s.doc.rows) {
            names.push_back(r.name);
        }
        return names;
    }
    static std::string Name(int i)
    {
        char name[8];
        // Three digits with leading zeros, m000 to m149 here. That is five bytes with the
        // terminator, within the eight of the buffer.
        std::snprintf(name, sizeof name, "m%03d", i);
        return name;
    }
};

TEST_F(AccountLoaderTest, FortyMembersComeAsOnePageOfThirtyThenTheOtherTen)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back(Name(i));
        AddAccount(names.back(), "pw", {"example.test"});
    }
    LoadState st;
    // One page of 30 already passes the first floor of 16, so the call stops there with ten
    // members unread and says so in its result. The second call reaches the end and returns 0.
    EXPECT_EQ(Load(Slot("example.test"), st), static_cast<int>(ERROR_MORE_DATA));
    EXPECT_EQ(st.count, 30);
    EXPECT_EQ(st.position, 30);
    EXPECT_EQ(st.total, 40);
    EXPECT_NE(st.more, 0);
    EXPECT_EQ(s.doc.RowCount(), 30);

    EXPECT_EQ(Load(Slot("example.test"), st), 0);
    // The call's own share is 10, while the position goes on from 30 to 40.
    EXPECT_EQ(st.count, 10);
    EXPECT_EQ(st.position, 40);
    EXPECT_EQ(st.more, 0);
    EXPECT_EQ(RowNames(), names);
    for (int i = 0; i < 40; ++i) {
        const CAccountRecord& r = s.doc.rows[i];
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(r.kind, kKindUser);
        EXPECT_EQ(r.password, kUnchangedPassword);
        EXPECT_EQ(r.domain, "example.test");
        EXPECT_EQ(r.home, HomeOf(names[i]));
    }
}

// A call goes on page after page until it has taken its floor (16 while
// fewer than 16 are listed, then 3), never stopping inside a page.
TEST_F(AccountLoaderTest, CallsTakeWholePagesUntilTheirFloor)
{
    // Members of example.test by pages of 30: ten on page 1 (0 to 9), ten on page 2 (30 to 39),
    // one on page 3 (60), two on page 4 (90 and 91), none on page 5. The first call needs 16, so
    // 10 is too few and it goes on to 20; the second needs 3, so it reads on from 1 to 1 + 2 = 3.
    auto taken = [](int i) { return i < 10 || (i >= 30 && i < 40) || i == 60 || i == 90 || i == 91; };
    for (int i = 0; i < 150; ++i) {
        AddAccount(Name(i), "pw", {taken(i) ? "example.test" : "other.test"});
    }
    LoadState st;
    Load(Slot("example.test"), st);
    EXPECT_EQ(st.count, 20); // pages 1 and 2
    EXPECT_NE(st.more, 0);
    Load(Slot("example.test"), st);
    EXPECT_EQ(st.count, 3); // pages 3 and 4
    EXPECT_EQ(st.position, 23);
    EXPECT_NE(st.more, 0);
    EXPECT_EQ(s.doc.rows.back().name, Name(91));
    Load(Slot("example.test"), st);
    // Taking nobody is a normal end. A caller has to loop on `more`, because a count of 0 says
    // nothing about members still unread.
    EXPECT_EQ(st.count, 0); // the last page takes nobody
    EXPECT_EQ(st.more, 0);
    EXPECT_EQ(s.doc.RowCount(), 23);
}

TEST_F(AccountLoaderTest, AMissingMailGroupEndsTheLoadWithNoRows)
{
    AddAccount("ann", "pw", {"example.test"});
    s.doc.mailGroup = "NoSuchGroup";
    LoadState st;
    // The error comes back as the result, and `more` must be 0 with it, or a loop that runs until
    // `more` is 0 would never end.
    EXPECT_EQ(Load(Slot("example.test"), st), static_cast<int>(NERR_GroupNotFound));
    EXPECT_EQ(st.count, 0);
    EXPECT_EQ(st.more, 0);
    EXPECT_EQ(s.doc.RowCount(), 0);
}

TEST_F(AccountLoaderTest, MembersAreListedByTheirDottedGroups)
{
    // Thirty dotless groups made ahead of a domain's group: more than a
    // short read of the group list holds.
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) {
        many.push_back("staff" + std::to_string(i));
        AddLocalGroup(nullptr, many.back().c_str(), "");
    }
    AddDomainGroup(nullptr, "late.test");
    many.push_back("late.test");
    AddLocalGroup(nullptr, "localdom", "");
    AddAccount("one", "pw", {"example.test"});
    AddAccount("two", "pw", {"example.test", "other.test"});
    AddAccount("free", "pw", {});
    AddAccount("dotless", "pw", {"localdom"});
    AddAccount("many", "pw", many);
    // Made with no groups at all, so this account is not even in the mail group and must not be
    // taken by any domain, unlike "free", which has the mail group alone.
    ASSERT_EQ(AddWinUser(nullptr, "", "", "nogroup", "pw", ""), 0u);

    // The domain goes in and comes out. A matching dotted group takes the account and keeps the
    // spelling asked for. An account without any dotted group is taken by every domain, and the
    // domain comes back blank. One that is not taken leaves the text as it was. So "dotless" in
    // localdom is taken as a free account, not because the names match.
    struct Case {
        const char* account;
        const char* domain;
        int taken;
        const char* domainAfter;
    } cases[] = {
        {"one", "example.test", 1, "example.test"},
        {"one", "EXAMPLE.Test", 1, "EXAMPLE.Test"},
        {"one", "other.test", 0, "other.test"},
        {"one", "localdom", 0, "localdom"}, // dotless: never a dotted group's match
        {"two", "example.test", 1, "example.test"},
        {"two", "other.test", 1, "other.test"},
        {"free", "example.test", 1, ""},
        {"free", "other.test", 1, ""},
        {"dotless", "localdom", 1, ""},
        {"dotless", "example.test", 1, ""},
        {"many", "late.test", 1, "late.test"},
        {"many", "example.test", 0, "example.test"},
        {"nogroup", "example.test", 0, "example.test"},
        {"nobody", "example.test", 0, "example.test"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since the call may blank the text it is given.
        std::string domain = c.domain;
        EXPECT_EQ(IsUserInDomainGroup("", &domain, c.account), c.taken) << c.account << " in " << c.domain;
        EXPECT_EQ(domain, c.domainAfter) << c.account << " in " << c.domain;
    }

    // The loader's rows show the same.
    LoadState st;
    // One call is enough: the few members fit on the first page. "one" and "many" are missing from
    // the rows because their dotted groups name other domains.
    Load(Slot("other.test"), st);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CAccountRecord& r : s.doc.rows) {
        rows.emplace_back(r.name, r.domain);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"two", "other.test"}, {"free", ""}, {"dotless", ""}}));
}

TEST_F(AccountLoaderTest, AnExportWritesTenFieldsAndNoRowsAndNeverAPassword)
{
    // A full name with a line end and a tab must not make a line of its own.
    ASSERT_EQ(AddWinUser(nullptr, "Ann\nevil\tpw", HomeOf("ann").c_str(), "ann", "secret",
                         "NQTUsers,example.test"),
              0u);
    // bob has no domain, no full name and no mail files, so his line shows that empty fields keep
    // their tabs and the line still has ten fields.
    AddAccount("bob", "hidden", {});
    CreateMailDirectory("ann");
    WritePasswordFile("ann", "secret");
    SetPop3Off("ann", 1);
    WriteSizeControl("ann", 5000);

    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    LoadState st;
    EXPECT_EQ(Load(Slot("example.test"), st, out), 0);
    EXPECT_EQ(st.count, 2);
    // With an export file the members are counted but not added to the rows, so an export leaves
    // the list in view as it was.
    EXPECT_EQ(s.doc.RowCount(), 0);
    // The stream was just written to; C requires a reposition before it may be read, and the text
    // starts at the beginning.
    std::rewind(out);
    std::string text;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) {
        text.append(buf, n);
    }
    std::fclose(out);
    // The line end and the tab in ann's name have become spaces, so each account stays one line of
    // ten fields. The second field is the placeholder, although ann's password was both stored and
    // filed.
    EXPECT_EQ(text, "ann\t**********\tAnn evil pw\texample.test\t" + HomeOf("ann") + "\t1\t1\t5000\t0\t1\n" +
                        "bob\t**********\t\t\t" + HomeOf("bob") + "\t0\t0\t0\t1\t1\n");
}

TEST_F(AccountLoaderTest, TheTraceFileFollowsTheSwitchReadAtEveryCall)
{
    fs::create_directories(R + "/etc/zov");
    const std::string log = R + "/etc/zov/manager.log";
    AddAccount("ann", "pw", {"example.test"});
    AddAccount("bob", "pw", {"other.test"});
    LoadState st;
    Load(Slot("example.test"), st);
    EXPECT_FALSE(fs::exists(log));

    RegWriteDwordRoot(nullptr, MAILBOX_SETTINGS_KEY, "UserManagerLog", 1);
    // Without the reset the next call would go on from the old position instead of starting a new
    // load.
    st = {};
    Load(Slot("example.test"), st);
    // Both members of the mail group are traced, the one not taken as well: ann matches and her
    // details are read, bob ends at "unmach". The total of 2 therefore counts members read and not
    // rows listed.
    const std::string one = "GetWinUserList() Start. PDC=,LocalGroup=NQTUsers\n"
                            "nr=2,total=2,reshandle=0\n"
                            "\naccount=ann: mach domain=example.test, read=1\n"
                            "account=ann:UserQuery2() End\n"
                            "account=ann:CheckUserFile() End\n"
                            "\naccount=bob: unmach domain=example.test\n";
    EXPECT_EQ(testfiles::ReadFile(log), one);
    struct stat sb {};
    ASSERT_EQ(stat(log.c_str(), &sb), 0);
    // The trace names accounts and domains, so the owner may write it, the group may read it and
    // others get nothing.
    EXPECT_EQ(sb.st_mode & 0777, 0640u);

    // Appended to, never rewritten; off again, nothing more.
    st = {};
    Load(Slot("example.test"), st);
    EXPECT_EQ(testfiles::ReadFile(log), one + one);
    RegWriteDwordRoot(nullptr, MAILBOX_SETTINGS_KEY, "UserManagerLog", 0);
    st = {};
    Load(Slot("example.test"), st);
    EXPECT_EQ(testfiles::ReadFile(log), one + one);
}

TEST_F(AccountLoaderTest, TheTraceFileIsNeverFollowedThroughASymlink)
{
    fs::create_directories(R + "/etc/zov");
    // Nothing exists at the target yet. If the log were opened through the link, the file would be
    // created there, and that is what the check looks for.
    const std::string target = R + "/elsewhere";
    fs::create_symlink(target, R + "/etc/zov/manager.log");
    WriteManagerLog("line");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AccountLoaderTest, KindsHaveTheirLoaders)
{
    for (const char* name : {"list@example.test", "List2@EXAMPLE.TEST", "other@other.test", "bare"}) {
        RegEnsureKey(nullptr, (std::string(LISTS_KEY) + "\\" + name).c_str());
    }
    RowLoader lists = LoaderOfKind(kKindMList);
    ASSERT_NE(lists, nullptr);
    LoadState st;
    do {
        lists(Slot("example.test", kKindMList), s.doc, nullptr, &st.position, &st.count, &st.total, &st.more);
    } while (st.more != 0);
    std::vector<std::string> names = RowNames();
    // Sorted because the test does not depend on the order in which the keys are read. Capitals
    // come before small letters, so "List2" stands first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"List2@EXAMPLE.TEST", "bare", "list@example.test"}));
    for (int i = 0; i < s.doc.RowCount(); ++i) {
        EXPECT_EQ(s.doc.rows[i].index, i);
        EXPECT_EQ(s.doc.rows[i].kind, kKindMList);
    }

    // Without an Aliases key the alias loader hands over nothing and ends
    // at once.
    RowLoader aliases = LoaderOfKind(kKindAliases);
    ASSERT_NE(aliases, nullptr);
    // Starts with a stale count of 5 and `more` set, so the zeros below must come from the loader
    // itself. If it left `more` alone, a loop over it would not end.
    st = {0, 5, 0, 1};
    aliases(Slot("example.test", kKindAliases), s.doc, nullptr, &st.position, &st.count, &st.total, &st.more);
    EXPECT_EQ(st.count, 0);
    EXPECT_EQ(st.more, 0);
    EXPECT_EQ(LoaderOfKind(kKindUser), &GetWinUserList);
    // A kind text has to match exactly; another case or an empty text gives no loader, so a caller
    // must be ready for null.
    EXPECT_EQ(LoaderOfKind("user"), nullptr);
    EXPECT_EQ(LoaderOfKind(""), nullptr);
}

} // namespace
