// The account operations through the program: views, join, query,
// password change, leave and forwarding with their pages, and what each
// leaves in the accounts, the registry and the files.
#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>

#include "tests/cgi/badinput/tests/cgibinary.h"

namespace {

using namespace cgitest;

// Each test starts on a fresh root in which ann, a member of NQTUsers, is the one account. That is
// why tests may compare the whole user list with "ann\n". Requests go through Cgi(), and effects
// are read back with Now(), Snapshot(), PasswordIs() or straight from files in the mailbox and the
// site directory.
class CgiOperations : public CgiBinaryTest {
protected:
    void SetUp() override
    {
        // Has to come first: it makes the root and the NQTUsers group that AddMailUser puts ann
        // into.
        CgiBinaryTest::SetUp();
        AddMailUser("ann", "ann-pw");
    }
    // The mailbox directory of the default template.
    std::string MailDir(const std::string& name) { return R + "/home/" + name + "/INETMAIL/INBOX/"; }
    // A missing path gives 0, so a comparison with 0600 also fails when the file was not written.
    // lstat reports a symbolic link itself and not its target.
    static unsigned Mode(const std::string& path)
    {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    // A request and the page it must answer with.
    struct PageCase {
        const char* method;
        const char* form;
        const char* page;
    };
    // Compares only the page name, and goes on after a mismatch so that one run shows every wrong
    // case. Callers that need "nothing changed" take Now() before and compare it afterwards.
    void ExpectPages(std::initializer_list<PageCase> cases)
    {
        for (const PageCase& c : cases) {
            SCOPED_TRACE(c.form);
            EXPECT_EQ(Cgi({c.method, c.form}).page, c.page);
        }
    }
    // Whether the page's error field holds exactly `error`.
    static bool ShowsError(const CgiAnswer& a, const std::string& error)
    {
        // The closing bracket directly after the text makes the match exact. An `error` of ""
        // therefore asks for an empty field, not for just any field.
        return a.body.find("error[<!--error-->" + error + "]") != std::string::npos;
    }
    // A request of `form` through the site path `pathInfo`.
    static CgiRequest AtSite(const char* pathInfo, const char* form, const char* method = "GET")
    {
        // The path is not a constructor parameter of CgiRequest, so it replaces the default "/t/"
        // afterwards.
        CgiRequest r{method, form};
        r.pathInfo = pathInfo;
        return r;
    }
    // A key below the suite's own key.
    void MakeSuiteKey(const std::string& sub)
    {
        // `sub` may span levels, as in Lists\staff; the tests rely on mkkey making the parent
        // Lists as well.
        ASSERT_EQ(Tool("zovreg", {"mkkey", std::string(kSuiteKey) + "\\" + sub}).exitCode, 0);
    }
};

TEST_F(CgiOperations, VersionViewsAndTheHeaderAlone)
{
    for (const char* arg : {"-version", "-VERSION"}) {
        // The switch is taken in either letter case and the version line is the entire output,
        // without the CGI header. So `out` is compared; `body` would be empty here.
        CgiAnswer v = Cgi({"GET", ""}, {arg});
        EXPECT_EQ(v.out, "ZovUser.exe(CGI) v1.12\n");
    }
    // A second argument turns the switch off, and the request is answered as usual.
    EXPECT_EQ(Cgi({"GET", "mode=QV"}, {"-version", "x"}).page, "vi_query.html");

    // A page of "" is the header alone.
    const PageCase cases[] = {
        {"GET", "mode=QV", "vi_query.html"},
        {"GET", "mode=PV", "vi_pass.html"},
        {"GET", "mode=DV", "vi_leave.html"},
        {"GET", "mode=AV&id=bob&newpass=x", "vi_join.html"},
        {"GET", "mode=AV&id=bob", "ng_joindata.html"},
        {"POST", "mode=AV&id=bob&newpass=x", "vi_join.html"},
        {"GET", "", ""},
        {"GET", "mode=X", ""},
        {"GET", "mode=qv", ""},
        {"POST", "mode=", ""},
        {"GET", "mode=LX", ""},
        {"GET", "mode=L", ""},
    };
    State before = Now();
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.form);
        CgiAnswer a = Cgi({c.method, c.form});
        // Without the header, Cgi() leaves `body` and `page` empty, and the cases that expect no
        // page would pass on a broken answer. Hence the header is asserted first.
        ASSERT_TRUE(a.header) << a.out;
        EXPECT_EQ(a.page, c.page);
        // An empty `page` only means that the body does not start with "page=". The body itself
        // has to be checked to prove that nothing follows the header.
        if (!*c.page) {
            EXPECT_EQ(a.body, "");
        }
        EXPECT_EQ(a.err, "");
    }
    // Views are read-only, even the join view that is sent an id and a password by POST.
    EXPECT_EQ(Now(), before);
}

TEST_F(CgiOperations, SiteMustBeADirectoryBelowTheRoot)
{
    // The link leads to the real site with all its pages, so the "file not found" answer below
    // comes from refusing the link and not from a missing page.
    ASSERT_EQ(Tool("/bin/ln", {"-s", site_, R + "/etc/zov/cgi/linked"}).exitCode, 0);
    ASSERT_EQ(Tool("/bin/mkdir", {"-p", R + "/etc/zov/cgi/empty"}).exitCode, 0);
    struct Case {
        const char* pathInfo;
        const char* form;
        const char* body;
    } cases[] = {
        {"/linked/", "mode=QV", "file not found. (vi_query.html)<BR>\n"},
        {"/../", "mode=QV", "file not found. (vi_query.html)<BR>\n"},
        {"/t/../t/", "mode=AV&id=x&newpass=y", "file not found. (vi_join.html)<BR>\n"},
        {"//", "mode=F", "file not found. (ng_forward.html)<BR>\n"},
        {"/t", "mode=QV", "file not found. (vi_query.html)<BR>\n"},
        {"/abcdefghijklmnopqrstuvwxyz0123456/", "mode=QV", "file not found. (vi_query.html)<BR>\n"},
        {"/t/", "mode=X", ""},
        {"/linked/", "mode=X", ""},
        {"/empty/", "mode=QV", "file not found. (vi_query.html)<BR>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathInfo);
        // The whole output is compared: a refused site still gets the normal header, followed by
        // one line that names the page. An unknown mode asks for no page, so it gives the bare
        // header even through the link.
        EXPECT_EQ(Cgi(AtSite(c.pathInfo, c.form)).out, kHeader + c.body);
    }
    // Nothing runs through a refused site: no account, no log.
    EXPECT_EQ(Cgi(AtSite("/linked/", "mode=A&id=bob&newpass=pw&group=NQTUsers", "POST")).body,
              "file not found. (vi_join.html)<BR>\n");
    // The join sent through the link was complete and would have made bob at a proper site.
    EXPECT_EQ(Net({"user", "list"}), "ann\n");
}

TEST_F(CgiOperations, JoinMakesAMailUser)
{
    // Only the file tree is kept here, since the accounts are meant to change.
    Tree before = Snapshot();
    // The form names ann's home as the new user's directory. The page may echo that value, but the
    // account must get home/bob and ann's directory must stay untouched.
    std::string victim = R + "/home/ann";
    CgiAnswer a = Post("mode=A&id=bob&newpass=bob-pw&renewpass=bob-pw&fullname=Bob+B%C3%A9&group=NQTUsers,"
                       "Administrators&auth=on&homedir=" + victim);
    ASSERT_EQ(a.page, "ok_join.html") << a.out;
    EXPECT_NE(a.body.find("<INPUT NAME=\"homedir\" VALUE=\"" + victim + "\">"), std::string::npos);
    std::string info = Net({"user", "info", "bob"});
    // The form decoding is checked too: "+" becomes a space, and %C3%A9 becomes the two bytes of
    // one UTF-8 letter.
    EXPECT_NE(info.find("full_name\tBob B\xC3\xA9\n"), std::string::npos) << info;
    EXPECT_NE(info.find("home\t" + R + "/home/bob\n"), std::string::npos) << info;
    EXPECT_NE(info.find("groups\tNQTUsers\n"), std::string::npos) << "only the mail group joined: " << info;
    EXPECT_TRUE(PasswordIs("bob", "bob-pw"));

    std::string apop = MailDir("bob") + "apop.dat";
    std::string scrambled = testfiles::ReadFile(apop);
    ASSERT_FALSE(scrambled.empty());
    EXPECT_EQ(scrambled.back(), '\n');
    // The first newline is also the last character, so the file holds exactly one line.
    EXPECT_EQ(scrambled.find('\n'), scrambled.size() - 1);
    EXPECT_EQ(Mode(apop), 0600u);

    std::string log = testfiles::ReadFile(site_ + "useradd.log");
    EXPECT_EQ(log.front(), '[');
    // "], bob\n" is 7 characters long; what stands before it in the brackets varies and is not
    // compared.
    EXPECT_EQ(log.substr(log.size() - 7), "], bob\n") << log;
    EXPECT_EQ(Mode(site_ + "useradd.log"), 0640u);

    std::vector<std::string> changed = Changed(before, Snapshot());
    for (const std::string& path : changed) {
        // Whatever lies under home/bob may be new, and so may "home" itself, which the first join
        // can create. Any other path, such as one under home/ann, fails the test.
        EXPECT_TRUE(path.rfind("home/bob", 0) == 0 || path == "home" || path == "etc/zov/cgi/t/useradd.log")
            << path;
    }

    // Without auth the account has no password file.
    ASSERT_EQ(Post("mode=A&id=cy&newpass=cy-pw&group=NQTUsers").page, "ok_join.html");
    EXPECT_FALSE(fs::exists(MailDir("cy") + "apop.dat"));
    std::string both = testfiles::ReadFile(site_ + "useradd.log");
    // The log is appended to: the text after the first join is an unchanged prefix of the text
    // after the second, which makes two lines in all.
    EXPECT_EQ(both.rfind(log, 0), 0u);
    EXPECT_EQ(both.substr(both.size() - 6), "], cy\n");
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
}

TEST_F(CgiOperations, JoinRefusals)
{
    // The setup gives each taken name its own reason: list names with their "-request" address, a
    // list that exists only in a.test, the postmaster names, and a home directory without an
    // account.
    MakeSuiteKey("Lists\\staff");
    MakeSuiteKey("Lists\\news@a.test");
    SetSuite("DomainNamesAreLocal", "multi_sz", {"a.test"});
    SetSuite("PostMaster", "sz", {"chief@a.test"});
    ASSERT_EQ(Tool("/bin/mkdir", {"-p", R + "/home/gone"}).exitCode, 0);
    struct Case {
        const char* form;
        const char* page;
        const char* error;
    } cases[] = {
        {"mode=A&id=ann&newpass=x&group=NQTUsers", "ng_join.html", ""},
        {"mode=A&id=ANN&newpass=x&group=NQTUsers", "ng_join.html", ""},
        {"mode=A&id=staff&newpass=x&group=NQTUsers", "ng_join.html", ""},
        {"mode=A&id=staff-request&newpass=x&group=NQTUsers", "ng_join.html", ""},
        {"mode=A&id=news&newpass=x&group=NQTUsers,a.test", "ng_join.html", ""},
        {"mode=A&id=postmaster&newpass=x&group=NQTUsers", "ng_join.html", ""},
        {"mode=A&id=Chief&newpass=x&group=NQTUsers", "ng_join.html", ""},
        {"mode=A&id=gone&newpass=x&group=NQTUsers", "ng_join.html", ""},
        {"mode=A&id=a%2Bb&newpass=x", "ng_joindata.html", "It specifies a disabled character in the account."},
        {"mode=A&id=...&newpass=x", "ng_joindata.html", "It specifies a disabled character in the account."},
        {"mode=A&newpass=x", "ng_joindata.html", "Enter the mail account to want to register."},
        {"mode=A&id=dan", "ng_joindata.html", "Enter a password. (Within the en 14 character)"},
        {"mode=A&id=dan&newpass=x&fullname=a%0Ab", "ng_joindata.html",
         "A field is too long or holds a control character."},
        {"mode=A&id=dan&newpass=x&group=NQTUsers&fullname=" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "ng_joindata.html", "A field is too long or holds a control character."},
    };
    // Taken after the setup, so the keys and the directory made above count as the state to keep.
    State before = Now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        CgiAnswer a = Post(c.form);
        EXPECT_EQ(a.page, c.page);
        // A name that is taken gives ng_join.html with an empty error field; only faulty form data
        // gets a text.
        EXPECT_TRUE(ShowsError(a, c.error)) << a.body;
        EXPECT_EQ(a.err, "");
    }
    // The store refuses a 21-character name; its status is the one line.
    CgiAnswer longName = Post("mode=A&id=abcdefghijklmnopqrstu&newpass=x&group=NQTUsers");
    // The status line stands before the page, so Cgi() finds no "page=" at the start and leaves
    // `page` empty. The body is compared instead.
    EXPECT_EQ(longName.body.rfind("Error adding user: 2202<BR>\npage=ng_join.html\n", 0), 0u) << longName.body;
    EXPECT_EQ(Post("mode=A&id=ann&newpass=x&group=NQTUsers").body.rfind("page=ng_join.html", 0), 0u)
        << "an existing account gives no line";
    // Covers all the refused posts at once, including that none of them left a useradd.log.
    EXPECT_EQ(Now(), before);

    // By GET a join only shows its view.
    EXPECT_EQ(Get("mode=A&id=dan&newpass=x&group=NQTUsers").page, "vi_join.html");
    EXPECT_EQ(Net({"user", "list"}), "ann\n");
}

TEST_F(CgiOperations, JoinGroupsAndLimits)
{
    SetSuite("DomainNamesAreLocal", "multi_sz", {"a.test", "b.test"});
    ASSERT_EQ(Tool("zovnet", {"group", "add", "a.test"}).exitCode, 0);
    ASSERT_EQ(Tool("zovnet", {"group", "add", "b.test"}).exitCode, 0);
    // The group has to exist: only then does its empty member list below show that the join
    // ignored it, rather than that there was nothing to join.
    ASSERT_EQ(Tool("zovnet", {"group", "add", "Administrators"}).exitCode, 0);
    ASSERT_EQ(Tool("zovnet", {"group", "addmember", "b.test", "ann"}).exitCode, 0);
    // This key is not below kSuiteKey, so MakeSuiteKey and SetSuite cannot write it.
    std::string limits = "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber";
    ASSERT_EQ(Tool("zovreg", {"mkkey", limits}).exitCode, 0);
    ASSERT_EQ(Tool("zovreg", {"set", limits, "a.test", "dword", "5"}).exitCode, 0);
    ASSERT_EQ(Tool("zovreg", {"set", limits, "b.test", "dword", "1"}).exitCode, 0);

    // Only the second domain is full.
    State before = Now();
    // a.test has 0 of 5 members, but b.test has ann as 1 of 1. One full domain refuses the whole
    // join, and a.test must not gain bob either.
    EXPECT_EQ(Post("mode=A&id=bob&newpass=pw&group=NQTUsers,a.test,b.test").page, "ng_joinlimit.html");
    EXPECT_EQ(Now(), before);

    ASSERT_EQ(Tool("zovreg", {"set", limits, "b.test", "dword", "2"}).exitCode, 0);
    // With a limit of 2, b.test has room for bob. A.TEST finds the group a.test in spite of the
    // letter case, and Administrators is dropped without failing the join.
    ASSERT_EQ(Post("mode=A&id=bob&newpass=pw&group=NQTUsers,A.TEST,b.test,Administrators").page, "ok_join.html");
    EXPECT_NE(Net({"user", "info", "bob"}).find("groups\tNQTUsers,a.test,b.test\n"), std::string::npos)
        << Net({"user", "info", "bob"});
    EXPECT_EQ(Net({"group", "members", "Administrators"}), "");
    // b.test now holds ann and bob, 2 of 2.
    EXPECT_EQ(Post("mode=A&id=cy&newpass=pw&group=NQTUsers,b.test").page, "ng_joinlimit.html");

    // A count over one answer of the member list (three entries) is the
    // total still.
    for (const char* name : {"m1", "m2", "m3", "m4"}) {
        ASSERT_EQ(Tool("zovnet", {"user", "add", name}, "pw\n").exitCode, 0);
        ASSERT_EQ(Tool("zovnet", {"group", "addmember", "a.test", name}).exitCode, 0);
    }
    // a.test holds bob and m1 to m4, which is 5 of 5. With the limit raised to 6, cy fits in as
    // the sixth.
    EXPECT_EQ(Post("mode=A&id=cy&newpass=pw&group=NQTUsers,a.test").page, "ng_joinlimit.html");
    ASSERT_EQ(Tool("zovreg", {"set", limits, "a.test", "dword", "6"}).exitCode, 0);
    EXPECT_EQ(Post("mode=A&id=cy&newpass=pw&group=NQTUsers,a.test").page, "ok_join.html");
    ASSERT_EQ(Tool("zovreg", {"set", limits, "a.test", "dword", "0"}).exitCode, 0);

    // A domain without its group: the join fails and the account goes.
    SetSuite("DomainNamesAreLocal", "multi_sz", {"a.test", "b.test", "c.test"});
    EXPECT_EQ(Post("mode=A&id=dan&newpass=pw&group=NQTUsers,c.test").page, "ng_join.html");
    // cy is listed from the join above; dan is not, since an account whose group cannot be joined
    // is not kept.
    EXPECT_EQ(Net({"user", "list"}), "ann\nbob\ncy\nm1\nm2\nm3\nm4\n");
}

TEST_F(CgiOperations, QueryTellsATakenName)
{
    MakeSuiteKey("Lists\\staff");
    // ok_query.html means the name is taken, by an account or a list, and letter case does not
    // matter. Unlike the changing operations, a query runs by GET as well as by POST. A missing id
    // counts as not taken.
    ExpectPages({
        {"GET", "mode=Q&id=ann", "ok_query.html"},
        {"GET", "mode=Q&id=ANN", "ok_query.html"},
        {"POST", "mode=Q&id=staff", "ok_query.html"},
        {"GET", "mode=Q&id=staff-REQUEST", "ok_query.html"},
        {"GET", "mode=Q&id=bob", "ng_query.html"},
        {"GET", "mode=Q", "ng_query.html"},
    });
}

TEST_F(CgiOperations, PasswordChange)
{
    AddMailUser("cy", "cy-pw");
    // This account is not in NQTUsers, so its change is refused even with the right password.
    ASSERT_EQ(Tool("zovnet", {"user", "add", "outsider"}, "out-pw\n").exitCode, 0);
    State before = Now();
    ExpectPages({
        {"GET", "mode=P&id=ann&oldpass=ann-pw&newpass=n&renewpass=n", "vi_pass.html"},
        {"POST", "mode=P&id=ann&oldpass=ann-pw&newpass=n&renewpass=m", "ng_pass.html"},
        {"POST", "mode=P&id=ann&oldpass=wrong&newpass=n&renewpass=n", "ng_pass.html"},
        {"POST", "mode=P&id=ann&oldpass=ann-pw&newpass=&renewpass=", "ng_pass.html"},
        {"POST", "mode=P&id=outsider&oldpass=out-pw&newpass=n&renewpass=n", "ng_pass.html"},
        {"POST", "mode=P&id=nobody&oldpass=x&newpass=n&renewpass=n", "ng_pass.html"},
        {"POST", "mode=P&id=ann&oldpass=ann-pw&newpass=n%0A&renewpass=n%0A", "ng_pass.html"},
        {"POST", "mode=P&id=ann&oldpass=ann-pw&newpass=" "aaaaaaaaaaaaaaaaaaaaaaaa&renewpass=" "aaaaaaaaaaaaaaaaaaaaaaaa",
         "ng_pass.html"},
    });
    EXPECT_EQ(Now(), before);
    // Now() holds names and members but no passwords, so an unwanted change would show only
    // through a logon.
    EXPECT_TRUE(PasswordIs("ann", "ann-pw"));

    ASSERT_EQ(Post("mode=P&id=ANN&oldpass=ann-pw&newpass=new-pw&renewpass=new-pw&auth=on").page, "ok_pass.html");
    EXPECT_FALSE(PasswordIs("ann", "ann-pw"));
    EXPECT_TRUE(PasswordIs("ann", "new-pw"));
    EXPECT_TRUE(PasswordIs("cy", "cy-pw"));
    std::string first = testfiles::ReadFile(MailDir("ann") + "apop.dat");
    EXPECT_FALSE(first.empty());
    // The account is found in spite of the letter case, while the log keeps the id as it was
    // typed.
    EXPECT_NE(testfiles::ReadFile(site_ + "userpsw.log").find("], ANN\n"), std::string::npos);

    // The same password again is one change; the file is written anew.
    ASSERT_EQ(Post("mode=P&id=ann&oldpass=new-pw&newpass=new-pw&renewpass=new-pw&auth=on").page, "ok_pass.html");
    EXPECT_TRUE(PasswordIs("ann", "new-pw"));
    std::string second = testfiles::ReadFile(MailDir("ann") + "apop.dat");
    EXPECT_FALSE(second.empty());

    // Two password file names give two files; without auth both go.
    ASSERT_EQ(Tool("zovreg", {"mkkey", "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D"}).exitCode, 0);
    // Names a second password file next to apop.dat; from here a change with auth=on has to write
    // both.
    ASSERT_EQ(Tool("zovreg", {"set", "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D", "PasswordFile", "sz",
                              "pop.dat"}).exitCode, 0);
    ASSERT_EQ(Post("mode=P&id=ann&oldpass=new-pw&newpass=p3&renewpass=p3&auth=on").page, "ok_pass.html");
    EXPECT_TRUE(fs::exists(MailDir("ann") + "apop.dat"));
    EXPECT_TRUE(fs::exists(MailDir("ann") + "pop.dat"));
    // Leaving out auth=on removes the files, so no scrambled copy of an old password stays behind.
    ASSERT_EQ(Post("mode=P&id=ann&oldpass=p3&newpass=p4&renewpass=p4").page, "ok_pass.html");
    EXPECT_FALSE(fs::exists(MailDir("ann") + "apop.dat"));
    EXPECT_FALSE(fs::exists(MailDir("ann") + "pop.dat"));
}

TEST_F(CgiOperations, Leave)
{
    AddMailUser("cy", "cy-pw");
    // Sets the same password again just for its side effect: auth=on creates the mailbox
    // directory, which the message file below needs.
    ASSERT_EQ(Post("mode=P&id=ann&oldpass=ann-pw&newpass=ann-pw&renewpass=ann-pw&auth=on").page, "ok_pass.html");
    std::string dir = MailDir("ann");
    std::ofstream(dir + "1.MSG") << "x";
    State before = Now();
    ExpectPages({
        {"GET", "mode=D&id=ann&oldpass=ann-pw&box=on", "vi_leave.html"},
        {"POST", "mode=D&id=ann&oldpass=wrong&box=on", "ng_leavepass.html"},
        {"POST", "mode=D&id=ann&box=on", "ng_leavepass.html"},
        {"POST", "mode=D&id=ann&oldpass=ann-pw%0D&box=on", "ng_leavepass.html"},
        {"POST", "mode=D&id=zed&oldpass=x", "ng_leavepass.html"},
    });
    // The GET case carries the right password and box=on, yet it only shows the view and deletes
    // nothing.
    EXPECT_EQ(Now(), before);

    ASSERT_EQ(Post("mode=D&id=cy&oldpass=cy-pw").page, "ok_leave.html");
    EXPECT_EQ(Net({"user", "list"}), "ann\n");
    // box=on removes the mailbox directory although it still holds a message and apop.dat; the
    // home directory above it stays.
    ASSERT_EQ(Post("mode=D&id=ann&oldpass=ann-pw&box=on").page, "ok_leave.html");
    EXPECT_EQ(Net({"user", "list"}), "");
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::exists(R + "/home/ann"));
    std::string log = testfiles::ReadFile(site_ + "userdel.log");
    // The "[" directly after cy's line is the start of ann's entry, which shows that the second
    // leave appended to the log.
    EXPECT_NE(log.find("], cy\n["), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 7), "], ann\n");
}

TEST_F(CgiOperations, Forwarding)
{
    std::string ctl = MailDir("ann") + "nqt.ctl";
    State before = Now();
    struct Case {
        const char* method;
        const char* form;
        const char* error;
    } refused[] = {
        {"GET", "mode=F&id=ann&oldpass=ann-pw&forward=bob%40x.test", "Send the form with POST."},
        {"POST", "mode=F&id=ann&oldpass=wrong&forward=bob%40x.test", ""},
        {"POST", "mode=F&id=ann&oldpass=ann-pw&forward=x%40y%0A%5Bautoprocess%5D%0Amodule+evil",
         "A field is too long or holds a control character."},
        {"POST", "mode=F&id=ann&oldpass=ann-pw&forward=file%3A%2Fetc%2Fpasswd", "The forwarding address is invalid."},
        {"POST", "mode=F&id=ann&oldpass=ann-pw&forward=a%40b%2Cc%40d", "The forwarding address is invalid."},
        {"POST", "mode=F&id=ann&oldpass=ann-pw&forward=bob%40x.test&datadiscard=on&definedata=on&datasize=1k",
         "Datasize must be a number."},
        {"POST", "mode=F&id=ann&oldpass=ann-pw&forward=bob%40x.test&datadiscard=on&definedata=on&datasize=5%0A",
         "A field is too long or holds a control character."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.form);
        CgiAnswer a = Cgi({c.method, c.form});
        EXPECT_EQ(a.page, "ng_forward.html");
        // A wrong password gets an empty error field; the other refusals name their reason.
        EXPECT_TRUE(ShowsError(a, c.error)) << a.body;
    }
    // A refused request must not even leave an empty control file.
    EXPECT_EQ(Now(), before);

    ASSERT_EQ(Post("mode=F&id=ann&oldpass=ann-pw&forward=bob%40x.test&discard=on&datadiscard=on&definedata=on"
                   "&datasize=2147483647")
                  .page,
              "ok_forward.html");
    // The Discard line is the reverse of the form field: discard=on writes "no", and a form
    // without it writes "yes", as the next request shows. 2147483647, the largest signed 32-bit
    // number, has to come through unchanged.
    EXPECT_EQ(testfiles::ReadFile(ctl),
              "[AutoForward]\nForwardTo=bob@x.test\nDataDiscard=yes\nDatasize=2147483647\n\n[Delivery]\nDiscard=no\n");
    EXPECT_EQ(Mode(ctl), 0600u);
    EXPECT_TRUE(PasswordIs("ann", "ann-pw"));

    // An existing spelling is rewritten in place; an empty forward removes it.
    fs::rename(ctl, MailDir("ann") + "NQT.CTL");
    // Without datadiscard and definedata the size is not looked at: "junk" is accepted, and
    // neither DataDiscard nor Datasize is written.
    ASSERT_EQ(Post("mode=F&id=ann&oldpass=ann-pw&forward=cy%40x.test&datasize=junk").page, "ok_forward.html");
    EXPECT_EQ(testfiles::ReadFile(MailDir("ann") + "NQT.CTL"), "[AutoForward]\nForwardTo=cy@x.test\n\n[Delivery]\nDiscard=yes\n");
    // Rewriting must not add a second file under the lower-case name beside NQT.CTL.
    EXPECT_FALSE(fs::exists(ctl));
    // The form has no forward field at all, which counts as an empty one.
    ASSERT_EQ(Post("mode=F&id=ann&oldpass=ann-pw").page, "ok_forward.html");
    EXPECT_FALSE(fs::exists(MailDir("ann") + "NQT.CTL"));
}

} // namespace
