// Set-up of the POP3 benchmark: accounts by zovnet (their Argon2id hashes
// reused for dovecot's passwd-file), messages written once and hard-linked
// into every maildrop, the servers' settings, their start and stop, and
// the PSS of a process tree from /proc.
#include "fixture.h"
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kBin = POP3_BENCH_BIN_DIR;
constexpr uid_t kMailUid = 65534;

// In a forked child: replaces it with argv, or ends it with 127.
[[noreturn]] void Exec(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs argv with `input` on standard input; its exit code.
int Run(const std::vector<std::string>& argv, const std::string& input = "", std::string* output = nullptr)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        Exec(argv);
    }
    close(in[0]);
    close(out[1]);
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return ok;
}

bool Answers(int port)
{
    int s = loopback::Connect(port);
    if (s < 0) {
        return false;
    }
    char c;
    bool ok = recv(s, &c, 1, 0) == 1 && c == '+';
    if (ok) {
        (void)!send(s, "QUIT\r\n", 6, MSG_NOSIGNAL);
    }
    close(s);
    return ok;
}

bool WaitAnswers(int port)
{
    for (int i = 0; i < 600; ++i) {
        if (Answers(port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

std::string MakeBenchMessage(int index, size_t size)
{
    std::string m = "X-Bench-Index: ";
    m += std::to_string(index);
    m += "\r\n";
    m += "From: sender@bench.test\r\nTo: reader@bench.test\r\nSubject: message " + std::to_string(index) + "\r\n\r\n";
    unsigned seed = 12345u + static_cast<unsigned>(index) * 7919u;
    int line = 0;
    while (m.size() + 100 < size) {
        seed = seed * 1103515245u + 12345u;
        size_t length = 20 + (seed >> 16) % 60;
        // Lines starting with "." and "..", which the wire form stuffs.
        std::string text(line % 17 == 0 ? 1 : (line % 29 == 0 ? 2 : 0), '.');
        while (text.size() < length) {
            seed = seed * 1103515245u + 12345u;
            unsigned char c = static_cast<unsigned char>(32 + (seed >> 16) % 95);
            if ((seed >> 8) % 41 == 0) {
                c = static_cast<unsigned char>(0xC0 + (seed >> 4) % 32);
            }
            text += static_cast<char>(c);
        }
        m += text + "\r\n";
        ++line;
    }
    return m;
}

namespace {

std::string Stuff(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size() + 512);
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find("\r\n", pos);
        end = end == std::string::npos ? raw.size() : end + 2;
        if (raw[pos] == '.') {
            out += '.';
        }
        out.append(raw, pos, end - pos);
        pos = end;
    }
    return out + ".\r\n";
}

void ChownTree(const std::string& path, uid_t uid)
{
    (void)!lchown(path.c_str(), uid, uid);
    for (const auto& e : fs::recursive_directory_iterator(path)) {
        (void)!lchown(e.path().c_str(), uid, uid);
    }
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& output)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        Exec(argv);
    }
    return pid;
}

} // namespace

bool PrepareFixture(BenchFixture* f, const FixturePlan& plan)
{
    char tmpl[] = "/tmp/zov-pop3bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        f->error = "mkdtemp failed";
        return false;
    }
    f->dir = tmpl;
    chmod(f->dir.c_str(), 0755);
    f->zovRoot = f->dir + "/zov";
    fs::create_directories(f->zovRoot);
    setenv("ZOV_ROOT", f->zovRoot.c_str(), 1);

    // Messages: stuffed for the suite's maildrops, plain for dovecot.
    fs::create_directories(f->dir + "/messages");
    for (int i = 0; i < plan.messageCount; ++i) {
        f->messages.push_back(plan.make(i));
    }

    // Accounts: one group holds the batch logon right.
    const std::string zovnet = kBin + "/zovnet";
    if (Run({zovnet, "group", "add", "NQTUsers"}) != 0 ||
        Run({zovnet, "right", "grant", "SeBatchLogonRight", "NQTUsers"}) != 0) {
        f->error = "zovnet group set-up failed";
        return false;
    }
    for (int u = 0; u < plan.users; ++u) {
        char name[16];
        std::snprintf(name, sizeof name, "u%04d", u);
        f->sessions.push_back({name, std::string("pw-") + name + "-Bench"});
    }
    std::vector<std::thread> workers;
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (int u = next++; u < plan.users; u = next++) {
                const SessionLogin& s = f->sessions[static_cast<size_t>(u)];
                std::string home = f->zovRoot + "/home/" + s.user;
                if (Run({zovnet, "user", "add", s.user, "--home", home}, s.password + "\n") != 0 ||
                    Run({zovnet, "group", "addmember", "NQTUsers", s.user}) != 0) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : workers) {
        t.join();
    }
    if (failures) {
        f->error = "zovnet user add failed";
        return false;
    }

    // The same hashes for dovecot, read from the store.
    std::string hashes;
    if (Run({"/usr/bin/sqlite3", f->zovRoot + "/var/lib/zov/accounts.db",
             "SELECT name || ' ' || hash FROM accounts WHERE hash <> '' ORDER BY name;"},
            "", &hashes) != 0) {
        f->error = "reading the hashes failed";
        return false;
    }
    std::map<std::string, std::string> hashOf;
    std::istringstream lines(hashes);
    std::string line;
    while (std::getline(lines, line)) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos) {
            hashOf[line.substr(0, blank)] = line.substr(blank + 1);
        }
    }

    // Maildrops: one inode per message and server, hard-linked to all.
    const std::string dvHome = f->dir + "/dovecot/home";
    std::string passwd;
    for (int i = 0; i < plan.messageCount; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "M%06d", i);
        WriteFile(f->dir + "/messages/" + n + ".MSG", Stuff(f->messages[static_cast<size_t>(i)]), 0600);
        WriteFile(f->dir + "/messages/" + n + ".raw", f->messages[static_cast<size_t>(i)], 0600);
    }
    for (int u = 0; u < plan.users; ++u) {
        const SessionLogin& s = f->sessions[static_cast<size_t>(u)];
        if (!hashOf.count(s.user) || hashOf[s.user].rfind("$argon2id$", 0) != 0) {
            f->error = "no Argon2id hash for " + s.user;
            return false;
        }
        std::string inbox = f->zovRoot + "/home/" + s.user + "/INETMAIL/INBOX";
        std::string maildir = dvHome + "/" + s.user + "/Maildir";
        fs::create_directories(inbox);
        fs::create_directories(maildir + "/cur");
        fs::create_directories(maildir + "/new");
        fs::create_directories(maildir + "/tmp");
        for (int i = 0, count = plan.messagesOf(u); i < count; ++i) {
            char n[32];
            std::snprintf(n, sizeof n, "M%06d", i);
            std::string raw = f->dir + "/messages/" + n + ".raw";
            char dvName[96];
            std::snprintf(dvName, sizeof dvName, "%d.M%dP1.bench:2,S", 1700000000 + i, i);
            if (link((f->dir + "/messages/" + n + ".MSG").c_str(), (inbox + "/" + n + ".MSG").c_str()) != 0 ||
                link(raw.c_str(), (maildir + "/cur/" + dvName).c_str()) != 0) {
                f->error = "hard link failed";
                return false;
            }
        }
        passwd += s.user + ":{ARGON2ID}" + hashOf[s.user] + ":65534:65534::" + dvHome + "/" + s.user + "::\n";
    }
    ChownTree(f->dir + "/dovecot", kMailUid);
    for (int i = 0; i < plan.messageCount; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "M%06d.raw", i);
        (void)!chown((f->dir + "/messages/" + n).c_str(), kMailUid, kMailUid);
    }
    fs::create_directories(f->dir + "/dovecot/run");
    fs::create_directories(f->dir + "/dovecot/state");
    WriteFile(f->dir + "/dovecot/passwd", passwd, 0644);

    // The suite's settings.
    f->zovPort = loopback::FreePort();
    const std::string zovreg = kBin + "/zovreg";
    const char* own = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D";
    const char* ownParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
    const char* global = "SOFTWARE\\KAVRO\\NQT";
    bool ok = Run({zovreg, "mkkey", ownParameters}) == 0 && Run({zovreg, "mkkey", global}) == 0 &&
              Run({zovreg, "set", ownParameters, "PortNo", "dword", std::to_string(f->zovPort)}) == 0 &&
              Run({zovreg, "set", global, "HostName", "sz", "localhost"}) == 0 &&
              Run({zovreg, "set", own, "Timeout", "dword", "300"}) == 0;
    if (!ok) {
        f->error = "zovreg failed";
        return false;
    }

    // Dovecot's own configuration, limits above the session count.
    f->dovecotPort = loopback::FreePort();
    std::string d = f->dir + "/dovecot";
    std::string conf;
    conf += "base_dir = " + d + "/run\n";
    conf += "state_dir = " + d + "/state\n";
    conf += "log_path = " + d + "/dovecot.log\n";
    conf += "protocols = pop3\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n";
    conf += "auth_mechanisms = plain\nmail_location = maildir:~/Maildir\n";
    conf += "default_process_limit = 1200\ndefault_client_limit = 4000\n";
    conf += "passdb {\n  driver = passwd-file\n  args = " + d + "/passwd\n}\n";
    conf += "userdb {\n  driver = passwd-file\n  args = " + d + "/passwd\n}\n";
    conf += "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " +
            std::to_string(f->dovecotPort) + "\n  }\n  process_limit = 1200\n}\n";
    conf += "service pop3 {\n  process_limit = 1200\n}\n";
    conf += "service auth {\n  client_limit = 4000\n}\n";
    conf += "service anvil {\n  client_limit = 4000\n}\n";
    WriteFile(d + "/dovecot.conf", conf);
    return true;
}

bool StartZovpop3d(BenchFixture* f)
{
    f->zovPid = Spawn({kBin + "/zovpop3d", "-debug"}, f->dir + "/zovpop3d.console");
    return WaitAnswers(f->zovPort);
}

bool StartDovecot(BenchFixture* f)
{
    f->dovecotPid = Spawn({"/usr/sbin/dovecot", "-F", "-c", f->dir + "/dovecot/dovecot.conf"}, f->dir + "/dovecot.out");
    return WaitAnswers(f->dovecotPort);
}

void StopServers(BenchFixture* f)
{
    for (pid_t* pid : {&f->zovPid, &f->dovecotPid}) {
        if (*pid > 0) {
            kill(*pid, *pid == f->zovPid ? SIGINT : SIGTERM);
            for (int i = 0; i < 200 && waitpid(*pid, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (waitpid(*pid, nullptr, WNOHANG) == 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
            *pid = -1;
        }
    }
}

void RemoveFixture(BenchFixture* f)
{
    StopServers(f);
    if (!f->dir.empty()) {
        std::error_code ec;
        fs::remove_all(f->dir, ec);
    }
}

long TreePssKb(pid_t root)
{
    // Parent of every process, then the sum over root's descendants.
    std::map<pid_t, pid_t> parent;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(e.path() / "stat");
        std::string text;
        std::getline(stat, text);
        size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[static_cast<pid_t>(std::stol(name))] = ppid;
    }
    long total = 0;
    for (const auto& [pid, ppid] : parent) {
        pid_t p = pid;
        bool inTree = false;
        for (int depth = 0; depth < 16 && p > 1; ++depth) {
            if (p == root) {
                inTree = true;
                break;
            }
            auto it = parent.find(p);
            if (it == parent.end()) {
                break;
            }
            p = it->second;
        }
        if (!inTree) {
            continue;
        }
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            if (line.rfind("Pss:", 0) == 0) {
                total += std::atol(line.c_str() + 4);
                break;
            }
        }
    }
    return total;
}
