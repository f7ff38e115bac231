// Accounts imported through the window's menu end to end: the placeholder
// password makes an account that refuses every logon until zovnet sets
// one, then Python's poplib logs on to zovpop3d; a line with its password
// in plain text gets a password file and logs on by APOP; no password
// leaves through the export.
#include "tests/localdelivery/tests/local-e2e.h"
#include "tests/support/lineclient.h"
#include "tests/support/loopback.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>

#include "common/userfiles/userfiles.h"
#include "manager/core/commands.h"
#include "manager/ui/accountmodeform.h"
#include "manager/ui/domaindlg.h"
#include "manager/ui/leftview.h"
#include "manager/ui/tests/uitest.h"
#include "manager/ui/usermanagerview.h"
#include "platform/accounts/accounts.h"

namespace {

using namespace locale2e;

const std::string kPop3Peer = std::string(ZOV_SOURCE_DIR) + "/tests/manager/pop3_peer.py";
const char* kPop3Parameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
const char* kImap4Parameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters";

// Every message box the window shows, "caption: text", answered with OK.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                return;
            }
            seen_.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        });
        timer_.start();
    }
    // The boxes since the last call.
    std::vector<std::string> Take() { return std::exchange(seen_, {}); }

private:
    QTimer timer_;
    std::vector<std::string> seen_;
};

// Runs `edit` on the dialog T that `open` shows, then OK; a dialog still
// open after OK (its values refused) is cancelled, so the test goes on.
template <typename T>
bool InDialog(const std::function<void()>& open, const std::function<void(T*)>& edit)
{
    ModalWait wait(std::function<void(T*)>([&edit](T* d) {
        edit(d);
        ClickButton(d, QDialogButtonBox::Ok);
        if (d->isVisible()) {
            ClickButton(d, QDialogButtonBox::Cancel);
        }
    }));
    open();
    return wait.ran();
}

template <typename W>
W* Field(QWidget* dialog, const char* name)
{
    W* w = dialog->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

class ManagerImportLogon : public LocalE2ETest {
protected:
    void SetUp() override
    {
        LocalE2ETest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
        // What the manager does not write: the agent's pass and its
        // gateway table (every remote hop on loopback), the POP3 port.
        Reg({"set", kSuiteKey, "CheckLocalDomainIP", "dword", "0"});
        Reg({"set", kAgentParameters, "Timeout", "dword", "2"});
        Reg({"set", kAgentKey, "MaxThread", "dword", "1"});
        std::filesystem::create_directories(root_ + "/etc/zov");
        WriteFile(root_ + "/etc/zov/gateway.dat", "*,127.0.0.1,9\r\n");
        port_ = loopback::FreePort();
        ASSERT_NE(port_, 0);
        Reg({"set", kPop3Parameters, "PortNo", "dword", std::to_string(port_)});
        imapPort_ = loopback::FreePort();
        ASSERT_NE(imapPort_, 0);
        Reg({"set", kImap4Parameters, "PortNo", "dword", std::to_string(imapPort_)});
        Reg({"set", kSuiteKey, "HostName", "sz", "localhost"});
        char* here = getcwd(nullptr, 0);
        cwd_ = here ? here : "/";
        std::free(here);
    }
    void TearDown() override
    {
        if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) {
            ADD_FAILURE() << "cannot return to " << cwd_;
        }
        LocalE2ETest::TearDown();
    }

    // zovnet ARGS with `input` on standard input: its output and exit code.
    Result Zovnet(const std::vector<std::string>& args, const std::string& input = "")
    {
        std::vector<std::string> argv = {kZovnet};
        argv.insert(argv.end(), args.begin(), args.end());
        testchild::Child c(argv, root_ + "/test-output", "zovnet" + std::to_string(++runs_), input);
        return c.Wait();
    }

    void StartPop3()
    {
        pop3_ = Start({e2e::kBin + "/zovpop3d", "-debug"}, "zovpop3d");
        testline::LineClient probe;
        ASSERT_TRUE(WaitFor([&] { return probe.Connect(port_) && probe.ReadLine(5).rfind("+OK", 0) == 0; }))
            << Output("zovpop3d");
    }
    void StartImap4()
    {
        imap4_ = Start({e2e::kBin + "/zovimap4d", "-debug"}, "zovimap4d");
        testline::LineClient probe;
        ASSERT_TRUE(WaitFor([&] { return probe.Connect(imapPort_) && probe.ReadLine(5).rfind("* OK", 0) == 0; }))
            << Output("zovimap4d");
    }
    // curl's IMAP4 logon by CRAM-MD5, which reads the password file alone.
    Result CramMd5Logon(const std::string& user, const std::string& password)
    {
        return Run({"/usr/bin/curl", "-s", "-S", "--max-time", "60", "-u", user + ":" + password, "--login-options",
                    "AUTH=CRAM-MD5", "imap://127.0.0.1:" + std::to_string(imapPort_) + "/"});
    }
    // One poplib logon (`mode` "user" or "apop"): the logon reply, or
    // "refused " and the reply; the messages it retrieved in `messages`.
    std::string Pop3Logon(const std::string& mode, const std::string& user, const std::string& password,
                          std::vector<std::string>* messages = nullptr)
    {
        const std::string out = root_ + "/test-output/pop3-" + std::to_string(++runs_);
        Result r =
            Run({"/usr/bin/python3", kPop3Peer, "127.0.0.1", std::to_string(port_), user, password, out, mode});
        EXPECT_EQ(r.exitCode, 0) << r.err << Output("zovpop3d");
        for (int n = 1; messages && std::filesystem::exists(out + "." + std::to_string(n)); ++n) {
            messages->push_back(ReadFile(out + "." + std::to_string(n)));
        }
        return ReadFile(out + ".logon");
    }

    // A left click on the tree item of `domain`'s node `kind`.
    static void ClickNode(ManagerApp& app, const std::string& domain, const std::string& kind)
    {
        ManagerSession& s = app.Session();
        TreeItem* root = s.tree.FindChildItem(nullptr, kDomainListsRoot);
        TreeItem* d = root ? s.tree.FindChildItem(root, domain) : nullptr;
        TreeItem* k = d ? s.tree.FindChildItem(d, kind) : nullptr;
        CLeftView* tree = app.Frame().LeftView();
        QTreeWidgetItem* item = k ? tree->ItemOf(k) : nullptr;
        ASSERT_NE(item, nullptr) << domain << " " << kind;
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
    }
    // Triggers menu command `id` with `path` typed into the file chooser.
    void WithFile(int id, const std::string& path)
    {
        ModalWait chooser(std::function<void(QFileDialog*)>([&](QFileDialog* d) {
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(path));
            QTest::keyClick(name, Qt::Key_Return);
        }));
        QAction* action = app_->Frame().Action(id);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_TRUE(chooser.ran());
    }
    std::unique_ptr<ManagerApp> app_;

    // A left click on row `row` of the right pane, which takes the focus.
    static QAbstractItemView* ClickRow(ManagerApp& app, int row)
    {
        QAbstractItemView* view = app.Frame().RightView()->ActiveView();
        QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        view->setFocus(Qt::MouseFocusReason);
        return view;
    }

    int port_ = 0;
    int runs_ = 0;
    std::unique_ptr<Child> pop3_;
    std::unique_ptr<Child> imap4_;
    int imapPort_ = 0;
    std::string cwd_;
};

TEST_F(ManagerImportLogon, ImportedAccountsLogOnOnlyWithAPasswordOfTheirOwn)
{
    ASSERT_TRUE(EnterManagerDirectory());
    BoxAnswerer boxes;
    app_ = std::make_unique<ManagerApp>();
    ModalWait setup(std::function<void(CSelectUserManagerDlg*)>(
        [](CSelectUserManagerDlg* d) { ClickButton(d, QDialogButtonBox::Ok); }));
    app_->Start();
    ASSERT_TRUE(setup.ran());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->Frame()));
    CLeftView* tree = app_->Frame().LeftView();
    tree->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(InDialog<CDomainDlg>([&] { QTest::keyClick(tree, Qt::Key_Insert); },
                                     [](CDomainDlg* d) { Type(Field<QLineEdit>(d, "domain"), "example.test"); }));
    ASSERT_EQ(app_->Session().doc.FindDomain("example.test"), 0) << testing::PrintToString(boxes.Take());

    const std::string in = root_ + "/test-output/accounts.txt";
    WriteFile(in, "ann\t**********\tAnn\texample.test\t\t1\t1\t0\t1\t1\n"
                  "bob\tBob-pw-7\tBob\texample.test\t\t1\t1\t0\t1\t1\n");
    ClickNode(*app_, "example.test", kKindUser);
    WithFile(ID_IMPORT_USER, in);
    EXPECT_EQ(boxes.Take(), std::vector<std::string>{"account: Imported: 2\nExisting: 0\nWithout password: 1\n"
                                                     "Skipped: 0\nFailed: 0"});
    EXPECT_EQ(app_->Session().doc.RowCount(), 2);

    std::string annBox;
    ExpandMailboxDirFromRegistry("ann", &annBox);
    ASSERT_TRUE(std::filesystem::is_directory(annBox)) << annBox;
    EXPECT_FALSE(std::filesystem::exists(annBox + kDefaultPasswordFile));
    EXPECT_EQ(Zovnet({"logon", "ann"}, "**********\n").out, "1326\n");
    StartPop3();
    EXPECT_EQ(Pop3Logon("user", "ann", "**********").rfind("refused", 0), 0u);
    ASSERT_EQ(Zovnet({"user", "passwd", "ann"}, "Ann-pw-42\n").exitCode, 0);
    EXPECT_EQ(Pop3Logon("user", "ann", "Ann-pw-42").rfind("+OK", 0), 0u) << Output("zovpop3d");
    EXPECT_EQ(Pop3Logon("apop", "bob", "Bob-pw-7").rfind("+OK", 0), 0u) << Output("zovpop3d");
    Interrupt(*pop3_);
    // The plain password of bob's line went into his password file too.
    StartImap4();
    Result cram = CramMd5Logon("bob", "Bob-pw-7");
    EXPECT_EQ(cram.exitCode, 0) << cram.err << Output("zovimap4d");
    EXPECT_NE(CramMd5Logon("ann", "Ann-pw-42").exitCode, 0) << "ann has no password file";
    Interrupt(*imap4_);

    const std::string out = root_ + "/test-output/export.txt";
    WithFile(ID_EXPORT_USER, out);
    std::string exported = ReadFile(out);
    EXPECT_NE(exported.find("bob\t**********\tBob\texample.test\t"), std::string::npos) << exported;
    for (const char* secret : {"Ann-pw-42", "Bob-pw-7"}) {
        EXPECT_EQ(exported.find(secret), std::string::npos) << secret;
    }
}

} // namespace
