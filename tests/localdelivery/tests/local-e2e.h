// Helpers of the local delivery end-to-end tests: settings through zovreg,
// accounts through zovnet, mailbox and control files, the sample module in
// the modules directory, queue entries written as the SMTP receiver writes
// them (the .MSG complete and fsynced, the .RCP made to appear by a
// rename), and waiting for the queue to drain.
#pragma once
#include "tests/zovds/tests/agent-e2e.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace locale2e {

using namespace agente2e;

inline const std::string kZovnet = e2e::kBin + "/zovnet";
inline const std::string kParseMail = std::string(ZOV_SOURCE_DIR) + "/tests/support/parse_mail.py";
inline const std::string kSampleModule = std::string(ZOV_LIB_DIR) + "/samplemodule.so";


class LocalE2ETest : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        spool_ = root_ + "/var/spool/zov/mail/";
        // A past write time for queued files, recent enough not to expire.
        queuedTime_ = time(nullptr) - 600;
        std::filesystem::create_directories(queue_);
    }

    // zovreg with `args`; "set" makes its key first (set writes existing keys only).
    void Reg(const std::vector<std::string>& args)
    {
        if (args.size() > 1 && args[0] == "set") {
            Result made = Run({kZovreg, "mkkey", args[1]});
            ASSERT_EQ(made.exitCode, 0) << made.err;
        }
        std::vector<std::string> argv = {kZovreg};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = Run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    void Net(const std::vector<std::string>& args, const std::string& input = "")
    {
        std::string command = "printf '%s\\n' '" + input + "' | " + kZovnet;
        for (const std::string& a : args) {
            command += " '" + a + "'";
        }
        Result r = Run({"/bin/sh", "-c", command});
        ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.out << r.err;
    }

    // Two local domains, the mail group, automatic mailbox creation, no
    // address comparison, a short pass time-out, and a gateway table that
    // keeps every remote hop on loopback (no name lookups).
    void ConfigureAgent(DWORD maxThread = 1)
    {
        Reg({"set", kSuiteKey, "DomainNamesAreLocal", "names", "a.example", "b.example"});
        Reg({"set", kSuiteKey, "MailGroup", "sz", "NQTUsers"});
        Reg({"set", kSuiteKey, "AutoCreateInboxDir", "dword", "1"});
        Reg({"set", kSuiteKey, "CheckLocalDomainIP", "dword", "0"});
        Reg({"set", kSuiteKey, "MailInBoxDir", "sz", "%HOME%\\INETMAIL\\INBOX"});
        Reg({"set", kAgentParameters, "Timeout", "dword", "2"});
        Reg({"set", kAgentKey, "MaxThread", "dword", std::to_string(maxThread)});
        std::filesystem::create_directories(root_ + "/etc/zov");
        WriteFile(root_ + "/etc/zov/gateway.dat", "*,127.0.0.1,9\r\n");
        Net({"group", "add", "NQTUsers"});
        Net({"group", "add", "a.example", "--comment", "a.example"});
        Net({"group", "add", "b.example", "--comment", "b.example"});
    }

    // A mail user with its home below the root; `domainGroup` binds it.
    void User(const std::string& name, const std::string& domainGroup = "", bool makeInbox = true)
    {
        Net({"user", "add", name, "--home", Home(name)}, "Secret-pw1");
        Net({"group", "addmember", "NQTUsers", name});
        if (!domainGroup.empty()) {
            Net({"group", "addmember", domainGroup, name});
        }
        std::filesystem::create_directories(Home(name));
        if (makeInbox) {
            std::filesystem::create_directories(Inbox(name));
        }
    }
    std::string Home(const std::string& name) const { return root_ + "/home/" + name; }
    std::string Inbox(const std::string& name) const { return Home(name) + "/INETMAIL/INBOX/"; }

    void InstallSampleModule()
    {
        const std::string dir = root_ + "/usr/lib/zov/modules";
        std::filesystem::create_directories(dir);
        // Modules load only from levels closed to group and others.
        for (const char* level : {"/usr", "/usr/lib", "/usr/lib/zov", "/usr/lib/zov/modules"}) {
            ::chmod((root_ + level).c_str(), 0755);
        }
        std::filesystem::copy_file(kSampleModule, dir + "/samplemodule.so",
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod((dir + "/samplemodule.so").c_str(), 0755);
    }

    static void WriteFile(const std::string& path, const std::string& data)
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ::fsync(fd);
        ::close(fd);
    }

    // A message in transmission form.
    static std::string Message(const std::string& name, const std::string& sender, const std::string& to,
                               const std::string& extra = "")
    {
        return "From: <" + sender + ">\r\nTo: <" + to + ">\r\nSubject: entry " + name + "\r\nMessage-ID: <" + name +
               "@receiver.example>\r\n" + extra + "\r\nbody of " + name + "\r\n..a dotted line\r\n.\r\n";
    }

    // Writes `name`.MSG (with the queued time), then `name`.RCP by a rename.
    void Entry(const std::string& name, const std::string& sender, const std::vector<std::string>& recipients,
               const std::string& message)
    {
        const std::string msg = queue_ + name + ".MSG";
        WriteFile(msg, message);
        timespec times[2] = {{queuedTime_, 0}, {queuedTime_, 0}};
        ::utimensat(AT_FDCWD, msg.c_str(), times, 0);
        std::string rcp = "Message-ID: <" + name + "@receiver.example>\nReturn-path: <" + sender + ">\n";
        for (const std::string& r : recipients) {
            rcp += "Recipient: <" + r + ">\n";
        }
        WriteFile(queue_ + "." + name + ".part", rcp);
        ASSERT_EQ(::rename((queue_ + "." + name + ".part").c_str(), (queue_ + name + ".RCP").c_str()), 0);
    }
    void Ring() { Run({kZovring}); }

    // No entry left in the queue: no recipient file, waiting, claimed or
    // being written. (A message file alone is no entry: a kill between the
    // two deletes of a finished entry leaves one.)
    bool QueueEmpty()
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(queue_, ec)) {
            std::string n = e.path().filename().string();
            if (n.size() > 4) {
                std::string s = n.substr(n.size() - 4);
                if (s == ".RCP" || s == ".$CP" || s == ".$WR") {
                    return false;
                }
            }
        }
        return !ec;
    }
    std::set<std::string> Files(const std::string& dir, const std::string& suffix = ".MSG")
    {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            std::string n = e.path().filename().string();
            if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
                out.insert(n);
            }
        }
        return out;
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    static time_t MTime(const std::string& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mtim.tv_sec;
    }

    std::string spool_;
    time_t queuedTime_ = 0;
};

} // namespace locale2e
