// Tests of the host routines that need no service manager: the error text,
// event reports and the status record a report fills.
#include "common/servicehost/servicehost.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Exercises the host routines inside the test process, with a temporary root and a stub program
// whose start and stop do nothing. The debug flag and the saved error are process-wide, so the
// fixture resets them before each test. Event reports are checked by reading the log file back as
// text.
char g_name[] = "ZOVTEST";
void NoStart(DWORD, char**) {}
void NoStop() {}
const ServiceProgram g_program{g_name, "ZOV Test Service", "(0.01)", 5000, NoStart, NoStop};

class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without its temporary root.
        ASSERT_TRUE(zovRoot_.ok());
        root_ = zovRoot_.path();
        SetServiceProgramForTesting(&g_program);
        bDebugMode = FALSE;
        dwServiceError = 0;
    }
    std::string Log()
    {
        // A log that does not exist yet reads as an empty string, which the debug mode check
        // accepts as "nothing reported".
        std::ifstream in(root_ + "/var/log/zov/Application.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ScopedZovRoot zovRoot_{"zov-host"};
    std::string root_;
};

TEST_F(Host, FormatLastErrorCutsTheLineEndAndNeedsRoomForFourteenMore)
{
    // The length is 19 with CR LF, so 33 is the smallest size accepted and 32 already gives an
    // empty string, although the finished text has only 23 characters.
    const size_t len = std::strlen("Access is denied.\r\n");
    struct Case {
        DWORD code;
        DWORD size;
        const char* expected;
    } cases[] = {
        {ERROR_ACCESS_DENIED, static_cast<DWORD>(len + 14), "Access is denied. (0x5)"},
        {ERROR_ACCESS_DENIED, static_cast<DWORD>(len + 13), ""},
        {ERROR_ACCESS_DENIED, 1, ""},
        {ERROR_SERVICE_EXISTS, 256, "The service already exists. (0x431)"},
        {123456, 256, ""},   // no text for the code
    };
    for (const Case& c : cases) {
        char buffer[256];
        // The fill makes an untouched buffer or a missing terminator show up in the string
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        SetLastError(c.code);
        EXPECT_EQ(FormatLastError(buffer, c.size), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.code << " " << c.size;
    }
}

TEST_F(Host, ErrorEventsSaveTheLastErrorAndFormatItFirst)
{
    SetLastError(1058);
    // The "%s" in the message must come out unchanged: only the format argument is expanded, the
    // message is passed on as data.
    ReportEventLog("Something <outside> %s failed.", "%s error: %d", EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(dwServiceError.load(), 1058u);
    // Other types keep the saved code.
    SetLastError(5);
    // This format has no conversions, so the name and code that ReportEventLog passes along are
    // ignored.
    ReportEventLog("ZOV Test Service", "(0.01)", EVENTLOG_SUCCESS);
    EXPECT_EQ(dwServiceError.load(), 1058u);
    std::string log = Log();
    EXPECT_NE(log.find("\tZOVTEST\tERROR\tZOVTEST error: 1058\tSomething <outside> %s failed.\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\tZOVTEST\tSUCCESS\t(0.01)\tZOV Test Service\n"), std::string::npos) << log;
}

TEST_F(Host, ReportsFillCheckPointsAndAcceptedControls)
{
    // Debug mode reports nothing and always succeeds.
    bDebugMode = TRUE;
    EXPECT_TRUE(ReportServiceStatus(SERVICE_START_PENDING, NO_ERROR, 3000));
    EXPECT_EQ(Log(), "");

    // Without a dispatcher every report fills the record and fails.
    bDebugMode = FALSE;
    // The counter is process-wide, so it is put back to 1 for the exact numbers below.
    nCheckPoint = 1;
    // Running and stopped show 0 without using up a number, which is why stop pending gets 3 after
    // the two start reports.
    struct Step {
        DWORD state;
        DWORD checkPoint;
        DWORD accepted;
    } steps[] = {
        {SERVICE_START_PENDING, 1, 0},
        {SERVICE_START_PENDING, 2, 0},
        {SERVICE_RUNNING, 0, SERVICE_ACCEPT_STOP},
        {SERVICE_STOP_PENDING, 3, SERVICE_ACCEPT_STOP},
        {SERVICE_STOPPED, 0, SERVICE_ACCEPT_STOP},
    };
    for (const Step& s : steps) {
        EXPECT_FALSE(ReportServiceStatus(s.state, 7, 1234));
        EXPECT_EQ(ServiceStatus.dwCurrentState, s.state);
        EXPECT_EQ(ServiceStatus.dwCheckPoint, s.checkPoint) << s.state;
        EXPECT_EQ(ServiceStatus.dwControlsAccepted, s.accepted) << s.state;
        EXPECT_EQ(ServiceStatus.dwWin32ExitCode, 7u);
        EXPECT_EQ(ServiceStatus.dwWaitHint, 1234u);
    }
    std::string log = Log();
    size_t events = 0;
    for (size_t at = log.find("\tSetServiceStatus\n"); at != std::string::npos;
         at = log.find("\tSetServiceStatus\n", at + 1)) {
        ++events;
    }
    // One error event for each of the five failed reports.
    EXPECT_EQ(events, 5u);
    // The failed SetServiceStatus left this code as the last error, and the error event saved it.
    EXPECT_EQ(dwServiceError.load(), ERROR_INVALID_HANDLE);
}

} // namespace
