// Helpers of the IMAP4 end-to-end tests: a private root with zovimap4d's
// settings written by zovreg, mail users made by zovnet (with their
// maildrop, and a mail password file when asked), the server in debug mode
// on a free loopback port, a raw line client, and runs of client programs.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/lineclient.h"
#include "tests/support/loopback.h"
#include "tests/support/scrambled.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

namespace imap4test {

inline const std::string kBin = ZOV_BIN_DIR;
inline const std::string kSource = ZOV_SOURCE_DIR;
inline const std::string kPython = "/usr/bin/python3";
inline constexpr const char* kOwnKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D";
inline constexpr const char* kOwnParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters";
inline constexpr const char* kGlobalKey = "SOFTWARE\\KAVRO\\NQT";
inline constexpr const char* kGreeting = "* OK ZOV IMAP4rev1 Server (2.04) Ready. \r\n";

using testchild::Result;
using testfiles::ReadFile;
using testfiles::WaitFor;
using testline::LineClient;

inline void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// zovimap4d on a private root: settings, users and maildrops prepared by
// the test, the server started once prepared.
class Imap4ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        dir_ = root_.path();
        chmod(dir_.c_str(), 0755);
        unsetenv("ZOV_SERVICE");
        std::filesystem::create_directories(dir_ + "/test-output");
        port_ = loopback::FreePort();
        ASSERT_NE(port_, 0);
        Reg({"set", kOwnParameters, "PortNo", "dword", std::to_string(port_)});
        Reg({"set", kGlobalKey, "HostName", "sz", "localhost"});
        Reg({"set", kOwnParameters, "Imap4LogEnabled", "dword", "1"});
        // Cheap hashes keep many logons quick.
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
        testchild::Child c(argv, dir_ + "/test-output", "tool" + std::to_string(++runs_), input);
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
    // directory; returns the maildrop path (ending in "/"). A non-empty
    // `mailPassword` becomes its password file (apop.dat), plain.
    std::string AddUser(const std::string& name, const std::string& password, const std::string& mailPassword = "")
    {
        std::string home = dir_ + "/home/" + name;
        Tool({kBin + "/zovnet", "user", "add", name, "--home", home}, password + "\n");
        Tool({kBin + "/zovnet", "right", "grant", "SeBatchLogonRight", name});
        std::string maildrop = home + "/INETMAIL/INBOX/";
        std::filesystem::create_directories(maildrop);
        if (!mailPassword.empty()) {
            WriteFile(maildrop + "apop.dat", mailPassword + "\r\n");
        }
        return maildrop;
    }

    // Starts zovimap4d -debug (behind `launcher`, a command that runs the
    // rest) and waits for its greeting.
    void StartServer(std::vector<std::string> launcher = {})
    {
        launcher.push_back(kBin + "/zovimap4d");
        launcher.push_back("-debug");
        server_ = std::make_unique<testchild::Child>(launcher, dir_ + "/test-output", "zovimap4d");
        LineClient probe;
        bool greeted = WaitFor([&] { return probe.Connect(port_) && probe.ReadLine(5) == kGreeting; }, 60);
        ASSERT_TRUE(greeted) << server_->Output();
    }
    // Stops it with Ctrl+C; its exit code.
    int StopServer()
    {
        kill(server_->Pid(), SIGINT);
        return server_->Wait(60).exitCode;
    }
    std::string Console() const { return server_ ? server_->Output() : ""; }

    // A connected raw session past the greeting.
    void Connect(LineClient& c)
    {
        ASSERT_TRUE(c.Connect(port_));
        ASSERT_EQ(c.ReadLine(), kGreeting);
    }
    // A logged-on raw session (LOGIN with atoms).
    void LogOn(LineClient& c, const std::string& user, const std::string& password)
    {
        Connect(c);
        ASSERT_EQ(c.Ask("L1 LOGIN " + user + " " + password), "L1 OK LOGIN completed\r\n");
    }
    // The lines of one command's answer up to and with its tagged line.
    static std::string Answer(LineClient& c, const std::string& tag)
    {
        std::string all;
        for (;;) {
            std::string line = c.ReadLine();
            all += line;
            if (line.empty() || line.rfind(tag + " ", 0) == 0) {
                return all;
            }
        }
    }

    Result RunClient(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
    {
        testchild::Child c(argv, dir_ + "/test-output", "client" + std::to_string(++runs_), "", env);
        return c.Wait(180);
    }
    // A Python script given as text, run by Debian's python3 with the
    // port as its first argument.
    Result RunPython(const std::string& script, const std::vector<std::string>& args = {})
    {
        std::string path = dir_ + "/test-output/script" + std::to_string(++runs_) + ".py";
        WriteFile(path, script);
        std::vector<std::string> argv = {kPython, path, std::to_string(port_)};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunClient(argv);
    }

    // The day's files of a log directory below the spool, joined.
    std::string SpoolLog(const std::string& directory) const
    {
        std::string all;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "/var/spool/zov/mail/" + directory, ec)) {
            all += ReadFile(e.path());
        }
        return all;
    }

    ScopedZovRoot root_{"zov-imap4"};
    std::string dir_;
    int port_ = 0;
    int runs_ = 0;
    std::unique_ptr<testchild::Child> server_;
};

} // namespace imap4test
