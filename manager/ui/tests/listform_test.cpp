// The form "Mailing List" driven by keys and clicks over the core's model:
// its limits and enable rules, member keys at the click (kept by Cancel),
// the member file chosen in the toolkit's file dialog, the stored values
// and an untouched password read back with zovreg; the manager's add
// command opens it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <fstream>

#include "common/listdialog/listdialog.h"
#include "manager/core/listcommands.h"
#include "manager/ui/listdlg.h"
#include "manager/ui/tests/uitest.h"
#include "platform/registry/registry.h"

namespace {

// Opens the mailing list form over lists kept in the registry and checks what is written at once
// and what waits for OK. MakeTeam stores a list, a ModalWait callback works the form while
// EditMailingList blocks, and the values are then read back through the tool. Member changes reach
// the registry at the click, the other fields with OK. Message boxes go through port_, which SetUp
// registers for the whole test.
const std::string kTeamKey = std::string(LISTS_KEY) + "\\team";

class ListFormTest : public ManagerUiTest {
protected:
    void SetUp() override
    {
        ManagerUiTest::SetUp();
        SetManagerMessagePort(&port_);
    }
    void TearDown() override
    {
        // The registered port is a member of this fixture, so it is withdrawn before the fixture
        // is destroyed.
        SetManagerMessagePort(nullptr);
        ManagerUiTest::TearDown();
    }
    static void MakeTeam()
    {
        // Making the deepest key makes the list and its "Members" key as well. Each member is a
        // key of its own, named by the address.
        ASSERT_EQ(Zovreg({"mkkey", kTeamKey + "\\Members\\old@x.test"}).find("error"), std::string::npos);
        Zovreg({"set", kTeamKey, "ListPassword", "sz", "s3cret"});
        // With 0 stored, the form opens with "bouncesTo" disabled, which the enable checks start
        // from.
        Zovreg({"set", kTeamKey, "BounceAction", "dword", "0"});
    }
    static std::vector<std::string> MemberKeys()
    {
        // Reads the tool's output, one key name a line, so it shows what is stored even while the
        // form is open.
        std::vector<std::string> keys;
        std::istringstream in(Zovreg({"keys", kTeamKey + "\\Members"}));
        for (std::string line; std::getline(in, line);) {
            keys.push_back(line);
        }
        return keys;
    }
    static std::vector<std::string> Shown(QListWidget* list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i) {
            names.push_back(list->item(i)->text().toStdString());
        }
        return names;
    }
    // T is QLineEdit unless given, as most lookups are for edits. A missing widget is reported by
    // its object name.
    template <typename T = QLineEdit>
    static T* Find(QWidget* d, const char* name)
    {
        T* w = d->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // On the button's left end: a check box takes clicks on its box and text.
    static void Click(QWidget* d, const char* name)
    {
        QAbstractButton* b = Find<QAbstractButton>(d, name);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }

    QtMessagePort port_;
    QtListDialogPort dialog_;
};

TEST_F(ListFormTest, OkStoresTheFieldsAndLeavesAnUntouchedPassword)
{
    MakeTeam();
    ModalWait form(std::function<void(CMListDlg*)>([&](CMListDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Mailing List");
        const struct {
            const char* name;
            int limit;
        } limits[] = {{"listName", 256}, {"listPassword", 128}, {"saveFolder", 256}, {"addIn", 256},
                      {"newMember", 256}, {"subjectTag", 255}, {"moderator", 255}, {"bouncesTo", 255}};
        // The limits are part of what the form promises: text beyond them cannot be typed.
        for (const auto& l : limits) {
            EXPECT_EQ(Find(d, l.name)->maxLength(), l.limit) << l.name;
        }
        // The stored password is not shown; the field opens empty, which has to mean "unchanged"
        // when OK is pressed.
        EXPECT_EQ(Find(d, "listPassword")->text(), "");
        EXPECT_EQ(Find(d, "listPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Shown(Find<QListWidget>(d, "memberList")), std::vector<std::string>{"old@x.test"});
        // Enable rules: "Send to:" and "Saves a list".
        EXPECT_FALSE(Find(d, "bouncesTo")->isEnabled());
        EXPECT_FALSE(Find(d, "saveFolder")->isEnabled());
        // Choosing this button enables the address field, so the click has to come before the
        // typing.
        Click(d, "sendTo");
        EXPECT_TRUE(Find(d, "bouncesTo")->isEnabled());
        Type(Find(d, "bouncesTo"), "owner@x.test");
        Click(d, "listSave");
        EXPECT_TRUE(Find(d, "saveFolder")->isEnabled());
        EXPECT_TRUE(Find<QWidget>(d, "view")->isEnabled());
        Type(Find(d, "saveFolder"), QString::fromStdString(root_.path() + "/archive"));
        Type(Find(d, "subjectTag"), "[team]");
        Click(d, "member");
        Click(d, "equalDivision");
        Type(Find(d, "divisionNumber"), "4");
        Type(Find(d, "counter"), "12x3"); // the edit takes digits only
        Shoot(d, "mailing-list-dialog");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    // OK returns the name of the list, here the one passed in.
    ASSERT_EQ(EditMailingList(dialog_, ManagerMessagePort(), "team"), "team");
    ASSERT_TRUE(form.ran());
    // The field was left empty, yet the old password is still there: an empty field does not clear
    // it.
    EXPECT_EQ(RegValue(kTeamKey, "ListPassword"), "s3cret");
    EXPECT_EQ(RegValue(kTeamKey, "MlToken"), "[team]");
    // From "12x3" the "x" is dropped as it is typed, which leaves 123.
    EXPECT_EQ(RegValue(kTeamKey, "MlId"), "123");
    // Was 0 in MakeTeam; the click on "sendTo" makes it 2.
    EXPECT_EQ(RegValue(kTeamKey, "BounceAction"), "2");
    EXPECT_EQ(RegValue(kTeamKey, "BouncesTo"), "owner@x.test");
    EXPECT_EQ(RegValue(kTeamKey, "WhoCanSend"), "1");
    EXPECT_EQ(RegValue(kTeamKey, "MaxDivide"), "4");
    EXPECT_EQ(RegValue(kTeamKey, "ListSave"), "1");
    // The folder got its "/" when it lost the focus, and OK made it.
    EXPECT_EQ(RegValue(kTeamKey, "ListSaveFolder"), root_.path() + "/archive/");
    EXPECT_TRUE(std::filesystem::is_directory(root_.path() + "/archive"));
    // The export prints data in hex: "s3cret".
    EXPECT_NE(Zovreg({"export"}).find("value\tListPassword\t1\t733363726574\n"), std::string::npos);
}

TEST_F(ListFormTest, MembersChangeAtTheClickAndCancelKeepsThem)
{
    MakeTeam();
    const std::string file = root_.path() + "/members.txt";
    // Mixes what the import has to cope with: a comment line, an empty line, both kinds of line
    // end and a last line without one.
    std::ofstream(file, std::ios::binary) << "# staff\r\nann@x.test\r\n\r\nOLD@x.test\nbob@x.test";
    std::vector<std::string> duringDialog;
    SeenBox seen;
    ModalWait form(std::function<void(CMListDlg*)>([&](CMListDlg* d) {
        auto* list = Find<QListWidget>(d, "memberList");
        Type(Find(d, "newMember"), "new@x.test");
        Click(d, "add");
        EXPECT_EQ(Find(d, "newMember")->text(), "");
        // Read while the form is still open, to show that "add" has stored the member already.
        duringDialog = MemberKeys();
        // Selecting a member puts it into "New Member" for Delete.
        std::vector<std::string> shown = Shown(list);
        // The row is looked up by its text, since adding a member may move the others.
        list->setCurrentRow(static_cast<int>(std::find(shown.begin(), shown.end(), "old@x.test") - shown.begin()));
        EXPECT_EQ(Find(d, "newMember")->text(), "old@x.test");
        Click(d, "delete");
        {
            // The block ends the watch for this box before the file chooser opens.
            auto box = AnswerBox(&seen);
            Type(Find(d, "newMember"), "NEW@x.test");
            Click(d, "add");
            EXPECT_TRUE(box->ran());
        }
        ModalWait chooser(std::function<void(QFileDialog*)>([&](QFileDialog* f) {
            EXPECT_EQ(f->windowTitle(), "import");
            EXPECT_TRUE(f->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(f->nameFilters().front(), "TXT Files (*.txt) (*.txt)");
            Type(f->findChild<QLineEdit*>("fileNameEdit"), QString::fromStdString(file));
            ClickButton(f, QDialogButtonBox::Open);
        }));
        Click(d, "import");
        EXPECT_TRUE(chooser.ran());
        EXPECT_EQ(Shown(list), (std::vector<std::string>{"ann@x.test", "bob@x.test", "new@x.test", "OLD@x.test"}));
        ClickButton(d, QDialogButtonBox::Cancel);
    }));
    // Cancel is told by an empty name, although members have changed.
    EXPECT_EQ(EditMailingList(dialog_, ManagerMessagePort(), "team"), "");
    ASSERT_TRUE(form.ran());
    EXPECT_EQ(duringDialog, (std::vector<std::string>{"new@x.test", "old@x.test"}));
    EXPECT_EQ(seen.text, "already existing name.");
    EXPECT_EQ(MemberKeys(), (std::vector<std::string>{"ann@x.test", "bob@x.test", "new@x.test", "OLD@x.test"}));
    // MakeTeam writes no MlToken, and Cancel must not add one: the fields wait for OK, unlike the
    // members.
    EXPECT_EQ(RegValue(kTeamKey, "MlToken"), "<none>");
}

TEST_F(ListFormTest, ARefusedNameKeepsTheFormOpen)
{
    MakeTeam();
    SeenBox seen, warning;
    bool stillOpen = false;
    ModalWait form(std::function<void(CMListDlg*)>([&](CMListDlg* d) {
        // Leaving the name warns about a character only.
        Type(Find(d, "listName"), "te;am");
        {
            auto box = AnswerBox(&warning);
            QTest::keyClick(Find(d, "listName"), Qt::Key_Tab);
            EXPECT_TRUE(box->ran());
        }
        // The list is stored as "team", so this name clashes once case is ignored. The clash is
        // told at OK, the bad character already at Tab.
        Type(Find(d, "listName"), "TEAM");
        {
            auto box = AnswerBox(&seen);
            ClickButton(d, QDialogButtonBox::Ok);
            EXPECT_TRUE(box->ran());
        }
        stillOpen = d->isVisible();
        Type(Find(d, "listName"), "crew");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    // An empty name opens the form for a new list; the return value is the name that was accepted
    // in the end.
    EXPECT_EQ(EditMailingList(dialog_, ManagerMessagePort(), ""), "crew");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(warning.text, "It has an invalid character.");
    EXPECT_EQ(warning.caption, "account");
    EXPECT_EQ(seen.text, "already existing name.");
    // Nothing was chosen in the form, so this is the value a new list gets by default.
    EXPECT_EQ(RegValue(std::string(LISTS_KEY) + "\\crew", "WhoCanSend"), "2");
}

TEST_F(ListFormTest, TheManagersAddCommandOpensTheForm)
{
    SetupDone({"example.test"});
    ManagerApp app;
    app.Start();
    ModalWait form(std::function<void(CMListDlg*)>([&](CMListDlg* d) {
        Type(Find(d, "listName"), "staff");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    // Called on the session directly, with no node clicked in the tree before.
    OnAddMList(app.Session());
    ASSERT_TRUE(form.ran());
    ASSERT_EQ(app.Session().doc.RowCount(), 1);
    EXPECT_EQ(app.Session().doc.rows[0].name, "staff");
    EXPECT_EQ(Zovreg({"keys", LISTS_KEY}), "staff\n");
}

} // namespace
