// The Service page against the real services: the programs in one
// directory (zovds, zovpop3d, zovimap4d and the receiver's stand-in), all
// four registered as the first run does, started and stopped from the page
// as zovsvc sees them; a port applied on the page answers Python's clients
// after a restart while the old one refuses; a start without the receiver's
// program; and the page of a user without rights on the service database.
#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/servicepage.h"
#include "platform/service/service.h"
#include "tests/support/child.h"
#include "tests/support/loopback.h"
#include "tests/support/servicestatus.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::string kBin = ZOV_BIN_DIR;
const std::string kTestBin = ZOV_CONTROL_TEST_BIN;
const std::string kGreet = std::string(ZOV_SOURCE_DIR) + "/tests/control/services/greet.py";

// Each test gets its own root, program directory and four ports. Rows are used by index
// throughout: 0 is ZOVRS, 1 ZOVDS, 2 ZOVPOP3D and 3 ZOVIMAP4D.
class ControlServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        dir_ = root_.path();
        // Reachable for the unprivileged user.
        chmod(dir_.c_str(), 0755);
        unsetenv("ZOV_SERVICE");
        fs::create_directories(dir_ + "/test-output");
        // The closing slash is needed: program names are appended to this string as they are, here
        // and in the expected image_path.
        programs_ = dir_ + "/programs/";
        fs::create_directories(programs_);
        // Links gather programs from two build directories into one. A test can then remove a
        // program by removing its link, and the built binary stays for the other tests.
        Link(kTestBin + "/zovrs", "zovrs");
        for (const char* program : {"zovds", "zovpop3d", "zovimap4d"}) {
            Link(kBin + "/" + program, program);
        }
        for (const char* k : {kNqtKey, kZovrsKey, kZovdsKey, kZovpop3dKey, kZovimap4dKey}) {
            RegEnsureKey(nullptr, k);
        }
        RegWriteStringRoot(nullptr, kNqtKey, "HostName", "localhost");
        for (int& port : ports_) {
            port = loopback::FreePort();
            ASSERT_NE(port, 0);
        }
        // The start-up's load creates the Parameters keys the ports go to.
        PanelSettings settings;
        LoadPanelSettings(settings);
        // Must stand in the row order of ServiceRowAt, since ports_[row] is written to own[row]
        // and later compared by the same index.
        const char* own[] = {kZovrsParameters, kZovdsParameters, kZovpop3dParameters, kZovimap4dParameters};
        for (int row = 0; row < kServiceRows; ++row) {
            RegWriteDwordRoot(nullptr, own[row], "PortNo", static_cast<DWORD>(ports_[row]));
        }
        SetMessageAppTitle("ZovControl");
        // The address of the member is registered. Tests clear the record by assigning a new
        // RecordingMessagePort to boxes_, which keeps this pointer valid.
        SetManagerMessagePort(&boxes_);
    }
    void TearDown() override
    {
        SetManagerMessagePort(nullptr);
        // Never leave a service behind.
        for (int row = 0; row < kServiceRows; ++row) {
            SERVICE_STATUS_PROCESS st{};
            // A stopped service has process id 0, and kill(0, ...) would signal the test's own
            // process group, so the id is checked first. A service a test has removed has no
            // status to act on.
            if (Status(ServiceRowAt(row).service, &st) && st.dwProcessId) {
                kill(static_cast<pid_t>(st.dwProcessId), SIGKILL);
            }
        }
    }

    void Link(const std::string& target, const char* name) { fs::create_symlink(target, programs_ + name); }

    // The page as the sheet shows it first, after the start-up's load.
    CService& Page()
    {
        // Settings are loaded anew for each page, so registry values a test wrote beforehand are
        // seen. The returned reference holds until the next call of Page(), which replaces page_.
        LoadPanelSettings(context_.settings);
        context_.programDir = programs_;
        page_ = std::make_unique<CService>(context_, nullptr);
        page_->OnInitDialog();
        page_->OnSetActive();
        return *page_;
    }

    testchild::Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        // The running number gives each child its own output name, so a later run in the same test
        // does not share files with an earlier one.
        testchild::Child c(argv, dir_ + "/test-output", "run" + std::to_string(++runs_), std::nullopt, env);
        return c.Wait(120);
    }
    // The state word of `zovsvc query` ("RUNNING", "STOPPED"; "" when absent).
    std::string ZovsvcState(const char* service)
    {
        testchild::Result r = Run({kBin + "/zovsvc", "query", service});
        size_t at = r.out.find("state: ");
        if (r.exitCode != 0 || at == std::string::npos) {
            return "";
        }
        // Skips the seven characters of "state: " and the number after them. For "state: 4
        // RUNNING" the search starts at "4", finds the blank behind it, and the word from "R" to
        // the line end is returned.
        at = r.out.find(' ', at + 7) + 1;
        return r.out.substr(at, r.out.find('\n', at) - at);
    }
    static bool Status(const char* service, SERVICE_STATUS_PROCESS* st) { return ServiceStatusOf(service, st); }
    // The greeting through poplib or imaplib, once the server accepts; ""
    // when it never does.
    std::string Greeting(const char* kind, int port)
    {
        // Waiting here first means the Python client is started only once the port is open, so its
        // failure is a real fault and not a server still starting.
        if (!Accepts(port)) {
            return "";
        }
        testchild::Result r = Run({"/usr/bin/python3", kGreet, kind, "127.0.0.1", std::to_string(port)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    // Whether a connection to `port` is accepted, once it is listened on.
    static bool Accepts(int port)
    {
        int fd = -1;
        // Each try stores its descriptor in fd. The last one is the successful connection, closed
        // below, or a negative value if every try failed.
        testfiles::WaitFor([&] { return (fd = loopback::Connect(port)) >= 0; });
        if (fd >= 0) {
            close(fd);
        }
        return fd >= 0;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& b : boxes_.boxes()) {
            out.push_back(b.text);
        }
        return out;
    }

    // Declared before the other members, so it is destroyed after them: page_ and context_ go
    // while the root still exists.
    ScopedZovRoot root_{"zov-control-e2e"};
    std::string dir_;
    std::string programs_;
    int ports_[kServiceRows] = {};
    int runs_ = 0;
    RecordingMessagePort boxes_;
    PanelContext context_;
    std::unique_ptr<CService> page_;
};

TEST_F(ControlServicesTest, FirstRunRegistersFourAndThePageStartsAndStopsEach)
{
    RegisterAllServices(programs_);
    ASSERT_EQ(boxes_.boxes().size(), 4u);
    for (int row = 0; row < kServiceRows; ++row) {
        testchild::Result q = Run({kBin + "/zovsvc", "query", ServiceRowAt(row).service});
        EXPECT_NE(q.out.find("start_type: auto\n"), std::string::npos) << q.out;
        EXPECT_NE(q.out.find("image_path: " + programs_ + ServiceRowAt(row).program + "\n"), std::string::npos);
    }

    CService& page = Page();
    for (int row = 0; row < kServiceRows; ++row) {
        const char* name = ServiceRowAt(row).service;
        SCOPED_TRACE(name);
        EXPECT_EQ(page.rows[row].state, kServiceStopped);
        // Drops the four registration boxes, or those of the row before, so that Texts() holds
        // just this row's messages.
        boxes_ = RecordingMessagePort();
        page.OnStart(row);
        EXPECT_EQ(Texts(), std::vector<std::string>{"Service was begun."});
        EXPECT_EQ(page.rows[row].state, kServiceRunning);
        EXPECT_EQ(ZovsvcState(name), "RUNNING");
        EXPECT_TRUE(page.rows[row].stopEnabled);
        EXPECT_FALSE(page.rows[row].firstEnabled);
        EXPECT_FALSE(page.rows[row].removeEnabled);
        EXPECT_EQ(page.rows[row].firstText, "Start");

        page.OnStop(row);
        // The record was not cleared between the two presses, so both messages are expected, in
        // order.
        EXPECT_EQ(Texts(), (std::vector<std::string>{"Service was begun.", "Service was stopped."}));
        EXPECT_EQ(page.rows[row].state, kServiceStopped);
        EXPECT_EQ(ZovsvcState(name), "STOPPED");
        EXPECT_TRUE(page.rows[row].removeEnabled);
    }
}

TEST_F(ControlServicesTest, AnAppliedPortAnswersAfterARestartAndTheOldOneRefuses)
{
    RegisterAllServices(programs_);
    CService& page = Page();
    page.OnStart(0);
    page.OnStart(2);
    page.OnStart(3);
    ASSERT_EQ(page.rows[2].state, kServiceRunning);
    ASSERT_EQ(page.rows[3].state, kServiceRunning);
    EXPECT_NE(Greeting("pop3", ports_[2]).find("+OK"), std::string::npos);
    EXPECT_NE(Greeting("imap4", ports_[3]).find("* OK"), std::string::npos);
    ASSERT_TRUE(Accepts(ports_[0]));

    // Only rows 0, 2 and 3 are filled. The loops below name these rows, as ZOVDS is not started in
    // this test.
    int moved[kServiceRows];
    for (int row : {0, 2, 3}) {
        moved[row] = loopback::FreePort();
        ASSERT_NE(moved[row], 0);
        page.ports[row] = std::to_string(moved[row]);
    }
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    for (int row : {0, 2, 3}) {
        page.OnStop(row);
        page.OnStart(row);
        ASSERT_EQ(page.rows[row].state, kServiceRunning) << row;
    }
    EXPECT_NE(Greeting("pop3", moved[2]).find("+OK"), std::string::npos);
    EXPECT_NE(Greeting("imap4", moved[3]).find("* OK"), std::string::npos);
    ASSERT_TRUE(Accepts(moved[0]));
    // The receiver's stand-in names itself on its port.
    int fd = loopback::Connect(moved[0]);
    ASSERT_GE(fd, 0);
    char answer[16] = {};
    EXPECT_EQ(recv(fd, answer, sizeof answer - 1, MSG_WAITALL), 7);
    EXPECT_STREQ(answer, "ZOVRS\r\n");
    close(fd);
    for (int row : {0, 2, 3}) {
        EXPECT_LT(loopback::Connect(ports_[row]), 0) << row;
    }
    for (int row : {0, 2, 3}) {
        page.OnStop(row);
    }
}

TEST_F(ControlServicesTest, RemovingARunningServiceStopsAndDeletesIt)
{
    RegisterAllServices(programs_);
    CService& page = Page();
    page.OnStartPop3();
    ASSERT_EQ(page.rows[2].state, kServiceRunning);
    boxes_ = RecordingMessagePort();
    page.OnRemovePop3();
    EXPECT_EQ(Texts(), std::vector<std::string>{"It deleted incorporated service."});
    EXPECT_EQ(page.rows[2].firstText, "Add");
    // The empty word means that the query failed or printed no state, which is how a deleted
    // service shows here.
    EXPECT_EQ(ZovsvcState("ZOVPOP3D"), "");
}

TEST_F(ControlServicesTest, APendingStartIsWaitedForAndAMissingProgramCannotBegin)
{
    RegisterAllServices(programs_);
    RegWriteDwordRoot(nullptr, kZovrsParameters, "StartDelay", 1500);
    CService& page = Page();
    boxes_ = RecordingMessagePort();
    page.OnStartReceiver();
    // Seen after it settled, never as "Add" while it was starting.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Service was begun."});
    EXPECT_EQ(page.rows[0].state, kServiceRunning);
    EXPECT_EQ(page.rows[0].firstText, "Start");
    page.OnStopReceiver();
    EXPECT_EQ(page.rows[0].state, kServiceStopped);

    // Only the link goes. The registration stays, so the failure comes from starting the program
    // and the row returns to stopped.
    fs::remove(programs_ + "zovrs");
    boxes_ = RecordingMessagePort();
    page.OnStartReceiver();
    EXPECT_EQ(Texts(), std::vector<std::string>{"The service could not begin."});
    EXPECT_EQ(page.rows[0].state, kServiceStopped);
    EXPECT_EQ(ZovsvcState("ZOVRS"), "STOPPED");
}

TEST_F(ControlServicesTest, AUserWithoutRightsOnTheServicesSeesAddAndNoMessages)
{
    RegisterAllServices(programs_);
    // SetUp wrote a different key, ZOVRS's own, with ports_[0]. The expected "port 2025" therefore
    // shows that this key is read first.
    RegWriteDwordRoot(nullptr, kSmtprcvParameters, "PortNo", 2025);
    // A copy of the root the user owns, but for the SYSTEM hive.
    const std::string copy = dir_ + "/copy";
    fs::create_directories(copy);
    for (const char* top : {"var", "run", "etc"}) {
        if (fs::exists(dir_ + "/" + top)) {
            ASSERT_EQ(Run({"/bin/cp", "-a", dir_ + "/" + top, copy + "/"}).exitCode, 0) << top;
        }
    }
    ASSERT_EQ(Run({"/bin/chown", "-R", "65534:65534", copy}).exitCode, 0);
    const std::string hive = copy + "/var/lib/zov/registry/system.db";
    ASSERT_TRUE(fs::exists(hive));
    // Must follow the recursive chown, which would otherwise leave the hive with the user. Owned
    // by root with mode 0644, it can be read but not written by user 65534.
    ASSERT_EQ(chown(hive.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(hive.c_str(), 0644), 0);

    testchild::Result r = Run({"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups",
                               kTestBin + "/panelrows", programs_, "press"},
                              {"ZOV_ROOT=" + copy});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string rows = "row ZOVRS -1 Add first\nrow ZOVDS -1 Add first\nrow ZOVPOP3D -1 Add first\n"
                             "row ZOVIMAP4D -1 Add first\n";
    // The rows are printed before and after the presses and must be the same both times. A message
    // box would add a "box:" line and break the equality.
    EXPECT_EQ(r.out, "port 2025\n" + rows + rows) << r.err;
    // As the administrator, all four are still there.
    for (int row = 0; row < kServiceRows; ++row) {
        EXPECT_EQ(ZovsvcState(ServiceRowAt(row).service), "STOPPED");
    }
}

} // namespace
