// zovimap4d on the access-server framework: its settings block, greeting,
// pipelined commands with their traces and logs, LOGOUT's close, the
// accept limit's refusal, and the service registered and run by zovsvc.
#include "tests/imap4d/tests/imap4-e2e.h"

namespace imap4test {
namespace {

class Imap4Framework : public Imap4ServerTest {};

TEST_F(Imap4Framework, SettingsTracesAndLogs)
{
    Reg({"set", kOwnKey, "AcceptlogEnabled", "dword", "1"});
    Reg({"set", kOwnKey, "SharedRoot", "sz", "/srv/shared"});
    Reg({"set", kOwnKey, "SharedMode", "dword", "1"});
    Reg({"set", kGlobalKey, "POP3IsNotUsed", "dword", "1"});
    std::filesystem::create_directories(dir_ + "/var/spool/zov/mail/receiveimap4");
    StartServer();
    LineClient c;
    Connect(c);
    // Two commands in one segment: answered in order, then the close.
    c.Send("a1 NOOP\r\na2 LOGOUT\r\n");
    EXPECT_EQ(c.ReadLine(), "a1 OK NOOP completed\r\n");
    EXPECT_EQ(c.ReadLine(), "* BYE ZOV IMAP4rev1 Server terminating connection\r\n");
    EXPECT_EQ(c.ReadLine(), "a2 OK LOGOUT completed\r\n");
    EXPECT_TRUE(c.Closed());
    EXPECT_EQ(StopServer(), 0);
    std::string console = Console();
    for (const std::string& line : {
             std::string("---- regestry ----\n"),
             std::string("Accept limit        0(Unlimited)\n"),
             std::string("Imap4 IP            permit all\n"),
             "Imap4 Port          " + std::to_string(port_) + "\n",
             std::string("Shared Root Dir     /srv/shared rw\n"),
             std::string("Imap Password File  apop.dat\n"),
             std::string("Pop3 isn't using    on\n"),
             std::string("AcceptImap4 Log     on\n"),
             std::string("Imap4Log            on\n"),
             std::string("ZOV IMAP4rev1 Server (2.04)  "),
             std::string("] RECV QUEUE ["),
         }) {
        EXPECT_NE(console.find(line), std::string::npos) << line << console;
    }
    EXPECT_EQ(console.find("Pop3 Port"), std::string::npos);
    // The receive trace log writes each text up to its last CR.
    std::string received = SpoolLog("receiveimap4");
    EXPECT_NE(received.find(", * OK ZOV IMAP4rev1 Server (2.04) Ready. \n"), std::string::npos) << received;
    EXPECT_NE(received.find(", a1 NOOP\n"), std::string::npos) << received;
    EXPECT_NE(received.find(", a2 LOGOUT\n"), std::string::npos) << received;
    std::string log = SpoolLog("imap4log");
    EXPECT_NE(log.find("]  from 127.0.0.1 NOOP  \n"), std::string::npos) << log;
    EXPECT_NE(log.find("]  from 127.0.0.1 LOGOUT  \n"), std::string::npos) << log;
}

TEST_F(Imap4Framework, AcceptLimitRefusesWithoutGreeting)
{
    Reg({"set", kOwnKey, "AcceptLimit", "dword", "1"});
    StartServer();
    // The probe's place frees once its session has ended.
    LineClient first;
    ASSERT_TRUE(WaitFor([&] { return first.Connect(port_) && first.ReadLine() == kGreeting; }, 30));
    LineClient second;
    ASSERT_TRUE(second.Connect(port_));
    EXPECT_EQ(second.ReadLine(), "NO exceeds an accepting limit.\r\n");
    EXPECT_TRUE(second.Closed());
    EXPECT_EQ(first.Ask("a1 CAPABILITY"), "* CAPABILITY IMAP4 IMAP4rev1 NAMESPACE AUTH=CRAM-MD5 AUTH=LOGIN\r\n");
    EXPECT_EQ(StopServer(), 0);
    EXPECT_NE(Console().find("exceeds an accepting limit. count=(1)\n"), std::string::npos) << Console();
    EXPECT_NE(Console().find("Accept limit        1\n"), std::string::npos);
}

// Registered by its own -install like the POP3 server, started and
// stopped by the service manager; the console goes to its service file.
TEST_F(Imap4Framework, RunsAsTheServiceZovimap4d)
{
    Tool({kBin + "/zovimap4d", "-install"});
    Result start = RunClient({kBin + "/zovsvc", "start", "ZOVIMAP4D"});
    EXPECT_EQ(start.exitCode, 0) << start.err << start.out;
    LineClient c;
    EXPECT_TRUE(WaitFor([&] { return c.Connect(port_) && c.ReadLine(5) == kGreeting; }, 60));
    c.Close();
    Result stop = RunClient({kBin + "/zovsvc", "stop", "ZOVIMAP4D"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err << stop.out;
    Result query = RunClient({kBin + "/zovsvc", "query", "ZOVIMAP4D"});
    EXPECT_NE(query.out.find("STOPPED"), std::string::npos) << query.out;
    std::string events = ReadFile(dir_ + "/var/log/zov/Application.log");
    EXPECT_NE(events.find("ZOV IMAP4rev1 Server"), std::string::npos) << events;
    RunClient({kBin + "/zovsvc", "delete", "ZOVIMAP4D"});
    EXPECT_NE(ReadFile(dir_ + "/var/log/zov/ZOVIMAP4D.console").find("Imap4 Port"), std::string::npos);
}

} // namespace
} // namespace imap4test
