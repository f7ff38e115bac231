// The domain commands: the limit before the dialog and the checks after
// it, the group that goes with a name, the per-domain values carried over
// a rename, the refusals of delete, and the document's construction.
#include "manager/core/domaincommands.h"

#include <filesystem>
#include <string>
#include <vector>

#include "common/winaccount/winaccount.h"
#include "manager/core/tests/domainfixture.h"

namespace fs = std::filesystem;

namespace {

// Scripts the domain dialog, runs a domain command and checks that the name agrees wherever it is
// kept: the document's nodes, the tree, the saved list and the local groups, with the limit stored
// per domain beside them. Tests call Start() before any command, then select a tree item for the
// commands that work on one. Those about refusals take Export() and Groups() beforehand and
// compare afterwards, so a partial change shows up too. Replacing port_ drops the boxes recorded
// so far and sets the answer for the next ones.
class DomainCommandsTest : public DomainCoreTest {
protected:
    // Adds `name` with `limit` through the add command.
    void Add(const std::string& name, const std::string& limit = "0")
    {
        // Captured by copy because the answer can outlive this call: when the limit stops the
        // command before the dialog opens, it stays queued.
        AnswerDomainDialog([=](DomainDialogValues& v) {
            v.name = name;
            v.accountLimit = limit;
        });
        OnAddDomain(s_);
    }
    std::string Limit(const std::string& domain) { return Value(kLimits, domain); }
    std::vector<std::string> Members(const std::string& group)
    {
        std::vector<std::string> names;
        std::string out = Zovnet({"group", "members", group});
        // Cuts the output at newlines: "ann\n" gives one name and leaves `at` at the size, which
        // ends the loop. A last line without a newline is taken whole, and empty output gives no
        // names.
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            names.push_back(out.substr(at, end - at));
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return names;
    }
    bool HasGroup(const std::string& name)
    {
        // Kept in a variable because begin() and end() of two separate Groups() calls would belong
        // to different vectors. The comparison is exact, so case counts here.
        std::vector<std::string> g = Groups();
        return std::find(g.begin(), g.end(), name) != g.end();
    }
};

TEST_F(DomainCommandsTest, ConstructionMakesTheKeysOnAFreshRoot)
{
    Start();
    // The set-up's values persisted, so the suite's key was there first.
    EXPECT_EQ(Value(kSuite, "UserManager"), "1");
    EXPECT_EQ(Value(kSuite, "MailGroup"), "NQTUsers");
    // The listing is compared whole, so AcountNumber is the only subkey a fresh root gets.
    EXPECT_EQ(Tool("zovreg", {"keys", "SOFTWARE\\ZOV\\NQT\\Domain"}), "AcountNumber\n");
    EXPECT_EQ(s_.doc.mailGroup, "NQTUsers");
    EXPECT_EQ(setup_.script.shown.size(), 1u);
}

TEST_F(DomainCommandsTest, AddStoresTheDomainEverywhere)
{
    std::string root = root_.path();
    Start();
    // Has to be set before the add, which creates the part of the path in front of %USERNAME%,
    // here <root>/mail.
    RegWriteStringRoot(nullptr, kSuite, "MailInBoxDir", (root + "/mail/%USERNAME%").c_str());
    Add("example.test", "50");
    ASSERT_EQ(ui_.domainDialog.shown.size(), 1u);
    EXPECT_EQ(ui_.domainDialog.shown[0].name, "");
    EXPECT_EQ(ui_.domainDialog.shown[0].accountLimit, "0");
    EXPECT_EQ(ui_.domainDialog.shown[0].mailboxChoice, 0);

    EXPECT_EQ(TreeNames(), std::vector<std::string>{"example.test"});
    ASSERT_EQ(s_.doc.DomainCount(), 1);
    // One domain takes several nodes, its own at 0 and the mailing-list node at 3, while
    // DomainCount() still says 1.
    EXPECT_EQ(s_.doc.nodes[3].kind, "MList");
    EXPECT_EQ(SavedNames(), std::vector<std::string>{"example.test"});
    EXPECT_EQ(Limit("example.test"), "50");
    EXPECT_NE(Zovnet({"group", "list"}).find("example.test\texample.test\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(root + "/mail"));
    EXPECT_TRUE(Boxes().empty());

    // The home form creates no directory.
    RegWriteStringRoot(nullptr, kSuite, "MailInBoxDir", "%HOME%/INETMAIL/INBOX");
    // Removed first, so that the directory could exist afterwards only if the second add had made
    // it. fs::remove takes only an empty directory, so the first add must have left nothing
    // inside.
    fs::remove(root + "/mail");
    Add("second.test");
    EXPECT_FALSE(fs::exists(root + "/mail"));
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"example.test", "second.test"}));
}

TEST_F(DomainCommandsTest, LimitIsTestedBeforeTheDialog)
{
    Start();
    // Put straight into the document and the tree, which spares 511 dialogs; only the 512th goes
    // through the command.
    for (int d = 0; d < 511; ++d) {
        std::string n = "d" + std::to_string(d) + ".test";
        s_.doc.AppendDomain(n);
        InsertDomainItem(s_, n);
    }
    Add("last.test");
    ASSERT_EQ(s_.doc.DomainCount(), 512);
    Add("over.test");
    // Just the dialog for last.test was shown. The refusal comes before a dialog opens, so the
    // answer for over.test is still waiting.
    EXPECT_EQ(ui_.domainDialog.shown.size(), 1u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"User Manager: Registration limit."});
    EXPECT_FALSE(HasGroup("over.test"));
    EXPECT_EQ(ui_.domainDialog.answers.size(), 1u); // never asked
    // Without this the next dialog would take the leftover answer and add over.test instead of
    // again.test.
    ui_.domainDialog.answers.clear();

    // One deleted, one can be added again.
    s_.tree.Select(DomainItem(0));
    OnDeleteDomain(s_);
    Add("again.test");
    EXPECT_EQ(s_.doc.DomainCount(), 512);
    // The new domain goes to the end of the tree, not to the place of the deleted first one.
    EXPECT_EQ(TreeNames().back(), "again.test");
}

TEST_F(DomainCommandsTest, ListThatWouldNotFitIsARegistrationLimit)
{
    Start();
    // 259 names of 62 characters take 16317 bytes: one of 63 fits (16381),
    // a second does not.
    for (int d = 0; d < 259; ++d) {
        std::string n = "d" + std::to_string(d) + ".test";
        // Padded to 62 characters, each name takes 63 bytes with its terminator: 259 * 63 = 16317.
        // A name of 63 adds 64 and gives 16381; another would give 16445.
        n += std::string(62 - n.size(), 'x');
        s_.doc.AppendDomain(n);
        InsertDomainItem(s_, n);
    }
    Add(std::string(63, 'a'));
    EXPECT_EQ(s_.doc.DomainCount(), 260);
    EXPECT_TRUE(Boxes().empty());
    std::string before = Export();
    Add(std::string(63, 'b'));
    // 260 domains are far below the 512 allowed, so here the size of the list decides, with the
    // same box as for the count.
    EXPECT_EQ(s_.doc.DomainCount(), 260);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"User Manager: Registration limit."});
    EXPECT_EQ(Export(), before);
    size_t bytes = 0;
    // The 259 names were put only in the document, yet they are in the store: an add writes the
    // whole list, not just its own name. The refused add has left that list as it was.
    EXPECT_EQ(SavedNames(&bytes).size(), 260u);
    EXPECT_EQ(bytes, 16381u);
}

// The name is known only after OK, so unlike the limit this test needs the dialog: one for the add
// and two for the refused names. The unchanged export also shows that the 9 did not replace the
// stored limit of 5.
TEST_F(DomainCommandsTest, DuplicateWithoutCaseIsRefusedAfterTheDialog)
{
    Start();
    Add("example.test", "5");
    std::string before = Export();
    std::vector<std::string> groups = Groups();
    for (const char* name : {"example.test", "EXAMPLE.Test"}) {
        Add(name, "9");
    }
    EXPECT_EQ(ui_.domainDialog.shown.size(), 3u);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"User Manager: It overlaps.", "User Manager: It overlaps."}));
    EXPECT_EQ(TreeNames(), std::vector<std::string>{"example.test"});
    EXPECT_EQ(Export(), before);
    EXPECT_EQ(Groups(), groups);
}

TEST_F(DomainCommandsTest, BadNamesAndLimitsKeepTheDialogOpen)
{
    Start();
    std::string before = Export();
    std::vector<std::string> groups = Groups();
    struct Case {
        std::string name;
        std::string limit;
        std::string box;
    };
    // The limits probe the edges of a signed 32-bit number: 2147483648 is one above the largest,
    // and 4294967295 has the bits of -1. Text after the digits and an empty field are refused as
    // well, not read as 12 or 0.
    const Case cases[] = {
        {std::string(64, 'a'), "0", "Enter no more than 63 characters."},
        {"a,b.test", "0", "It has an invalid character."},
        {"a/b.test", "0", "It has an invalid character."},
        {"tab\t.test", "0", "It has an invalid character."},
        {"caf\xc3\xa9.test", "0", "It has an invalid character."},
        {"..", "0", "It is invalid only with \"a period\"."},
        {"   ", "0", "It is invalid only with \"space\"."},
        {"trailing.test ", "0", "\"The space\" of the end is invalid."},
        {"ok.test", "-1", "Enter a number from 0 to 2147483647."},
        {"ok.test", "2147483648", "Enter a number from 0 to 2147483647."},
        {"ok.test", "4294967295", "Enter a number from 0 to 2147483647."},
        {"ok.test", "12abc", "Enter a number from 0 to 2147483647."},
        {"ok.test", "", "Enter a number from 0 to 2147483647."},
    };
    for (const Case& c : cases) {
        port_ = RecordingMessagePort();
        AnswerDomainDialog([&](DomainDialogValues& v) {
            v.name = c.name;
            v.accountLimit = c.limit;
        });
        // The counter runs on over the cases, so each one is measured against its own start.
        int refused = ui_.domainDialog.checksRefused;
        OnAddDomain(s_); // the refused OK, then nothing more scripted: Cancel
        EXPECT_EQ(ui_.domainDialog.checksRefused, refused + 1) << c.name << "|" << c.limit;
        EXPECT_EQ(Boxes(), std::vector<std::string>{"User Manager: " + c.box}) << c.name << "|" << c.limit;
    }
    EXPECT_EQ(Export(), before);
    EXPECT_EQ(Groups(), groups);
    EXPECT_EQ(s_.doc.DomainCount(), 0);

    // The edges that pass.
    Add(std::string(63, 'a'), "2147483647");
    EXPECT_EQ(Limit(std::string(63, 'a')), "2147483647");
}

TEST_F(DomainCommandsTest, UpdateRenamesTheGroupAndCarriesTheLimit)
{
    Start();
    Add("a.test", "50");
    // A member in the old group, to show that the rename carries the membership along.
    ASSERT_EQ(AddWinUser(nullptr, "", nullptr, "ann", "pw", "a.test"), 0u);
    s_.tree.Select(KindItem(0, 0)); // a kind item stands for its domain
    // Only the name is changed; the limit stays at the preset 50, so the value found under b.test
    // comes from the old entry through the dialog.
    AnswerDomainDialog([](DomainDialogValues& v) { v.name = "b.test"; });
    OnUpdateDomain(s_);
    ASSERT_EQ(ui_.domainDialog.shown.size(), 2u);
    EXPECT_EQ(ui_.domainDialog.shown[1].name, "a.test");
    EXPECT_EQ(ui_.domainDialog.shown[1].accountLimit, "50");

    EXPECT_EQ(Limit("b.test"), "50");
    EXPECT_EQ(Limit("a.test"), "<none>");
    EXPECT_FALSE(HasGroup("a.test"));
    EXPECT_EQ(Members("b.test"), std::vector<std::string>{"ann"});
    EXPECT_EQ(TreeNames(), std::vector<std::string>{"b.test"});
    // The kind nodes carry the domain's name too, so a rename has to reach them and not just the
    // domain's own node.
    EXPECT_EQ(s_.doc.nodes[2].name, "b.test");
    EXPECT_EQ(SavedNames(), std::vector<std::string>{"b.test"});
    // The selection ends on the domain item, although the update began on one of its kind items.
    EXPECT_EQ(s_.tree.Selected(), DomainItem(0));
    EXPECT_TRUE(Boxes().empty());

    // A change of case alone keeps the values under the new spelling.
    AnswerDomainDialog([](DomainDialogValues& v) {
        v.name = "B.Test";
        v.accountLimit = "7";
    });
    OnUpdateDomain(s_);
    EXPECT_EQ(Limit("B.Test"), "7");
    EXPECT_NE(Tool("zovreg", {"get", kLimits}).find("B.Test\tdword\t7\n"), std::string::npos);
    EXPECT_NE(Zovnet({"group", "list"}).find("B.Test\t"), std::string::npos);
    EXPECT_EQ(SavedNames(), std::vector<std::string>{"B.Test"});
}

TEST_F(DomainCommandsTest, UpdateRefusalsChangeNothing)
{
    Start();
    Add("a.test", "1");
    Add("b.test", "2");
    // A group that belongs to no domain in the document. Renaming b.test to it must fail even
    // though the tree shows no such name.
    ASSERT_EQ(AddLocalGroup(nullptr, "c.test", "not a domain"), 0u);
    struct Case {
        const char* name;
        const char* newName;
        std::vector<std::string> boxes;
    };
    // A null name means that no answer is queued and the dialog ends in Cancel; an empty one is an
    // OK with the name cleared. Both end without a box.
    const Case cases[] = {
        {"other domain without case", "A.TEST", {"User Manager: It overlaps."}},
        {"group of the new name exists", "c.test", {"User Manager: It overlaps."}},
        {"cancelled", nullptr, {}},
        {"emptied", "", {}},
    };
    for (const Case& c : cases) {
        std::string before = Export();
        std::vector<std::string> groups = Groups();
        port_ = RecordingMessagePort();
        s_.tree.Select(DomainItem(1));
        if (c.newName) {
            std::string n = c.newName;
            AnswerDomainDialog([n](DomainDialogValues& v) { v.name = n; });
        }
        OnUpdateDomain(s_);
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
        EXPECT_EQ(Export(), before) << c.name;
        EXPECT_EQ(Groups(), groups) << c.name;
        EXPECT_EQ(TreeNames(), (std::vector<std::string>{"a.test", "b.test"})) << c.name;
    }
    // On the root nothing opens.
    size_t shown = ui_.domainDialog.shown.size();
    s_.tree.Select(Root());
    OnUpdateDomain(s_);
    EXPECT_EQ(ui_.domainDialog.shown.size(), shown);
}

TEST_F(DomainCommandsTest, StoredSmtpAddressShowsTheSeparateChoiceAndIsWrittenBack)
{
    Start();
    // Start() makes only AcountNumber on a fresh root, so the test creates this key itself before
    // writing a value to it.
    RegEnsureKey(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\SmtpIP");
    Add("a.test", "3");
    RegWriteStringRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\SmtpIP", "a.test", "127.0.0.2");
    s_.tree.Select(DomainItem(0));
    // An answer that changes nothing is still an OK, so the command stores the preset values
    // again.
    AnswerDomainDialog([](DomainDialogValues&) {});
    OnUpdateDomain(s_);
    ASSERT_EQ(ui_.domainDialog.shown.size(), 2u);
    // The stored address is what turns the preset from 0, as seen for a new domain, to 1.
    EXPECT_EQ(ui_.domainDialog.shown[1].mailboxChoice, 1);
    EXPECT_EQ(ui_.domainDialog.shown[1].smtpAddress, "127.0.0.2");
    EXPECT_EQ(Value("SOFTWARE\\ZOV\\NQT\\Domain\\SmtpIP", "a.test"), "127.0.0.2");
    EXPECT_EQ(Limit("a.test"), "3");
}

TEST_F(DomainCommandsTest, TreeRenameMovesTheValuesAndUsesTheDomainCaption)
{
    Start();
    Add("a.test", "50");
    Add("b.test");
    ASSERT_EQ(AddWinUser(nullptr, "", nullptr, "ann", "pw", "a.test"), 0u);
    s_.tree.Select(DomainItem(0));
    std::string text = "renamed.test";
    // The handler gets the edited text through a pointer, and null stands for a cancelled edit. No
    // dialog opens on this path, yet limit, group and saved list have to follow as with the update
    // command.
    OnTreeEndLabelEdit(s_, &text);
    EXPECT_EQ(TreeNames(), (std::vector<std::string>{"renamed.test", "b.test"}));
    EXPECT_EQ(Limit("renamed.test"), "50");
    EXPECT_EQ(Limit("a.test"), "<none>");
    EXPECT_EQ(Members("renamed.test"), std::vector<std::string>{"ann"});
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"renamed.test", "b.test"}));
    EXPECT_TRUE(Boxes().empty());

    struct Case {
        const char* name;
        TreeItem* item;
        const char* text; // null: the edit was cancelled
        std::vector<std::string> boxes;
    };
    // The item pointers are taken once for the whole table, which works because none of these
    // edits changes the tree. The long name has 64 characters, six times ten and four more.
    const Case cases[] = {
        {"clash without case", DomainItem(0), "B.TEST", {"domain: It overlaps."}},
        {"bad name", DomainItem(0), "a;b", {"domain: It has an invalid character."}},
        {"too long", DomainItem(0), "x123456789x123456789x123456789x123456789x123456789x123456789xxxx",
         {"domain: Enter no more than 63 characters."}},
        {"cancelled", DomainItem(0), nullptr, {}},
        {"empty", DomainItem(0), "", {}},
        {"kind item", KindItem(0, 0), "x.test", {}},
        {"root", Root(), "x.test", {}},
    };
    for (const Case& c : cases) {
        std::string before = Export();
        port_ = RecordingMessagePort();
        s_.tree.Select(c.item);
        std::string t = c.text ? c.text : "";
        OnTreeEndLabelEdit(s_, c.text ? &t : nullptr);
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
        EXPECT_EQ(Export(), before) << c.name;
        EXPECT_EQ(TreeNames(), (std::vector<std::string>{"renamed.test", "b.test"})) << c.name;
        // TreeNames() covers only the domains, so the labels of the root and of the kind item are
        // checked on their own.
        EXPECT_EQ(Root()->text, "Domain Lists") << c.name;
        EXPECT_EQ(KindItem(0, 0)->text, "User") << c.name;
    }

    // The same clash in the dialog carries the application title.
    port_ = RecordingMessagePort();
    s_.tree.Select(DomainItem(0));
    AnswerDomainDialog([](DomainDialogValues& v) { v.name = "B.TEST"; });
    OnUpdateDomain(s_);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"User Manager: It overlaps."});
}

TEST_F(DomainCommandsTest, DeleteAsksAndKeepsAGroupThatHasMembers)
{
    Start();
    Add("a.test", "4");
    Add("b.test", "5");
    ASSERT_EQ(AddWinUser(nullptr, "", nullptr, "ann", "pw", "b.test"), 0u);

    struct Step {
        const char* name;
        TreeItem* item;
        int answer;
        std::vector<std::string> boxes;
    };
    // Nothing for a kind item; the refusal on the root; Cancel.
    const Step refusals[] = {
        {"kind item", KindItem(0, 1), IDOK, {}},
        {"root", Root(), IDOK, {"User Manager: Domain Listscan not be deleted."}},
        {"cancelled", DomainItem(0), IDCANCEL, {"User Manager: It deletes a.test?"}},
    };
    for (const Step& st : refusals) {
        std::string before = Export();
        port_ = RecordingMessagePort(st.answer);
        s_.tree.Select(st.item);
        OnDeleteDomain(s_);
        EXPECT_EQ(Boxes(), st.boxes) << st.name;
        EXPECT_EQ(Export(), before) << st.name;
        EXPECT_EQ(s_.doc.DomainCount(), 2) << st.name;
    }
    // The port still holds the boxes of the last case, so this is the type of the question that
    // was cancelled.
    EXPECT_EQ(port_.boxes().at(0).type, MB_OKCANCEL | MB_ICONEXCLAMATION);

    // Index 0 twice: once a.test is gone, b.test is the first item. The item is looked up anew in
    // each round, as the deleted one can't be used again.
    for (int d : {0, 0}) {
        port_ = RecordingMessagePort(IDOK);
        s_.tree.Select(DomainItem(d));
        OnDeleteDomain(s_);
    }
    EXPECT_TRUE(TreeNames().empty());
    EXPECT_EQ(s_.doc.DomainCount(), 0);
    EXPECT_TRUE(SavedNames().empty());
    EXPECT_EQ(Limit("a.test"), "<none>");
    EXPECT_EQ(Limit("b.test"), "<none>");
    EXPECT_FALSE(HasGroup("a.test"));
    // ann would receive every domain's mail in no dotted group.
    EXPECT_EQ(Members("b.test"), std::vector<std::string>{"ann"});
    EXPECT_EQ(s_.tree.Selected(), Root());

    // The next domain is the first of the table and of the list.
    Add("c.test");
    // The nodes start again at 0, so the deleted domains have left no holes in the table.
    EXPECT_EQ(s_.doc.nodes[0].name, "c.test");
    EXPECT_EQ(SavedNames(), std::vector<std::string>{"c.test"});
}

TEST_F(DomainCommandsTest, KeysAndDoubleClickReachTheCommands)
{
    Start();
    // No answer is queued, so the dialog opened by Insert ends in Cancel but still counts as
    // shown. The later counts build on it: the add is the second, the double click the third and
    // Enter the fourth.
    OnTreeKeyDown(s_, TreeKey::Insert);
    EXPECT_EQ(ui_.domainDialog.shown.size(), 1u); // Cancel: nothing added
    Add("a.test", "8");
    s_.tree.Select(KindItem(0, 2));
    OnTreeDblClk(s_);
    ASSERT_EQ(ui_.domainDialog.shown.size(), 3u);
    EXPECT_EQ(ui_.domainDialog.shown[2].name, "a.test");
    EXPECT_EQ(ui_.domainDialog.shown[2].accountLimit, "8");
    OnTreeKeyDown(s_, TreeKey::Enter);
    EXPECT_EQ(ui_.domainDialog.shown.size(), 4u);
    port_ = RecordingMessagePort(IDCANCEL);
    // Delete does nothing on a kind item, so the domain item has to be selected for the question
    // to appear.
    s_.tree.Select(DomainItem(0));
    OnTreeKeyDown(s_, TreeKey::Delete);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"User Manager: It deletes a.test?"});
}

TEST_F(DomainCommandsTest, AccountModeRebuildsTheWholeTree)
{
    Start({"a.test"});
    // Written behind the document's back: b.test can reach the tree only if the command reads the
    // saved list again.
    StoreNames({"a.test", "b.test"});
    setup_.script.answers.push_back([](AccountModeValues&) { return true; });
    OnAccountMode(s_);
    EXPECT_EQ(setup_.script.shown.size(), 2u);
    // Each name appears once, so the old items were removed before the list was loaded; appending
    // would show a.test twice.
    EXPECT_EQ(TreeNames(), (std::vector<std::string>{"a.test", "b.test"}));
    EXPECT_EQ(s_.doc.DomainCount(), 2);
    // Only the name was stored, so the group of b.test was made during the rebuild.
    EXPECT_TRUE(HasGroup("b.test"));
}

} // namespace
