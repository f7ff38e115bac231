// The Lists page with QTest on the offscreen platform: the names sorted
// without case, a click that fills "New List name", "Add" that opens the
// control panel's list dialog (the name a label), a double click and
// "Members" on the same dialog, "Delete", refusals with nothing written,
// tab order, and what the dialog stored read back with zovreg.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <sstream>

#include "common/listrecord/listsettings.h"
#include "control/ui/listspage.h"
#include "control/ui/tests/controluitest.h"

namespace {

using Strings = std::vector<std::string>;

// Runs the Lists page against lists made with zovreg and reads the outcome back the same way.
// Lists are created before Open, which initialises the page's core, loads the widgets from it and
// finds the two widgets used throughout. Message texts are collected in boxes_, so a refusal needs
// no answer, while the mailing list dialog is truly modal: its ModalWait must exist before the
// click that opens it. What the dialog showed is copied to locals or checked inside the lambda,
// since its widgets belong to the dialog.
class ListsPageUiTest : public ControlUiTest {
protected:
    // Splits at newlines; the newline at the end adds no empty entry, and an empty text gives an
    // empty list. "a\nb\n" becomes {"a", "b"}.
    static Strings Lines(const std::string& text)
    {
        Strings lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    static Strings Shown(QListWidget* list)
    {
        Strings names;
        for (int i = 0; i < list->count(); ++i) {
            names.push_back(list->item(i)->text().toStdString());
        }
        return names;
    }
    static void ClickRow(QListWidget* list, int row, bool twice = false)
    {
        QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        // The double click follows a plain click on the same point, so the row is already the
        // current one when it arrives.
        if (twice) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        }
    }
    void Open()
    {
        page_ = std::make_unique<QtListsPage>(context_);
        // The core reads the lists first; LoadFromCore then copies its state to the widgets.
        page_->Core().OnInitDialog();
        page_->LoadFromCore();
        page_->resize(360, 320);
        page_->show();
        list_ = page_->findChild<QListWidget*>("listNames");
        name_ = page_->findChild<QLineEdit*>("newListName");
        // ASSERT needs a void function, which is why Open returns nothing. A failure ends Open but
        // not the calling test.
        ASSERT_TRUE(list_ && name_);
    }
    void Click(const char* button)
    {
        auto* b = page_->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    Strings BoxTexts() const
    {
        Strings texts;
        for (const auto& box : boxes_.boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    PanelContext context_;
    // Declared after the context it is built from, so it is destroyed before it.
    std::unique_ptr<QtListsPage> page_;
    // Not owned: this and name_ are children of page_ and stay null until Open has run.
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
};

TEST_F(ListsPageUiTest, AddOpensThePanelDialogAndStoresWhatWasTyped)
{
    for (const char* name : {"beta", "Alpha", "gamma@dom.test", "ALPHA2"}) {
        // Making the Members subkey makes the list's own key along the way, which is enough for
        // the list to exist.
        Zovreg({"mkkey", ListKeyPath(name) + "\\Members"});
    }
    Open();
    // The order ignores case: "Alpha" is a prefix of "ALPHA2" and comes first, whereas by bytes
    // "ALPHA2" would lead, since 'L' sorts before 'l'.
    EXPECT_EQ(Shown(list_), (Strings{"Alpha", "ALPHA2", "beta", "gamma@dom.test"}));
    EXPECT_EQ(name_->maxLength(), 256);
    auto* members = page_->findChild<QPushButton*>("members");
    auto* remove = page_->findChild<QPushButton*>("delete");
    auto* add = page_->findChild<QPushButton*>("add");
    EXPECT_EQ(NextTab(list_), members);
    EXPECT_EQ(NextTab(members), remove);
    EXPECT_EQ(NextTab(remove), name_);
    EXPECT_EQ(NextTab(name_), add);
    ClickRow(list_, 2);
    EXPECT_EQ(name_->text(), "beta");

    bool shown = false;
    // Runs while the click on "Add" is still in progress; `shown` tells afterwards that it ran at
    // all.
    ModalWait dialog(std::function<void(CMailingListDlg*)>([&](CMailingListDlg* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), "Mailing List");
        auto* label = d->findChild<QLabel*>("listNameLabel");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "team");
        EXPECT_FALSE(d->findChild<QLineEdit*>("listName")->isVisible()) << "the name cannot change";
        auto* tag = d->findChild<QLineEdit*>("subjectTag");
        EXPECT_EQ(tag->maxLength(), 255);
        Type(tag, "[team]");
        Type(d->findChild<QLineEdit*>("listPassword"), "pw");
        Type(d->findChild<QLineEdit*>("newMember"), "m1@dom.test");
        QTest::mouseClick(d->findChild<QPushButton*>("add"), Qt::LeftButton);
        Shoot(d, "control-mailing-list-dialog");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    Type(name_, "team");
    Shoot(page_.get(), "control-lists-page");
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(shown);
    // The message part is evaluated only when the check fails, and then there is at least one
    // text, so front() is not called on an empty list.
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    EXPECT_EQ(Shown(list_), (Strings{"Alpha", "ALPHA2", "beta", "gamma@dom.test", "team"}));
    // The new list is selected where sorting put it, at row 4, the last of five.
    EXPECT_EQ(list_->currentRow(), 4);
    EXPECT_EQ(name_->text(), "");
    const std::string key = ListKeyPath("team");
    EXPECT_EQ(RegValue(key, "MlToken"), "[team]");
    EXPECT_EQ(RegValue(key, "ListPassword"), "pw");
    // Neither this value nor DomainDivide was touched in the dialog; OK writes the defaults as
    // well.
    EXPECT_EQ(RegValue(key, "WhoCanSend"), "2");
    EXPECT_EQ(RegValue(key, "DomainDivide"), "2");
    // A member is a subkey of Members named by its address, hence "keys" and not a value.
    EXPECT_EQ(Lines(Zovreg({"keys", key + "\\Members"})), Strings{"m1@dom.test"});
}

TEST_F(ListsPageUiTest, DoubleClickAndMembersOpenTheSelectedList)
{
    Zovreg({"mkkey", ListKeyPath("sales") + "\\Members\\a@dom.test"});
    Zovreg({"set", ListKeyPath("sales"), "MlToken", "sz", "[s]"});
    Open();
    for (bool doubleClick : {true, false}) {
        SCOPED_TRACE(doubleClick ? "double click" : "Members");
        std::string tag;
        Strings members;
        ModalWait dialog(std::function<void(CMailingListDlg*)>([&](CMailingListDlg* d) {
            tag = d->findChild<QLineEdit*>("subjectTag")->text().toStdString();
            auto* list = d->findChild<QListWidget*>("memberList");
            members = Shown(list);
            // The edit before Cancel is what makes the later registry check meaningful: without it
            // an unwanted write would store the same "[s]".
            Type(d->findChild<QLineEdit*>("subjectTag"), "[changed]");
            ClickButton(d, QDialogButtonBox::Cancel);
        }));
        if (doubleClick) {
            ClickRow(list_, 0, true);
        } else {
            ClickRow(list_, 0);
            Click("members");
        }
        ASSERT_TRUE(dialog.ran());
        EXPECT_EQ(tag, "[s]");
        EXPECT_EQ(members, Strings{"a@dom.test"});
        EXPECT_EQ(RegValue(ListKeyPath("sales"), "MlToken"), "[s]") << "Cancel writes nothing";
    }
}

TEST_F(ListsPageUiTest, DeleteAndRefusedNamesLeaveTheOtherLists)
{
    Zovreg({"mkkey", ListKeyPath("sales") + "\\Members\\a@dom.test"});
    Zovreg({"mkkey", ListKeyPath("sales2") + "\\Members"});
    Open();
    // "sal" is the beginning of both names but equals neither, so Delete has to compare whole
    // names.
    Type(name_, "sal");
    Click("delete");
    // One character over the limit of 53. The edit itself takes up to 256, so the refusal comes
    // from the page.
    Type(name_, std::string(54, 'n').c_str());
    Click("add");
    // A backslash parts the levels of a registry path, so this name would address a key inside
    // another.
    Type(name_, "a\\b");
    Click("add");
    EXPECT_EQ(BoxTexts(), (Strings{"name is not found.", "Enter no more than 53 characters.",
                                   "The mailing list name is not valid."}));
    EXPECT_EQ(Lines(Zovreg({"keys", LISTS_KEY})), (Strings{"sales", "sales2"}));

    Type(name_, "sales");
    Click("delete");
    // "sales" goes together with its member subkeys, and "sales2", which starts with the same
    // letters, stays.
    EXPECT_EQ(Shown(list_), Strings{"sales2"});
    EXPECT_EQ(Lines(Zovreg({"keys", LISTS_KEY})), Strings{"sales2"});
    EXPECT_EQ(name_->text(), "");
}

} // namespace
