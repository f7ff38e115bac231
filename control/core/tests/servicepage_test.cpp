// The Service page's core without a display: what Apply stores and the
// services' loaders read back, the typed values it refuses, the rows'
// buttons by service state, and the registration texts and parameters
// (services registered but never started; starts and stops run in
// tests/control).
#include "access/server/settings.h"
#include "control/core/servicepage.h"
#include "control/core/tests/controltest.h"
#include "delivery/zovds/settings.h"
#include "platform/service/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ServicePageTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        MakeServiceKeys();
        context_.programDir = root_.path() + "/programs/";
        std::filesystem::create_directories(context_.programDir);
    }

    // The start-up load, then the page as the sheet shows it first.
    CService& Page()
    {
        LoadPanelSettings(context_.settings);
        page_ = std::make_unique<CService>(context_, [this](int row) { details_.push_back(row); });
        page_->OnInitDialog();
        page_->OnSetActive();
        return *page_;
    }

    static std::string Query(const std::string& service) { return Tool("zovsvc", {"query", service}); }
    // The value of one "field: value" line of `zovsvc query`.
    static std::string InfoLine(const std::string& query, const std::string& field)
    {
        size_t at = query.find(field + ": ");
        if (at == std::string::npos || (at != 0 && query[at - 1] != '\n')) {
            return "<none>";
        }
        at += field.size() + 2;
        return query.substr(at, query.find('\n', at) - at);
    }
    static std::string ServiceKey(const std::string& service)
    {
        return std::string("SYSTEM\\CurrentControlSet\\Services\\") + service;
    }

    // A service of the database, never started.
    static void Create(const char* name, DWORD startType = SERVICE_AUTO_START)
    {
        SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(m, nullptr);
        SC_HANDLE s = CreateService(m, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, startType,
                                    SERVICE_ERROR_NORMAL, "/bin/false", nullptr, nullptr, "", nullptr, nullptr);
        ASSERT_NE(s, nullptr) << name;
        CloseServiceHandle(s);
        CloseServiceHandle(m);
    }

    PanelContext context_;
    std::unique_ptr<CService> page_;
    std::vector<int> details_;
};

TEST_F(ServicePageTest, ApplyWritesEveryValueInBothPortKeysForTheServicesLoaders)
{
    // A legacy port that differs from its default wins at load, as in the
    // services; Apply then writes the shown value to both keys.
    RegEnsureKey(nullptr, kPop3dParameters);
    RegWriteDwordRoot(nullptr, kPop3dParameters, "PortNo", 2110);
    RegWriteDwordRoot(nullptr, kZovpop3dParameters, "PortNo", 3110);
    CService& page = Page();
    EXPECT_EQ(page.ports[2], "2110");
    EXPECT_EQ(page.ports[0], "25");
    EXPECT_EQ(page.authMode, "NO");
    EXPECT_TRUE(page.vrfy);

    page.authMode = "PLAIN LOGIN";
    page.authOnly = 2;
    page.vrfy = false;
    page.ports = {"2525", "2526", "1110", "1143"};
    page.multiThread = false;
    page.maxThread = "8";
    page.exclusiveApop = true;
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    EXPECT_TRUE(boxes_.boxes().empty());

    const std::vector<std::pair<std::vector<std::string>, std::string>> stored = {
        {{kZovrsKey, "SMTPAUTHOnly"}, "SMTPAUTHOnly\tdword\t2"},
        {{kZovrsKey, "SMTPAUTHMode"}, "SMTPAUTHMode\tsz\tPLAIN LOGIN"},
        {{kSmtprcvParameters, "PortNo"}, "PortNo\tdword\t2525"},
        {{kZovrsParameters, "PortNo"}, "PortNo\tdword\t2525"},
        {{kSmtpdlvParameters, "PortNo"}, "PortNo\tdword\t2526"},
        {{kZovdsParameters, "PortNo"}, "PortNo\tdword\t2526"},
        {{kPop3dParameters, "PortNo"}, "PortNo\tdword\t1110"},
        {{kZovpop3dParameters, "PortNo"}, "PortNo\tdword\t1110"},
        {{kImap4dParameters, "PortNo"}, "PortNo\tdword\t1143"},
        {{kZovimap4dParameters, "PortNo"}, "PortNo\tdword\t1143"},
        {{kZovdsKey, "MaxThread"}, "MaxThread\tdword\t8"},
        {{kZovdsKey, "ThreadType"}, "ThreadType\tdword\t0"},
        {{kZovpop3dParameters, "ExclusiveAPOP"}, "ExclusiveAPOP\tdword\t1"},
        {{kNqtKey, "Vrfy"}, "Vrfy\tdword\t0"},
    };
    for (const auto& [where, line] : stored) {
        EXPECT_EQ(RegLine(where[0], where[1]), line) << where[0];
    }

    DeliveryAgentSettings agent;
    LoadDeliveryAgentSettings(agent);
    EXPECT_EQ(agent.PortNo, 2526u);
    EXPECT_EQ(agent.ThreadType, 0u);
    EXPECT_EQ(agent.MaxThread, 8u);
    POP3D_SETTINGS pop3;
    LoadPop3dSettings(kPop3Program, &pop3);
    EXPECT_EQ(pop3.PortNo, 1110u);
    EXPECT_EQ(pop3.ExclusiveAPOP, 1u);
    IMAP4D_SETTINGS imap4;
    LoadImap4dSettings(kImap4Program, &imap4);
    EXPECT_EQ(imap4.PortNo, 1143u);

    // The switches back on: 1, not any other nonzero value.
    page.vrfy = true;
    page.multiThread = true;
    page.OnApply();
    EXPECT_EQ(RegLine(kNqtKey, "Vrfy"), "Vrfy\tdword\t1");
    EXPECT_EQ(RegLine(kZovdsKey, "ThreadType"), "ThreadType\tdword\t1");
}

TEST_F(ServicePageTest, PolicyOutsideTheRadiosChecksNoneAndIsKept)
{
    RegWriteDwordRoot(nullptr, kZovrsKey, "SMTPAUTHOnly", 7);
    CService& page = Page();
    EXPECT_EQ(page.authOnly, -1);
    ASSERT_TRUE(page.CheckApply());
    page.OnApply();
    EXPECT_EQ(RegLine(kZovrsKey, "SMTPAUTHOnly"), "SMTPAUTHOnly\tdword\t7");
    page.authOnly = 1;
    page.OnApply();
    EXPECT_EQ(RegLine(kZovrsKey, "SMTPAUTHOnly"), "SMTPAUTHOnly\tdword\t1");
}

TEST_F(ServicePageTest, BadTypedValuesAreRefusedWithOneBoxNamingFieldAndLimit)
{
    struct Case {
        const char* name;
        int port;             // the port edit changed, -1 none
        std::string text;     // its text, or the thread count's / the AUTH mode's
        const char* box;
    };
    const std::string longMode(64, 'P');
    const Case cases[] = {
        {"port zero", 0, "0", "ZOVRS Port: a number from 1 to 65535"},
        {"port past 16 bits", 3, "65536", "ZOVIMAP4D Port: a number from 1 to 65535"},
        {"port with a sign", 1, "+25", "ZOVDS Port: a number from 1 to 65535"},
        {"negative port", 2, "-1", "ZOVPOP3D Port: a number from 1 to 65535"},
        {"letters", 2, "11O", "ZOVPOP3D Port: a number from 1 to 65535"},
        {"blank before", 0, " 25", "ZOVRS Port: a number from 1 to 65535"},
        {"empty", 3, "", "ZOVIMAP4D Port: a number from 1 to 65535"},
        {"over 32 bits", 1, "4294967321", "ZOVDS Port: a number from 1 to 65535"},
        {"no threads", -1, "0", "Thread: a number from 1 to 1024"},
        {"too many threads", -1, "1025", "Thread: a number from 1 to 1024"},
        {"AUTH mode too long", -2, longMode, "SMTPAUTHMode: at most 63 characters"},
    };
    CService& page = Page();
    const std::string before = Tool("zovreg", {"export", "SYSTEM"}) + Tool("zovreg", {"export", kNqtKey});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CService fresh(context_, nullptr);
        if (c.port >= 0) {
            fresh.ports[c.port] = c.text;
        } else if (c.port == -1) {
            fresh.maxThread = c.text;
        } else {
            fresh.authMode = c.text;
        }
        boxes_ = RecordingMessagePort();
        EXPECT_FALSE(fresh.CheckApply());
        ASSERT_EQ(boxes_.boxes().size(), 1u);
        EXPECT_EQ(boxes_.boxes()[0].text, c.box);
        EXPECT_EQ(boxes_.boxes()[0].caption, "ZovControl");
        EXPECT_EQ(boxes_.boxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
    }
    EXPECT_EQ(Tool("zovreg", {"export", "SYSTEM"}) + Tool("zovreg", {"export", kNqtKey}), before);
    // The limits themselves pass.
    page.ports = {"1", "65535", "110", "143"};
    page.maxThread = "1024";
    page.authMode = std::string(63, 'L');
    EXPECT_TRUE(page.CheckApply());
}

TEST_F(ServicePageTest, RowsShowAddForMissingOrPendingAndStartWithRemoveWhenStopped)
{
    Create("ZOVDS");
    Create("ZOVIMAP4D");
    CService& page = Page();
    struct Row {
        int state;
        const char* first;
        bool firstOn, stopOn, removeOn, portOn;
    };
    const Row want[kServiceRows] = {
        {kServiceAbsent, "Add", true, false, false, false},
        {kServiceStopped, "Start", true, false, true, true},
        {kServiceAbsent, "Add", true, false, false, false},
        {kServiceStopped, "Start", true, false, true, true},
    };
    for (int row = 0; row < kServiceRows; ++row) {
        SCOPED_TRACE(row);
        const ServiceRowView& v = page.rows[row];
        EXPECT_EQ(v.state, want[row].state);
        EXPECT_EQ(v.firstText, want[row].first);
        EXPECT_EQ(v.firstEnabled, want[row].firstOn);
        EXPECT_EQ(v.stopEnabled, want[row].stopOn);
        EXPECT_EQ(v.removeEnabled, want[row].removeOn);
        EXPECT_EQ(v.portEnabled, want[row].portOn);
    }
    EXPECT_EQ(page.rows[2].label, "ZOVPOP3D");
    EXPECT_EQ(page.multiThreadLabel, "Multi thread of ZOVDS");
    EXPECT_TRUE(page.threadEnabled);
    page.OnMultiThread(false);
    EXPECT_FALSE(page.threadEnabled);
    page.OnPop3Details();
    page.OnReceiverDetails();
    EXPECT_EQ(details_, (std::vector<int>{2, 0}));
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ServicePageTest, AddRegistersOneAutomaticServiceAndRemoveDeletesIt)
{
    Create("IMAP4D");
    CService& page = Page();
    page.ports[3] = "1993";   // typed, not applied
    page.OnStartImap4();
    const std::string path = context_.programDir + "zovimap4d";
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Service was inserted.(" + path + ") "}));
    EXPECT_EQ(page.rows[3].firstText, "Start");
    EXPECT_TRUE(page.rows[3].removeEnabled);
    EXPECT_EQ(page.ports[3], "1993");
    const std::string q = Query("ZOVIMAP4D");
    EXPECT_EQ(InfoLine(q, "display_name"), "ZOV IMAP4rev1 Server");
    EXPECT_EQ(InfoLine(q, "start_type"), "auto");
    EXPECT_EQ(InfoLine(q, "image_path"), path);
    EXPECT_EQ(InfoLine(q, "state"), "1 STOPPED");
    // No legacy service is touched by Add.
    EXPECT_EQ(InfoLine(Query("IMAP4D"), "start_type"), "auto");

    ServiceControl control(context_.programDir);
    EXPECT_EQ(control.InstallServiceEntry(3, "ZOVIMAP4D"), kServiceStopped);
    page.OnRemoveImap4();
    page.OnRemoveImap4();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                           "Service was inserted.(" + path + ") ",
                           "Service is already inserted.(" + path + ") ",
                           "It deleted incorporated service.",
                           "It wasn't possible to delete\nbecause service wasn't incorporated.",
                       }));
    EXPECT_EQ(page.rows[3].firstText, "Add");
    EXPECT_FALSE(page.rows[3].removeEnabled);
    int exit = 0;
    Tool("zovsvc", {"query", "ZOVIMAP4D"}, &exit);
    EXPECT_NE(exit, 0);
}

TEST_F(ServicePageTest, MessagesForTheOwnServicesOnlyAndAMissingProgramFailsTheStart)
{
    ServiceControl control(context_.programDir);
    EXPECT_EQ(control.StopServiceByName(1, "ZOVDS"), kServiceAbsent);
    EXPECT_EQ(control.StartServiceByName(2, "zovpop3d"), kServiceAbsent);
    // Legacy names are silent, whatever their state.
    control.StopServiceByName(0, "SMTPSVC");
    control.StartServiceByName(0, "SMTPRCV");
    control.RemoveServiceByName(1, "SMTPDLV");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                           "Service isn't inserted.",
                           "It wasn't possible to begin\nbecause service wasn't incorporated.",
                       }));

    // Row 0 stops SMTPSVC and SMTPRCV without a word; its program is not in
    // the program directory, so the start fails.
    Create("SMTPSVC");
    Create("SMTPRCV");
    CService& page = Page();
    boxes_ = RecordingMessagePort();
    page.OnStartReceiver();
    page.OnStartReceiver();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                           "Service was inserted.(" + context_.programDir + "zovrs) ",
                           "The service could not begin.",
                       }));
    EXPECT_EQ(page.rows[0].state, kServiceStopped);
    EXPECT_EQ(page.rows[0].firstText, "Start");
}

TEST_F(ServicePageTest, RegisterAllServicesCreatesFourAndSetsTheLegacyOnesToDemand)
{
    for (const char* legacy : {"SMTPSVC", "SMTPRCV", "SMTPDLV", "POP3D"}) {
        Create(legacy);
    }
    RegisterAllServices(context_.programDir);
    const char* programs[] = {"zovrs", "zovds", "zovpop3d", "zovimap4d"};
    std::vector<std::string> inserted;
    for (int row = 0; row < kServiceRows; ++row) {
        SCOPED_TRACE(row);
        const std::string path = context_.programDir + programs[row];
        inserted.push_back("Service was inserted.(" + path + ") ");
        const std::string q = Query(ServiceRowAt(row).service);
        EXPECT_EQ(InfoLine(q, "display_name"), ServiceRowAt(row).displayName);
        EXPECT_EQ(InfoLine(q, "start_type"), "auto");
        EXPECT_EQ(InfoLine(q, "image_path"), path);
        EXPECT_EQ(RegLine(ServiceKey(ServiceRowAt(row).service), "ErrorControl"), "ErrorControl\tdword\t1");
    }
    EXPECT_EQ(BoxTexts(), inserted);
    for (const char* legacy : {"SMTPSVC", "SMTPRCV", "SMTPDLV", "POP3D"}) {
        SCOPED_TRACE(legacy);
        EXPECT_EQ(InfoLine(Query(legacy), "start_type"), "demand");
        EXPECT_EQ(RegLine(ServiceKey(legacy), "ErrorControl"), "ErrorControl\tdword\t0");
    }

    // Again with all four in place: only SMTPSVC changes.
    RegWriteDwordRoot(nullptr, ServiceKey("SMTPSVC").c_str(), "Start", SERVICE_AUTO_START);
    RegWriteDwordRoot(nullptr, ServiceKey("SMTPRCV").c_str(), "Start", SERVICE_AUTO_START);
    boxes_ = RecordingMessagePort();
    RegisterAllServices(context_.programDir);
    std::vector<std::string> already;
    for (int row = 0; row < kServiceRows; ++row) {
        already.push_back("Service is already inserted.(" + context_.programDir + programs[row] + ") ");
    }
    EXPECT_EQ(BoxTexts(), already);
    EXPECT_EQ(InfoLine(Query("SMTPSVC"), "start_type"), "demand");
    EXPECT_EQ(InfoLine(Query("SMTPRCV"), "start_type"), "auto");
}

TEST_F(ServicePageTest, ProgramPathsAreAbsoluteWhateverTheDirectoryGiven)
{
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(ServiceProgramPath("/opt/zov", 1), "/opt/zov/zovds");
    EXPECT_EQ(ServiceProgramPath("/opt/zov/", 2), "/opt/zov/zovpop3d");
    EXPECT_EQ(ServiceProgramPath("bin", 3), cwd + "/bin/zovimap4d");
}

} // namespace
