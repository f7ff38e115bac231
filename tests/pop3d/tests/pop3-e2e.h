// Helpers of the POP3 end-to-end tests: a private root with zovpop3d's
// settings written by zovreg, mail users made by zovnet, message files in
// their maildrops, the server in debug mode on a free loopback port, a raw
// line client, and runs of the client programs with their output.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/lineclient.h"
#include "tests/support/loopback.h"
#include "tests/support/scrambled.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

namespace pop3test {

inline const std::string kBin = ZOV_BIN_DIR;
inline const std::string kSource = ZOV_SOURCE_DIR;
inline const std::string kPython = "/usr/bin/python3";
inline const std::string kPoplibClient = kSource + "/tests/pop3d/poplib_client.py";
inline const std::string kPoplibMany = kSource + "/tests/pop3d/poplib_many.py";
inline constexpr const char* kOwnParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
inline constexpr const char* kOwnKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D";
inline constexpr const char* kGlobalKey = "SOFTWARE\\KAVRO\\NQT";

using testfiles::ReadFile;

inline void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

using testfiles::WaitFor;

using testchild::Result;

// Its standard input is always a file of `dir`, empty unless `input` is given.
class Child : public testchild::Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& tag,
          const std::string& input = "", const std::vector<std::string>& env = {})
        : testchild::Child(argv, dir, tag, input, env)
    {
    }
};

inline int FreePort() { return loopback::FreePort(); }

using LineClient = testline::LineClient;

// zovpop3d on a private root: settings, users and maildrops prepared by
// the test, the server started once prepared.
class Pop3ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        dir_ = root_.path();
        chmod(dir_.c_str(), 0755);
        unsetenv("ZOV_SERVICE");
        std::filesystem::create_directories(dir_ + "/test-output");
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        Reg({"set", kOwnParameters, "PortNo", "dword", std::to_string(port_)});
        Reg({"set", kGlobalKey, "HostName", "sz", "localhost"});
        Reg({"set", kOwnParameters, "Pop3LogEnabled", "dword", "1"});
        // Cheap hashes keep twenty wrong passwords quick.
        Tool({kBin + "/zovnet", "hashcost", "1", "8192"});
    }
    void TearDown() override
    {
        if (server_ && server_->Running()) {
            kill(server_->Pid(), SIGKILL);
            server_->Wait();
        }
    }

    Result Tool(const std::vector<std::string>& argv, const std::string& input = "")
    {
        Child c(argv, dir_ + "/test-output", "tool" + std::to_string(++runs_), input);
        Result r = c.Wait();
        EXPECT_EQ(r.exitCode, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << r.err << r.out;
        return r;
    }
    // zovreg ARGS...; "set" creates its key first.
    void Reg(std::vector<std::string> args)
    {
        if (args.size() > 1 && args[0] == "set") {
            Tool({kBin + "/zovreg", "mkkey", args[1]});
        }
        args.insert(args.begin(), kBin + "/zovreg");
        Tool(args);
    }

    // A mail user with its home, the batch logon right and its maildrop
    // directory; returns the maildrop path (ending in "/").
    std::string AddUser(const std::string& name, const std::string& password)
    {
        std::string home = dir_ + "/home/" + name;
        Tool({kBin + "/zovnet", "user", "add", name, "--home", home}, password + "\n");
        Tool({kBin + "/zovnet", "right", "grant", "SeBatchLogonRight", name});
        std::string maildrop = home + "/INETMAIL/INBOX/";
        std::filesystem::create_directories(maildrop);
        return maildrop;
    }

    // ScrambledText of `plain` with `key`.
    static std::string Scramble(const std::string& plain, unsigned char key)
    {
        return scrambled::Scramble(plain, key);
    }

    // Starts zovpop3d -debug (behind `launcher`, a command such as prlimit
    // that runs the rest) and waits for its greeting.
    void StartServer(std::vector<std::string> launcher = {})
    {
        launcher.push_back(kBin + "/zovpop3d");
        launcher.push_back("-debug");
        server_ = std::make_unique<Child>(launcher, dir_ + "/test-output", "zovpop3d");
        LineClient probe;
        bool greeted = WaitFor([&] { return probe.Connect(port_) && probe.ReadLine(5).rfind("+OK", 0) == 0; }, 60);
        ASSERT_TRUE(greeted) << server_->Output();
    }
    // Stops it with Ctrl+C; its exit code.
    int StopServer()
    {
        kill(server_->Pid(), SIGINT);
        return server_->Wait(60).exitCode;
    }
    std::string Console() const { return server_ ? server_->Output() : ""; }

    // A logged-on raw session.
    void LogOn(LineClient& c, const std::string& user, const std::string& password)
    {
        ASSERT_TRUE(c.Connect(port_));
        ASSERT_EQ(c.ReadLine().rfind("+OK ZOV POP3 Server (2.26)  Ready <", 0), 0u);
        ASSERT_EQ(c.Ask("USER " + user), "+OK Password required for " + user + "\r\n");
        ASSERT_EQ(c.Ask("PASS " + password).rfind("+OK ", 0), 0u);
    }

    Result RunClient(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        Child c(argv, dir_ + "/test-output", "client" + std::to_string(++runs_), "", env);
        return c.Wait(180);
    }

    // The files of a maildrop with their contents.
    static std::map<std::string, std::string> Snapshot(const std::string& maildrop)
    {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(maildrop)) {
            out[e.path().filename().string()] = ReadFile(e.path());
        }
        return out;
    }

    ScopedZovRoot root_{"zov-pop3"};
    std::string dir_;
    int port_ = 0;
    int runs_ = 0;
    std::unique_ptr<Child> server_;
};

// The server installed and run as the service ZOVPOP3D (its console is
// var/log/zov/ZOVPOP3D.console); stopped and deleted after the test.
class InstalledServerTest : public Pop3ServerTest {
protected:
    void TearDown() override
    {
        if (installed_) {
            Svc("stop");
            Svc("delete");
        }
        Pop3ServerTest::TearDown();
    }
    Result Svc(const std::string& verb)
    {
        Child c({kBin + "/zovsvc", verb, "ZOVPOP3D"}, dir_ + "/test-output", "zovsvc-" + verb + std::to_string(++svcRuns_));
        return c.Wait(60);
    }
    // Whether the server greets on its port (within 60 s).
    bool Greets()
    {
        LineClient probe;
        return WaitFor([&] { return probe.Connect(port_) && probe.ReadLine(5).rfind("+OK", 0) == 0; }, 60);
    }
    void Install()
    {
        Tool({kBin + "/zovpop3d", "-install"});
        installed_ = true;
    }

    bool installed_ = false;
    int svcRuns_ = 0;
};

} // namespace pop3test
