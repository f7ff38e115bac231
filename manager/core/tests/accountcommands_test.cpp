// The account commands of the "User" node against a private store: what
// the add refuses and in which order, an existing account adopted, the
// dialog's limits, delete by the account's real groups (the mailbox tree
// without following symlinks), update with rename and move, the AUTH box,
// and the routing of keys and commands by node kind.
#include "manager/core/accountcommands.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/scramble/scramble.h"
#include "common/userfiles/userfiles.h"
#include "manager/core/accountloader.h"
#include "manager/core/commands.h"
#include "manager/core/tests/accountsession.h"
#include "tests/support/testfiles.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// The box limit is "0" because the dialog check refuses an empty limit text. The other fields keep
// their defaults; authFile stays true, so an add with these values also asks for a password file.
AccountDialogValues Account(const std::string& name, const std::string& password, const std::string& domain = "")
{
    AccountDialogValues v;
    v.account = name;
    v.password = password;
    v.domain = domain;
    v.boxLimit = "0";
    return v;
}

// Each test starts with two domains and example.test selected. A test queues the dialog's answers
// first, then runs a command, then looks at the store, the rows, the boxes and what the scripted
// front end recorded.
class AccountCommandsTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        AccountSessionTest::SetUp();
        AddDomain("example.test");
        AddDomain("other.test");
        Select("example.test");
    }
    // The dialog's next OK with these values (the other fields as shown).
    void Answer(const AccountDialogValues& typed)
    {
        // The typed values are captured by copy, since the answer runs later, inside the command.
        // They replace the whole record, including whatever the command had filled in; Edit is the
        // one to use when those values must survive.
        ui.accountDialog.answers.push_back([typed](AccountDialogValues& v) {
            v = typed;
            return true;
        });
    }
    // Changes just what the given function touches, so the values the command put into the dialog
    // stay. The update tests rely on this: an untouched password field still holds
    // kUnchangedPassword.
    void Edit(std::function<void(AccountDialogValues&)> edit)
    {
        ui.accountDialog.answers.push_back([edit](AccountDialogValues& v) {
            edit(v);
            return true;
        });
    }
    // An answer of false is the dialog's Cancel. It takes its place in the same queue as the OK
    // answers, so the order of the calls decides which dialog it closes.
    void Cancel()
    {
        ui.accountDialog.answers.push_back([](AccountDialogValues&) { return false; });
    }
    // The rows of the selected domain as the view loads them.
    void LoadRows()
    {
        // The loader appends to the rows, so old ones must go first or they would be listed twice.
        // The domain name comes from the selected node's parent, so a kind node below a domain has
        // to be selected here.
        s.doc.rows.clear();
        int slot = s.doc.FindNode(s.tree.Selected()->parent->text, kKindUser);
        // These stay outside the loop because each call resumes where the last one stopped. The
        // loop ends on `more`, not on `count`: a call may take nobody and still be a valid one.
        int position = 0, count = 0, total = 0, more = 0;
        do {
            GetWinUserList(slot, s.doc, nullptr, &position, &count, &total, &more);
        } while (more != 0);
    }
    Strings RowNames() const
    {
        Strings names;
        for (const CAccountRecord& r : s.doc.rows) {
            names.push_back(r.name);
        }
        return names;
    }
    std::string PasswordFileOf(const std::string& name) const { return MailboxOf(name) + kDefaultPasswordFile; }
    std::string StoredPassword(const std::string& name) const
    {
        // The password file holds scrambled text, so it is decoded before it is compared with what
        // was typed.
        return DecodeScrambledText(testfiles::ReadFile(PasswordFileOf(name)));
    }
    static mode_t ModeOf(const std::string& path)
    {
        struct stat st {};
        // A path that cannot be read gives 0, which cannot pass for an expected mode such as 0700.
        // The mask 07777 keeps the set-id and sticky bits, so an unexpected one would show as
        // well.
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    static void Put(const std::string& path, const std::string& text = "x")
    {
        // The parents are made first because an ofstream creates a file but no directory, and it
        // would fail without a word.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
};

TEST_F(AccountCommandsTest, AddRefusesInItsOrderAndWritesNothing)
{
    // "stored" belongs to other.test, so it is in the store but not among the selected domain's
    // rows. The later "Stored" case can therefore be refused only by a look at the store itself.
    AddAccount("stored", "pw", {"other.test"});
    RegEnsureKey(nullptr, LISTS_KEY "\\lst@example.test");
    // The order of the checks shows in records with two faults at once. "lst" has a blank password
    // too, yet only the list box may appear; "a/b" likewise must give the invalid character box
    // and not the blank password one. `rows` are names already listed and `dialog` tells whether
    // the account dialog opened.
    struct Case {
        const char* name;
        Strings rows;
        // The domain's account limit, compared with the number of rows. One row against a limit of
        // 1 is refused, while the "new3" case has one row and a limit of 0 and still reaches the
        // dialog, so 0 sets no limit.
        DWORD limit;
        AccountDialogValues typed;
        Strings boxes;
        bool dialog;
    } cases[] = {
        {"limit reached, before the dialog", {"x"}, 1, Account("new1", "pw"),
         {"The number of the registration accounts exceeds limiting."}, false},
        {"list before name and password", {}, 0, Account("lst", ""), {"It overlaps a mailing list account."}, true},
        {"name before password", {}, 0, Account("a/b", ""), {"It has an invalid character."}, true},
        {"blank password", {}, 0, Account("new2", ""), {"The password is a blank."}, true},
        {"a row in another case", {"new3"}, 0, Account("NEW3", "pw"), {"It overlaps."}, true},
        {"the store's account in another case", {}, 0, Account("Stored", "pw", "example.test"), {"It overlaps."},
         true},
        {"refused by the store", {}, 0, Account(". .", "pw"), {"The account could not be added (2202)."}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.doc.rows.clear();
        for (const std::string& r : c.rows) {
            CAccountRecord row;
            row.kind = kKindUser;
            row.name = r;
            s.doc.AppendRow(row);
        }
        // Written for each case, so that the limit of 1 from the first case does not refuse the
        // later ones.
        RegWriteDwordRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "example.test", c.limit);
        ClearBoxes();
        ui.accountDialog.shown.clear();
        Answer(c.typed);
        OnAddUser(s);
        // The limit case is refused before the dialog opens and leaves its answer in the queue.
        // Without this the next case would be given the wrong values.
        ui.accountDialog.answers.clear();
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(Captions(), Strings(c.boxes.size(), "account"));
        // At most one dialog per case: a refused add does not open a second one.
        EXPECT_EQ(ui.accountDialog.shown.size(), c.dialog ? 1u : 0u);
        EXPECT_EQ(s.doc.RowCount(), static_cast<int>(c.rows.size()));
    }
    // Checked once after the whole table, since a single wrong add in any case would show here: no
    // list was filled, the store still has one account, and its groups are as they were made.
    EXPECT_TRUE(ui.fills.empty());
    EXPECT_EQ(Lines(Zovnet({"user", "list"})), Strings{"stored"});
    EXPECT_EQ(GroupsOf("stored"), "NQTUsers,other.test");
    EXPECT_EQ(Members("example.test"), Strings{});
}

TEST_F(AccountCommandsTest, AddMakesTheAccountItsMembershipRowAndFiles)
{
    // The limit is compared before an add: 0 rows and 1 row are below 2, so ann and bob pass, and
    // the third attempt at the end meets 2 rows and is refused.
    RegWriteDwordRoot(nullptr, "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", "example.test", 2);
    // The domain is typed in another case on purpose. The group and the row must both end up with
    // the spelling example.test.
    AccountDialogValues ann = Account("ann", "secret", "EXAMPLE.test");
    ann.fullName = "Ann Example";
    ann.pop3Off = true;
    ann.boxLimit = "1000";
    ann.sharedFolder = R + "/shared/";
    ann.sharedWritable = true;
    Answer(ann);
    OnAddUser(s);
    // The second account of a limit of two; no domain typed: no domain group.
    AccountDialogValues bob = Account("bob", "pw2");
    // Without the AUTH box no password file may be written, although a password was typed for the
    // account itself.
    bob.authFile = false;
    bob.homeDir = R + "/homes/bob";
    Answer(bob);
    OnAddUser(s);
    EXPECT_EQ(Boxes(), Strings{});

    EXPECT_EQ(GroupsOf("ann"), "NQTUsers,example.test");
    EXPECT_EQ(GroupsOf("bob"), "NQTUsers");
    EXPECT_EQ(Logon("ann", "secret"), "1385"); // the password is right; no batch right yet
    // No home typed: the store's default, made 0700 with the mailbox.
    EXPECT_EQ(InfoField(Zovnet({"user", "info", "ann"}), "home"), HomeOf("ann"));
    // A mailbox holds private mail and the password file, so nobody but its owner may enter it.
    EXPECT_EQ(ModeOf(MailboxOf("ann")), 0700u);
    EXPECT_EQ(StoredPassword("ann"), "secret");
    EXPECT_TRUE(fs::exists(MailboxOf("ann") + kPop3OffFile));
    EXPECT_TRUE(fs::is_directory(R + "/homes/bob/INETMAIL/INBOX"));
    EXPECT_FALSE(fs::exists(R + "/homes/bob/INETMAIL/INBOX/" + kDefaultPasswordFile));

    ASSERT_EQ(s.doc.RowCount(), 2);
    const CAccountRecord& row = s.doc.rows[0];
    EXPECT_EQ(row.name, "ann");
    EXPECT_EQ(row.kind, kKindUser);
    // The row gets the placeholder, not "secret": the password typed goes to the store and the
    // password file but not into the document.
    EXPECT_EQ(row.password, kUnchangedPassword);
    EXPECT_EQ(row.secondText, "Ann Example");
    // The home field was left empty, so the row has to show the path the store chose and not the
    // blank that was typed.
    EXPECT_EQ(row.home, HomeOf("ann"));
    EXPECT_EQ(row.domain, "example.test");
    EXPECT_EQ(row.firstPasswordFile, 1);
    EXPECT_EQ(row.pop3Off, 1);
    EXPECT_EQ(row.imap4Off, 0);
    EXPECT_EQ(row.boxLimit, 1000u);
    EXPECT_EQ(row.sharedFolder, R + "/shared/");
    EXPECT_EQ(row.sharedWritable, 1);
    // A blank domain field leaves both the row's domain and the domain group out; bob is in the
    // mail group alone.
    EXPECT_EQ(s.doc.rows[1].domain, "");
    EXPECT_EQ(s.doc.rows[1].firstPasswordFile, 0);
    // Each add fills the list again with the new row count, first 1 and then 2.
    EXPECT_EQ(ui.fills, (std::vector<int>{1, 2}));

    // The limit is reached now.
    Answer(Account("carl", "pw"));
    // Refused by the limit before the dialog opens, so the answer queued for carl is not used.
    OnAddUser(s);
    EXPECT_EQ(Boxes(), Strings{"The number of the registration accounts exceeds limiting."});
}

// An account the store holds already in the same spelling joins the
// domain; the password typed enters the password file only when it is the
// account's own.
TEST_F(AccountCommandsTest, AnExistingAccountIsAdoptedAndOnlyItsOwnPasswordIsFiled)
{
    struct Case {
        const char* name;
        const char* typed;
        // The right decides how a logon with the correct password ends: 1385 without it, 0 with
        // it. Both must count as the account's own password, so dave and fred get their file,
        // while a wrong guess gets none in either state.
        bool batchRight;
        bool filed;
        const char* logon; // with the original password afterwards
    } cases[] = {
        {"dave", "secret", false, true, "1385"},
        {"erin", "guess", false, false, "1385"},
        {"fred", "secret", true, true, "0"},
        {"gina", "guess", true, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddAccount(c.name, "secret", {"other.test"});
        // The mailbox exists before the add, so a missing password file for erin and gina comes
        // from the wrong password and not from a missing directory.
        CreateMailDirectory(c.name);
        if (c.batchRight) {
            // Starts at 1 so that a grant that sets no exit code fails the assertion instead of
            // passing.
            int exit = 1;
            Zovnet({"right", "grant", "SeBatchLogonRight", c.name}, &exit);
            ASSERT_EQ(exit, 0);
        }
        Answer(Account(c.name, c.typed)); // no domain typed: taken into this one all the same
        OnAddUser(s);
        EXPECT_EQ(Boxes(), Strings{});
        EXPECT_EQ(GroupsOf(c.name), "NQTUsers,example.test,other.test");
        // The rows of earlier cases stay in the document, so the account just adopted is the last
        // one.
        EXPECT_EQ(s.doc.rows.back().domain, "example.test");
        EXPECT_EQ(fs::exists(PasswordFileOf(c.name)), c.filed);
        EXPECT_EQ(s.doc.rows.back().firstPasswordFile, c.filed ? 1 : 0);
        // Adopting must not change the password. "guess" was typed for erin, and "secret" still
        // has to be the one that works.
        EXPECT_EQ(Logon(c.name, "secret"), c.logon);
    }
}

TEST_F(AccountCommandsTest, OverLongFieldsKeepTheDialogOpen)
{
    // Limits are tried on both sides where the edge matters: 20 and 21 characters for the account,
    // 63 and 64 for the domain, 4294967295 and 4294967296 for the box limit. The last number is 2
    // to the 32nd, one more than a 32-bit value holds, and "-1" must not wrap round to a large
    // limit.
    struct Case {
        std::function<void(AccountDialogValues&)> edit;
        const char* box; // null: accepted
    } cases[] = {
        {[](auto& v) { v.account = std::string(21, 'a'); }, "Enter no more than 20 characters."},
        {[](auto& v) { v.account = std::string(20, 'a'); }, nullptr},
        {[](auto& v) { v.password = std::string(15, 'p'); }, "Enter no more than 14 characters."},
        {[](auto& v) { v.fullName = std::string(31, 'f'); }, "Enter no more than 30 characters."},
        {[](auto& v) {
             v.fullName.clear();
             // Thirty characters of two bytes each make 60 bytes: twice the limit if bytes were
             // counted, exactly at it in characters.
             for (int i = 0; i < 30; ++i) {
                 v.fullName += "\xc3\xa9"; // characters are counted, not bytes
             }
         },
         nullptr},
        {[](auto& v) { v.homeDir = "/" + std::string(50, 'h'); }, "Enter no more than 50 characters."},
        {[](auto& v) { v.domain = std::string(64, 'd'); }, "Enter no more than 63 characters."},
        {[](auto& v) { v.domain = std::string(63, 'd'); }, nullptr},
        {[](auto& v) { v.boxLimit = "4294967296"; }, "Enter a number from 0 to 4294967295."},
        {[](auto& v) { v.boxLimit = "-1"; }, "Enter a number from 0 to 4294967295."},
        {[](auto& v) { v.boxLimit = ""; }, "Enter a number from 0 to 4294967295."},
        {[](auto& v) { v.boxLimit = "12k"; }, "Enter a number from 0 to 4294967295."},
        {[](auto& v) { v.boxLimit = "4294967295"; }, nullptr},
    };
    for (const Case& c : cases) {
        AccountDialogValues v = Account("ann", "pw");
        c.edit(v);
        ClearBoxes();
        // Each case changes one field of a record that is otherwise accepted, so the result and
        // the box belong to that field alone.
        EXPECT_EQ(CheckAccountDialog(v), c.box == nullptr) << (c.box ? c.box : "accepted");
        EXPECT_EQ(Boxes(), c.box ? Strings{c.box} : Strings{});
    }

    // In the command: the refused OK leaves the dialog open, the next one adds.
    ClearBoxes();
    Edit([](AccountDialogValues& v) {
        v = Account("ann", std::string(15, 'p'));
    });
    Answer(Account("ann", "pw"));
    OnAddUser(s);
    // One refusal within the command; the second answer then passes the check. The logon below
    // shows that the account was made with "pw", the password of the accepted answer.
    EXPECT_EQ(ui.accountDialog.checksRefused, 1);
    EXPECT_EQ(Boxes(), Strings{"Enter no more than 14 characters."});
    EXPECT_EQ(Logon("ann", "pw"), "1385");
}

// Three accounts cover the three outcomes of a delete from example.test: ann is in a second domain
// as well, bob is in this one alone, and carl has no domain group at all.
class AccountDeleteTest : public AccountCommandsTest {
protected:
    void SetUp() override
    {
        AccountCommandsTest::SetUp();
        AddAccount("ann", "pw", {"example.test", "other.test"});
        AddAccount("bob", "pw", {"example.test"});
        AddAccount("carl", "pw", {});
        for (const char* name : {"ann", "bob", "carl"}) {
            CreateMailDirectory(name);
            Put(MailboxOf(name) + "1.MSG");
        }
        // IMAP4 folders, and symlinks out of the tree.
        Put(MailboxOf("bob") + "Sent/2.MSG");
        Put(MailboxOf("bob") + "Sent/Old/3.MSG");
        Put(R + "/outside/keep.txt", "keep");
        // If the removal of bob's tree followed this link it would empty a directory outside the
        // mailbox. The link to a single file below checks the same one level deeper.
        fs::create_directory_symlink(R + "/outside", MailboxOf("bob") + "Linked");
        fs::create_symlink(R + "/outside/keep.txt", MailboxOf("bob") + "Sent/keep.lnk");
        LoadRows();
        // An assertion that stops the test, because the tests below choose accounts by row
        // position: 0 is ann, 1 bob, 2 carl. carl is listed here although he has no domain group.
        ASSERT_EQ(RowNames(), (Strings{"ann", "bob", "carl"}));
    }
};

TEST_F(AccountDeleteTest, AnAccountOfAnotherDomainTooOnlyLeavesThisOne)
{
    ui.selectedRows = {0, 1, 2};
    OnDeleteUser(s);
    // One question covers the whole selection, however many rows it has.
    ASSERT_EQ(port.boxes().size(), 1u);
    EXPECT_EQ(port.boxes()[0].text, "Deletion OK?");
    EXPECT_EQ(port.boxes()[0].caption, "account");
    EXPECT_EQ(port.boxes()[0].type, MB_OKCANCEL | MB_ICONEXCLAMATION);

    // ann keeps her account, her other domain and her mail.
    EXPECT_EQ(GroupsOf("ann"), "NQTUsers,other.test");
    EXPECT_TRUE(fs::exists(MailboxOf("ann") + "1.MSG"));
    // bob and carl (no domain group: every domain) are gone with their trees.
    for (const char* name : {"bob", "carl"}) {
        // The missing groups show that the account is gone. The 1326 below would not be enough
        // alone, as a wrong password for an existing account gives it too.
        EXPECT_EQ(GroupsOf(name), "<none>") << name;
        EXPECT_EQ(Logon(name, "pw"), "1326") << name;
        EXPECT_FALSE(fs::exists(MailboxOf(name))) << name;
    }
    // What the symlinks pointed at is untouched.
    EXPECT_EQ(testfiles::ReadFile(R + "/outside/keep.txt"), "keep");

    EXPECT_EQ(s.doc.RowCount(), 0);
    // Positions are those at the time of each removal. With rows 0, 1 and 2 selected, the rest
    // move up after each one: 0, then 1 - 1 = 0, then 2 - 2 = 0.
    EXPECT_EQ(ui.deletedItems, (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(ui.progress.size(), 1u);
    EXPECT_EQ(ui.progress[0].text, "Account is deleted....");
    EXPECT_EQ(ui.progress[0].range, 3u);
    // The position counts finished rows from 1, so the last one equals the range of 3. ann counts
    // too, though only her membership was removed.
    EXPECT_EQ(ui.progress[0].positions, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(ui.progress[0].closed);
    // Each begun wait cursor was ended again; anything above 0 would leave the front end with a
    // busy cursor.
    EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(AccountDeleteTest, OnlySelectedRowsGoAndCancelKeepsAll)
{
    ui.selectedRows = {1};
    // A new port answers Cancel and also starts with no recorded boxes.
    port = RecordingMessagePort(IDCANCEL);
    OnDeleteUser(s);
    EXPECT_EQ(RowNames(), (Strings{"ann", "bob", "carl"}));
    EXPECT_EQ(GroupsOf("bob"), "NQTUsers,example.test");
    // The progress window opens after the question is answered, so Cancel leaves no trace of one.
    EXPECT_TRUE(ui.progress.empty());

    port = RecordingMessagePort(IDOK);
    OnDeleteUser(s);
    EXPECT_EQ(RowNames(), (Strings{"ann", "carl"}));
    // Rows are numbered again after a removal: carl had index 2 and now has 1, equal to his place
    // in the list.
    EXPECT_EQ(s.doc.rows[1].index, 1);
    EXPECT_EQ(ui.deletedItems, std::vector<int>{1});
    EXPECT_EQ(GroupsOf("bob"), "<none>");
    EXPECT_EQ(GroupsOf("carl"), "NQTUsers");
}

TEST_F(AccountCommandsTest, UpdateMovesTheMailboxWhenItsPathChanges)
{
    // The mailbox path depends on the template and the account. With the name in the template a
    // rename moves it; with the default one it lies below the home, so a new home moves it. The
    // case-only rename also shows that an account does not overlap with itself.
    struct Case {
        const char* name;
        std::string mailInBoxDir; // "" the default template
        std::function<void(AccountDialogValues&)> edit;
        std::string newName;
        std::string newMailbox;
    } cases[] = {
        {"rename with the name in the path", R + "/mail/%USERNAME%",
         [](AccountDialogValues& v) { v.account = "anna"; }, "anna", R + "/mail/anna/"},
        {"rename in case only", R + "/mail/%USERNAME%", [](AccountDialogValues& v) { v.account = "Ann"; }, "Ann",
         R + "/mail/Ann/"},
        {"new home", "", [this](AccountDialogValues& v) { v.homeDir = R + "/moved/ann"; }, "ann",
         R + "/moved/ann/INETMAIL/INBOX/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every case, so the template of the case before does not carry over.
        RegWriteStringRoot(nullptr, MAILBOX_SETTINGS_KEY, "MailInBoxDir", c.mailInBoxDir.c_str());
        AddAccount("ann", "pw", {"example.test"});
        CreateMailDirectory("ann");
        std::string oldDir;
        // The old path must be worked out before the update, while the account still has its old
        // name and home.
        ExpandMailboxDirFromRegistry("ann", &oldDir);
        Put(oldDir + "1.MSG", "mail");
        LoadRows();
        ui.selectedRows = {0};
        ui.refreshedRows.clear();
        Edit(c.edit);
        OnUpdateUser(s);
        EXPECT_EQ(Boxes(), Strings{});
        EXPECT_EQ(testfiles::ReadFile(c.newMailbox + "1.MSG"), "mail");
        // The mail has to be moved and not copied: the new place has it and the old directory is
        // gone.
        EXPECT_FALSE(fs::exists(oldDir));
        EXPECT_EQ(GroupsOf(c.newName), "NQTUsers,example.test");
        EXPECT_EQ(Logon(c.newName, "pw"), "1385");
        EXPECT_EQ(s.doc.rows[0].name, c.newName);
        EXPECT_EQ(ui.refreshedRows, std::vector<int>{0});
        // Each case adds "ann" again and expects her at row 0, so the account has to go under
        // whatever name the update gave it.
        DeleteWinUser(nullptr, c.newName.c_str());
    }
}

// The steps build on one another: each update starts from the password, the file and the row that
// the one before left behind.
TEST_F(AccountCommandsTest, UpdateChangesPasswordsAndTheAuthFileAsTheDialogSays)
{
    AddAccount("ann", "pw", {"example.test"});
    CreateMailDirectory("ann");
    WritePasswordFile("ann", "pw");
    LoadRows();
    ui.selectedRows = {0};
    // The raw text of the file, so the comparison after the first update shows that the file
    // itself was left alone.
    const std::string before = testfiles::ReadFile(PasswordFileOf("ann"));

    // "**********" kept: neither the password nor its file change.
    Edit([](AccountDialogValues& v) { v.fullName = "Ann"; });
    OnUpdateUser(s);
    EXPECT_EQ(Logon("ann", "pw"), "1385");
    EXPECT_EQ(testfiles::ReadFile(PasswordFileOf("ann")), before);
    EXPECT_EQ(InfoField(Zovnet({"user", "info", "ann"}), "full_name"), "Ann");

    // A new password: the store's and the file's.
    Edit([](AccountDialogValues& v) { v.password = "fresh"; });
    OnUpdateUser(s);
    EXPECT_EQ(Logon("ann", "fresh"), "1385");
    EXPECT_EQ(Logon("ann", "pw"), "1326");
    EXPECT_EQ(StoredPassword("ann"), "fresh");
    // After a change the row goes back to the placeholder; the new password is not kept in the
    // document.
    EXPECT_EQ(s.doc.rows[0].password, kUnchangedPassword);

    // AUTH off: the file goes, without asking.
    Edit([](AccountDialogValues& v) { v.authFile = false; });
    OnUpdateUser(s);
    EXPECT_FALSE(fs::exists(PasswordFileOf("ann")));
    // Switching the box off needs no password, so the AUTH dialog must stay closed. It is needed
    // for the way back, when the account dialog holds just the placeholder and there is no text to
    // file.
    EXPECT_TRUE(ui.authDialog.shown.empty());
    EXPECT_EQ(s.doc.rows[0].firstPasswordFile, 0);

    // AUTH on again: the AUTH dialog asks for the password to file; a
    // blank one keeps it open.
    Edit([](AccountDialogValues& v) { v.authFile = true; });
    ui.authDialog.answers.push_back([](std::string& p) {
        p.clear();
        return true;
    });
    ui.authDialog.answers.push_back([](std::string& p) {
        p = "authpw";
        return true;
    });
    OnUpdateUser(s);
    // One dialog for two answers: the check refused the blank password and the same dialog took
    // the next one.
    EXPECT_EQ(ui.authDialog.shown.size(), 1u);
    EXPECT_EQ(ui.authDialog.checksRefused, 1);
    EXPECT_EQ(StoredPassword("ann"), "authpw");
    // The AUTH password goes to the file alone. The file now says "authpw" while the account still
    // logs on with "fresh".
    EXPECT_EQ(Logon("ann", "fresh"), "1385");
    EXPECT_EQ(s.doc.rows[0].firstPasswordFile, 1);
    EXPECT_EQ(Boxes(), Strings{"The password is a blank."});
}

TEST_F(AccountCommandsTest, UpdateWalksTheSelectedRowsAndReopensOnRefusals)
{
    for (const char* name : {"ann", "bob", "carl", "dave"}) {
        AddAccount(name, "pw", {"example.test"});
    }
    LoadRows();
    // bob at position 1 is left out, so the walk must go by the selected positions and not simply
    // from the first row on.
    ui.selectedRows = {0, 2, 3};
    // ann: a blank password, then a rename onto bob, then cancel; carl:
    // cancel; dave: the domain field cleared.
    Edit([](AccountDialogValues& v) { v.password.clear(); });
    // The rename is typed in another case than the stored "bob", so the overlap must be found
    // without regard to case.
    Edit([](AccountDialogValues& v) { v.account = "BOB"; });
    Cancel();
    // A Cancel ends the work on one row and not the walk: carl's follows ann's, and dave's dialog
    // still opens.
    Cancel();
    Edit([](AccountDialogValues& v) { v.domain.clear(); });
    OnUpdateUser(s);

    Strings shown;
    for (const AccountDialogValues& v : ui.accountDialog.shown) {
        shown.push_back(v.account);
    }
    // Five dialogs for three rows. A refusal of the command opens the dialog anew, so ann is shown
    // three times: before the blank password, before the rename and before her Cancel. An
    // over-long field differs: there the check keeps one dialog open.
    EXPECT_EQ(shown, (Strings{"ann", "ann", "ann", "carl", "dave"}));
    EXPECT_EQ(ui.accountDialog.shown[0].password, kUnchangedPassword);
    EXPECT_EQ(ui.accountDialog.shown[0].domain, "example.test");
    // No password file was made for ann, so the dialog opens with the AUTH box off, although the
    // field's default is true.
    EXPECT_TRUE(ui.accountDialog.shown[0].authFile == false);
    EXPECT_EQ(Boxes(), (Strings{"The password is a blank.", "It overlaps."}));
    EXPECT_EQ(Captions(), (Strings{"account", "User Manager"}));
    EXPECT_EQ(GroupsOf("ann"), "NQTUsers,example.test");
    EXPECT_EQ(Logon("ann", "pw"), "1385");
    // The row loses its domain; the membership stays as it was.
    EXPECT_EQ(s.doc.rows[3].domain, "");
    EXPECT_EQ(GroupsOf("dave"), "NQTUsers,example.test");
    // Only the row whose update went through is drawn again; the cancelled rows of ann and carl
    // are not.
    EXPECT_EQ(ui.refreshedRows, std::vector<int>{3});
}

TEST_F(AccountCommandsTest, KeysAndCommandsGoByTheSelectedKind)
{
    AddAccount("ann", "pw", {"example.test"});
    LoadRows();
    ui.selectedRows = {0};
    // The same key or command has a different effect by the selected kind. `dialogs` counts the
    // account dialog alone, so 0 for an alias or list node means the account commands were not
    // reached. With the domain itself selected, RunAccountCommand does nothing, while the handlers
    // called directly ask for a domain.
    struct Case {
        const char* kind; // "" the domain itself
        std::function<void()> act;
        size_t dialogs;
        Strings boxes;
    } cases[] = {
        {kKindUser, [this] { OnListKeyDown(s, ListKey::Insert); }, 1, {}},
        {kKindUser, [this] { OnListKeyDown(s, ListKey::Enter); }, 1, {}},
        {kKindUser, [this] { OnListDblClk(s); }, 1, {}},
        {kKindUser, [this] { OnListKeyDown(s, ListKey::Delete); }, 0, {"Deletion OK?"}},
        {kKindUser, [this] { OnListKeyDown(s, ListKey::Other); }, 0, {}},
        {kKindUser, [this] { RunAccountCommand(s, ID_ADD_USER); }, 1, {}},
        {kKindAliases, [this] { OnListKeyDown(s, ListKey::Insert); }, 0, {}},
        {kKindMList, [this] { OnListKeyDown(s, ListKey::Delete); }, 0, {"Deletion OK?"}},
        {kKindMList, [this] { OnListDblClk(s); }, 0, {}},
        {kKindAliases, [this] { RunAccountCommand(s, ID_UPDATE_USER); }, 0, {}},
        {"", [this] { RunAccountCommand(s, ID_ADD_USER); }, 0, {}},
        {"", [this] { OnAddUser(s); }, 0, {"Select domain."}},
        {"", [this] { OnDeleteUser(s); }, 0, {"Select domain."}},
    };
    for (const Case& c : cases) {
        Select("example.test", c.kind);
        ClearBoxes();
        // Cancel answers the delete question, so ann outlives the delete cases and one set of rows
        // serves the whole table.
        port = RecordingMessagePort(IDCANCEL);
        ui.accountDialog.shown.clear();
        c.act();
        EXPECT_EQ(ui.accountDialog.shown.size(), c.dialogs) << c.kind;
        EXPECT_EQ(Boxes(), c.boxes) << c.kind;
    }
    EXPECT_EQ(GroupsOf("ann"), "NQTUsers,example.test");
}

} // namespace
