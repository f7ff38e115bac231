// Accounts imported through the window's menu end to end: the placeholder
// password makes an account that refuses every logon until zovnet sets
// one, then Python's poplib logs on to zovpop3d; a line with its password
// in plain text gets a password file and logs on by APOP; no password
// leaves through the export.
#include "tests/manager/window/windowe2e.h"

#include <QAction>
#include <QFileDialog>

#include "manager/core/commands.h"
#include "platform/base/root.h"

namespace {

using namespace managerwindow;

// Drives import and export through the window's own menu actions, then probes the accounts from
// outside with zovnet, poplib and curl. The fixture adds an IMAP4 port and server to the POP3 ones
// of its base. Order matters in the test: the domain exists before the import, ann's refusal is
// checked before zovnet sets her password, and the export comes last, when both accounts have real
// passwords that could leak.
const char* kImap4Parameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters";

class ManagerImportLogon : public managerwindow::ManagerWindowE2ETest {
protected:
    void SetUp() override
    {
        ManagerWindowE2ETest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // before the registry is touched.
        if (IsSkipped()) {
            return;
        }
        imapPort_ = loopback::FreePort();
        ASSERT_NE(imapPort_, 0);
        Reg({"set", kImap4Parameters, "PortNo", "dword", std::to_string(imapPort_)});
    }

    void StartImap4()
    {
        imap4_ = Start({e2e::kBin + "/zovimap4d", "-debug"}, "zovimap4d");
        testline::LineClient probe;
        // A started process may not be listening yet, so this polls until the greeting arrives; &&
        // keeps ReadLine from running before a connection exists.
        ASSERT_TRUE(WaitFor([&] { return probe.Connect(imapPort_) && probe.ReadLine(5).rfind("* OK", 0) == 0; }))
            << Output("zovimap4d");
    }
    // curl's IMAP4 logon by CRAM-MD5, which reads the password file alone.
    Result CramMd5Logon(const std::string& user, const std::string& password)
    {
        // Naming the mechanism keeps curl from choosing a plain logon, which could succeed without
        // a password file. Exit code 0 means the logon worked.
        return Run({"/usr/bin/curl", "-s", "-S", "--max-time", "60", "-u", user + ":" + password, "--login-options",
                    "AUTH=CRAM-MD5", "imap://127.0.0.1:" + std::to_string(imapPort_) + "/"});
    }
    // Triggers menu command `id` with `path` typed into the file chooser.
    void WithFile(int id, const std::string& path)
    {
        // Set up before trigger(), because the chooser is modal and has to be answered while that
        // call is still running.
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
    // A pointer, since the window is built in the test body after EnterConfigDirectory, yet
    // WithFile needs it too.
    std::unique_ptr<ManagerApp> app_;

    std::unique_ptr<Child> imap4_;
    int imapPort_ = 0;
};

TEST_F(ManagerImportLogon, ImportedAccountsLogOnOnlyWithAPasswordOfTheirOwn)
{
    ASSERT_TRUE(EnterConfigDirectory());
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
    // The second tab-separated field is the password. ann's holds the placeholder and bob's a real
    // one, hence two imported and one without password below.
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
    // The placeholder must not work as a password itself: 1326 is the Windows code for a failed
    // logon.
    EXPECT_EQ(Zovnet({"logon", "ann"}, "**********\n").out, "1326\n");
    StartPop3();
    EXPECT_EQ(Pop3Logon("user", "ann", "**********").rfind("refused", 0), 0u);
    ASSERT_EQ(Zovnet({"user", "passwd", "ann"}, "Ann-pw-42\n").exitCode, 0);
    EXPECT_EQ(Pop3Logon("user", "ann", "Ann-pw-42").rfind("+OK", 0), 0u) << Output("zovpop3d");
    // APOP sends a digest over the shared secret, so the server needs the plain password, which
    // for bob came from the import line.
    EXPECT_EQ(Pop3Logon("apop", "bob", "Bob-pw-7").rfind("+OK", 0), 0u) << Output("zovpop3d");
    Interrupt(*pop3_);
    // The plain password of bob's line went into his password file too.
    StartImap4();
    Result cram = CramMd5Logon("bob", "Bob-pw-7");
    EXPECT_EQ(cram.exitCode, 0) << cram.err << Output("zovimap4d");
    // The same password passed USER/PASS above, so this refusal comes from the missing file and
    // not from a wrong password.
    EXPECT_NE(CramMd5Logon("ann", "Ann-pw-42").exitCode, 0) << "ann has no password file";
    Interrupt(*imap4_);

    const std::string out = root_ + "/test-output/export.txt";
    WithFile(ID_EXPORT_USER, out);
    std::string exported = ReadFile(out);
    // Shows that bob was really exported; on an empty file the search for secrets below would pass
    // without proving anything.
    EXPECT_NE(exported.find("bob\t**********\tBob\texample.test\t"), std::string::npos) << exported;
    for (const char* secret : {"Ann-pw-42", "Bob-pw-7"}) {
        EXPECT_EQ(exported.find(secret), std::string::npos) << secret;
    }
}

} // namespace
