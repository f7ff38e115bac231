// A post to a list of 5,000 local members against 5,000 one-recipient
// messages to the same members, both delivered by zovds -debug (the
// agent's defaults but ThreadType 1: MaxThread 1) on a private root and
// timed from the doorbell to the last mailbox file appearing (inotify on
// every mailbox). The list is run with its defaults (domain division: one
// domain, two chunks) and with MaxDivide 4; the list pass that moves the
// chunks into the queue asks the agent for a full pass at once. Prints both
// times and the ratio list/singles, and "PASS lists_post_<kind>" (or FAIL)
// when the ratio is at most 1.0. Run as
// root, the program re-enters itself in a private network namespace; all
// members are local and the gateway is an address literal, so nothing is
// looked up.
#include "bench/support/netnsrerun.h"
#include "platform/accounts/accounts.h"
#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kMembers = 5000;
constexpr unsigned kMaxThread = 1; // the agent's default
const std::string kBin = ZOV_BIN_DIR;
const char* kAgentKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS";
const char* kSuiteKey = "SOFTWARE\\KAVRO\\NQT";
const std::string kListKey = "SOFTWARE\\KAVRO\\NQT\\Lists\\bench";

std::string g_root;
std::string g_queue;
std::string g_lists;
pid_t g_agent = -1;
int g_inotify = -1;
int g_entry = 0; // entry names stay unique across runs
std::map<std::string, double> g_best; // seconds, lowest kept
std::string g_note;

std::string Member(int k)
{
    char name[16];
    std::snprintf(name, sizeof name, "m%04d", k);
    return name;
}
std::string Inbox(int k) { return g_root + "/home/" + Member(k) + "/INETMAIL/INBOX/"; }

pid_t Spawn(const std::vector<std::string>& argv, const std::string& output = "/dev/null")
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
int RunWait(const std::vector<std::string>& argv)
{
    pid_t pid = Spawn(argv);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SetDword(const std::string& path, const char* name, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    LONG rc = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}
bool SetData(const std::string& path, const char* name, DWORD type, const std::string& data)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    LONG rc = RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

std::string Message(const std::string& name, const std::string& to)
{
    std::string text = "From: <poster@bench.test>\r\nTo: <" + to + ">\r\nSubject: " + name + "\r\nMessage-ID: <" +
                       name + "@bench.test>\r\n\r\n";
    for (int i = 0; text.size() < 4096 - 80; ++i) {
        text += "line " + std::to_string(i) + " of the list benchmark message, plain text\r\n";
    }
    return text + ".\r\n";
}

// A queue entry as the receiver writes it: the message, then the
// recipient file by a rename.
void Queue(const std::string& name, const std::string& to)
{
    WriteFile(g_queue + name + ".MSG", Message(name, to));
    WriteFile(g_queue + name + ".part",
              "Message-ID: <" + name + "@bench.test>\nReturn-path: <poster@bench.test>\nRecipient: <" + to + ">\n");
    std::filesystem::rename(g_queue + name + ".part", g_queue + name + ".RCP");
}

// The root, the agent's settings, the accounts, the list and a watch on
// every mailbox.
bool SetUp()
{
    char tmpl[] = "/tmp/zov-lists-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        return false;
    }
    g_root = tmpl;
    setenv("ZOV_ROOT", tmpl, 1);
    g_queue = g_root + "/var/spool/zov/mail/incoming/";
    g_lists = g_root + "/var/spool/zov/mail/lists/";
    std::filesystem::create_directories(g_queue);
    std::filesystem::create_directories(g_root + "/etc/zov");
    WriteFile(g_root + "/etc/zov/gateway.dat", "*,127.0.0.1,9\r\n");
    bool ok = SetData(kSuiteKey, "DomainNamesAreLocal", REG_MULTI_SZ, "lists.test") &&
              SetData(kSuiteKey, "MailGroup", REG_SZ, "NQTUsers") &&
              SetData(kSuiteKey, "MailInBoxDir", REG_SZ, "%HOME%\\INETMAIL\\INBOX") &&
              SetData(kSuiteKey, "PostMaster", REG_SZ, "postmaster@lists.test") &&
              SetDword(kSuiteKey, "AutoCreateInboxDir", 1) && SetDword(kSuiteKey, "CheckLocalDomainIP", 0) &&
              SetDword(kAgentKey, "MaxThread", kMaxThread) && SetDword(kAgentKey, "ThreadType", 1) &&
              SetData("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer", REG_SZ, "127.0.0.1");
    if (!ok) {
        g_note += "the settings could not be written\n";
        return false;
    }
    AccountsSetHashCost(1, 8192);
    LOCALGROUP_INFO_1 group{const_cast<char*>("NQTUsers"), const_cast<char*>("")};
    NetLocalGroupAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&group), nullptr);
    std::string dump = "zovreg export 1\n";
    auto keyLine = [&](const std::string& path) {
        std::string escaped;
        for (char c : path) {
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        dump += "key\t" + escaped + "\n";
    };
    keyLine(kListKey);
    dump += "value\tWhoCanSend\t4\t02000000\n"; // the poster is no member
    keyLine(kListKey + "\\Members");
    g_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (int k = 0; k < kMembers; ++k) {
        std::string name = Member(k);
        std::string home = g_root + "/home/" + name;
        USER_INFO_1 ui{};
        ui.usri1_name = name.data();
        ui.usri1_password = const_cast<char*>("Bench-pw1");
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_home_dir = home.data();
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        DWORD parm = 0;
        LOCALGROUP_MEMBERS_INFO_3 member{name.data()};
        if (NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&ui), &parm) != 0 ||
            NetLocalGroupAddMembers(nullptr, "NQTUsers", 3, reinterpret_cast<const BYTE*>(&member), 1) != 0) {
            g_note += "account " + name + " could not be made\n";
            return false;
        }
        std::filesystem::create_directories(Inbox(k));
        if (inotify_add_watch(g_inotify, Inbox(k).c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            g_note += "no watch on " + Inbox(k) + ": " + std::strerror(errno) + "\n";
            return false;
        }
        keyLine(kListKey + "\\Members\\" + name + "@lists.test");
    }
    WriteFile(g_root + "/members.dump", dump);
    if (RunWait({kBin + "/zovreg", "import", g_root + "/members.dump"}) != 0 ||
        RunWait({kBin + "/zovds", "-install"}) != 0) {
        g_note += "the list or the agent could not be installed\n";
        return false;
    }
    g_agent = Spawn({kBin + "/zovds", "-debug"}, getenv("ZOV_BENCH_AGENT_LOG") ? getenv("ZOV_BENCH_AGENT_LOG") : "/dev/null");
    // The agent is up when its doorbell answers.
    for (int i = 0; i < 300 && RunWait({kBin + "/zovring"}) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return g_agent > 0;
}

// Mailbox files that appeared since the last call, counted once each.
int NewMailboxFiles(std::set<std::pair<int, std::string>>* seen, int timeoutMs)
{
    pollfd p{g_inotify, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) {
        return 0;
    }
    alignas(inotify_event) char buffer[64 * 1024];
    int added = 0;
    for (;;) {
        ssize_t n = read(g_inotify, buffer, sizeof buffer);
        if (n <= 0) {
            return added;
        }
        for (char* at = buffer; at < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(at);
            std::string name = e->len ? e->name : "";
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".MSG") == 0) {
                added += seen->emplace(e->wd, name).second;
            }
            at += sizeof(inotify_event) + e->len;
        }
    }
}

// No entry left in the queue or in the list's directory.
bool Drained()
{
    std::error_code ec;
    for (const std::string& dir : {g_queue, g_lists}) {
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (n.size() > 4 && (n.ends_with(".RCP") || n.ends_with(".$CP") || n == "$LockFile")) {
                return false;
            }
        }
    }
    return true;
}

// Empties the mailboxes, queues the post (or the singles), rings and
// waits for every member's file; seconds from the ring, 0 on failure.
double Deliver(bool list)
{
    for (int k = 0; k < kMembers; ++k) {
        for (const auto& e : std::filesystem::directory_iterator(Inbox(k))) {
            std::filesystem::remove(e.path());
        }
    }
    std::set<std::pair<int, std::string>> seen;
    while (NewMailboxFiles(&seen, 0) > 0) {
    }
    seen.clear();
    if (list) {
        char name[16];
        std::snprintf(name, sizeof name, "B%010d", ++g_entry);
        Queue(name, "bench@lists.test");
    } else {
        for (int k = 0; k < kMembers; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "B%010d", ++g_entry);
            Queue(name, Member(k) + "@lists.test");
        }
    }
    sync();
    const auto start = std::chrono::steady_clock::now();
    RunWait({kBin + "/zovring"});
    int count = 0;
    while (count < kMembers && std::chrono::steady_clock::now() - start < std::chrono::minutes(5)) {
        count += NewMailboxFiles(&seen, 200);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The next run starts on an empty queue.
    for (int i = 0; i < 600 && !Drained(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (count < kMembers) {
        g_note += std::string(list ? "the post" : "the singles") + " reached " + std::to_string(count) + " of " +
                  std::to_string(kMembers) + " members in five minutes\n";
        return 0;
    }
    return seconds;
}

void Record(benchmark::State& state, const std::string& key, double seconds)
{
    state.SetIterationTime(seconds);
    if (seconds > 0 && (g_best[key] == 0 || seconds < g_best[key])) {
        g_best[key] = seconds;
    }
}

void BM_Singles(benchmark::State& state)
{
    for (auto _ : state) {
        Record(state, "singles", Deliver(false));
    }
}

// Arg: the list's MaxDivide.
void BM_ListPost(benchmark::State& state)
{
    const DWORD maxDivide = static_cast<DWORD>(state.range(0));
    SetDword(kListKey, "MaxDivide", maxDivide);
    for (auto _ : state) {
        Record(state, "list" + std::to_string(maxDivide), Deliver(true));
    }
}

BENCHMARK(BM_Singles)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPost)->Arg(0)->Arg(4)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchsetup::EnterNamespace(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (SetUp()) {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    if (g_agent > 0) {
        kill(g_agent, SIGINT);
        waitpid(g_agent, nullptr, 0);
    }
    std::printf("%s", g_note.c_str());
    const double singles = g_best["singles"];
    for (const auto& [kind, maxDivide] : {std::pair<const char*, int>{"defaults", 0}, {"maxdivide4", 4}}) {
        const double list = g_best["list" + std::to_string(maxDivide)];
        const double ratio = singles > 0 && list > 0 ? list / singles : 0;
        std::printf("%s lists_post_%s (doorbell to last mailbox file: list post %.3f s, %d singles %.3f s, "
                    "ratio %.2f, target 1.0)\n",
                    ratio > 0 && ratio <= 1.0 ? "PASS" : "FAIL", kind, list, kMembers, singles, ratio);
    }
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
