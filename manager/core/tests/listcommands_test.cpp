// The mailing-list commands of the "MList" node: add and update through
// the list dialog, one dialog per selected row, and delete of the selected
// lists with their member keys, a list that cannot go keeping its row.
#include "manager/core/listcommands.h"

#include <string>
#include <vector>

#include "common/listdialog/tests/fakelistport.h"
#include "manager/core/accountcommands.h"
#include "manager/core/commands.h"
#include "manager/core/tests/accountsession.h"
#include "platform/registry/registry.h"

namespace {

using Strings = std::vector<std::string>;

// Drives the mailing-list commands against real registry keys and a scripted dialog. A list exists
// in two places, as a key tree under ListKeyPath and as a row in s.doc, and AddList sets up both
// so that tests can check them separately. Each entry in dialog.scripts plays one dialog: it edits
// the values and returns true for OK. The fake ui supplies the selected rows and records
// refreshes, deletions and progress, while Boxes and Captions give the message boxes shown.
class ListCommandsTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        AccountSessionTest::SetUp();
        AddDomain("example.test");
        Select("example.test", kKindMList);
        // The session is only given a pointer, so the fake dialog lives in the fixture and stays
        // valid for the whole test.
        s.listDialog = &dialog;
    }
    // A stored list with members, and its row.
    void AddList(const std::string& name, const Strings& members = {"m@x.test"})
    {
        // RegCreateKeyEx creates the missing keys along the path, so the first member brings the
        // list key and its Members key with it. With no members the row would be added but no key
        // would exist.
        for (const std::string& m : members) {
            HKEY key = nullptr;
            DWORD disposition = 0;
            ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (ListKeyPath(name) + "\\Members\\" + m).c_str(), 0, nullptr,
                                     0, KEY_WRITE, nullptr, &key, &disposition),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        CAccountRecord row;
        row.kind = kKindMList;
        row.name = name;
        ASSERT_TRUE(s.doc.AppendRow(row));
    }
    static bool ListExists(const std::string& name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ListKeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }
    Strings RowNames() const
    {
        Strings names;
        for (const auto& r : s.doc.rows) {
            // The index is part of the text so that a test also sees the renumbering after rows
            // are deleted.
            names.push_back(r.name + "#" + std::to_string(r.index));
        }
        return names;
    }

    FakeListDialogPort dialog;
};

TEST_F(ListCommandsTest, AddStoresTheListAndAppendsItsRow)
{
    dialog.scripts.push_back([](ListDialog& d) {
        d.values.name = "team@example.test";
        d.values.newMember = "a@a.test";
        d.AddListMember();
        d.values.settings.whoCanPost = kPostMember;
        return true;
    });
    RunAccountCommand(s, ID_ADD_MLIST);
    EXPECT_EQ(RowNames(), Strings{"team@example.test#0"});
    EXPECT_EQ(ui.fills, std::vector<int>{1});
    // The setting chosen in the dialog is read back from the registry: kPostMember is stored as 1
    // in WhoCanSend.
    EXPECT_EQ(RegReadDwordRoot(nullptr, ListKeyPath("team@example.test").c_str(), "WhoCanSend", 0), 1u);
    EXPECT_EQ(dialog.shown.at(0).name, "");

    // Cancel, and the command from another node, add nothing.
    RunAccountCommand(s, ID_ADD_MLIST);
    Select("example.test", kKindUser);
    // This script would store a list if a dialog opened. With the User node selected the command
    // is not routed, so the script stays unused and "never" does not appear.
    dialog.scripts.push_back([](ListDialog& d) {
        d.values.name = "never";
        return true;
    });
    RunAccountCommand(s, ID_ADD_MLIST);
    EXPECT_EQ(s.doc.RowCount(), 1);
    EXPECT_FALSE(ListExists("never"));
}

TEST_F(ListCommandsTest, UpdateRunsTheDialogForEachSelectedRow)
{
    AddList("one");
    AddList("two");
    AddList("three");
    // Row 1 is left out to show that the dialogs follow the selection and not the row range.
    ui.selectedRows = {0, 2};
    dialog.scripts.push_back([](ListDialog& d) {
        EXPECT_EQ(d.values.name, "one");
        EXPECT_EQ(d.Members(), Strings{"m@x.test"});
        d.values.settings.subjectTag = "[one]";
        return true;
    });
    dialog.scripts.push_back([](ListDialog& d) {
        EXPECT_EQ(d.values.name, "three");
        // A changed name does not rename: "three" keeps its key and row, and "four" is stored
        // beside it and appended as row 3.
        d.values.name = "four"; // a second list, the first stays
        return true;
    });
    OnListKeyDown(s, ListKey::Enter);
    EXPECT_EQ(ReadListSettings(ListKeyPath("one").c_str()).subjectTag, "[one]");
    EXPECT_TRUE(ListExists("three"));
    EXPECT_TRUE(ListExists("four"));
    EXPECT_EQ(ui.refreshedRows, (std::vector<int>{0, 2}));
    EXPECT_EQ(RowNames(), (Strings{"one#0", "two#1", "three#2", "four#3"}));

    Select("example.test", "");
    RunAccountCommand(s, ID_UPDATE_MLIST); // routed only from the node
    ClearBoxes();
    // Called directly, the handler does its own check and answers with a box. Its caption is
    // "account", whereas the delete handler uses "mlist" for the same text.
    Select("example.test", "");
    OnUpdateMList(s);
    EXPECT_EQ(Boxes(), Strings{"Select domain."});
    EXPECT_EQ(Captions(), Strings{"account"});
}

TEST_F(ListCommandsTest, DeleteTakesTheSelectedListsWithTheirMembers)
{
    for (const char* name : {"l0", "l1", "l2", "l3", "l4"}) {
        AddList(name, {"a@x.test", "b@x.test"});
    }
    // Alternate rows are chosen so that each deletion moves the next selected row to another
    // position.
    ui.selectedRows = {0, 2, 4};
    OnListKeyDown(s, ListKey::Delete);
    EXPECT_EQ(RowNames(), (Strings{"l1#0", "l3#1"}));
    for (const char* gone : {"l0", "l2", "l4"}) {
        EXPECT_FALSE(ListExists(gone)) << gone;
    }
    EXPECT_TRUE(ListExists("l1"));
    EXPECT_EQ(Boxes(), Strings{"Deletion OK?"});
    EXPECT_EQ(Captions(), Strings{"mlist"});
    ASSERT_EQ(ui.progress.size(), 1u);
    EXPECT_EQ(ui.progress[0].text, "Mailing list is deleted....");
    // Progress counts all five rows, not only the three selected.
    EXPECT_EQ(ui.progress[0].range, 5u);
    EXPECT_EQ(ui.progress[0].positions, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(ui.progress[0].closed);
    EXPECT_EQ(ui.waitDepth, 0);
    // Positions are those at the moment of deletion: l0 goes from 0, l2 has then moved from 2 to
    // 1, and l4 from 4 to 2.
    EXPECT_EQ(ui.deletedItems, (std::vector<int>{0, 1, 2}));
}

TEST_F(ListCommandsTest, DeleteAskedAwayOrFromTheDomainKeepsEverything)
{
    AddList("keep");
    ui.selectedRows = {0};
    // The first call asks and gets Cancel. The second is made from the domain and stops at the
    // selection check, so no second question appears.
    answer = IDCANCEL;
    ClearBoxes();
    OnDeleteMList(s);
    Select("example.test", "");
    OnDeleteMList(s);
    EXPECT_EQ(Boxes(), (Strings{"Deletion OK?", "Select domain."}));
    EXPECT_EQ(Captions(), (Strings{"mlist", "mlist"}));
    EXPECT_TRUE(ListExists("keep"));
    EXPECT_EQ(s.doc.RowCount(), 1);
}

TEST_F(ListCommandsTest, AListThatCannotBeDeletedKeepsItsRowAndIsNamed)
{
    AddList("gone");
    // A row without a name would be the Lists key itself.
    CAccountRecord blank;
    blank.kind = kKindMList;
    ASSERT_TRUE(s.doc.AppendRow(blank));
    AddList("Members", {"x@x.test"}); // what a blank name's Members key would be
    ui.selectedRows = {0, 1};
    OnDeleteMList(s);
    // Only the blank row and the unselected one remain, renumbered from 0. The failed deletion
    // keeps its row but does not undo the removal of "gone".
    EXPECT_EQ(RowNames(), (Strings{"#0", "Members#1"}));
    EXPECT_EQ(Boxes(), (Strings{"Deletion OK?", "The mailing list \"\" could not be deleted."}));
    // Its key sits directly under Lists, where a blank name's path would lead, so its survival
    // shows that nothing was deleted through the blank name.
    EXPECT_TRUE(ListExists("Members"));
    EXPECT_FALSE(ListExists("gone"));
    EXPECT_EQ(ui.deletedItems, std::vector<int>{0});
}

TEST_F(ListCommandsTest, DeleteKeysTakesTheWholeTreeAndToleratesAGoneList)
{
    // Several members matter because RegDeleteKey refuses a key that still has subkeys, and
    // because removing subkeys while counting an index upward would skip some of them.
    AddList("deep", {"a@x.test", "b@x.test", "c@x.test"});
    EXPECT_EQ(DeleteListKeys("deep"), ERROR_SUCCESS);
    EXPECT_FALSE(ListExists("deep"));
    // Deleting a list that is already gone counts as success, so a row whose keys have vanished
    // can still be removed.
    EXPECT_EQ(DeleteListKeys("deep"), ERROR_SUCCESS);
}

} // namespace
