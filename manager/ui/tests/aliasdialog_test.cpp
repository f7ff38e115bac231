// The alias dialog in the main window: Insert on an "Ailases" node adds an
// alias under the next number, Enter on a row updates it, the name rule
// warns as a field loses the focus, and OK refuses control characters;
// what was stored read back with zovreg.
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidgetItem>

#include "common/aliasrecord/aliasrecord.h"
#include "manager/ui/accountlistmodel.h"
#include "manager/ui/aliasdlg.h"
#include "manager/ui/leftview.h"
#include "manager/ui/tests/uitest.h"
#include "manager/ui/usermanagerview.h"

namespace {

// Drives the alias dialog from the right pane and compares three views of the result: the rows of
// the list model, the registry values and what the tool prints. Start() has to come after a test
// has written its aliases, since the manager loads them when the node is clicked. Callbacks for
// the modal dialog are set up before the key that opens it. The manager lives in app_ until the
// fixture goes.
class AliasDialogTest : public ManagerUiTest {
protected:
    void Start()
    {
        SetupDone({"dom1.test"});
        app_ = std::make_unique<ManagerApp>();
        app_->Start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app_->Frame()));
        CLeftView* tree = app_->Frame().LeftView();
        // The path is by position: the root, its first domain, then that domain's second child.
        // The text is checked next, so a changed order fails here and not later in a test.
        QTreeWidgetItem* node = tree->topLevelItem(0)->child(0)->child(1);
        ASSERT_EQ(node->text(0), "Ailases");
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }
    AccountListModel& Model() { return app_->Frame().RightView()->Model(); }
    QString Cell(int row, int column) { return Model().index(row, column).data().toString(); }
    void KeyInPane(Qt::Key key) { QTest::keyClick(app_->Frame().RightView()->ActiveView(), key); }
    // Splits tool output at newlines. Empty text gives no lines, and a newline at the end adds no
    // empty one.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            // Without a further newline, end is npos and the count is huge; substr cuts it to what
            // is left. "a\nb" gives "a" from 0, then "b" from 2, and stops at 3.
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    static std::string Stored(const std::string& keyName, const char* value)
    {
        return RegValue(AliasKeyPath(keyName), value);
    }

    std::unique_ptr<ManagerApp> app_;
};

TEST_F(AliasDialogTest, InsertAddsAnAliasUnderTheNextNumberAndEnterUpdatesIt)
{
    // Stored before Start() so that the alias is there when the node's rows are loaded. Its number
    // is 4, with 1 to 3 left free.
    RegEnsureKey(nullptr, AliasKeyPath("00000004").c_str());
    RegWriteStringRoot(nullptr, AliasKeyPath("00000004").c_str(), kAliasValueName, "old@dom1.test");
    RegWriteStringRoot(nullptr, AliasKeyPath("00000004").c_str(), kMappedToValueName, "bob@dom1.test");
    Start();
    ASSERT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Aliases");
    EXPECT_EQ(Model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Address");

    // Set up before the key press: ran() is asked as soon as KeyInPane returns, so the dialog has
    // to be handled while the press is still being processed.
    ModalWait add(std::function<void(CAliasDlg*)>([&](CAliasDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Aliases");
        auto* alias = d->findChild<QLineEdit*>("alias");
        auto* address = d->findChild<QLineEdit*>("address");
        EXPECT_TRUE(alias->text().isEmpty());
        EXPECT_EQ(alias->maxLength(), 255);
        EXPECT_EQ(address->maxLength(), 255);
        Type(alias, "sales*@dom1.test");
        Type(address, "*@dom2.test");
        Shoot(d, "alias-dialog");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    KeyInPane(Qt::Key_Insert);
    ASSERT_TRUE(add.ran());
    // The new number is one above the highest, 4 + 1 = 5; the free numbers below 4 are not filled.
    EXPECT_EQ(Lines(Zovreg({"keys", ALIASES_KEY})), (std::vector<std::string>{"00000004", "00000005"}));
    EXPECT_EQ(Stored("00000005", kAliasValueName), "sales*@dom1.test");
    EXPECT_EQ(Stored("00000005", kMappedToValueName), "*@dom2.test");
    ASSERT_EQ(Model().rowCount(), 2);
    EXPECT_EQ(Cell(1, 0), "sales*@dom1.test");
    EXPECT_EQ(Cell(1, 1), "*@dom2.test");
    std::string exported = Zovreg({"export", ALIASES_KEY});
    // Text values in hexadecimal, without a NUL, as the other editors store them.
    EXPECT_NE(exported.find("\\00000005\nvalue\tAlias\t1\t73616c65732a40646f6d312e74657374\n"
                            "value\tMappedTo\t1\t2a40646f6d322e74657374\n"),
              std::string::npos)
        << exported;

    QTreeView* report = app_->Frame().RightView()->ReportView();
    // Enter acts on the selected row, so the row of alias 00000004 is clicked first.
    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, report->visualRect(Model().index(0, 0)).center());
    ModalWait update(std::function<void(CAliasDlg*)>([&](CAliasDlg* d) {
        EXPECT_EQ(d->findChild<QLineEdit*>("alias")->text(), "old@dom1.test");
        EXPECT_EQ(d->findChild<QLineEdit*>("address")->text(), "bob@dom1.test");
        Type(d->findChild<QLineEdit*>("address"), "carol@dom1.test");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    KeyInPane(Qt::Key_Return);
    ASSERT_TRUE(update.ran());
    EXPECT_EQ(Stored("00000004", kMappedToValueName), "carol@dom1.test");
    // The update must write to the key of its own row; the alias added before keeps its address.
    EXPECT_EQ(Stored("00000005", kMappedToValueName), "*@dom2.test");
    EXPECT_EQ(Cell(0, 1), "carol@dom1.test");
}

TEST_F(AliasDialogTest, FocusLossWarnsAndOkRefusesControlCharacters)
{
    Start();
    // Two records, because two different boxes are expected from one dialog: the warning at Tab
    // and the refusal at OK.
    SeenBox warned, refused;
    bool openAfterOk = false;
    ModalWait dialog(std::function<void(CAliasDlg*)>([&](CAliasDlg* d) {
        auto* alias = d->findChild<QLineEdit*>("alias");
        Type(alias, "a|b");
        auto box = AnswerBox(&warned);
        QTest::keyClick(alias, Qt::Key_Tab);
        EXPECT_TRUE(box->ran());
        // Text pasted with a control character in it.
        d->findChild<QLineEdit*>("address")->setText("carol@dom1.test\x1b");
        auto second = AnswerBox(&refused);
        // The refusal box is answered before accept() returns. The dialog is then still open, so
        // reject() has to end it before the key press can return.
        d->accept();
        EXPECT_TRUE(second->ran());
        openAfterOk = d->isVisible();
        d->reject();
    }));
    KeyInPane(Qt::Key_Insert);
    ASSERT_TRUE(dialog.ran());
    EXPECT_EQ(warned.text, "It has an invalid character.");
    EXPECT_EQ(warned.caption, "account");
    EXPECT_EQ(refused.text, "Enter no control characters.");
    EXPECT_TRUE(openAfterOk);
    // Neither the warned name nor the refused OK may leave a key behind, so the list of numbers
    // stays empty.
    EXPECT_TRUE(Lines(Zovreg({"keys", ALIASES_KEY})).empty());
    EXPECT_EQ(Model().rowCount(), 0);
}

} // namespace
