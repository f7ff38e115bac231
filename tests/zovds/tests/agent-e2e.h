// Helpers of the delivery agent's end-to-end tests: a private root, the
// agent's registry values, queue entries written by the python receiver,
// rings, the journal of zovds_journal and the Application log.
#pragma once
#include "tests/service/tests/e2e.h"
// zovds delivers for real: a remote recipient makes it look up names, which
// must stay inside the test's own network namespace.
#include "tests/support/netns/netns.h"

#include <algorithm>
#include <map>
#include <strings.h>

namespace agente2e {

using e2e::Child;
using e2e::ReadFile;
using e2e::Result;
using e2e::WaitFor;

inline const std::string kZovds = e2e::kBin + "/zovds";
inline const std::string kZovdsJournal = e2e::kBin + "/zovds_journal";
inline const std::string kZovreg = e2e::kBin + "/zovreg";
inline const std::string kZovring = e2e::kBin + "/zovring";
inline const std::string kReceiver = std::string(ZOV_SOURCE_DIR) + "/tests/zovds/receiver.py";
inline const char* kAgentKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS";
inline const char* kAgentParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS\\Parameters";
inline const char* kSuiteKey = "SOFTWARE\\KAVRO\\NQT";

// The service host's end-to-end fixture (private root, test-output/,
// Run, LogLines) without its test service; the agent is installed by the
// tests themselves.
class AgentTest : public e2e::ServiceTest {
protected:
    AgentTest() { install_ = false; }

    void SetUp() override
    {
        ZOV_REQUIRE_NETNS();
        e2e::ServiceTest::SetUp();
        queue_ = root_ + "/var/spool/zov/mail/incoming/";
    }

    void TearDown() override
    {
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, WNOHANG);
        }
        SERVICE_STATUS_PROCESS st{};
        if (Status(&st, "ZOVDS") && st.dwProcessId) {
            kill(static_cast<pid_t>(st.dwProcessId), SIGKILL);
        }
        e2e::ServiceTest::TearDown();
    }

    // A program left running; its output goes to test-output/<tag>.out.
    std::unique_ptr<Child> Start(const std::vector<std::string>& argv, const std::string& tag)
    {
        auto child = std::make_unique<Child>(argv, root_ + "/test-output", tag);
        started_.push_back(child->Pid());
        return child;
    }
    std::string Output(const std::string& tag) { return ReadFile(root_ + "/test-output/" + tag + ".out"); }

    // Ends a debug-mode agent with Ctrl+C.
    Result Interrupt(Child& child)
    {
        kill(child.Pid(), SIGINT);
        Result r = child.Wait();
        started_.erase(std::remove(started_.begin(), started_.end(), child.Pid()), started_.end());
        return r;
    }

    static void MakeKey(const char* path)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetDword(const char* path, const char* name, DWORD value)
    {
        MakeKey(path);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetText(const char* path, const char* name, const std::string& text)
    {
        MakeKey(path);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                static_cast<DWORD>(text.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // One entry in the queue, written as the receiver writes it.
    void Receive(const std::string& name, const std::vector<std::string>& recipients)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", kReceiver, queue_, name, "sender@remote.example"};
        argv.insert(argv.end(), recipients.begin(), recipients.end());
        Result r = Run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    bool Waiting(const std::string& name)
    {
        return std::filesystem::exists(queue_ + name + ".RCP") && std::filesystem::exists(queue_ + name + ".MSG");
    }
    // Waiting in the queue, or deferred: a recipient file of the entry (or
    // of a recipient group made of it) in the queue or in a retry directory.
    bool Kept(const std::string& name)
    {
        std::error_code ec;
        const std::string spool = root_ + "/var/spool/zov/mail/";
        for (const char* kind : {"incoming", "domains", "lists"}) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(spool + kind, ec)) {
                std::string file = e.path().filename().string();
                if (file.rfind(name, 0) == 0 && file.size() > 4 &&
                    strcasecmp(file.c_str() + file.size() - 4, ".RCP") == 0) {
                    return true;
                }
            }
        }
        return false;
    }
    bool Gone(const std::string& name)
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(queue_, ec)) {
            if (e.path().filename().string().rfind(name + ".", 0) == 0) {
                return false;
            }
        }
        return !ec;
    }

    // Journal lines of zovds_journal per entry: the "begin"/"end" words of
    // each recipient index, in journal order.
    std::map<std::string, std::vector<std::string>> Journal()
    {
        std::map<std::string, std::vector<std::string>> out;
        std::istringstream in(ReadFile(root_ + "/var/log/zov/journal.log"));
        std::string ns, pid, tid, entry, index, what;
        while (in >> ns >> pid >> tid >> entry >> index >> what) {
            std::string base = std::filesystem::path(entry).filename().string();
            base = base.substr(0, base.find('.'));
            out[base].push_back(index + " " + what);
        }
        return out;
    }

    // Number of queue passes a debug-mode agent has finished.
    static int PassesEnded(const std::string& out)
    {
        int n = 0;
        for (size_t pos = out.find("end SMTPDLVIncomingA"); pos != std::string::npos;
             pos = out.find("end SMTPDLVIncomingA", pos + 1)) {
            ++n;
        }
        return n;
    }

    std::string queue_;
    std::vector<pid_t> started_;
};

} // namespace agente2e
