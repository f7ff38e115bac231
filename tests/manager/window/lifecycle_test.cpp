// The account manager end to end, driven through its window with keys and
// clicks on the offscreen platform: a domain and an account made in its
// dialogs receive mail from zovds and serve it to Python's poplib through
// zovpop3d (USER/PASS, and APOP with the password file the manager wrote);
// "Disable POP3" refuses the logon, and the deleted account can no longer
// log on and has no mailbox left.
#include "tests/localdelivery/tests/local-e2e.h"
#include "tests/support/lineclient.h"
#include "tests/support/loopback.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>

#include "common/userfiles/userfiles.h"
#include "manager/ui/accountdlg.h"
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
const std::string kPassword = "Ann-pw-42";

// A message as POP3 hands it to the client: without its end line, leading
// dots unstuffed.
std::string Unstuffed(const std::string& transmission)
{
    std::string out;
    size_t at = 0;
    while (at < transmission.size()) {
        size_t end = std::min(transmission.find("\r\n", at), transmission.size());
        std::string line = transmission.substr(at, end - at);
        at = end + 2;
        if (line == ".") {
            break;
        }
        out += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
    }
    return out;
}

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

class ManagerLifecycle : public LocalE2ETest {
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
    // One poplib logon (`mode` "user" or "apop"): the logon reply, or
    // "refused " and the reply; the messages it retrieved in `messages`.
    std::string Pop3Logon(const std::string& mode, std::vector<std::string>* messages = nullptr)
    {
        const std::string out = root_ + "/test-output/pop3-" + std::to_string(++runs_);
        Result r =
            Run({"/usr/bin/python3", kPop3Peer, "127.0.0.1", std::to_string(port_), "ann", kPassword, out, mode});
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
    std::string cwd_;
};

TEST_F(ManagerLifecycle, DomainAndAccountReceiveServeDisableAndDelete)
{
    ASSERT_TRUE(EnterManagerDirectory());
    BoxAnswerer boxes;
    ManagerApp app;
    // A first start: the set-up form, taken as shown.
    ModalWait setup(std::function<void(CSelectUserManagerDlg*)>(
        [](CSelectUserManagerDlg* d) { ClickButton(d, QDialogButtonBox::Ok); }));
    app.Start();
    ASSERT_TRUE(setup.ran());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.Frame()));
    ManagerSession& s = app.Session();
    CLeftView* tree = app.Frame().LeftView();

    // Insert on the tree: the domain dialog.
    tree->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(InDialog<CDomainDlg>([&] { QTest::keyClick(tree, Qt::Key_Insert); },
                                     [](CDomainDlg* d) { Type(Field<QLineEdit>(d, "domain"), "example.test"); }));
    ASSERT_EQ(s.doc.FindDomain("example.test"), 0) << testing::PrintToString(boxes.Take());

    // Its "User" node, then Insert on the list: the account dialog.
    ClickNode(app, "example.test", kKindUser);
    QAbstractItemView* list = app.Frame().RightView()->ActiveView();
    list->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(InDialog<CAccountDlg>([&] { QTest::keyClick(list, Qt::Key_Insert); },
                                      [](CAccountDlg* d) {
                                          Type(Field<QLineEdit>(d, "account"), "ann");
                                          Type(Field<QLineEdit>(d, "password"), QString::fromStdString(kPassword));
                                          Type(Field<QLineEdit>(d, "domain"), "example.test");
                                          EXPECT_TRUE(Field<QCheckBox>(d, "authFile")->isChecked());
                                      }));
    EXPECT_EQ(boxes.Take(), std::vector<std::string>{});
    ASSERT_EQ(s.doc.rows.size(), 1u);
    EXPECT_EQ(s.doc.rows[0].name, "ann");
    EXPECT_EQ(s.doc.rows[0].domain, "example.test");
    EXPECT_EQ(app.Frame().RightView()->Model().rowCount(), 1);

    // The store as the services see it: a mail user of the domain whose
    // mail group holds the batch logon right.
    EXPECT_NE(Zovnet({"group", "members", "example.test"}).out.find("ann"), std::string::npos);
    EXPECT_NE(Zovnet({"group", "members", "NQTUsers"}).out.find("ann"), std::string::npos);
    EXPECT_EQ(Zovnet({"logon", "ann"}, kPassword + "\n").out, "0\n");
    std::string maildrop;
    ExpandMailboxDirFromRegistry("ann", &maildrop);
    ASSERT_FALSE(maildrop.empty());
    ASSERT_TRUE(std::filesystem::is_directory(maildrop)) << maildrop;
    EXPECT_TRUE(std::filesystem::exists(maildrop + kDefaultPasswordFile));

    // Mail queued as the receiver queues it lands in the manager's mailbox.
    const std::string sent = Message("B0000000001", "sender@remote.example", "ann@example.test");
    Entry("B0000000001", "sender@remote.example", {"ann@example.test"}, sent);
    auto agent = Start({kZovds, "-debug"}, "agent");
    Ring();
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && std::filesystem::exists(maildrop + "B0000000001.MSG"); }, 120))
        << Output("agent");
    Interrupt(*agent);
    EXPECT_EQ(ReadFile(maildrop + "B0000000001.MSG"), sent);

    // Both logons, each retrieving the message byte for byte.
    StartPop3();
    for (const char* mode : {"user", "apop"}) {
        std::vector<std::string> messages;
        EXPECT_EQ(Pop3Logon(mode, &messages).rfind("+OK ann's mailbox has 1 message(s)", 0), 0u) << mode;
        EXPECT_EQ(messages, std::vector<std::string>{Unstuffed(sent)}) << mode;
    }

    // Enter on the row: "Disable POP3" refuses both logons; the mail stays.
    list = ClickRow(app, 0);
    ASSERT_TRUE(InDialog<CAccountDlg>([&] { QTest::keyClick(list, Qt::Key_Return); },
                                      [](CAccountDlg* d) {
                                          QCheckBox* off = Field<QCheckBox>(d, "pop3Off");
                                          EXPECT_FALSE(off->isChecked());
                                          off->setFocus(Qt::TabFocusReason);
                                          QTest::keyClick(off, Qt::Key_Space);
                                          EXPECT_TRUE(off->isChecked());
                                      }));
    EXPECT_EQ(boxes.Take(), std::vector<std::string>{});
    EXPECT_EQ(s.doc.rows[0].pop3Off, 1);
    for (const char* mode : {"user", "apop"}) {
        EXPECT_EQ(Pop3Logon(mode), "refused -ERR ann logon failed (-1) in PASS") << mode;
    }
    EXPECT_TRUE(std::filesystem::exists(maildrop + "B0000000001.MSG"));
    Interrupt(*pop3_);

    // Delete on the row, confirmed: no logon, no mailbox, no row.
    list = ClickRow(app, 0);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(boxes.Take(), std::vector<std::string>{"account: Deletion OK?"});
    EXPECT_TRUE(s.doc.rows.empty());
    EXPECT_EQ(app.Frame().RightView()->Model().rowCount(), 0);
    EXPECT_EQ(Zovnet({"logon", "ann"}, kPassword + "\n").out, "1326\n");
    EXPECT_FALSE(std::filesystem::exists(maildrop)) << maildrop;
    EXPECT_EQ(Zovnet({"group", "members", "example.test"}).out.find("ann"), std::string::npos);
}

} // namespace
