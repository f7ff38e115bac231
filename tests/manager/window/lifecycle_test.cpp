// The account manager end to end, driven through its window with keys and
// clicks on the offscreen platform: a domain and an account made in its
// dialogs receive mail from zovds and serve it to Python's poplib through
// zovpop3d (USER/PASS, and APOP with the password file the manager wrote);
// "Disable POP3" refuses the logon, and the deleted account can no longer
// log on and has no mailbox left.
#include "tests/manager/window/windowe2e.h"

#include <algorithm>

#include "platform/base/root.h"

namespace {

using namespace managerwindow;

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

class ManagerLifecycle : public managerwindow::ManagerWindowE2ETest {};

TEST_F(ManagerLifecycle, DomainAndAccountReceiveServeDisableAndDelete)
{
    ASSERT_TRUE(EnterConfigDirectory());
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
        EXPECT_EQ(Pop3Logon(mode, "ann", kPassword, &messages).rfind("+OK ann's mailbox has 1 message(s)", 0), 0u)
            << mode;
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
        EXPECT_EQ(Pop3Logon(mode, "ann", kPassword), "refused -ERR ann logon failed (-1) in PASS") << mode;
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
