// Bad input to the account manager's dialogs and tree: names and set-up
// fields over their limits, with refused characters, a comma, control or
// 8-bit bytes, periods only, a trailing blank, or another letter case of a
// name in use. Each shows its box and leaves the registry, the account
// store and the file tree exactly as they were.
#include "tests/manager/tests/driver.h"
#include "tests/support/netfixture.h"
#include "tests/support/testfiles.h"

#include "common/winaccount/winaccount.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

using managere2e::ManagerDriver;

// Tells the test loop which manager command a case drives, and so which one of the Case members
// holds its input.
enum class Command { AddAccount, UpdateAccount, AddDomain, RenameDomain, Setup };

// One row of the table: a single bad input and the boxes it must raise. Just the member that
// belongs to `command` is filled. The other std::function members stay empty, and calling an empty
// one throws std::bad_function_call, so the switch in the test must read the member that matches
// the command.
struct Case {
    const char* name;
    Command command;
    std::function<void(AccountDialogValues&)> account;
    std::function<void(DomainDialogValues&)> domain;
    std::string rename;
    std::function<void(AccountModeValues&)> setup;
    // Compared as a whole vector, so a box that is missing, extra or out of order fails the case.
    std::vector<std::string> boxes; // "caption: text"
};

// This and the four helpers after it fill Case by position, with {} for the inputs their command
// doesn't use. If a member of Case is added or moved, all five initialisers have to follow.
Case Account(const char* name, std::function<void(AccountDialogValues&)> edit, std::vector<std::string> boxes)
{
    return {name, Command::AddAccount, std::move(edit), {}, {}, {}, std::move(boxes)};
}
Case Update(const char* name, std::function<void(AccountDialogValues&)> edit, std::vector<std::string> boxes)
{
    return {name, Command::UpdateAccount, std::move(edit), {}, {}, {}, std::move(boxes)};
}
Case Domain(const char* name, std::function<void(DomainDialogValues&)> edit, std::vector<std::string> boxes)
{
    return {name, Command::AddDomain, {}, std::move(edit), {}, {}, std::move(boxes)};
}
Case Rename(const char* name, std::string text, std::vector<std::string> boxes)
{
    return {name, Command::RenameDomain, {}, {}, std::move(text), {}, std::move(boxes)};
}
Case Mode(const char* name, std::function<void(AccountModeValues&)> edit, std::vector<std::string> boxes)
{
    return {name, Command::Setup, {}, {}, {}, std::move(edit), std::move(boxes)};
}

// A new account's dialog: a good entry with one field changed.
std::function<void(AccountDialogValues&)> NewAccount(std::function<void(AccountDialogValues&)> change)
{
    // The lambda holds its own copy of `change`, because it runs later, when the scripted dialog
    // is answered, and the parameter is gone by then.
    return [change](AccountDialogValues& v) {
        v.account = "carl";
        v.password = "Carl-pw-1";
        v.domain = "example.test";
        // Runs last so that it overrides the good values above. NewName("a,b") ends as account
        // "a,b" with password "Carl-pw-1" and domain "example.test", which leaves the name as the
        // one reason for a refusal.
        change(v);
    };
}
std::function<void(AccountDialogValues&)> NewName(const std::string& name)
{
    // Captures the name by value: the reference may be bound to a temporary made from a literal in
    // the table, which is destroyed long before the dialog is answered.
    return NewAccount([name](AccountDialogValues& v) { v.account = name; });
}
// The limit is text, as typed in the dialog, so a case can pass "12x". Cases about the name keep
// the good default "0"; cases about the limit use the unused name "new.test".
std::function<void(DomainDialogValues&)> NewDomain(const std::string& name, const std::string& limit = "0")
{
    return [name, limit](DomainDialogValues& v) {
        v.name = name;
        v.accountLimit = limit;
    };
}

// The boxes, "caption: text": the account commands' caption, the domain
// dialog's (the application title) and the tree edit's.
const std::string kAccount = "account: ";
const std::string kDialog = "User Manager: ";
const std::string kTreeEdit = "domain: ";
const std::string kInvalid = "It has an invalid character.";
const std::string kPeriods = "It is invalid only with \"a period\".";
const std::string kTrailing = "\"The space\" of the end is invalid.";
const std::string kOverlaps = "It overlaps.";
const std::string kLimitRange = "Enter a number from 0 to 2147483647.";
const std::string kBoxLimitRange = "Enter a number from 0 to 4294967295.";
// Takes the limit, not the length typed: a name of 21 characters expects TooLong(20).
std::string TooLong(int chars) { return "Enter no more than " + std::to_string(chars) + " characters."; }

// Adds to the core fixture a way to turn the persistent state into one string, so that "nothing
// changed" becomes a comparison of two strings.
class ManagerBadInput : public ManagerCoreTest {
protected:
    // zovreg's standard output for `args`.
    static std::string Zovreg(const std::vector<std::string>& args)
    {
        // Single quotes make the shell pass each argument on unsplit, so an argument must not
        // contain an apostrophe itself.
        std::string cmd = std::string("'") + ZOV_BIN_DIR + "/zovreg'";
        for (const std::string& a : args) {
            cmd += " '" + a + "'";
        }
        // With /dev/null as input, a tool that reads gets end of file instead of waiting. Error
        // output is merged, so a message from the tool becomes part of the text compared.
        cmd += " </dev/null 2>&1";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        // When popen fails, `p` is null, both the read and pclose are skipped, and the result is
        // an empty string.
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        if (p) {
            pclose(p);
        }
        return out;
    }

    // Everything a command could change: the registry, the accounts and
    // groups, and every file below the root but the store's and the
    // registry's own (read back through the tools above).
    std::string Dump()
    {
        std::ostringstream out;
        out << "== registry\n" << Zovreg({"export"});
        out << "== users\n" << Zovnet({"user", "list"});
        out << "== groups\n" << Zovnet({"group", "list"});
        for (const char* group : {"NQTUsers", "example.test", "other.test"}) {
            out << "== members " << group << "\n" << Zovnet({"group", "members", group});
        }
        out << "== files\n";
        const std::filesystem::path root = root_.path();
        // Gathered first and printed after sorting, because the order of a directory walk is
        // unspecified and two dumps of the same tree could otherwise differ.
        std::vector<std::string> lines;
        auto it = std::filesystem::recursive_directory_iterator(root);
        for (const auto& e : it) {
            std::string rel = std::filesystem::relative(e.path(), root).string();
            if (rel == "var/lib/zov") {
                it.disable_recursion_pending();
                continue;
            }
            // lstat describes a symlink itself, not its target, so a link shows up as a link and
            // its target isn't read through it. Zeroed first, so an entry that can't be examined
            // gets mode 0.
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            std::ostringstream line;
            // The mask keeps the file type along with the permission bits: a regular file of mode
            // 0644 gives 100644. A file replaced by a directory or a changed permission therefore
            // shows. std::dec puts the stream back to its usual base.
            line << rel << " " << std::oct << (st.st_mode & 0177777) << std::dec;
            // Contents are recorded but times are not: a changed byte shows, while a rewrite with
            // identical bytes does not.
            if (S_ISREG(st.st_mode)) {
                line << " " << testfiles::ReadFile(e.path().string());
            }
            lines.push_back(line.str());
        }
        std::sort(lines.begin(), lines.end());
        for (const std::string& l : lines) {
            out << l << "\n";
        }
        return out.str();
    }
};

// Builds a small valid state of two domains, one mail user and one plain store account, then runs
// the table against it. Since no case may change anything, the cases share that state and don't
// depend on their order.
TEST_F(ManagerBadInput, RefusedNamesAndFieldsShowTheirBoxAndChangeNothing)
{
    ManagerDriver m;
    m.Open();
    m.AddDomain(NewDomain("example.test"));
    m.AddDomain(NewDomain("other.test"));
    m.Select(m.Item("example.test", kKindUser));
    m.AddAccount([](AccountDialogValues& v) {
        v.account = "ann";
        v.password = "Ann-pw-1";
        v.domain = "example.test";
    });
    // Row 0 matters later: the update cases address ann by that index.
    ASSERT_EQ(m.Row("ann"), 0) << testing::PrintToString(m.TakeBoxes());
    // An account of the store that is no mail user.
    ASSERT_EQ(AddWinUser("", "", nullptr, "bob", "Bob-pw-1", ""), 0u);
    // Proves the preparation raised no box, and moves the driver's mark so that the first case
    // sees just its own.
    ASSERT_EQ(m.TakeBoxes(), std::vector<std::string>{});

    const std::string longName = std::string(21, 'a');
    // Length cases sit one past their limit: 21 for 20, 15 for 14, 31 for 30, 128 for 127. The
    // home is "/" plus 50 characters, so 51, and the long domain is 60 plus ".tst", so 64. The
    // numbers do the same: 4294967296 is 2^32 and 2147483648 is 2^31. An empty account raises two
    // boxes, in the order listed. A name clash is captioned by the account command when adding but
    // by the application title when updating.
    const Case cases[] = {
        Account("account over 20", NewName(longName), {kAccount + TooLong(20)}),
        Account("account with @", NewName("ann@example.test"), {kAccount + kInvalid}),
        Account("account with a comma", NewName("a,b"), {kAccount + kInvalid}),
        Account("account with a slash", NewName("../x"), {kAccount + kInvalid}),
        Account("account with a tab", NewName("a\tb"), {kAccount + kInvalid}),
        Account("account with DEL", NewName("ab\x7f"), {kAccount + kInvalid}),
        Account("account with 8-bit bytes", NewName("\xc3\xa4nn"), {kAccount + kInvalid}),
        Account("account of one period", NewName("."), {kAccount + kPeriods}),
        Account("account of two periods", NewName(".."), {kAccount + kPeriods}),
        Account("account with a trailing blank", NewName("carl "), {kAccount + kTrailing}),
        Account("account of blanks", NewName("   "), {kAccount + "It is invalid only with \"space\"."}),
        Account("account empty", NewName(""),
                {kAccount + "The account is a blank.", kAccount + "It is invalid only with \"space\"."}),
        Account("account of a row in other case", NewName("ANN"), {kAccount + kOverlaps}),
        Account("account of the store in other case", NewName("Bob"), {kAccount + kOverlaps}),
        Account("password over 14", NewAccount([](AccountDialogValues& v) { v.password = std::string(15, 'p'); }),
                {kAccount + TooLong(14)}),
        Account("password empty", NewAccount([](AccountDialogValues& v) { v.password = ""; }),
                {kAccount + "The password is a blank."}),
        Account("full name over 30", NewAccount([](AccountDialogValues& v) { v.fullName = std::string(31, 'f'); }),
                {kAccount + TooLong(30)}),
        Account("home over 50", NewAccount([](AccountDialogValues& v) { v.homeDir = "/" + std::string(50, 'h'); }),
                {kAccount + TooLong(50)}),
        Account("domain field over 63", NewAccount([](AccountDialogValues& v) { v.domain = std::string(64, 'd'); }),
                {kAccount + TooLong(63)}),
        Account("box limit past 32 bits", NewAccount([](AccountDialogValues& v) { v.boxLimit = "4294967296"; }),
                {kAccount + kBoxLimitRange}),
        Account("box limit negative", NewAccount([](AccountDialogValues& v) { v.boxLimit = "-1"; }),
                {kAccount + kBoxLimitRange}),
        Update("rename with a slash", [](AccountDialogValues& v) { v.account = "a/b"; }, {kAccount + kInvalid}),
        Update("rename to two periods", [](AccountDialogValues& v) { v.account = ".."; }, {kAccount + kPeriods}),
        Update("rename to the store's other case", [](AccountDialogValues& v) { v.account = "BOB"; },
               {kDialog + kOverlaps}),
        Update("rename over 20", [](AccountDialogValues& v) { v.account = std::string(21, 'x'); },
               {kAccount + TooLong(20)}),
        Domain("domain over 63", NewDomain(std::string(60, 'd') + ".tst"), {kDialog + TooLong(63)}),
        Domain("domain with a slash", NewDomain("a/b.test"), {kDialog + kInvalid}),
        Domain("domain with a comma", NewDomain("a,b.test"), {kDialog + kInvalid}),
        Domain("domain with a control byte", NewDomain("a\x01.test"), {kDialog + kInvalid}),
        Domain("domain with 8-bit bytes", NewDomain("\xe4.test"), {kDialog + kInvalid}),
        Domain("domain of two periods", NewDomain(".."), {kDialog + kPeriods}),
        Domain("domain with a trailing blank", NewDomain("new.test "), {kDialog + kTrailing}),
        Domain("domain in other case", NewDomain("Example.TEST"), {kDialog + kOverlaps}),
        Domain("limit negative", NewDomain("new.test", "-1"), {kDialog + kLimitRange}),
        Domain("limit past 31 bits", NewDomain("new.test", "2147483648"), {kDialog + kLimitRange}),
        Domain("limit not a number", NewDomain("new.test", "12x"), {kDialog + kLimitRange}),
        Rename("rename in other case", "EXAMPLE.test", {kTreeEdit + kOverlaps}),
        Rename("rename to two periods", "..", {kTreeEdit + kPeriods}),
        Rename("rename with a comma", "a,b.test", {kTreeEdit + kInvalid}),
        Rename("rename over 63", std::string(64, 'r'), {kTreeEdit + TooLong(63)}),
        Mode("group with a comma", [](AccountModeValues& v) { v.group = "NQTUsers,example.test"; },
             {"manager: It has an invalid character."}),
        Mode("group over 127", [](AccountModeValues& v) { v.group = std::string(128, 'g'); },
             {"manager: " + TooLong(127)}),
        Mode("controller over 63", [](AccountModeValues& v) { v.pdc = std::string(64, 'p'); },
             {"manager: " + TooLong(63)}),
    };
    for (const Case& c : cases) {
        // All cases share the same checks below, so a failure would not say which row it came from
        // without this.
        SCOPED_TRACE(c.name);
        // Taken afresh for each case, so a change made by one case isn't reported again for those
        // after it. It also precedes the selections, which must change nothing either.
        const std::string before = Dump();
        switch (c.command) {
        case Command::AddAccount:
            // Selected anew each time, because the rename cases leave "other.test" itself
            // selected.
            m.Select(m.Item("example.test", kKindUser));
            m.AddAccount(c.account);
            break;
        case Command::UpdateAccount:
            m.Select(m.Item("example.test", kKindUser));
            // An ASSERT, because editing row 0 would test a different account if ann had moved; it
            // ends the whole test, not just this case.
            ASSERT_EQ(m.Row("ann"), 0);
            m.UpdateAccount(0, c.account);
            break;
        case Command::AddDomain: m.AddDomain(c.domain); break;
        case Command::RenameDomain:
            m.Select(m.Item("other.test"));
            RenameDomain(m.S(), &c.rename);
            break;
        case Command::Setup:
            // The driver has no wrapper for the set-up dialog, so the answer is scripted here:
            // apply the edit, then return true for OK.
            m.setup.script.answers.push_back([edit = c.setup](AccountModeValues& v) {
                edit(v);
                return true;
            });
            OnAccountMode(m.S());
            // Drops an answer the dialog didn't consume, which would otherwise be played to a
            // later set-up case.
            m.setup.script.answers.clear();
            break;
        }
        // Also consumes the boxes, so the next case starts with none pending.
        EXPECT_EQ(m.TakeBoxes(), c.boxes);
        EXPECT_EQ(Dump(), before);
    }
    // The document kept its two domains, their tree and the one row.
    EXPECT_EQ(m.S().doc.DomainCount(), 2);
    // The dump covers the registry, the store and files but not the manager's in-memory document
    // and tree, so those are checked here.
    EXPECT_NE(m.Item("example.test", kKindUser), nullptr);
    EXPECT_NE(m.Item("other.test", kKindUser), nullptr);
    m.Select(m.Item("example.test", kKindUser));
    // bob exists in the store but is no mail user, so ann's is the one row. ASSERT guards the
    // rows[0] access that follows.
    ASSERT_EQ(m.S().doc.rows.size(), 1u);
    EXPECT_EQ(m.S().doc.rows[0].name, "ann");
}

} // namespace
