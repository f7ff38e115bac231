// "Mail Control(NQT.CTL)" driven by keys and clicks: opened from the Account
// menu on a user row, the controls enabled as the clicks go, the control
// file's bytes and mode after OK, a refused size keeping it open, the
// editor buttons with a recording $VISUAL and "Select" through the file
// dialog.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeView>

#include <fstream>

#include "common/userfiles/userfiles.h"
#include "manager/core/commands.h"
#include "manager/core/usercontrol.h"
#include "manager/ui/leftview.h"
#include "manager/ui/tests/uitest.h"
#include "manager/ui/usercontroldlg.h"
#include "manager/ui/usermanagerview.h"
#include "platform/base/root.h"
#include "tests/support/argvrecorder.h"
#include "tests/support/testfiles.h"

namespace fs = std::filesystem;

namespace {


// Looks through all descendants of the dialog for one with this object name and type W. A missing
// name or a wrong type records a failure naming the control and gives null, so a caller that uses
// the result directly depends on the object names set in the dialog's constructor.
template <typename W>
W* Field(QWidget* dialog, const char* name)
{
    W* w = dialog->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// isEnabled() is also false when an ancestor is disabled, so a control inside "nonForward" reads
// as off while that group is off. A name that isn't found returns false too, but the failure
// recorded above keeps an EXPECT_FALSE from passing on a misspelt name.
bool On(QWidget* dialog, const char* name)
{
    QWidget* w = dialog->findChild<QWidget*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w && w->isEnabled();
}

// Sends a real mouse click, so a disabled control stays as it is, as it would for a user. The
// ASSERT leaves only this helper; the calling test goes on.
void ClickOn(QWidget* dialog, const char* name)
{
    auto* b = Field<QAbstractButton>(dialog, name);
    ASSERT_NE(b, nullptr);
    // A check or radio box takes clicks on its indicator and text only,
    // which a stretched layout leaves at its left end.
    bool box = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
    // Boxes are hit 6 pixels from the left edge at half height, which lies on the indicator; push
    // buttons are hit in the middle.
    QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(6, b->height() / 2) : b->rect().center());
}

// The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
// gives 0, so a missing file can't pass a comparison with 0600.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Gives each test a finished setup with the domain example.test, the user bob in it and his mail
// directory. `dir` is used as a plain prefix, as in dir + "NQT.CTL", so it has to end in a
// separator.
class UserControlDlgTest : public ManagerUiTest {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, so the tests may rely on bob
    // and his directory being there.
    void SetUp() override
    {
        ManagerUiTest::SetUp();
        SetupDone({"example.test"});
        // The group comes before the user, whose group list names example.test.
        ASSERT_EQ(AddDomainGroup(nullptr, "example.test"), 0u);
        ASSERT_EQ(
            AddWinUser(nullptr, "", (root_.path() + "/home/bob").c_str(), "bob", "pw-bob", "NQTUsers,example.test"),
            0u);
        CreateMailDirectory("bob");
        dir = UserMailDir("bob");
        ASSERT_TRUE(fs::is_directory(dir));
    }

    // The manager started with bob's row selected.
    void StartOnBob()
    {
        // A test that wants bob to have a control file from the beginning writes it before this
        // point.
        app_ = std::make_unique<ManagerApp>();
        app_->Start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app_->Frame()));
        CLeftView* tree = app_->Frame().LeftView();
        // First top-level item, its first child, then that one's first child; the text check below
        // catches a tree of another shape before the click goes to a wrong node.
        QTreeWidgetItem* user = tree->topLevelItem(0)->child(0)->child(0);
        ASSERT_EQ(user->text(0), "User");
        // visualItemRect() is in viewport coordinates, so the click has to go to the viewport and
        // not to the tree itself.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(user).center());
        AccountListModel& model = app_->Frame().RightView()->Model();
        ASSERT_EQ(model.rowCount(), 1);
        QTreeView* report = app_->Frame().RightView()->ReportView();
        QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, report->visualRect(model.index(0, 0)).center());
    }
    // Reads row 0, column 4 through the model, so it sees what the list shows once the command is
    // over, not what the file holds.
    std::string MailControlColumn()
    {
        return app_->Frame().RightView()->Model().index(0, 4).data().toString().toStdString();
    }
    // Returns only when the modal dialog has closed. Whatever drives the dialog or answers a
    // message box must therefore be set up before this call.
    void OpenFromMenu() { app_->Frame().Action(ID_MAIL_CONTROL)->trigger(); }

    std::string dir;
    std::unique_ptr<ManagerApp> app_;
};

// One pass from no control file to a written one and back to none, checking the enabled controls
// after each click, then the file, its mode and the list column.
TEST_F(UserControlDlgTest, MenuOpensTheDialogWhoseClicksEnableControlsAndOkWritesTheFile)
{
    StartOnBob();
    bool ran = false;
    ModalWait dialog(std::function<void(CUserControlDlg*)>([&](CUserControlDlg* d) {
        ran = true;
        EXPECT_EQ(d->windowTitle(), "Mail Control(NQT.CTL)");
        EXPECT_EQ(Field<QLabel>(d, "account")->text(), "bob");
        // No file: only "Enable", "Edit NQT.CTL", OK and Cancel take input.
        EXPECT_FALSE(Field<QCheckBox>(d, "enable")->isChecked());
        for (const char* name : {"autoForward", "autoReply", "forwardTo", "keepCopy", "addIn", "select", "editBody"}) {
            EXPECT_FALSE(On(d, name)) << name;
        }
        EXPECT_TRUE(On(d, "editControlFile"));
        QTest::keyClick(Field<QCheckBox>(d, "enable"), Qt::Key_Space);
        // Without a file the mode is not 2, so the constructor has chosen "Auto forward", and
        // "Enable" brings up the forward controls first.
        EXPECT_TRUE(Field<QRadioButton>(d, "autoForward")->isChecked());
        EXPECT_TRUE(On(d, "forwardTo") && On(d, "nonForward") && On(d, "dataDiscard") && On(d, "select"));
        // sendToAddress is off because "Send To:" isn't the chosen report, and replySubject
        // because the mode is forward.
        EXPECT_FALSE(On(d, "sendToAddress") || On(d, "sizeLimit") || On(d, "replySubject"));
        ClickOn(d, "autoReply");
        EXPECT_FALSE(On(d, "forwardTo") || On(d, "nonForward"));
        EXPECT_TRUE(On(d, "replySubject") && On(d, "editBody") && On(d, "viewReplied") && On(d, "echoMessage"));
        // These two follow their neighbours: deleteHeader comes on with echoMessage, copyReplies
        // with recordReplies, as the next clicks show.
        EXPECT_FALSE(On(d, "deleteHeader") || On(d, "copyReplies"));
        Type(Field<QLineEdit>(d, "replySubject"), "Away this week");
        ClickOn(d, "echoMessage");
        EXPECT_TRUE(On(d, "deleteHeader"));
        ClickOn(d, "deleteHeader");
        ClickOn(d, "recordReplies");
        EXPECT_TRUE(On(d, "copyReplies"));
        QTest::keyClick(Field<QCheckBox>(d, "keepCopy"), Qt::Key_Space); // "doesn't  discard" off
        EXPECT_EQ(Field<QLineEdit>(d, "replySubject")->maxLength(), 255);
        Shoot(d, "mail-control-dialog");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    SeenBox question;
    auto answer = AnswerBox(&question, QMessageBox::Yes);
    // The file has to exist before OK. Answering Yes to the question removes it altogether, as the
    // check below shows, rather than leaving it with no content.
    std::ofstream(dir + "NOREPLY.TXT") << "dave@dom2.test\n";
    OpenFromMenu();
    ASSERT_TRUE(ran);
    EXPECT_EQ(question.text, "Does it make noreply.txt empty?");
    EXPECT_EQ(question.caption, "nqt.ctl");
    EXPECT_FALSE(fs::exists(dir + "NOREPLY.TXT"));
    // Fields left blank, such as the "From:" and "To:" of the reply, write no line. keepCopy is
    // the reverse of the key: box cleared gives Discard=yes.
    EXPECT_EQ(testfiles::ReadFile(dir + "NQT.CTL"),
              "[autoreply]\nSubject=Away this week\nEchoMessage=yes\nDeleteHeader=yes\nRecordReplies=yes\n"
              "\n[Delivery]\nDiscard=yes\n");
    EXPECT_EQ(ModeOf(dir + "NQT.CTL"), 0600u);
    EXPECT_EQ(MailControlColumn(), "reply");

    // Opened again it shows the file; "Enable" cleared deletes it.
    ModalWait again(std::function<void(CUserControlDlg*)>([&](CUserControlDlg* d) {
        EXPECT_TRUE(Field<QCheckBox>(d, "enable")->isChecked());
        EXPECT_TRUE(Field<QRadioButton>(d, "autoReply")->isChecked());
        EXPECT_EQ(Field<QLineEdit>(d, "replySubject")->text(), "Away this week");
        EXPECT_FALSE(Field<QCheckBox>(d, "keepCopy")->isChecked());
        QTest::keyClick(Field<QCheckBox>(d, "enable"), Qt::Key_Space);
        EXPECT_FALSE(On(d, "replySubject") || On(d, "autoReply"));
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    OpenFromMenu();
    ASSERT_TRUE(again.ran());
    EXPECT_FALSE(fs::exists(dir + "NQT.CTL"));
    EXPECT_EQ(MailControlColumn(), "");
}

// Starts from an existing forward file, enters a size one too large, and checks that the dialog
// survives the refusal and then saves the corrected value.
TEST_F(UserControlDlgTest, RefusedSizeKeepsTheDialogOpenAndForwardSettingsAreWritten)
{
    // A ForwardFrom of a single blank is read as the "Discard" report, and DataDiscard=yes with no
    // DataSize leaves the size limit available but unchecked.
    std::ofstream(dir + "NQT.CTL") << "[autoforward]\nForwardTo=carol@example.test\nForwardFrom= \n"
                                      "DataDiscard=yes\n";
    StartOnBob();
    SeenBox refused;
    bool stayed = false;
    ModalWait dialog(std::function<void(CUserControlDlg*)>([&](CUserControlDlg* d) {
        EXPECT_EQ(Field<QLineEdit>(d, "forwardTo")->text(), "carol@example.test");
        EXPECT_TRUE(Field<QRadioButton>(d, "discardReport")->isChecked());
        EXPECT_FALSE(On(d, "sendToAddress"));
        ClickOn(d, "sendTo");
        EXPECT_TRUE(On(d, "sendToAddress"));
        Type(Field<QLineEdit>(d, "sendToAddress"), "bounce@example.test");
        EXPECT_TRUE(On(d, "sizeLimit"));
        EXPECT_FALSE(On(d, "dataSize"));
        ClickOn(d, "sizeLimit");
        EXPECT_TRUE(On(d, "dataSize"));
        // 2147483648 is 2^31, one more than the largest accepted value; 2147483647 below is that
        // limit itself, so both sides of the edge are tried.
        Type(Field<QLineEdit>(d, "dataSize"), "2147483648");
        {
            // The answer is armed before the click, since OK doesn't return until the message box
            // has been closed.
            auto box = AnswerBox(&refused);
            ClickButton(d, QDialogButtonBox::Ok);
            ASSERT_TRUE(box->ran());
        }
        // Taken after the refusal and before the second OK, the only moment that tells a dialog
        // kept open from one that closed.
        stayed = d->isVisible();
        Type(Field<QLineEdit>(d, "dataSize"), "2147483647");
        ClickButton(d, QDialogButtonBox::Ok);
    }));
    OpenFromMenu();
    ASSERT_TRUE(dialog.ran());
    EXPECT_TRUE(stayed);
    EXPECT_EQ(refused.text, "Enter a number from 0 to 2147483647.");
    EXPECT_EQ(refused.caption, "Mail Control(NQT.CTL)");
    EXPECT_EQ(testfiles::ReadFile(dir + "NQT.CTL"),
              "[autoforward]\nForwardTo=carol@example.test\nForwardFrom=bounce@example.test\nDataDiscard=yes\n"
              "DataSize=2147483647\n\n[Delivery]\nDiscard=no\n");
    EXPECT_EQ(MailControlColumn(), "forward");
}

// Checks that the four editor buttons and "Select" work with the dialog still open, and that
// Cancel afterwards leaves NQT.CTL untouched.
TEST_F(UserControlDlgTest, EditorButtonsAndSelectActWhileTheDialogStaysOpen)
{
    fs::create_directories(root_.path() + "/bin");
    ASSERT_TRUE(testrecorder::WriteArgvRecorder(root_.path() + "/bin/visual"));
    const std::string out = root_.path() + "/argv";
    setenv("ZOV_TEST_OUT", out.c_str(), 1);
    setenv("VISUAL", (root_.path() + "/bin/visual").c_str(), 1);
    const std::string modules = ZovPath(kAddInModulesDir);
    fs::create_directories(modules);
    // An empty file will do, because the test only chooses it by name.
    std::ofstream(modules + "sample.so") << "";
    const std::string before = "[autoreply]\nSubject=kept\n";
    std::ofstream(dir + "NQT.CTL") << before;
    StartOnBob();

    std::vector<std::string> opened;
    std::string fileTitle, addIn;
    QStringList filters;
    ModalWait dialog(std::function<void(CUserControlDlg*)>([&](CUserControlDlg* d) {
        // The order matters: `opened` is compared below with the four paths in the same sequence.
        for (const char* button : {"editBody", "editNoReply", "viewReplied", "editControlFile"}) {
            ClickOn(d, button);
            // The editor is a separate process, so its output is waited for. Removing the file at
            // the end of each round keeps the next wait from being met by the previous button's
            // output.
            EXPECT_TRUE(testfiles::WaitFor([&] { return fs::exists(out); })) << button;
            std::ifstream in(out);
            std::string line;
            std::getline(in, line);
            opened.push_back(line);
            fs::remove(out);
        }
        // Armed before "Select" is clicked, because that click blocks until the file dialog
        // closes.
        ModalWait chooser(std::function<void(QFileDialog*)>([&](QFileDialog* f) {
            fileTitle = f->windowTitle().toStdString();
            filters = f->nameFilters();
            // For a path ending in a slash parent_path() drops just the slash: "/a/b/" gives
            // "/a/b". The comparison is then with the modules directory itself, not the one above
            // it.
            EXPECT_EQ(fs::path(f->directory().absolutePath().toStdString()), fs::path(modules).parent_path());
            Type(f->findChild<QLineEdit*>("fileNameEdit"), QString::fromStdString(modules + "sample.so"));
            ClickButton(f, QDialogButtonBox::Open);
        }));
        ClickOn(d, "select");
        EXPECT_TRUE(chooser.ran());
        // Read before Cancel, since a cancelled dialog hands no values back.
        addIn = Field<QLineEdit>(d, "addIn")->text().toStdString();
        ClickButton(d, QDialogButtonBox::Cancel);
    }));
    OpenFromMenu();
    // Unset ahead of the ASSERT, whose early return would otherwise leave both variables set for
    // later tests in this process.
    unsetenv("VISUAL");
    unsetenv("ZOV_TEST_OUT");
    ASSERT_TRUE(dialog.ran());
    EXPECT_EQ(opened, (std::vector<std::string>{dir + "AUTORPLY.TXT", dir + "NOREPLY.TXT", dir + "REPLIED.TXT",
                                                dir + "NQT.CTL"}));
    // NQT.CTL is left out because the test created it itself, with the mode the process gives by
    // default; the other three came into being through the buttons.
    for (const char* made : {"AUTORPLY.TXT", "NOREPLY.TXT", "REPLIED.TXT"}) {
        EXPECT_EQ(ModeOf(dir + made), 0600u) << made;
    }
    EXPECT_EQ(fileTitle, "Add-in auto process");
    EXPECT_EQ(filters, (QStringList{"DLL Files (*.dll) (*.so)", "All Files (*.*)"}));
    // The chosen path becomes the bare file name in double quotes, without its directory.
    EXPECT_EQ(addIn, "\"sample.so\"");
    // Cancel: the file as it was.
    EXPECT_EQ(testfiles::ReadFile(dir + "NQT.CTL"), before);
}

} // namespace
