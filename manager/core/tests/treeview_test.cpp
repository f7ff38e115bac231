// The domain tree: built from DomainNamesAreLocal and written back, the
// groups it makes, the load-on-select rule, the chunked row load under the
// progress window and the command enable table.
#include "manager/core/treeview.h"

#include <string>
#include <vector>

#include "common/winaccount/winaccount.h"
#include "manager/core/commands.h"
#include "manager/core/tests/domainfixture.h"

namespace {

// Makes distinct names, d0.test, d1.test and so on, padded with x up to width. A width of 0 leaves
// them unpadded, and a name already longer is not cut.
std::vector<std::string> Numbered(int count, size_t width)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string n = "d" + std::to_string(i) + ".test";
        // The comparison comes first because the sizes are unsigned: subtracting a longer name
        // from width would wrap to a huge count.
        names.push_back(n + std::string(width > n.size() ? width - n.size() : 0, 'x'));
    }
    return names;
}

// The tests store a domain list, build the tree with Start and then click items or call the
// handlers directly. The document keeps four nodes per domain, the domain at 4 * d and its User,
// Ailases and MList nodes in the three places after it. ScriptedLoader records the node number of
// every call, so a slot such as 7 means MList of domain 1. One kind load takes three calls for
// seven rows, and ui_ records the progress windows, column sets and list fills that go with it.
class TreeViewTest : public DomainCoreTest {};

TEST_F(TreeViewTest, LoadsAtMost512NamesMakesTheirGroupsAndSavesThemBack)
{
    // With 600 names, 88 lie past the limit of 512 and must get neither nodes nor groups.
    std::vector<std::string> names = Numbered(600, 0);
    Start(names);
    ASSERT_EQ(s_.doc.DomainCount(), 512);
    std::vector<std::string> first(names.begin(), names.begin() + 512);
    EXPECT_EQ(TreeNames(), first);
    // The first and last loaded domains are checked; for 511 the nodes are 2044 to 2047.
    for (int d : {0, 511}) {
        EXPECT_EQ(s_.doc.nodes[4 * d].name, names[d]);
        EXPECT_EQ(s_.doc.nodes[4 * d].kind, "");
        EXPECT_EQ(s_.doc.nodes[4 * d + 1].kind, "User");
        EXPECT_EQ(s_.doc.nodes[4 * d + 2].kind, "Ailases");
        EXPECT_EQ(s_.doc.nodes[4 * d + 3].kind, "MList");
        std::vector<std::string> kinds;
        for (const auto& k : DomainItem(d)->children) {
            kinds.push_back(k->text);
        }
        EXPECT_EQ(kinds, (std::vector<std::string>{"User", "Ailases", "MList"}));
    }
    std::vector<std::string> groups = Groups();
    EXPECT_NE(std::find(groups.begin(), groups.end(), names[511]), groups.end());
    EXPECT_EQ(std::find(groups.begin(), groups.end(), names[512]), groups.end());

    // The progress window over the bytes read, one step a name.
    size_t bytes = 0;
    for (const std::string& n : names) {
        // The extra byte is the NUL that ends each name in the stored list.
        bytes += n.size() + 1;
    }
    size_t loaded = 0;
    for (const std::string& n : first) {
        loaded += n.size() + 1;
    }
    ASSERT_EQ(ui_.progress.size(), 1u);
    EXPECT_EQ(ui_.progress[0].text, "Loading of a domain....");
    // The range covers all 600 stored names while the steps stop with the 512th, so the bar ends
    // short of full: position 5010 of 5890.
    EXPECT_EQ(ui_.progress[0].range, bytes);
    EXPECT_EQ(ui_.progress[0].positions.size(), 512u);
    EXPECT_EQ(ui_.progress[0].positions.back(), loaded);
    EXPECT_TRUE(ui_.progress[0].closed);
    EXPECT_EQ(ui_.waitDepth, 0);

    SaveDomainList(s_);
    // Saving writes what the document holds, so the names past the limit are gone from the stored
    // list afterwards.
    EXPECT_EQ(SavedNames(), first);
}

TEST_F(TreeViewTest, ExistingGroupsStayAndMissingOnesAreMade)
{
    // This group exists before the tree is built, with a comment of its own. A group made by the
    // load gets the domain name as its comment, so the two can be told apart in the listing.
    ASSERT_EQ(AddLocalGroup(nullptr, "b.test", "kept comment"), 0u);
    Start({"a.test", "b.test"});
    std::string list = Zovnet({"group", "list"});
    EXPECT_NE(list.find("a.test\ta.test\n"), std::string::npos) << list;
    EXPECT_NE(list.find("b.test\tkept comment\n"), std::string::npos) << list;
}

TEST_F(TreeViewTest, NoStoredListGivesTheRootAlone)
{
    Start();
    ASSERT_EQ(s_.tree.TopLevel().size(), 1u);
    EXPECT_EQ(Root()->text, "Domain Lists");
    EXPECT_TRUE(Root()->children.empty());
    EXPECT_EQ(s_.doc.DomainCount(), 0);
    // Rebuilding keeps a single root.
    LoadDomainTree(s_, nullptr);
    EXPECT_EQ(s_.tree.TopLevel().size(), 1u);
}

TEST_F(TreeViewTest, SaveLeavesOutNamesFromTheFirstThatPasses16383Bytes)
{
    Start();
    // 62 characters and a NUL: 260 names take 16380 bytes, a 261st passes.
    std::vector<std::string> names = Numbered(262, 62);
    for (const std::string& n : names) {
        // The names go straight into the document, which is where SaveDomainList takes them from.
        s_.doc.AppendDomain(n);
    }
    SaveDomainList(s_);
    size_t bytes = 0;
    std::vector<std::string> saved = SavedNames(&bytes);
    EXPECT_EQ(bytes, 260u * 63u);
    EXPECT_EQ(saved, std::vector<std::string>(names.begin(), names.begin() + 260));

    // Saving without any domain still writes the value, so the 260 names saved before do not
    // remain.
    s_.doc.nodes.clear();
    SaveDomainList(s_);
    EXPECT_EQ(Value(kSuite, "DomainNamesAreLocal"), "");
    SavedNames(&bytes);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(TreeViewTest, DuplicateNameLoadsTheRowsOfTheFirst)
{
    Start({"a.test", "b.test", "a.test"});
    ASSERT_EQ(TreeNames(), (std::vector<std::string>{"a.test", "b.test", "a.test"}));
    Click(KindItem(2, 0)); // the second a.test's User
    ASSERT_FALSE(ScriptedLoader::slots.empty());
    // The rows are looked up by the domain's name, so the first match wins: node 1, although the
    // clicked item belongs to the third domain, whose User node is 9.
    EXPECT_EQ(ScriptedLoader::slots[0], 1);
    Click(KindItem(1, 2)); // b.test's MList
    EXPECT_EQ(ScriptedLoader::slots.back(), 7);
}

TEST_F(TreeViewTest, KindLoadRunsTheLoaderInChunksUnderTheProgressWindow)
{
    Start({"a.test"});
    ui_.viewType = ListViewType::Icon;
    int pumpsSeen = 0;
    ui_.onPump = [&] {
        // Painted while loading: the range is known before the last chunk.
        EXPECT_EQ(ui_.progress.back().range, 7u);
        EXPECT_TRUE(ui_.fills.empty());
        ++pumpsSeen;
    };
    Click(KindItem(0, 0));
    EXPECT_EQ(ScriptedLoader::slots, (std::vector<int>{1, 1, 1}));
    ASSERT_EQ(ui_.progress.size(), 2u);
    const auto& p = ui_.progress[1];
    EXPECT_EQ(p.text, "Loading an account.....");
    EXPECT_EQ(p.range, 7u);
    // Chunks of 3, 3 and 1 rows, given as running totals.
    EXPECT_EQ(p.positions, (std::vector<uint32_t>{3, 6, 7}));
    EXPECT_TRUE(p.closed);
    // Messages are pumped between chunks only, so three chunks give two pumps.
    EXPECT_EQ(pumpsSeen, 2);
    EXPECT_EQ(ui_.waitDepth, 0);
    EXPECT_EQ(ui_.viewType, ListViewType::Report);
    EXPECT_EQ(ui_.columnSets, std::vector<std::string>{"User"});
    EXPECT_EQ(ui_.fills, std::vector<int>{7});
    ASSERT_EQ(s_.doc.RowCount(), 7);
    EXPECT_EQ(s_.doc.rows[6].name, "User6");

    // The view type keeps its list form; the rows are replaced.
    ui_.viewType = ListViewType::SmallIcon;
    // The hook expects no fills so far, which no longer holds after the first load, so it is
    // removed before the second.
    ui_.onPump = nullptr;
    Click(KindItem(0, 2));
    EXPECT_EQ(ui_.viewType, ListViewType::List);
    EXPECT_EQ(s_.doc.RowCount(), 7);
    EXPECT_EQ(s_.doc.rows[0].name, "MList0");
}

TEST_F(TreeViewTest, OneLoadPerSelectionChange)
{
    Start({"a.test", "b.test"});
    TreeItem* user = KindItem(0, 0);
    Click(user);
    size_t calls = ScriptedLoader::slots.size();
    ASSERT_EQ(ui_.fills.size(), 1u);
    // A repeated click and a bare OnTreeClick both find the selection already loaded and leave the
    // loader alone.
    Click(user); // the selected item again
    OnTreeClick(s_);
    EXPECT_EQ(ScriptedLoader::slots.size(), calls);
    EXPECT_EQ(ui_.fills.size(), 1u);

    Click(KindItem(1, 0));
    // Coming back to an item loads it again, since rows are not kept per item.
    Click(user);
    EXPECT_EQ(ui_.fills.size(), 3u);

    // A change made by the core loads once as well, and not again for the
    // item already selected.
    SelectTreeItem(s_, KindItem(1, 2));
    EXPECT_EQ(ui_.fills.size(), 4u);
    SelectTreeItem(s_, KindItem(1, 2));
    OnTreeClick(s_);
    EXPECT_EQ(ui_.fills.size(), 4u);
}

TEST_F(TreeViewTest, RootOrDomainSelectionEmptiesTheRowsAndKeepsThePane)
{
    Start({"a.test"});
    for (TreeItem* item : {DomainItem(0), Root()}) {
        // Each round first loads a kind, so there are rows to empty, and then clears the records
        // so that only the click on the domain or root counts.
        Click(KindItem(0, 0));
        ASSERT_EQ(s_.doc.RowCount(), 7);
        ui_.fills.clear();
        ui_.columnSets.clear();
        size_t progress = ui_.progress.size();
        Click(item);
        EXPECT_EQ(s_.doc.RowCount(), 0) << item->text;
        EXPECT_TRUE(ui_.fills.empty()) << item->text;
        EXPECT_TRUE(ui_.columnSets.empty()) << item->text;
        // An unchanged count shows that no load was started, since each load opens a progress
        // window.
        EXPECT_EQ(ui_.progress.size(), progress) << item->text;
    }
}

TEST_F(TreeViewTest, SelectionChangedDuringALoadLoadsOnTheNextClick)
{
    Start({"a.test", "b.test"});
    TreeItem* other = KindItem(1, 2);
    ScriptedLoader::duringCall = [&] {
        // The hook runs in every loader call, but the selection should change just once; after
        // that the new item is already selected.
        if (s_.tree.Selected() != other) {
            OnTreeSelChanging(s_);
            OnTreeSelChanged(s_, other);
        }
    };
    OnTreeSelChanging(s_);
    OnTreeSelChanged(s_, KindItem(0, 0));
    // Three calls for the first load only: the change inside it did not
    // start a second one.
    EXPECT_EQ(ScriptedLoader::slots, (std::vector<int>{1, 1, 1}));
    // The first load still finishes and fills the list with its seven rows, although the selection
    // has moved on.
    EXPECT_EQ(ui_.fills, std::vector<int>{7});
    // The hook is static and refers to locals of this test, so it is removed before the next load
    // and before those locals go away.
    ScriptedLoader::duringCall = nullptr;
    // The load put off earlier is made up here: the click finds a selection that has not been
    // loaded and runs the loader for node 7.
    OnTreeClick(s_);
    EXPECT_EQ(ScriptedLoader::slots.back(), 7);
    EXPECT_EQ(s_.doc.rows[0].name, "MList0");
}

TEST_F(TreeViewTest, EnableTableComparesTheSelectedTextWithCase)
{
    Start({"User", "user", "a.test"});
    struct Case {
        const char* name;
        TreeItem* item;
        bool user, aliases, mlist;
    };
    // The enable rule looks at the selected item's text, not at its level in the tree. A domain
    // named "User" therefore enables the user commands, and one named "user" does not.
    const Case cases[] = {
        {"no selection", nullptr, false, false, false},
        {"root", Root(), false, false, false},
        {"domain named User", DomainItem(0), true, false, false},
        {"domain named user", DomainItem(1), false, false, false},
        {"User kind", KindItem(2, 0), true, false, false},
        {"Ailases kind", KindItem(2, 1), false, true, false},
        {"MList kind", KindItem(2, 2), false, false, true},
    };
    const int userIds[] = {ID_EXPLORE,    ID_MAIL_CONTROL, ID_EDIT_VIRUS_FILTER, ID_EDIT_MAIL_FILTER, ID_ADD_USER,
                           ID_DELETE_USER, ID_UPDATE_USER, ID_IMPORT_USER,       ID_EXPORT_USER};
    const int aliasIds[] = {ID_ADD_ALIASES, ID_DELETE_ALIASES, ID_UPDATE_ALIASES, ID_IMPORT_ALIASES, ID_EXPORT_ALIASES};
    const int listIds[] = {ID_ADD_MLIST, ID_DELETE_MLIST, ID_UPDATE_MLIST, ID_IMPORT_MLIST, ID_EXPORT_MLIST};
    for (const Case& c : cases) {
        // The selection is set on the tree itself, without the change notifications, because only
        // the enable table is being asked.
        s_.tree.Select(c.item);
        for (int id : userIds) {
            EXPECT_EQ(IsCommandEnabled(s_, id), c.user) << c.name << " " << id;
        }
        for (int id : aliasIds) {
            EXPECT_EQ(IsCommandEnabled(s_, id), c.aliases) << c.name << " " << id;
        }
        for (int id : listIds) {
            EXPECT_EQ(IsCommandEnabled(s_, id), c.mlist) << c.name << " " << id;
        }
        // The domain commands do not depend on the selection and stay enabled even when nothing is
        // selected.
        for (int id : {ID_ADD_DOMAIN, ID_DELETE_DOMAIN, ID_UPDATE_DOMAIN, ID_ACCOUNT_MODE}) {
            EXPECT_TRUE(IsCommandEnabled(s_, id)) << c.name << " " << id;
        }
    }
    s_.tree.Select(KindItem(2, 0));
    EXPECT_EQ(SelectedKind(s_), "User");
    EXPECT_EQ(SelectedParentText(s_), "a.test");
    // The root has no parent item, and the answer is then an empty text.
    s_.tree.Select(Root());
    EXPECT_EQ(SelectedParentText(s_), "");
}

} // namespace
