// The set-up form "Select user manager." driven by keys and clicks through
// SetupAccountMode: what OK and Escape store, the refusals that keep it
// open, the group list of the typed PDC and the prefix selection.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "common/accountmode/accountmode.h"
#include "manager/ui/accountmodeform.h"
#include "manager/ui/tests/uitest.h"

namespace {

class SetupFormTest : public ManagerUiTest {
protected:
    void SetUp() override
    {
        ManagerUiTest::SetUp();
        RegEnsureKey(nullptr, kNqtKey);
        SetManagerMessagePort(&port_);
    }
    void TearDown() override
    {
        SetManagerMessagePort(nullptr);
        ManagerUiTest::TearDown();
    }
    std::string Stored(const char* name) { return RegValue(kNqtKey, name); }
    static QComboBox* Group(QDialog* d) { return d->findChild<QComboBox*>("localGroup"); }

    QtMessagePort port_;
    QtAccountModeDialog dialog_;
};

TEST_F(SetupFormTest, OkStoresTheTypedGroupInTheStoresSpellingAndGrantsTheRight)
{
    ASSERT_EQ(AddLocalGroup(nullptr, "Mailers", "mail"), 0u);
    ModalWait form(std::function<void(CSelectUserManagerDlg*)>([this](CSelectUserManagerDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Select user manager.");
        EXPECT_TRUE(d->findChild<QRadioButton*>("windowsAccount")->isChecked());
        EXPECT_FALSE(d->findChild<QRadioButton*>("zovAccount")->isEnabled());
        EXPECT_FALSE(d->findChild<QWidget*>("view")->isEnabled());
        EXPECT_FALSE(d->findChild<QComboBox*>("exportForm")->isEnabled());
        // The default group was made before the dialog opened, so it is listed.
        EXPECT_GE(Group(d)->findText("NQTUsers", Qt::MatchExactly | Qt::MatchCaseSensitive), 0);
        EXPECT_EQ(Group(d)->currentText(), "NQTUsers");
        Shoot(d, "setup-dialog");
        Type(Group(d)->lineEdit(), "MAILERS");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    AccountMode mode = SetupAccountMode(1, "", dialog_);
    ASSERT_TRUE(form.ran());
    EXPECT_EQ(mode.mailGroup, "Mailers");
    EXPECT_EQ(Stored("MailGroup"), "Mailers");
    EXPECT_EQ(Stored("UserManager"), "1");
    EXPECT_EQ(Stored("ExportPassword"), "0");
    EXPECT_NE(Zovnet({"right", "list", "Mailers"}).find("SeBatchLogonRight"), std::string::npos);
}

// Each refused value shows its box under "manager" and leaves the form open
// for another try; the value that follows is the one stored.
TEST_F(SetupFormTest, RefusedValuesKeepTheFormOpen)
{
    struct Case {
        const char* name;
        const char* field; // "pdc" or "group"
        QString text;
        const char* box;
    };
    const Case cases[] = {
        {"comma list", "group", "NQTUsers,Other", "It has an invalid character."},
        {"PDC over 63", "pdc", QString(64, 'p'), "Enter no more than 63 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenBox seen;
        bool reopened = false;
        ModalWait form(std::function<void(CSelectUserManagerDlg*)>([&](CSelectUserManagerDlg* d) {
            QLineEdit* edit = std::string(c.field) == "pdc" ? d->findChild<QLineEdit*>("pdc") : Group(d)->lineEdit();
            // The form holds no more than the services read; the check is
            // the core's, so the limit is lifted here to reach it.
            edit->setMaxLength(32767);
            Type(edit, c.text);
            auto box = AnswerBox(&seen);
            ClickButton(d, QDialogButtonBox::Ok);
            EXPECT_TRUE(box->ran());
            reopened = d->isVisible();
            Type(edit, std::string(c.field) == "pdc" ? "" : "NQTUsers");
            ClickButton(d, QDialogButtonBox::Ok);
        }));
        SetupAccountMode(1, "", dialog_);
        ASSERT_TRUE(form.ran());
        EXPECT_EQ(seen.text, c.box);
        EXPECT_EQ(seen.caption, "manager");
        EXPECT_TRUE(reopened);
        EXPECT_EQ(Stored("MailGroup"), "NQTUsers");
        EXPECT_EQ(Stored("Membership"), "");
    }
}

TEST_F(SetupFormTest, EscapeStoresAndGrantsTheLoadedValues)
{
    ASSERT_EQ(AddLocalGroup(nullptr, "Mailers", "mail"), 0u);
    RegWriteStringRoot(nullptr, kNqtKey, "MailGroup", "Mailers");
    RegWriteDwordRoot(nullptr, kNqtKey, "ExportPassword", 7);
    ModalWait form(std::function<void(CSelectUserManagerDlg*)>([](CSelectUserManagerDlg* d) {
        EXPECT_EQ(d->findChild<QComboBox*>("exportForm")->currentText(), "Plain");
        Type(Group(d)->lineEdit(), "NQTUsers");
        QTest::keyClick(d, Qt::Key_Escape);
    }));
    SetupAccountMode(1, "", dialog_);
    ASSERT_TRUE(form.ran());
    EXPECT_EQ(Stored("MailGroup"), "Mailers");
    EXPECT_EQ(Stored("ExportPassword"), "1");
    EXPECT_EQ(Stored("UserManager"), "1");
    EXPECT_NE(Zovnet({"right", "list", "Mailers"}).find("SeBatchLogonRight"), std::string::npos);
}

// Dropping the list down fills it from the PDC typed now: an unknown one
// says so inside the form and lists the local machine's groups; the text
// typed then selects the first sorted group it begins, without case.
TEST_F(SetupFormTest, DropDownRefillsFromTheTypedPdcAndSelectsByPrefix)
{
    for (const char* g : {"Alpha", "nqtAdmins"}) {
        ASSERT_EQ(AddLocalGroup(nullptr, g, g), 0u);
    }
    SeenBox seen;
    QStringList listed;
    QString selected;
    ModalWait form(std::function<void(CSelectUserManagerDlg*)>([&](CSelectUserManagerDlg* d) {
        Type(d->findChild<QLineEdit*>("pdc"), "nowhere.test");
        Type(Group(d)->lineEdit(), "NQT");
        auto box = AnswerBox(&seen);
        Group(d)->showPopup();
        EXPECT_TRUE(box->ran());
        Group(d)->hidePopup();
        for (int i = 0; i < Group(d)->count(); ++i) {
            listed << Group(d)->itemText(i);
        }
        selected = Group(d)->currentText();
        Type(d->findChild<QLineEdit*>("pdc"), "");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    SetupAccountMode(1, "", dialog_);
    ASSERT_TRUE(form.ran());
    EXPECT_EQ(seen.text, "PDC not found.");
    EXPECT_EQ(seen.caption, "manager");
    EXPECT_EQ(listed, (QStringList{"Alpha", "nqtAdmins", "NQTUsers"}));
    EXPECT_EQ(selected, "nqtAdmins");
    EXPECT_EQ(Stored("MailGroup"), "nqtAdmins");
}

} // namespace
