// The Aliases page with QTest on the offscreen platform: rows in key
// order, a click that fills the edits, typing that enables Apply, "OK"
// that replaces or appends, "Delete", a refused row, tab order, and the
// applied rows read back with zovreg; in the property sheet, Apply enabled
// by the page and storing its rows.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "common/aliasrecord/aliasrecord.h"
#include "control/ui/aliasespage.h"
#include "control/ui/listspage.h"
#include "control/ui/propertysheet.h"
#include "control/ui/tests/controluitest.h"

namespace {

using Strings = std::vector<std::string>;

// Drives the Aliases page with simulated clicks and typing, then checks both the widgets and the
// stored keys. Each test writes alias keys before the page loads them. The first uses the page
// alone and performs the sheet's steps itself: initialise, load, store, check and apply. The
// second reaches the same result through the property sheet and its Apply button.
class AliasesPageUiTest : public ControlUiTest {
protected:
    // Creates the key before setting its two string values. The test picks the key name, so it can
    // leave gaps in the numbering.
    static void StoreKey(const std::string& keyName, const std::string& alias, const std::string& target)
    {
        const std::string path = AliasKeyPath(keyName);
        Zovreg({"mkkey", path});
        Zovreg({"set", path, kAliasValueName, "sz", alias});
        Zovreg({"set", path, kMappedToValueName, "sz", target});
    }
    // Returns the rows as displayed, so one comparison covers their order, their number and the
    // quoted "alias" -> "target" format.
    static Strings Rows(QListWidget* list)
    {
        Strings rows;
        for (int i = 0; i < list->count(); ++i) {
            rows.push_back(list->item(i)->text().toStdString());
        }
        return rows;
    }
    // visualItemRect is in viewport coordinates, so the click must go to the viewport and not to
    // the list itself. The row has to exist, since item() returns null past the end.
    static void ClickRow(QListWidget* list, int row)
    {
        QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    PanelContext context_;
};

TEST_F(AliasesPageUiTest, TypedRowsApplyNumberedFromOne)
{
    // Keys 3 and 7 leave gaps, so finding keys 1 and 2 at the end shows that applying numbers the
    // rows afresh.
    StoreKey("00000003", "a@dom.test", "alice");
    StoreKey("00000007", "b*", "*@dom2.test");
    QtAliasesPage page(context_);
    int modified = 0;
    page.SetModifiedHandler([&] { ++modified; });
    // The core is initialised first, because LoadFromCore only copies what the core already holds.
    page.Core().OnInitDialog();
    page.LoadFromCore();
    page.resize(420, 320);
    page.show();
    auto* list = page.findChild<QListWidget*>("aliasList");
    auto* alias = page.findChild<QLineEdit*>("alias");
    auto* target = page.findChild<QLineEdit*>("target");
    auto* ok = page.findChild<QPushButton*>("ok");
    auto* remove = page.findChild<QPushButton*>("delete");
    ASSERT_TRUE(list && alias && target && ok && remove);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(remove->text(), "Delete");
    EXPECT_EQ(Rows(list), (Strings{"\"a@dom.test\" -> \"alice\"", "\"b*\" -> \"*@dom2.test\""}));
    // The tab order follows the page: list, the two edits, the buttons.
    EXPECT_EQ(NextTab(list), alias);
    EXPECT_EQ(NextTab(alias), target);
    EXPECT_EQ(NextTab(target), ok);
    EXPECT_EQ(NextTab(ok), remove);

    ClickRow(list, 0);
    EXPECT_EQ(alias->text(), "a@dom.test");
    EXPECT_EQ(target->text(), "alice");
    EXPECT_EQ(modified, 0) << "a click alone changes nothing";
    Type(target, "anne@dom.test");
    EXPECT_GT(modified, 0) << "typing enables Apply";
    // Row 0 is still selected from the click above, so OK replaces that row and the list stays at
    // two entries. The emptied edits are part of what is checked.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(Rows(list), (Strings{"\"a@dom.test\" -> \"anne@dom.test\"", "\"b*\" -> \"*@dom2.test\""}));
    EXPECT_EQ(alias->text(), "");
    EXPECT_EQ(target->text(), "");

    // Refused: the box, the row list and the typed texts as they were.
    Type(alias, "c\"q");
    Type(target, "carol");
    QTest::mouseClick(ok, Qt::LeftButton);
    // The count of one also shows that the earlier, accepted OK raised no box.
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, "It has an invalid character.");
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(alias->text(), "c\"q");

    // Only the alias is typed again; "carol" is still in the target edit from the refused attempt.
    // With no row being edited, OK appends a third row, and deleting row 1 (b*) then leaves two.
    Type(alias, "c@dom.test");
    QTest::mouseClick(ok, Qt::LeftButton);
    ClickRow(list, 1);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(Rows(list), (Strings{"\"a@dom.test\" -> \"anne@dom.test\"", "\"c@dom.test\" -> \"carol\""}));
    Shoot(&page, "control-aliases-page");

    // The sheet's apply.
    page.StoreToCore();
    // StoreToCore has to come before this check, and the check before OnApply, so that what is
    // written is the page's present state.
    ASSERT_TRUE(page.Core().CheckApply());
    page.Core().OnApply();
    // The old keys 00000003 and 00000007 must be gone, not merely joined by new ones.
    EXPECT_EQ(Zovreg({"keys", ALIASES_KEY}), "00000001\n00000002\n");
    EXPECT_EQ(RegValue(AliasKeyPath("00000001"), kMappedToValueName), "anne@dom.test");
    EXPECT_EQ(RegValue(AliasKeyPath("00000002"), kAliasValueName), "c@dom.test");
    EXPECT_EQ(RegValue(AliasKeyPath("00000002"), kMappedToValueName), "carol");
}

// Gives page classes one common function signature, so that the sheet's table can list them by
// title and maker.
template <typename Page>
QtControlPage* Make(PanelContext& context, QWidget* parent)
{
    return new Page(context, parent);
}

TEST_F(AliasesPageUiTest, InTheSheetAnEditEnablesApplyWhichStoresTheRows)
{
    StoreKey("00000004", "a", "alice");
    QtPropertySheet sheet(context_, {{"Aliases", Make<QtAliasesPage>}, {"Lists", Make<QtListsPage>}});
    sheet.show();
    auto* apply = sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(sheet.Tabs()->tabText(0), "Aliases");
    EXPECT_FALSE(apply->isEnabled());
    // The Lists page and back: nothing of the Aliases page changes.
    sheet.Tabs()->setCurrentIndex(1);
    sheet.Tabs()->setCurrentIndex(0);
    EXPECT_FALSE(apply->isEnabled());

    QWidget* page = sheet.Page(0);
    Type(page->findChild<QLineEdit*>("alias"), "b");
    Type(page->findChild<QLineEdit*>("target"), "bob");
    QTest::mouseClick(page->findChild<QPushButton*>("ok"), Qt::LeftButton);
    // The page's modification has to reach the sheet for Apply to become enabled; pressing it
    // stores the rows and disables it again.
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_FALSE(apply->isEnabled());
    // The row loaded from key 00000004 is now 00000001, and the added one follows as 00000002.
    EXPECT_EQ(Zovreg({"keys", ALIASES_KEY}), "00000001\n00000002\n");
    EXPECT_EQ(RegValue(AliasKeyPath("00000002"), kMappedToValueName), "bob");
    EXPECT_TRUE(boxes_.boxes().empty());
}

} // namespace
