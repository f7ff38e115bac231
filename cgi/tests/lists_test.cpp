// The list modes of the user CGI: creation, settings, members and deletion
// gated by the list's own password, the name and member rules, the value
// mappings and order of the settings writer, and the list-name test of
// the account operations.
#include "cgi/lists.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/listrecord/listsettings.h"
#include "common/regvalue/keyexists.h"
#include "common/scramble/scramble.h"
#include "platform/accounts/accounts.h"
#include "platform/base/root.h"
#include "tests/support/regreads.h"
#include "tests/support/regwrites.h"
#include "tests/support/temproot.h"

namespace {

// Runs the list modes against a registry and accounts below a temporary root. A test builds lists
// with MakeList, fills a form with Post, calls one mode function and checks three things: the
// returned page name, the error and flags left in the form, and the registry afterwards. Refusals
// are tested by taking a Dump of the whole lists key before the calls and comparing it after each
// one, so a stray write anywhere below it shows. SetUp stops a test whose root or account setup
// failed before it touches anything.
class ListModesTest : public ::testing::Test, protected RegistryWrites, protected RegistryReads {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
    }

    // A list key with Members, its password and `members`.
    static void MakeList(const std::string& name, const std::string& password,
                         const std::vector<std::string>& members = {})
    {
        MakeKey(ListKeyPath(name) + "\\Members");
        // The password is passed on as given: a test may hand in plain text, scrambled text, or an
        // empty text for a list that has no usable password.
        SetText(ListKeyPath(name), "ListPassword", password);
        for (const std::string& m : members) {
            MakeKey(ListKeyPath(name) + "\\Members\\" + m);
        }
    }
    // A POST form of `mode` for the list `name` with the password `pass`.
    static CgiForm Post(const std::string& mode, const std::string& name, const std::string& pass)
    {
        CgiForm form;
        form.mode = mode;
        form.mlname = name;
        form.mlpass = pass;
        // Tests of a GET either set this back to false or start from a plain CgiForm.
        form.post = true;
        return form;
    }

    // Keys and values below `key`, one line each, depth-first: what a
    // refused operation must leave exactly as it was.
    static std::string Dump(const std::string& key)
    {
        HKEY h = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
            // A key that cannot be opened gives an empty text, while an existing empty key still
            // gives its "key" line, so creating or deleting a bare key changes the dump.
            return "";
        }
        std::string out = "key " + key + "\n";
        for (DWORD i = 0;; ++i) {
            char name[256];
            BYTE data[1024];
            // RegEnumValue overwrites both sizes with the lengths it found, so they are set anew
            // for each value. A value of more than 1024 bytes would end the loop, which test data
            // must stay below.
            DWORD chars = sizeof name, size = sizeof data, type = 0;
            if (RegEnumValue(h, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) {
                break;
            }
            // The type and the raw bytes are both included, so a value rewritten with the same
            // bytes but another type also counts as a change.
            out += std::string(name) + "=" + std::to_string(type) + ":" +
                   std::string(reinterpret_cast<char*>(data), size) + "\n";
        }
        // The handle is closed before the recursion, so a deep tree does not hold one open handle
        // per level.
        RegCloseKey(h);
        for (const std::string& s : SubkeyNames(key)) {
            out += Dump(key + "\\" + s);
        }
        return out;
    }
    static std::vector<std::string> Members(const std::string& list)
    {
        return SubkeyNames(ListKeyPath(list) + "\\Members");
    }
    static DWORD Number(const std::string& list, const char* name)
    {
        HKEY h = nullptr;
        // This start value is returned when the key or the value is missing, so a missing number
        // cannot pass for an expected 0 or 1.
        DWORD value = 0xDEADBEEF, size = sizeof value;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ListKeyPath(list).c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
            RegQueryValueEx(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            RegCloseKey(h);
        }
        return value;
    }
    static std::string Text(const std::string& list, const char* name)
    {
        HKEY h = nullptr;
        char buf[512];
        DWORD size = sizeof buf;
        // Keeps a missing value apart from one stored as an empty text; the setup test relies on
        // that when it expects "" for cleared addresses.
        std::string out = "<none>";
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ListKeyPath(list).c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
            if (RegQueryValueEx(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS) {
                // The whole byte count is taken over, so a terminator stored with the text would
                // make the comparisons fail.
                out.assign(buf, size);
            }
            RegCloseKey(h);
        }
        return out;
    }
    static void AddUser(const std::string& name)
    {
        // USER_INFO_1 takes writable character pointers, so the texts are copied into local
        // strings that live until NetUserAdd returns.
        std::string user = name;
        std::string password = "Secret-pw1";
        USER_INFO_1 ui{};
        ui.usri1_name = user.data();
        ui.usri1_password = password.data();
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        DWORD parm = 0;
        // ASSERT_EQ needs a function returning void and leaves only this helper; the calling test
        // goes on after a failure.
        ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&ui), &parm), 0u) << name;
    }

    ScopedZovRoot root_{"cgi-lists"};
    // Never opened: the mode functions take a site, but the tests look at the page name they
    // return and not at a filled page.
    CgiSite site_;
};

TEST_F(ListModesTest, ListNameRule)
{
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // Tested at the limit and one character above it, so a change of the constant moves both cases
    // along.
    const std::string max(kMaxListNameChars, 'a');
    const Case cases[] = {
        {"plain", "staff", true},
        {"with domain", "staff@a.example", true},
        {"dots and blanks inside", "big team.v2", true},
        {"longest", max, true},
        {"empty", "", false},
        {"one too long", max + "a", false},
        {"only dots", "...", false},
        {"only blanks and dots", " . ", false},
        {"two at signs", "a@b@c", false},
        {"at sign first", "@a.example", false},
        {"at sign last", "staff@", false},
        {"backslash", "staff\\Members", false},
        {"slash", "a/b", false},
        {"plus", "a+b", false},
        {"angle bracket", "<img>", false},
        {"quote", "a\"b", false},
        {"control character", "a\tb", false},
        {"DEL", "a\x7f", false},
        {"byte above 126", "caf\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        // The function returns the message of the refusal, so an empty text means that the name is
        // accepted.
        EXPECT_EQ(ListNameRefusal(c.text).empty(), c.valid) << c.name;
    }
    // Each of the sixteen refused characters on its own.
    for (char ch : std::string("\"/\\[];:|=,+*?<>")) {
        EXPECT_EQ(ListNameRefusal(std::string("a") + ch + "b"), kListNameText) << ch;
    }
}

TEST_F(ListModesTest, MemberLineRule)
{
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        std::vector<std::string> lines;
    };
    // 255 characters is the last accepted length; the case with one more "m" also has a good first
    // line, which shows that a single bad line refuses the whole text.
    const std::string longest(255, 'm');
    const Case cases[] = {
        {"three lines, a final empty one", "a@x\nb@x\nc@x\n", true, {"a@x", "b@x", "c@x"}},
        {"empty lines skipped, blanks kept", "\n a@x \n\n", true, {" a@x "}},
        {"a name with its address", "Ann <ann@x>", true, {"Ann <ann@x>"}},
        {"longest line", longest, true, {longest}},
        {"nothing", "", true, {}},
        {"one line too long refuses all", "a@x\n" + longest + "m", false, {}},
        {"backslash refuses all", "a@x\nb\\c", false, {}},
        {"lone CR refuses all", "a@x\rb@x", false, {}},
        {"tab refuses all", "a@x\tb", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        EXPECT_EQ(MemberLines(c.text, &lines), c.valid) << c.name;
        // After a refusal the content of `lines` is left unchecked, so callers should not rely on
        // it.
        if (c.valid) {
            EXPECT_EQ(lines, c.lines) << c.name;
        }
    }
}

TEST_F(ListModesTest, AddCreatesTheListWithItsPasswordAlone)
{
    CgiForm form = Post("LA", "staff@a.example", "List pass 1");
    EXPECT_EQ(ListAdd(form, site_), "ml-setup.html");
    EXPECT_EQ(form.error, "");
    EXPECT_TRUE(form.showMembers);
    EXPECT_TRUE(KeyExists(ListKeyPath("staff@a.example") + "\\Members"));
    // Stored as typed; no other value: the readers' defaults hold.
    EXPECT_EQ(ValueNames(ListKeyPath("staff@a.example")), std::vector<std::string>{"ListPassword"});
    EXPECT_EQ(Text("staff@a.example", "ListPassword"), "List pass 1");
    // None of these values is stored, as the name list above shows; they are what reading a list
    // without settings puts into the form.
    EXPECT_EQ(form.mlreplyto, 1);
    EXPECT_EQ(form.mlexheader, 1);
    EXPECT_EQ(form.mlwhocanpost, 0);
    EXPECT_EQ(form.mlcount, "0");
}

TEST_F(ListModesTest, AddRefusalsChangeNothing)
{
    // The setup gives each refusal its own cause: two existing lists, one of them without a
    // password, an account, a home directory without an account, and a PostMaster address. A name
    // that collided with two of them would no longer show which rule refused it.
    MakeList("open", "right");
    MakeList("nopass", "");
    AddUser("ann");
    std::filesystem::create_directories(ZovPath("home/bob"));
    MakeKey("SOFTWARE\\KAVRO\\NQT");
    SetText("SOFTWARE\\KAVRO\\NQT", "PostMaster", "Hostmaster@a.example");
    struct Case {
        const char* name;
        std::string mlname, mlpass;
        bool post;
        const char* fault; // a field cut or holding a control character
        std::string error;
    };
    const Case cases[] = {
        {"by GET", "new", "pw", false, nullptr, kPostOnlyText},
        {"field fault", "new", "pw", true, "mlname", kFieldFaultText},
        {"password fault", "new", "pw", true, "mlpass", kFieldFaultText},
        {"bad name", "a+b", "pw", true, nullptr, kListNameText},
        {"no password", "new", "", true, nullptr, kListPasswordNeededText},
        {"an account's name", "ann", "pw", true, nullptr, kListNameTakenText},
        {"an account's name in any case", "ANN@a.example", "pw", true, nullptr, kListNameTakenText},
        {"a home directory's name", "bob", "pw", true, nullptr, kListNameTakenText},
        {"postmaster", "PostMaster@b.example", "pw", true, nullptr, kListNameTakenText},
        {"the PostMaster local part", "hostmaster", "pw", true, nullptr, kListNameTakenText},
        {"existing list, wrong password", "open", "wrong", true, nullptr, kListPasswordWrongText},
        {"existing list, password case", "open", "RIGHT", true, nullptr, kListPasswordWrongText},
        {"existing list without password", "nopass", "anything", true, nullptr, kListHasNoPasswordText},
    };
    const std::string before = Dump(LISTS_KEY);
    for (const Case& c : cases) {
        CgiForm form = Post("LA", c.mlname, c.mlpass);
        // Post() sets this to true, so the GET case has to switch it off afterwards.
        form.post = c.post;
        if (c.fault) {
            // A fault is recorded under the field's name. The values in these cases are fine by
            // themselves, so the refusal comes from the record alone.
            form.faults.insert(c.fault);
        }
        EXPECT_EQ(ListAdd(form, site_), "ml-ng_join.html") << c.name;
        EXPECT_EQ(form.error, c.error) << c.name;
        // A wrong password must not open the member list, and neither may any other refusal.
        EXPECT_FALSE(form.showMembers) << c.name;
        EXPECT_EQ(Dump(LISTS_KEY), before) << c.name;
    }
}

TEST_F(ListModesTest, AddOfAnExistingListShowsItWithItsPassword)
{
    MakeList("open", "right", {"a@x"});
    // Stored numbers differ from those of the form: 3 in the registry is expected below as choice
    // 2.
    SetNumber(ListKeyPath("open"), "WhoCanSend", 3);
    SetText(ListKeyPath("open"), "MlToken", "[open]");
    const std::string before = Dump(LISTS_KEY);
    // Typed in capitals for a list made as "open": registry key names are compared without case,
    // so this finds the existing list and creates none.
    CgiForm form = Post("LA", "OPEN", "right");
    EXPECT_EQ(ListAdd(form, site_), "ml-setup.html");
    EXPECT_TRUE(form.showMembers);
    EXPECT_EQ(form.mlwhocanpost, 2);
    EXPECT_EQ(form.mltitle, "[open]");
    EXPECT_EQ(Dump(LISTS_KEY), before);
}

TEST_F(ListModesTest, SetupByGetShowsSettingsWithoutMembersOrWrites)
{
    MakeList("open", "right", {"a@x"});
    // 257 is 0x101 with a low byte of 1, so the box is checked; 256 is 0x100 with a low byte of 0,
    // so it is not, although the number itself is not zero.
    SetNumber(ListKeyPath("open"), "NoFrom", 257); // a check box holds one byte
    SetNumber(ListKeyPath("open"), "ListSave", 256);
    SetNumber(ListKeyPath("open"), "BounceAction", 2);
    SetText(ListKeyPath("open"), "Moderator", "mod@x");
    const std::string before = Dump(LISTS_KEY);
    CgiForm form;
    form.mode = "LS";
    form.mlname = "open";
    form.mlnofrom = 0;
    // This typed address and the 0 above differ from what is stored, so the expectations below
    // show that a GET replaces form values by those of the list.
    form.mladminaddr = "typed@x";
    EXPECT_EQ(ListSetup(form, site_), "ml-setup.html");
    EXPECT_FALSE(form.showMembers);
    EXPECT_EQ(form.mlnofrom, 1);
    EXPECT_EQ(form.mlsave, 0);
    EXPECT_EQ(form.mlreport, 2);
    EXPECT_EQ(form.mladminaddr, "mod@x");
    EXPECT_EQ(Dump(LISTS_KEY), before);

    // A missing list shows the defaults.
    CgiForm missing;
    missing.mlname = "nosuch";
    // Both fields start with a value that is not the default, so a reader that left them untouched
    // would fail here.
    missing.mlreplyto = 0;
    missing.mlwhocanpost = 2;
    EXPECT_EQ(ListSetup(missing, site_), "ml-setup.html");
    EXPECT_EQ(missing.mlreplyto, 1);
    EXPECT_EQ(missing.mlexheader, 1);
    EXPECT_EQ(missing.mlwhocanpost, 0);
}

TEST_F(ListModesTest, WriterOrderAndValuesLeftAlone)
{
    // A bare key without password or members, so each value name found afterwards was put there by
    // the writer.
    MakeKey(ListKeyPath("bare"));
    CgiForm form = Post("LS", "bare", "set-pw");
    form.mlcount = "42";
    form.mltitle = "[bare]";
    form.mlreport = 1;
    form.mlwhocanpost = 1;
    WriteListSettings(form);
    // The comparison includes the order, not just the set of names, so moving a write inside
    // WriteListSettings breaks this test. AutoModule, MaxDivide and DomainDivide are absent
    // because the writer does not touch them.
    EXPECT_EQ(ValueNames(ListKeyPath("bare")),
              (std::vector<std::string>{"NoFrom", "ReplyTo", "ExtendHeader", "MlId", "MlToken", "ListSave",
                                        "ListSaveFolder", "ListPassword", "BounceAction", "BouncesTo",
                                        "ModeratorControlJoin", "ModeratorControlLeave", "Moderator", "WhoCanSend",
                                        "NoReply"}));
    EXPECT_EQ(Number("bare", "MlId"), 42u);
    EXPECT_EQ(Number("bare", "BounceAction"), 1u);
    EXPECT_EQ(Text("bare", "ListPassword"), "set-pw");

    // Who can post, form to registry and back; a counter that is no number.
    struct Case {
        int form;
        DWORD stored;
    };
    // The form's 0, 1 and 2 are stored as 2, 1 and 3, and another number such as 5 passes
    // unchanged both ways. A mapping changed in the writer must be changed in the reader too, or
    // the round trip fails.
    for (const Case c : {Case{0, 2}, Case{1, 1}, Case{2, 3}, Case{5, 5}}) {
        form.mlwhocanpost = c.form;
        // Trailing letters make the whole counter invalid: the stored number is 0 and not the
        // leading 12.
        form.mlcount = "12abc";
        WriteListSettings(form);
        EXPECT_EQ(Number("bare", "WhoCanSend"), c.stored) << c.form;
        EXPECT_EQ(Number("bare", "MlId"), 0u);
        // A fresh form, so the choice checked below can only come from the registry and not from
        // the form just written.
        CgiForm read;
        read.mlname = "bare";
        ReadListSettings(read);
        EXPECT_EQ(read.mlwhocanpost, c.form);
    }
}

TEST_F(ListModesTest, SetupWithThePasswordWritesSettingsAndMembers)
{
    // The stored password is scrambled while the form carries plain text, so the comparison has to
    // decode it. Other tests store plain text, which must match as well.
    MakeList("team", EncodeScrambledText("right"), {"old@x"});
    // The module name and the two divide numbers have no field in the form. They must survive the
    // save, which is why the writer sets single values and does not rebuild the key.
    SetText(ListKeyPath("team"), "AutoModule", "sample.so");
    SetNumber(ListKeyPath("team"), "MaxDivide", 7);
    SetNumber(ListKeyPath("team"), "DomainDivide", 9);
    // The form below leaves both addresses empty, and an empty field is written as an empty text:
    // the old address is cleared and not kept.
    SetText(ListKeyPath("team"), "BouncesTo", "bounce@x");
    SetText(ListKeyPath("team"), "Moderator", "mod@x");

    CgiForm form = Post("LS", "team", "right"); // matches the scrambled text
    form.mlnoreply = 1;
    form.mlwhocanpost = 2;
    form.mlmember = "a@x\nb@x\nc@x\n";
    EXPECT_EQ(ListSetup(form, site_), "ml-setup.html");
    EXPECT_EQ(form.error, "");
    EXPECT_TRUE(form.showMembers);
    // The typed lines are added to the members already there; old@x was not typed and still stays.
    EXPECT_EQ(Members("team"), (std::vector<std::string>{"a@x", "b@x", "c@x", "old@x"}));
    EXPECT_EQ(Number("team", "NoReply"), 1u);
    EXPECT_EQ(Number("team", "WhoCanSend"), 3u);
    EXPECT_EQ(Text("team", "BouncesTo"), "");
    EXPECT_EQ(Text("team", "Moderator"), "");
    EXPECT_EQ(Text("team", "AutoModule"), "sample.so");
    EXPECT_EQ(Number("team", "MaxDivide"), 7u);
    EXPECT_EQ(Number("team", "DomainDivide"), 9u);
    // No new password given: the stored one stays.
    EXPECT_EQ(DecodeScrambledText(Text("team", "ListPassword")), "right");

    // The same lines removed; a confirmed new password replaces the old.
    form = Post("LS", "team", "right");
    form.mlmember = "a@x\nb@x\nc@x\n";
    // The same text now names members to remove; with this flag at 0 it would add them. old@x is
    // not among the lines and stays again.
    form.mlmembdel = 1;
    // The change is made only when both fields agree; the refusal test below covers two that
    // differ.
    form.newpass = form.renewpass = "next-pw";
    EXPECT_EQ(ListSetup(form, site_), "ml-setup.html");
    EXPECT_EQ(Members("team"), std::vector<std::string>{"old@x"});
    // The new password is stored as typed, even though the one it replaces was scrambled.
    EXPECT_EQ(Text("team", "ListPassword"), "next-pw");
}

TEST_F(ListModesTest, SetupRefusalsWriteNothing)
{
    MakeList("team", "right", {"old@x"});
    MakeList("nopass", "");
    // This list exists and has the matching password, so only the length of its name can cause the
    // refusal.
    MakeList(std::string(kMaxListNameChars + 1, 'n'), "right");
    struct Case {
        const char* name;
        std::string mlname, mlpass, newpass, renewpass, members;
        const char* fault;
        std::string error;
        // True once the list's password has matched: a later error, such as two different new
        // passwords or a bad member line, still shows the members to someone who proved the right
        // to see them.
        bool membersShown;
    };
    const Case cases[] = {
        {"wrong password", "team", "wrong", "", "", "a@x", nullptr, kListPasswordWrongText, false},
        {"empty password", "team", "", "", "", "a@x", nullptr, kListPasswordWrongText, false},
        {"list without password", "nopass", "", "", "", "a@x", nullptr, kListHasNoPasswordText, false},
        {"missing list", "nosuch", "right", "", "", "a@x", nullptr, kNoSuchListText, false},
        {"a name reaching below a list", "team\\Members", "right", "", "", "a@x", nullptr, kListNameText, false},
        {"the lists root", "", "right", "", "", "a@x", nullptr, kListNameText, false},
        {"a name too long for the writers", std::string(kMaxListNameChars + 1, 'n'), "right", "", "", "a@x", nullptr,
         kListNameText, false},
        {"member field fault", "team", "right", "", "", "a@x", "mlmember", kFieldFaultText, false},
        {"new passwords differ", "team", "right", "n1", "n2", "a@x", nullptr, kNewListPasswordText, true},
        {"one bad member line", "team", "right", "", "", "a@x\nb\\c", nullptr, kMemberLineText, true},
    };
    const std::string before = Dump(LISTS_KEY);
    for (const Case& c : cases) {
        CgiForm form = Post("LS", c.mlname, c.mlpass);
        form.newpass = c.newpass;
        form.renewpass = c.renewpass;
        form.mlmember = c.members;
        // Stands for a box the user ticked. No list here has NoFrom stored, so the refused form
        // must come back with 0.
        form.mlnofrom = 1;
        if (c.fault) {
            form.faults.insert(c.fault);
        }
        EXPECT_EQ(ListSetup(form, site_), "ml-setup.html") << c.name;
        EXPECT_EQ(form.error, c.error) << c.name;
        EXPECT_EQ(form.showMembers, c.membersShown) << c.name;
        EXPECT_EQ(form.mlnofrom, 0) << c.name << ": the page shows the stored settings";
        // For the bad member line this also shows that the good line "a@x" before it was not
        // added: the lines are checked as a whole before the first write.
        EXPECT_EQ(Dump(LISTS_KEY), before) << c.name;
    }
}

TEST_F(ListModesTest, DeleteTakesTheListWithMemberSubtrees)
{
    // The key holds several members because removing subkeys while counting up an index would skip
    // some of them.
    MakeList("team", "right", {"a@x", "b@x", "c@x"});
    // A member key with keys below it, as only an administrator makes one.
    MakeKey(ListKeyPath("team") + "\\Members\\b@x\\deeper\\deepest");
    MakeList("other", "pw", {"z@x"});
    // A dump of the second list is kept to show that the deletion stays within the named key.
    const std::string other = Dump(ListKeyPath("other"));

    // The name is typed in capitals, and the list made as "team" must still be the one that goes.
    CgiForm form = Post("LD", "TEAM", "right");
    EXPECT_EQ(ListDelete(form, site_), "ml-ok_leave.html");
    EXPECT_FALSE(KeyExists(ListKeyPath("team")));
    EXPECT_EQ(Dump(ListKeyPath("other")), other);
}

TEST_F(ListModesTest, DeleteRefusalsDeleteNothing)
{
    MakeList("team", "right", {"a@x"});
    MakeList("nopass", "", {"a@x"});
    struct Case {
        const char* name;
        std::string mlname, mlpass;
        bool post;
        const char* page;
        std::string error;
    };
    // A GET is no error here: it gets the page that asks for the password, with an empty message,
    // and the list stays even though the password in the form is right. An empty password does not
    // open a list whose stored one is empty.
    const Case cases[] = {
        {"by GET", "team", "right", false, "ml-leave.html", ""},
        {"wrong password", "team", "wrong", true, "ml-ng_leave.html", kListPasswordWrongText},
        {"list without password", "nopass", "", true, "ml-ng_leave.html", kListHasNoPasswordText},
        {"missing list", "nosuch", "right", true, "ml-ng_leave.html", kNoSuchListText},
        {"a member key", "team\\Members\\a@x", "right", true, "ml-ng_leave.html", kListNameText},
    };
    const std::string before = Dump(LISTS_KEY);
    for (const Case& c : cases) {
        CgiForm form = Post("LD", c.mlname, c.mlpass);
        form.post = c.post;
        EXPECT_EQ(ListDelete(form, site_), c.page) << c.name;
        EXPECT_EQ(form.error, c.error) << c.name;
        EXPECT_EQ(Dump(LISTS_KEY), before) << c.name;
    }
}

TEST_F(ListModesTest, ChooseByTheSecondLetterOfNext)
{
    struct Case {
        const char* next;
        const char* page;
    };
    // Only a capital "S" in second place leads to the join page; the first letter is ignored, as
    // "xS" shows. The texts "S" and "" have no second letter and must fall to the other page
    // without a read past the end.
    for (const Case c : {Case{"LS", "ml-join.html"}, Case{"xS", "ml-join.html"}, Case{"LD", "ml-leave.html"},
                         Case{"Ls", "ml-leave.html"}, Case{"S", "ml-leave.html"}, Case{"", "ml-leave.html"}}) {
        CgiForm form;
        form.next = c.next;
        EXPECT_EQ(ListChoose(form, site_), c.page) << c.next;
    }
}

TEST_F(ListModesTest, IsMailingListByGroupAndRequestName)
{
    MakeKey(ListKeyPath("staff"));
    MakeKey(ListKeyPath("team@b.example"));
    // Cutting the ending from this name would leave nothing to look up, so it has to be found
    // under its full name.
    MakeKey(ListKeyPath("-request"));
    struct Case {
        const char* name;
        const char* groups;
        int found;
    };
    // The groups matter only for a name that has no key of its own: "staff" is found with no
    // groups, while "team" needs b.example among them. The name "staff\.." is refused although a
    // list "staff" exists.
    const Case cases[] = {
        {"staff", "", 1},
        {"staff-request", "", 1},
        {"STAFF-REQUEST", "a.example", 1},
        {"team", "a.example,b.example", 1},
        {"team-request", "NQTUsers,b.example", 1},
        {"team", "a.example", 0},
        {"team", "", 0},
        {"-request", "", 1}, // eight characters: no ending cut
        {"x-request", "", 0},
        {"staff\\..", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsMailingList(std::string(c.name), std::string(c.groups)), c.found) << c.name << " / " << c.groups;
    }
}

} // namespace
