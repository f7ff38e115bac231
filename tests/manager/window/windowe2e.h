// The fixture of the account manager's window end to end: a private root
// on free loopback ports with the delivery agent's pass set short, the
// manager's window offscreen, message boxes answered, zovpop3d started and
// Python's poplib logging on to it.
#pragma once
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

namespace managerwindow {

using namespace locale2e;

inline const std::string kPop3Peer = std::string(ZOV_SOURCE_DIR) + "/tests/manager/pop3_peer.py";
inline const char* kPop3Parameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";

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

class ManagerWindowE2ETest : public LocalE2ETest {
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

} // namespace managerwindow
