// The account view's aliases: the number a new alias gets, the moves of
// short key names, the rows of a domain over the loader's chunks, update
// and delete, and what the dialog's OK refuses.
#include "manager/core/aliascommands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/aliasrecord/aliasrecord.h"
#include "manager/core/accountcommands.h"
#include "manager/core/commands.h"
#include "manager/core/tests/accountsession.h"
#include "manager/core/tests/fakealiasdialog.h"

namespace {

// Runs the alias commands on a session with two domains and compares what they leave in three
// places: the registry, the document's rows and the recorded boxes and UI calls. Keys are planted
// by writing the registry directly or come from a scripted dialog whose OK the command handles.
// The registry is read back through the zovreg tool, so a stored value is checked apart from the
// rows the commands keep in memory. SetUp leaves the alias node of dom1.test selected, because
// RunAccountCommand acts by the selected kind.
class AliasCommandsTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: AddDomain and Select hang on the tree root it appends
        // and on the mail group it creates.
        AccountSessionTest::SetUp();
        AddDomain("dom1.test");
        AddDomain("dom2.test");
        s.aliasDialog = &dialog;
        // Select looks the domain up in the tree, so it can only follow AddDomain.
        Select("dom1.test", kKindAliases);
    }
    // An alias key as another editor may have left it.
    static void MakeKey(const std::string& name, const std::string& alias, const std::string& target)
    {
        std::string path = AliasKeyPath(name);
        RegEnsureKey(nullptr, path.c_str());
        HKEY key = nullptr;
        // A failing ASSERT leaves only this helper; the test is marked failed but its caller still
        // goes on.
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        for (auto [value, text] : {std::pair{kAliasValueName, &alias}, std::pair{kMappedToValueName, &target}}) {
            // The size leaves out the terminating NUL, so the loader also meets values stored
            // without one.
            RegSetValueEx(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                          static_cast<DWORD>(text->size()));
        }
        RegCloseKey(key);
    }
    // No Aliases key at all.
    static void ClearAliases()
    {
        // The subkey goes first, since RegDeleteKey does not remove a key that still has subkeys.
        // Where there is no such subkey the call fails and its result is ignored; the check at the
        // end catches anything left over.
        RegDeleteKey(HKEY_LOCAL_MACHINE, AliasKeyPath("7\\sub").c_str());
        // Keys() is read once, before the first delete, so the loop walks a fixed list while the
        // registry changes under it.
        for (const std::string& name : Keys()) {
            RegDeleteKey(HKEY_LOCAL_MACHINE, AliasKeyPath(name).c_str());
        }
        RegDeleteKey(HKEY_LOCAL_MACHINE, ALIASES_KEY);
        ASSERT_TRUE(Keys().empty());
    }
    // Key names in the registry's order, as zovreg lists them.
    static std::vector<std::string> Keys() { return Lines(Tool("zovreg", {"keys", ALIASES_KEY})); }
    static std::string Value(const std::string& name, const char* value)
    {
        // "name<TAB>type<TAB>data"
        std::string out = Tool("zovreg", {"get", AliasKeyPath(name), value});
        size_t tab = out.find('\t', out.find('\t') + 1);
        if (tab == std::string::npos) {
            return "<none>";
        }
        out.erase(0, tab + 1);
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }
    // Every chunk of the selected domain's rows; the keys each call took.
    std::vector<int> LoadAll(const std::string& domain, FILE* exportFile = nullptr)
    {
        // Cleared before each load, so a row count of 0 after an export means that the export
        // itself added nothing.
        s.doc.rows.clear();
        std::vector<int> taken;
        int position = 0, count = 0, total = 0, more = 0;
        int slot = s.doc.FindNode(domain, kKindAliases);
        // The position is carried from call to call and tells the loader where to go on. The body
        // runs at least once, so a load without the Aliases key still returns one entry, {0}.
        do {
            int before = position;
            GetAliasesList(slot, s.doc, exportFile, &position, &count, &total, &more);
            taken.push_back(position - before);
        } while (more);
        return taken;
    }
    std::vector<std::string> RowTexts() const
    {
        std::vector<std::string> texts;
        for (const CAccountRecord& r : s.doc.rows) {
            texts.push_back(r.password + " " + r.name + " " + r.secondText);
        }
        return texts;
    }

    // The session holds only a pointer to this dialog. Each Type() queues one answer, and
    // script.shown keeps the values every opened dialog was preset with.
    FakeAliasDialog dialog;
};

// The number is one above the larger of the highest numbered key and the count of keys. Keys 1, 2
// and 7 give max(7, 3) + 1 = 8; three numbered keys and seven with letters give max(3, 10) + 1 =
// 11.
TEST_F(AliasCommandsTest, NewAliasTakesTheNumberAboveHighestAndCountAndRanksLast)
{
    const struct {
        const char* what;
        std::vector<std::string> keys;
        const char* added; // "" = refused
    } cases[] = {
        {"no Aliases key yet", {}, "00000001"},
        {"keys 1, 2, 7", {"00000001", "00000002", "00000007"}, "00000008"},
        {"keys 1, 2", {"00000001", "00000002"}, "00000003"},
        {"three numbered, seven with letters",
         {"00000001", "00000002", "00000003", "abcdefgA", "abcdefgB", "abcdefgC", "abcdefgD", "abcdefgE", "abcdefgF",
          "abcdefgG"},
         "00000011"},
        {"a gap kept", {"00000001", "00000040"}, "00000041"},
        {"a high eight-digit number", {"10000000"}, "10000001"},
        {"no eight-digit number left", {"99999999"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearAliases();
        for (const std::string& k : c.keys) {
            MakeKey(k, "x" + k, "y");
        }
        // Rows, boxes and fills add up over commands, so each case starts them from nothing.
        s.doc.rows.clear();
        ClearBoxes();
        ui.fills.clear();
        dialog.Type("new@dom1.test", "carol@dom1.test");
        RunAccountCommand(s, ID_ADD_ALIASES);
        std::vector<std::string> keys = Keys();
        // One above 99999999 would need nine digits. The command then has to leave the keys as
        // they were, add no row and show the box.
        if (*c.added == 0) {
            EXPECT_EQ(keys, c.keys);
            EXPECT_EQ(s.doc.RowCount(), 0);
            EXPECT_EQ(Boxes(), std::vector<std::string>{"The alias could not be stored."});
            continue;
        }
        // Last of the numbered keys in the agent's order (letter names
        // rank after all digits).
        std::vector<std::string> numbered;
        for (const std::string& k : keys) {
            if (k[0] >= '0' && k[0] <= '9') {
                numbered.push_back(k);
            }
        }
        ASSERT_FALSE(numbered.empty());
        EXPECT_EQ(numbered.back(), c.added);
        // Exactly one key more: the new alias has replaced none of the keys that were there.
        EXPECT_EQ(keys.size(), c.keys.size() + 1);
        EXPECT_EQ(Value(c.added, kAliasValueName), "new@dom1.test");
        EXPECT_EQ(Value(c.added, kMappedToValueName), "carol@dom1.test");
        ASSERT_EQ(s.doc.RowCount(), 1);
        EXPECT_EQ(RowTexts(), std::vector<std::string>{std::string(c.added) + " new@dom1.test carol@dom1.test"});
        EXPECT_EQ(ui.fills, std::vector<int>{1});
        EXPECT_TRUE(Boxes().empty());
    }
}

// Loading the list is what moves the keys; no command of its own exists in this test. A name
// shorter than eight characters goes to its own number if that is free, otherwise above the
// highest: with 00000005 and 00000009 present, "5" becomes 00000010. Keys move in registry order,
// not in the order made, so "0" gets 00000004 before "abc" gets 00000005.
TEST_F(AliasCommandsTest, ShortKeyNamesMoveToEightDigitsWithTheirValuesWhole)
{
    // Longer than the 255 characters the dialog admits, so a move that copied through a buffer of
    // that size would show.
    const std::string longTarget(300, 't');
    const struct {
        const char* what;
        std::vector<std::string> keys;         // made in this order, each "a<name>" -> "t<name>"
        std::vector<std::string> after;        // key names afterwards, in order
        std::vector<std::string> aliasesAfter; // their Alias values
    } cases[] = {
        {"a short name to its number", {"00000001", "5"}, {"00000001", "00000005"}, {"a00000001", "a5"}},
        {"the number taken: above the highest",
         {"00000005", "00000009", "5"},
         {"00000005", "00000009", "00000010"},
         {"a00000005", "a00000009", "a5"}},
        {"letters and 0: above the highest, in order",
         {"00000003", "abc", "0"},
         {"00000003", "00000004", "00000005"},
         {"a00000003", "a0", "aabc"}},
        {"eight characters stay", {"abcdefgh", "12345678"}, {"12345678", "abcdefgh"}, {"a12345678", "aabcdefgh"}},
        {"a key with a subkey stays, the others move", {"5", "7"}, {"00000005", "7"}, {"a5", "a7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearAliases();
        for (const std::string& k : c.keys) {
            MakeKey(k, "a" + k, k == "5" ? longTarget : "t" + k);
        }
        // Only the subkey case ends in a bare "7". Its subkey keeps that key from being moved,
        // while "5" beside it still has to move.
        if (c.after.back() == "7") {
            RegEnsureKey(nullptr, AliasKeyPath("7\\sub").c_str());
        }
        LoadAll("dom1.test");
        EXPECT_EQ(Keys(), c.after);
        std::vector<std::string> aliases;
        for (const std::string& k : c.after) {
            aliases.push_back(Value(k, kAliasValueName));
        }
        EXPECT_EQ(aliases, c.aliasesAfter);
        // Nothing lost, nothing cut: the moved key's long target is whole.
        for (size_t i = 0; i < c.after.size(); ++i) {
            if (c.aliasesAfter[i] == "a5") {
                EXPECT_EQ(Value(c.after[i], kMappedToValueName), longTarget);
            }
        }
        // The aliases here name no domain, so each key counts as a row of dom1.test, including the
        // one that could not be moved.
        EXPECT_EQ(s.doc.RowCount(), static_cast<int>(c.keys.size()));
    }
}

TEST_F(AliasCommandsTest, RowsOfTheDomainComeInChunksOfAHundredKeys)
{
    // 250 keys: every third of dom1 (some in capitals), every third of
    // dom2, every third for all domains.
    std::vector<std::string> dom1;
    std::string expectedExport;
    for (unsigned long n = 1; n <= 250; ++n) {
        std::string alias = "a" + std::to_string(n);
        if (n % 3 == 0) {
            alias += n % 2 ? "@DOM1.Test" : "@dom1.test";
        } else if (n % 3 == 1) {
            alias += "@dom2.test";
        }
        MakeKey(AliasKeyName(n), alias, "to" + std::to_string(n));
        // Remainders 0 and 2 both belong in dom1's list, which leaves out the 84 aliases of dom2
        // and expects 166 rows.
        if (n % 3 != 1) {
            dom1.push_back(AliasKeyName(n) + " " + alias + " to" + std::to_string(n));
            expectedExport += alias + "\tto" + std::to_string(n) + "\n";
        }
    }
    // The chunks count keys read, not rows produced; keys of the other domain use up the hundred
    // too.
    EXPECT_EQ(LoadAll("dom1.test"), (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(RowTexts(), dom1);
    for (int r = 0; r < s.doc.RowCount(); ++r) {
        // The index runs on over the chunk borders and skips nothing for keys that gave no row.
        EXPECT_EQ(s.doc.rows[r].index, r);
        EXPECT_EQ(s.doc.rows[r].kind, kKindAliases);
    }

    // The export writes the same aliases as lines and adds no rows.
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    LoadAll("dom1.test", out);
    EXPECT_EQ(s.doc.RowCount(), 0);
    // The export leaves the stream at its end, so ftell gives the length written; it has to be
    // taken before the rewind.
    std::string written(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    ASSERT_EQ(std::fread(written.data(), 1, written.size(), out), written.size());
    std::fclose(out);
    EXPECT_EQ(written, expectedExport);

    // Without the Aliases key the load ends at once with no rows.
    ClearAliases();
    EXPECT_EQ(LoadAll("dom1.test"), std::vector<int>{0});
    EXPECT_EQ(s.doc.RowCount(), 0);
}

TEST_F(AliasCommandsTest, UpdateEachSelectedRowThenDeleteKeepsTheOtherNumbers)
{
    MakeKey("00000001", "alice@dom1.test", "carol@dom1.test");
    MakeKey("00000002", "sales*", "*@dom2.test");
    MakeKey("00000003", "bob@dom1.test", "erin@dom1.test");
    LoadAll("dom1.test");
    // Rows 0 and 2 are keys 1 and 3. Row 1, the alias without a domain, lies between them and must
    // stay untouched. The two queued answers are used in row order.
    ui.selectedRows = {0, 2};
    dialog.Type("alice@dom1.test", "dave@dom1.test");
    dialog.Type("bob@dom1.test", "frank@dom1.test");
    RunAccountCommand(s, ID_UPDATE_ALIASES);
    ASSERT_EQ(dialog.script.shown.size(), 2u); // one dialog after the other, preset from the rows
    EXPECT_EQ(dialog.script.shown[0].target, "carol@dom1.test");
    EXPECT_EQ(dialog.script.shown[1].alias, "bob@dom1.test");
    EXPECT_EQ(Value("00000001", kMappedToValueName), "dave@dom1.test");
    EXPECT_EQ(Value("00000003", kMappedToValueName), "frank@dom1.test");
    EXPECT_EQ(Value("00000002", kMappedToValueName), "*@dom2.test");
    EXPECT_EQ(ui.refreshedRows, (std::vector<int>{0, 2}));
    EXPECT_EQ(s.doc.rows[2].secondText, "frank@dom1.test");

    // Cancel at "Deletion OK?" keeps everything.
    ui.selectedRows = {0, 1};
    answer = IDCANCEL;
    // ClearBoxes builds the port anew from `answer`, so a changed answer takes effect only after
    // this call.
    ClearBoxes();
    RunAccountCommand(s, ID_DELETE_ALIASES);
    EXPECT_EQ(Keys().size(), 3u);

    answer = IDOK;
    ClearBoxes();
    RunAccountCommand(s, ID_DELETE_ALIASES);
    // The remaining key keeps its name; deleting does not close the gap in the numbers, though the
    // row's index starts from 0 again.
    EXPECT_EQ(Keys(), std::vector<std::string>{"00000003"});
    EXPECT_EQ(RowTexts(), std::vector<std::string>{"00000003 bob@dom1.test frank@dom1.test"});
    EXPECT_EQ(s.doc.rows[0].index, 0);
    // Once item 0 is gone the second selected row has moved up to 0, so the same index is recorded
    // twice.
    EXPECT_EQ(ui.deletedItems, (std::vector<int>{0, 0}));
    ASSERT_EQ(ui.progress.size(), 1u);
    EXPECT_EQ(ui.progress[0].text, "Mailing list is deleted....");
    EXPECT_TRUE(ui.progress[0].closed);
    // Back to 0 means that each wait cursor begun was also ended, on the cancelled run as well.
    EXPECT_EQ(ui.waitDepth, 0);

    // A new alias after the delete still ranks last: 3 is the highest.
    dialog.Type("zed", "erin@dom1.test");
    RunAccountCommand(s, ID_ADD_ALIASES);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"00000003", "00000004"}));
}

TEST_F(AliasCommandsTest, OkRefusesControlCharactersAndLongTextsEmptyFieldsStoreNothing)
{
    // The texts are std::string with an explicit length for the NUL case; a plain C string would
    // end at the NUL and hide the character under test.
    const struct {
        const char* what;
        std::string alias, target;
        const char* box;
    } refused[] = {
        {"line feed in the target", "a", "carol@dom1.test\nBcc: x", "Enter no control characters."},
        {"tab in the alias", "a\tb", "carol@dom1.test", "Enter no control characters."},
        {"escape", "a\x1b", "c", "Enter no control characters."},
        {"NUL", std::string("a\0b", 3), "c", "Enter no control characters."},
        {"DEL", "a", "c\x7f", "Enter no control characters."},
        {"alias over 255", std::string(256, 'a'), "c", "Enter no more than 255 characters."},
        {"target over 255", "a", std::string(256, 'c'), "Enter no more than 255 characters."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ClearBoxes();
        // A fresh script sets checksRefused back to 0 and drops answers left from the case before.
        dialog.script = {};
        dialog.Type(c.alias, c.target);
        RunAccountCommand(s, ID_ADD_ALIASES);
        EXPECT_EQ(dialog.script.checksRefused, 1);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
        EXPECT_TRUE(Keys().empty());
        EXPECT_EQ(s.doc.RowCount(), 0);
    }
    // 255 characters pass; an empty field passes OK but stores nothing.
    ClearBoxes();
    dialog.Type("", "carol@dom1.test");
    RunAccountCommand(s, ID_ADD_ALIASES);
    dialog.Type("a", "");
    RunAccountCommand(s, ID_ADD_ALIASES);
    EXPECT_TRUE(Keys().empty());
    // The border itself: 255 characters in both fields are stored, where 256 in either was refused
    // above.
    dialog.Type(std::string(255, 'a'), std::string(255, 'c'));
    RunAccountCommand(s, ID_ADD_ALIASES);
    EXPECT_EQ(Keys(), std::vector<std::string>{"00000001"});
    EXPECT_TRUE(Boxes().empty());
}

// With the domain item selected the routed command and the Delete key stay silent. Called
// directly, the handlers test the selection themselves and each shows "Select domain.", delete
// under the caption "mlist" and update under "account".
TEST_F(AliasCommandsTest, DomainItemSelectedAsksForADomain)
{
    MakeKey("00000001", "a", "b");
    Select("dom1.test", "");
    // The commands run only for an "Ailases" node; the keys of the pane
    // route by the selected kind as well.
    RunAccountCommand(s, ID_DELETE_ALIASES);
    OnListKeyDown(s, ListKey::Delete);
    EXPECT_TRUE(Boxes().empty());
    OnDeleteAliases(s);
    OnUpdateAliases(s);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"mlist", "account"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Select domain.", "Select domain."}));
    EXPECT_EQ(Keys(), std::vector<std::string>{"00000001"});
}

} // namespace
