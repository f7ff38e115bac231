// Import and export of a domain's accounts and lists: the line checker,
// the summary, the per-line import over the store and the per-user files
// (each line all or nothing), the export file and the round trip into a
// fresh root.
#include "manager/core/importexport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/listrecord/listsettings.h"
#include "common/scramble/scramble.h"
#include "common/userfiles/userfiles.h"
#include "manager/core/accountcommands.h"
#include "manager/core/aliascommands.h"
#include "common/aliasrecord/aliasrecord.h"
#include "manager/core/commands.h"
#include "manager/core/tests/accountsession.h"
#include "platform/registry/registry.h"
#include "tests/support/testfiles.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

class ImportExportTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        AccountSessionTest::SetUp();
        AddDomain("example.test");
        AddDomain("other.test");
    }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = R + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Import of `bytes` on the kind node of example.test through the menu.
    ImportSummary Import(const std::string& bytes, const std::string& kind = kKindUser)
    {
        Select("example.test", kind);
        std::string path = Write("in.txt", bytes);
        ImportSummary summary;
        ImportFile(s, path, &summary);
        return summary;
    }
    std::string Export(const std::string& kind = kKindUser, const std::string& name = "out.txt")
    {
        Select("example.test", kind);
        ui.fileAnswers.push_back(R + "/" + name);
        RunAccountCommand(s, kind == kKindUser ? ID_EXPORT_USER : kind == kKindMList ? ID_EXPORT_MLIST : ID_EXPORT_ALIASES);
        return testfiles::ReadFile(R + "/" + name);
    }
    static std::string Line(const Strings& fields)
    {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) {
            line += fields[i] + (i + 1 < fields.size() ? "\t" : "\n");
        }
        return line;
    }
    std::string AccountLine(const std::string& name, const std::string& password = "**********",
                            const std::string& domain = "example.test", const std::string& limit = "0")
    {
        return Line({name, password, "Full " + name, domain, HomeOf(name), "1", "1", limit, "1", "1"});
    }
    static bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }
    std::string PasswordFile(const std::string& name) { return MailboxOf(name) + "apop.dat"; }
};

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

TEST(ImportLineCheck, RefusesWhatWouldNotReadBackAsItsRecord)
{
    const std::string home = "/home/ann";
    auto account = [&](const std::string& name, const std::string& f5 = "/home/ann", const std::string& flag = "1",
                       const std::string& limit = "0") {
        return name + "\t**********\tAnn\texample.test\t" + f5 + "\t" + flag + "\t1\t" + limit + "\t1\t1";
    };
    const std::string listNumbers = "\t0\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t2";
    struct Case {
        const char* label;
        const char* kind;
        std::string line;
        std::string name;   // after the cut
        std::string reason; // "" = accepted
    } cases[] = {
        {"plain account", kKindUser, account("ann"), "ann", ""},
        {"empty flags and limit", kKindUser, "ann\t\t\t\t\t\t\t\t\t", "ann", ""},
        {"name cut to 20", kKindUser, account(Repeat('a', 25)), Repeat('a', 20), ""},
        {"trailing blanks go", kKindUser, account("ann   "), "ann", ""},
        {"nine fields", kKindUser, "ann\tx\tAnn\td\t/h\t1\t1\t0\t1", "ann", "9 fields, not 10"},
        {"eleven fields", kKindUser, account("ann") + "\t1", "ann", "11 fields, not 10"},
        {"tab in a name", kKindUser, account("a\tb"), "a", "11 fields, not 10"},
        {"empty name", kKindUser, account(""), "", "empty account name"},
        {"backslash", kKindUser, account("a\\b"), "a\\b", "It has an invalid character."},
        {"slash", kKindUser, account("a/b"), "a/b", "It has an invalid character."},
        {"dots", kKindUser, account(".."), "..", "It is invalid only with \"a period\"."},
        {"NUL", kKindUser, account(std::string("a\0b", 3)), std::string("a\0b", 3), "control character"},
        {"ESC", kKindUser, account("a\x1b"), "a\x1b", "control character"},
        {"DEL", kKindUser, account("a\x7f"), "a\x7f", "control character"},
        {"at sign", kKindUser, account("a@b"), "a@b", "It has an invalid character."},
        {"relative home", kKindUser, account("ann", "home/ann"), "ann", "home directory not absolute"},
        {"home over 50", kKindUser, account("ann", "/" + Repeat('h', 50)), "ann",
         "home directory over 50 characters"},
        {"flag 2", kKindUser, account("ann", home, "2"), "ann", "field 6 is not 0, 1 or empty"},
        {"flag yes", kKindUser, account("ann", home, "yes"), "ann", "field 6 is not 0, 1 or empty"},
        {"limit 2^32", kKindUser, account("ann", home, "1", "4294967296"), "ann",
         "box limit is not a number from 0 to 4294967295"},
        {"limit max", kKindUser, account("ann", home, "1", "4294967295"), "ann", ""},
        {"limit signed", kKindUser, account("ann", home, "1", "-1"), "ann",
         "box limit is not a number from 0 to 4294967295"},
        {"alias", kKindAliases, "a*\tb*", "a*", ""},
        {"alias without target", kKindAliases, "a*", "a*", "1 fields, not 2"},
        {"alias dot local part", kKindAliases, "..@example.test\tbob", "..@example.test",
         "local part \".\" or \"..\""},
        {"alias over 255", kKindAliases, "a\t" + Repeat('b', 256), "a", "over 255 characters"},
        {"list", kKindMList, "staff\tpw\t[s]\t\t\t\t" + listNumbers, "staff", ""},
        {"list of 18 fields", kKindMList, "staff\tpw\t\t\t\t\t\t0\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0", "staff",
         "18 fields, not 19"},
        {"list name over 53", kKindMList, Repeat('l', 54) + "\t\t\t\t\t\t" + listNumbers, Repeat('l', 54),
         "list name over 53 characters"},
        {"list name ..", kKindMList, "..\t\t\t\t\t\t" + listNumbers, "..", "list name \".\" or \"..\""},
        {"list name with slash", kKindMList, "a/b\t\t\t\t\t\t" + listNumbers, "a/b",
         "invalid character in the list name"},
        {"list number signed", kKindMList, "staff\t\t\t\t\t\t\t-1\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t2", "staff",
         "field 8 is not a number from 0 to 4294967295"},
    };
    for (const Case& c : cases) {
        ImportLine il = CheckImportLine(c.kind, c.line);
        EXPECT_EQ(il.reason, c.reason) << c.label;
        EXPECT_EQ(il.name, c.name) << c.label;
    }
}

TEST(ImportSummaryBox, CountsEachOutcomeAndNamesEachRefusedLine)
{
    ImportSummary sum;
    sum.imported = 3;
    sum.existing = 1;
    sum.withoutPassword = 2;
    sum.skipped = 1;
    sum.failed = 1;
    sum.notes = {{4, "a/b", "It has an invalid character."}, {9, "", "line over 2047 bytes"}};
    EXPECT_EQ(ImportSummaryText(sum), "Imported: 3\nExisting: 1\nWithout password: 2\nSkipped: 1\nFailed: 1\n"
                                      "line 4, a/b: It has an invalid character.\nline 9, -: line over 2047 bytes");
}

TEST_F(ImportExportTest, AccountLinesMakeAccountsWithTheirFilesAndGroups)
{
    AddAccount("old", "own-pw", {"example.test"});
    CreateMailDirectory("old");
    WriteSizeControl("old", 777);
    std::string scrambled = EncodeScrambledText("scrambled-and-long", [] { return 7; });
    std::string bytes = AccountLine("ann") +                                  // placeholder
                        Line({"bea", "", "Bea", "EXAMPLE.test", "", "0", "0", "5000", "0", "1"}) + // empty
                        AccountLine("cid", "plain-pw", "other.test") +        // other domain: no group
                        AccountLine("dee", scrambled, "") +                   // decoded, cut to 14
                        AccountLine("old", "wrong-pw", "example.test", "0") + // existing; keeps its size
                        AccountLine("ANN") +                                  // earlier line in another case
                        std::string(3000, 'x') + "\n" +                       // over 2047 bytes
                        "eve\t**********\tEve\texample.test\t\t0\t0\t0\t1\t1\r\n" + // CRLF
                        "fay\t**********\tFay\texample.test\t\t0\t0\t0\t1\t0";      // no line end
    ImportSummary sum = Import(bytes);

    EXPECT_EQ(sum.imported, 6);
    EXPECT_EQ(sum.existing, 1);
    EXPECT_EQ(sum.withoutPassword, 4);
    EXPECT_EQ(sum.skipped, 2);
    EXPECT_EQ(sum.failed, 0);
    ASSERT_EQ(sum.notes.size(), 2u);
    EXPECT_EQ(sum.notes[0].line, 6);
    EXPECT_EQ(sum.notes[0].reason, "names an earlier line's ann in another case");
    EXPECT_EQ(sum.notes[1].line, 7);
    EXPECT_EQ(sum.notes[1].reason, "line over 2047 bytes");

    for (const char* name : {"ann", "bea", "eve", "fay"}) {
        EXPECT_EQ(Logon(name, "**********"), "1326") << name;
        EXPECT_FALSE(Exists(PasswordFile(name))) << name;
        EXPECT_TRUE(fs::is_directory(MailboxOf(name))) << name;
    }
    EXPECT_EQ(GroupsOf("ann"), "NQTUsers,example.test");
    EXPECT_EQ(GroupsOf("bea"), "NQTUsers,example.test"); // the domain without case
    EXPECT_EQ(GroupsOf("cid"), "NQTUsers");
    EXPECT_EQ(Logon("cid", "plain-pw"), "1385"); // the password is right; no batch right
    EXPECT_TRUE(Exists(PasswordFile("cid")));
    EXPECT_EQ(Logon("dee", "scrambled-and"), "1326");
    EXPECT_EQ(Logon("dee", "scrambled-and-"), "1385");
    UserFileState bea;
    CheckUserFile("bea", &bea);
    EXPECT_EQ(bea.pop3Off, 1);
    EXPECT_EQ(bea.imap4Off, 0);
    EXPECT_EQ(bea.sizeLimit, 5000u);
    UserFileState fay;
    CheckUserFile("fay", &fay);
    EXPECT_EQ(fay.imap4Off, 1);
    // The existing account: its password and its size file stay.
    EXPECT_EQ(Logon("old", "own-pw"), "1385");
    EXPECT_FALSE(Exists(PasswordFile("old")));
    UserFileState old;
    CheckUserFile("old", &old);
    EXPECT_EQ(old.sizeLimit, 777u);
    // Progress by bytes, to the file's size; then the reload's own window.
    ASSERT_EQ(ui.progress.size(), 2u);
    EXPECT_EQ(ui.progress[0].text, "Import of the account....");
    EXPECT_EQ(ui.progress[0].range, bytes.size());
    ASSERT_FALSE(ui.progress[0].positions.empty());
    EXPECT_EQ(ui.progress[0].positions.back(), bytes.size());
    EXPECT_TRUE(std::is_sorted(ui.progress[0].positions.begin(), ui.progress[0].positions.end()));
    EXPECT_EQ(ui.progress[1].text, "Reloading an account.....");
    EXPECT_TRUE(ui.progress[1].closed);
    EXPECT_EQ(ui.waitDepth, 0);
    // The rows are those of the reload.
    // Accounts in no dotted group (cid, dee) show in every domain.
    EXPECT_EQ(s.doc.RowCount(), 7);
}

TEST_F(ImportExportTest, AFailureInTheMiddleOfALineLeavesNothing)
{
    // mkdir below /proc fails for every user, root too.
    std::string bytes = Line({"gus", "pw", "Gus", "example.test", "/proc/1/nohome", "1", "1", "100", "0", "0"}) +
                        AccountLine("hal");
    ImportSummary sum = Import(bytes);
    EXPECT_EQ(sum.failed, 1);
    EXPECT_EQ(sum.imported, 1);
    ASSERT_EQ(sum.notes.size(), 1u);
    EXPECT_EQ(sum.notes[0].name, "gus");
    EXPECT_EQ(GroupsOf("gus"), "<none>");
    EXPECT_EQ(Members("example.test"), Strings{"hal"});
    EXPECT_FALSE(Exists("/proc/1/nohome"));
}

// The start of a program file: NULs, a tab, bytes outside the text range.
std::string Binary()
{
    static const char head[] = "\x7f" "ELF\x02\x01\x01\0\0\0\t\x03\0>\0";
    return std::string(head, sizeof head - 1);
}

TEST_F(ImportExportTest, BadInputIsSkippedWithItsReasonAndCounted)
{
    AddAccount("Kim", "pw", {});
    RegEnsureKey(nullptr, (std::string(LISTS_KEY) + "\\staff").c_str());
    std::string bytes = AccountLine("kim") +                           // stored as Kim
                        AccountLine("staff") +                         // a mailing list's name
                        AccountLine("a\\b") + AccountLine("x\ty") + AccountLine("..") + AccountLine("n\x1b") +
                        Line({"flg", "", "", "", "", "2", "0", "0", "1", "1"}) +
                        Line({"num", "", "", "", "", "0", "0", "9x", "1", "1"}) +
                        "zz\t**********\n" +                                   // an alias line at the User node
                        Binary() + "\n";
    ImportSummary sum = Import(bytes);
    EXPECT_EQ(sum.imported + sum.existing + sum.failed, 0);
    EXPECT_EQ(sum.skipped, 10);
    ASSERT_EQ(sum.notes.size(), 10u);
    EXPECT_EQ(sum.notes[0].reason, "the account exists as Kim");
    EXPECT_EQ(sum.notes[1].reason, "a mailing list has the name");
    EXPECT_EQ(sum.notes[8].reason, "2 fields, not 10");
    EXPECT_EQ(Lines(Zovnet({"user", "list"})), Strings{"Kim"});
}

TEST_F(ImportExportTest, ExportIsOnlyOwnerReadableAndReplacesAFileOnlyAfterThePrompt)
{
    AddAccount("ann", "secret", {"example.test"});
    std::string text = Export();
    EXPECT_EQ(text, "ann\t**********\t\texample.test\t" + HomeOf("ann") + "\t0\t0\t0\t1\t1\n");
    struct stat st {};
    ASSERT_EQ(stat((R + "/out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(ui.fileRequests[0].title, "EXPORT");
    EXPECT_TRUE(ui.fileRequests[0].save);
    EXPECT_EQ(ui.fileRequests[0].filters, (Strings{"TXT Files (*.txt)", "All Files (*.*)"}));
    EXPECT_EQ(ui.progress.back().text, "Export of the account....");

    // The prompt answered No: the old file stays, no temporary is left.
    port = RecordingMessagePort(IDNO);
    Write("out.txt", "keep");
    EXPECT_EQ(Export(), "keep");
    ASSERT_EQ(port.boxes().size(), 1u);
    EXPECT_EQ(port.boxes()[0].type, MB_YESNO | MB_ICONEXCLAMATION);
    port = RecordingMessagePort(IDYES);
    EXPECT_EQ(Export(), text);
    for (const auto& e : fs::directory_iterator(R)) {
        EXPECT_EQ(e.path().filename().string().find("out.txt."), std::string::npos) << e.path();
    }
}

TEST_F(ImportExportTest, ADomainItselfSelectedAsksForADomain)
{
    Select("example.test", "");
    OnImport(s);
    OnExport(s);
    EXPECT_EQ(Boxes(), (Strings{"Select domain.", "Select domain."}));
    EXPECT_EQ(Captions(), (Strings{"account", "account"}));
    EXPECT_TRUE(ui.fileRequests.empty());
}

TEST_F(ImportExportTest, AListLineOverwritesItsListAndKeepsItsMembers)
{
    std::string path = ListKeyPath("staff@example.test");
    RegEnsureKey(nullptr, (path + "\\Members\\ann@example.test").c_str());
    CListSettings old;
    old.subjectTag = "[old]";
    WriteListSettings(old, path.c_str());
    std::string scrambled = EncodeScrambledText("list-secret", [] { return 3; });
    std::string bytes = "staff@example.test\t" + scrambled +
                        "\t[new]\t/srv/save/\tmod@example.test\tbounce@example.test\t\"addin\"\t1\t0\t0\t42\t1\t2\t1"
                        "\t1\t2\t1\t1\t5\n" +
                        "fresh\tpw\t\t\t\t\t\t0\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t2\n" +
                        "Fresh\tpw\t\t\t\t\t\t0\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t2\n" +    // another case
                        "x@other.test\tpw\t\t\t\t\t\t0\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t2\n"; // other domain
    ImportSummary sum = Import(bytes, kKindMList);
    EXPECT_EQ(sum.existing, 1);
    EXPECT_EQ(sum.imported, 1);
    EXPECT_EQ(sum.skipped, 2);
    CListSettings got = ReadListSettings(path.c_str());
    EXPECT_EQ(got.subjectTag, "[new]");
    EXPECT_EQ(got.password, "list-secret");
    EXPECT_EQ(got.counter, 42u);
    EXPECT_EQ(got.divisionNumber, 5u);
    EXPECT_EQ(ListExportLine("staff@example.test", got),
              "staff@example.test\tlist-secret\t[new]\t/srv/save/\tmod@example.test\tbounce@example.test\t\"addin\"\t1"
              "\t0\t0\t42\t1\t2\t1\t1\t2\t1\t1\t5\n");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (path + "\\Members\\ann@example.test").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (ListKeyPath("fresh") + "\\Members").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ui.progress.back().text, "Reloading an account.....");
    EXPECT_EQ(s.doc.RowCount(), 2);
}

TEST_F(ImportExportTest, AliasLinesRankAfterTheStoredOnesInTheFilesOrder)
{
    std::string key;
    ASSERT_TRUE(WriteAlias(&key, "Sales*", "bob@example.test"));
    ASSERT_TRUE(StoreAlias(7, "old@example.test", "ann"));
    ImportSummary sum = Import("a*\tb*\n"
                               "sales*\tcarol\n"                   // stored in another case
                               "x@other.test\tann\n"               // another domain's
                               "fwd@example.test\tcarol\n"
                               "FWD@example.test\tdave\n"          // an earlier line in another case
                               "a\\b\tann\n" +                     // the alias rule
                                   AccountLine("ann"),                 // an account file's line
                               kKindAliases);
    EXPECT_EQ(sum.imported, 2);
    EXPECT_EQ(sum.skipped, 5) << ImportSummaryText(sum);
    EXPECT_EQ(sum.notes.back().reason, "10 fields, not 2");
    EXPECT_EQ(Tool("zovreg", {"keys", ALIASES_KEY}), "00000001\n00000007\n00000008\n00000009\n");
    char text[300];
    RegReadStringRoot(nullptr, AliasKeyPath("00000008").c_str(), kAliasValueName, "", text, sizeof text);
    EXPECT_STREQ(text, "a*");
    RegReadStringRoot(nullptr, AliasKeyPath("00000008").c_str(), kMappedToValueName, "", text, sizeof text);
    EXPECT_STREQ(text, "b*");
    RegReadStringRoot(nullptr, AliasKeyPath("00000009").c_str(), kAliasValueName, "", text, sizeof text);
    EXPECT_STREQ(text, "fwd@example.test");
    EXPECT_EQ(s.doc.RowCount(), 4); // the reload: all but other.test's
}

// Every field varied over 1,000 accounts, 100 aliases and 20 lists: exported, imported
// into a fresh root and exported again, the files are equal but for the
// password-file fields, which an import of the placeholder never sets.
TEST_F(ImportExportTest, ARoundTripIntoAFreshRootGivesTheSameExport)
{
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, i % 2 ? "u%04d" : "User%04d", i);
        std::vector<std::string> groups;
        if (i % 3 == 0) {
            groups.push_back("example.test");
        }
        std::string full = i % 7 == 0 ? "" : "Full Name " + std::to_string(i);
        std::string list = std::string(kDefaultMailGroup) + (groups.empty() ? "" : ",example.test");
        ASSERT_EQ(AddWinUser(nullptr, full.c_str(), HomeOf(name).c_str(), name, "pw", list.c_str()), 0u);
        CreateMailDirectory(name);
        if (i % 4 == 0) {
            WritePasswordFile(name, "pw");
        }
        SetPop3Off(name, i % 2);
        SetImap4Off(name, (i / 2) % 2);
        WriteSizeControl(name, i == 1 ? 4294967295u : static_cast<unsigned>(i % 6) * 1000);
    }
    for (int i = 0; i < 20; ++i) {
        std::string path = ListKeyPath("list" + std::to_string(i) + (i % 2 ? "@example.test" : ""));
        RegEnsureKey(nullptr, (path + "\\Members").c_str());
        CListSettings l;
        l.noFrom = i % 2;
        l.replyTo = (i / 2) % 2;
        l.extendHeader = (i / 4) % 2;
        l.counter = static_cast<DWORD>(i * 1000);
        l.subjectTag = i % 3 ? "[list" + std::to_string(i) + "]" : "";
        l.save = i % 2;
        l.saveFolder = i % 2 ? "/srv/save" + std::to_string(i) + "/" : "";
        l.addIn = i % 5 ? "\"mod" + std::to_string(i) + "\" -x" : "";
        l.password = i % 4 ? "secret" + std::to_string(i) : "";
        l.bounceAction = i % 3;
        l.bouncesTo = i % 3 ? "bounce" + std::to_string(i) + "@example.test" : "";
        l.moderateJoin = i % 2;
        l.moderateLeave = (i + 1) % 2;
        l.moderator = i % 2 ? "mod@example.test" : "";
        l.whoCanPost = i % 3;
        l.noReply = (i / 3) % 2;
        l.equalDivision = i % 2;
        l.divisionNumber = static_cast<DWORD>(i + 2);
        WriteListSettings(l, path.c_str());
    }
    for (int i = 0; i < 100; ++i) {
        std::string key;
        std::string alias = i % 3 ? "a" + std::to_string(i) + "@example.test" : "p" + std::to_string(i) + "*";
        ASSERT_TRUE(WriteAlias(&key, alias, i % 2 ? "*@other.test" : "user" + std::to_string(i)));
    }
    const std::string accounts = Export(kKindUser, "accounts.txt");
    const std::string aliases = Export(kKindAliases, "aliases.txt");
    const std::string aliasKeys = Tool("zovreg", {"export", ALIASES_KEY});
    ASSERT_EQ(std::count(aliases.begin(), aliases.end(), '\n'), 100);
    const std::string lists = Export(kKindMList, "lists.txt");
    const std::string listKeys = Tool("zovreg", {"export", LISTS_KEY});
    ASSERT_EQ(std::count(accounts.begin(), accounts.end(), '\n'), 1000); // those in no domain group too
    ASSERT_EQ(std::count(lists.begin(), lists.end(), '\n'), 20);
    EXPECT_EQ(accounts.find("\tpw\t"), std::string::npos);
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());

    // The fresh root, set up as before, on a machine without the old homes;
    // the export files are kept in the old root.
    fs::remove_all(R + "/home");
    fs::create_directories(R + "/fresh");
    root_.Use(R + "/fresh");
    RegEnsureKey(nullptr, MAILBOX_SETTINGS_KEY);
    ASSERT_EQ(AddLocalGroup(nullptr, kDefaultMailGroup, kDefaultMailGroupComment), 0u);
    ASSERT_EQ(AddDomainGroup(nullptr, "example.test"), 0u);
    ASSERT_EQ(AddDomainGroup(nullptr, "other.test"), 0u);
    ImportSummary sum = Import(accounts);
    EXPECT_EQ(sum.imported, 1000);
    EXPECT_EQ(sum.withoutPassword, 1000);
    EXPECT_EQ(sum.skipped + sum.failed, 0) << ImportSummaryText(sum);
    sum = Import(aliases, kKindAliases);
    EXPECT_EQ(sum.imported, 100);
    EXPECT_EQ(sum.skipped + sum.failed, 0) << ImportSummaryText(sum);
    sum = Import(lists, kKindMList);
    EXPECT_EQ(sum.imported, 20);
    EXPECT_EQ(sum.skipped + sum.failed, 0) << ImportSummaryText(sum);

    std::string again = Export(kKindUser, "accounts2.txt");
    auto withoutFiles = [](const std::string& text) {
        std::string out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
                f.push_back(line.substr(start, tab - start));
            }
            f.push_back(line.substr(start));
            f[5] = f[6] = "-";
            out += Line(f);
        }
        return out;
    };
    EXPECT_EQ(withoutFiles(again), withoutFiles(accounts));
    // No password file anywhere: fields 6 and 7 of every line are "0".
    std::istringstream lines(again);
    for (std::string line; std::getline(lines, line);) {
        size_t fifth = 0;
        for (int tab = 0; tab < 5; ++tab) {
            fifth = line.find('\t', fifth) + 1;
        }
        EXPECT_EQ(line.substr(fifth, 4), "0\t0\t") << line;
    }
    EXPECT_EQ(Export(kKindMList, "lists2.txt"), lists);
    EXPECT_EQ(Export(kKindAliases, "aliases2.txt"), aliases);
    EXPECT_EQ(Tool("zovreg", {"export", ALIASES_KEY}), aliasKeys);
    EXPECT_EQ(Tool("zovreg", {"export", LISTS_KEY}), listKeys);
    EXPECT_EQ(Logon("User0000", "pw"), "1326");
    EXPECT_EQ(Logon("User0000", "**********"), "1326");
}

} // namespace
