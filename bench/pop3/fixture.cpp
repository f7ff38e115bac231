// Set-up of the POP3 benchmark: accounts by zovnet (their Argon2id hashes
// reused for dovecot's passwd-file), messages written once and hard-linked
// into every maildrop, the servers' settings, their start and stop, and
// the PSS of a process tree from /proc.
#include "fixture.h"
#include "bench/support/benchsetup.h"
#include "tests/support/loopback.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

using namespace benchsetup;

namespace {

// A POP3 server greets with "+OK", so a leading "+" shows it is ready to serve; QUIT ends the
// session that the check opened.
bool WaitAnswers(int port)
{
    return WaitGreets(port, "+", "QUIT\r\n");
}

} // namespace

// The bytes depend on `index` and `size` alone, so a message can be made again and compared. If
// `size` is no more than 100 bytes above the headers, the headers come back without a body.
std::string MakeBenchMessage(int index, size_t size)
{
    std::string m = "X-Bench-Index: ";
    m += std::to_string(index);
    m += "\r\n";
    m += "From: sender@bench.test\r\nTo: reader@bench.test\r\nSubject: message " + std::to_string(index) + "\r\n\r\n";
    unsigned seed = 12345u + static_cast<unsigned>(index) * 7919u;
    int line = 0;
    // A turn adds 22 to 81 bytes, line end included, so the body stops 20 to 100 bytes short of
    // `size`: for 51200 the message has 51100 to 51180 bytes.
    while (m.size() + 100 < size) {
        seed = seed * 1103515245u + 12345u;
        size_t length = 20 + (seed >> 16) % 60;
        // Lines starting with "." and "..", which the wire form stuffs.
        std::string text(line % 17 == 0 ? 1 : (line % 29 == 0 ? 2 : 0), '.');
        while (text.size() < length) {
            seed = seed * 1103515245u + 12345u;
            // Printable ASCII, 32 to 126, or now and then 0xC0 to 0xDF below. Neither range holds
            // CR or LF, so CR LF occurs only where a line ends.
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

// The wire form of a message: a line's leading dot is doubled and a lone dot ends the text, so
// ".a\r\nb\r\n" becomes "..a\r\nb\r\n.\r\n". `raw` must end in CR LF, or the final dot would join
// its last line.
std::string Stuff(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size() + 512);
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find("\r\n", pos);
        // The npos case is tested first because npos + 2 would wrap round to 1.
        end = end == std::string::npos ? raw.size() : end + 2;
        if (raw[pos] == '.') {
            out += '.';
        }
        out.append(raw, pos, end - pos);
        pos = end;
    }
    return out + ".\r\n";
}

} // namespace

// On failure the directory and what was made so far stay in place; RemoveFixture clears them, so
// call it after a failed set-up too.
bool PrepareFixture(BenchFixture* f, const FixturePlan& plan)
{
    if (!MakeTempDir("zov-pop3bench", &f->dir)) {
        f->error = "mkdtemp failed";
        return false;
    }
    f->zovRoot = f->dir + "/zov";
    fs::create_directories(f->zovRoot);
    // The zovreg calls below name no root, so this must be set before they run.
    setenv("ZOV_ROOT", f->zovRoot.c_str(), 1);

    // Messages: stuffed for the suite's maildrops, plain for dovecot.
    fs::create_directories(f->dir + "/messages");
    for (int i = 0; i < plan.messageCount; ++i) {
        f->messages.push_back(plan.make(i));
    }

    // Accounts with the same hashes for dovecot.
    std::map<std::string, std::string> hashOf;
    if (!AddAccounts(f->zovRoot, plan.users, &f->sessions, &hashOf, &f->error)) {
        return false;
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
        std::string inbox = f->zovRoot + "/home/" + s.user + "/INETMAIL/INBOX";
        std::string maildir = dvHome + "/" + s.user + "/Maildir";
        fs::create_directories(inbox);
        fs::create_directories(maildir + "/cur");
        fs::create_directories(maildir + "/new");
        fs::create_directories(maildir + "/tmp");
        // messagesOf(u) may not exceed messageCount: a higher index has no source file and its
        // link fails.
        for (int i = 0, count = plan.messagesOf(u); i < count; ++i) {
            char n[32];
            std::snprintf(n, sizeof n, "M%06d", i);
            std::string raw = f->dir + "/messages/" + n + ".raw";
            char dvName[96];
            // Message 3 becomes "1700000003.M3P1.bench:2,S": the rising prefix keeps the names in
            // index order, and the S flag marks the message as seen.
            std::snprintf(dvName, sizeof dvName, "%d.M%dP1.bench:2,S", 1700000000 + i, i);
            if (link((f->dir + "/messages/" + n + ".MSG").c_str(), (inbox + "/" + n + ".MSG").c_str()) != 0 ||
                link(raw.c_str(), (maildir + "/cur/" + dvName).c_str()) != 0) {
                f->error = "hard link failed";
                return false;
            }
        }
        passwd += DovecotPasswdLine(s, hashOf[s.user], dvHome + "/" + s.user);
    }
    ChownTree(f->dir + "/dovecot", kMailUid);
    // The owner belongs to the inode, so changing the .raw name changes its Maildir links as well.
    // The .MSG files are separate inodes and keep their owner.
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
    const std::string zovreg = BinDir() + "/zovreg";
    const char* own = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D";
    const char* ownParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
    const char* global = "SOFTWARE\\KAVRO\\NQT";
    // The chain stops at the first failure, and keys come before their values. Timeout goes into
    // the service key itself, the parent of Parameters.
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
    std::string conf = DovecotConfig(d, "pop3", f->dovecotPort);
    WriteFile(d + "/dovecot.conf", conf);
    return true;
}

// Needs a prepared fixture. The pid is stored before the wait, so StopServers can reach a server
// that started but never answered.
bool StartZovpop3d(BenchFixture* f)
{
    f->zovPid = Spawn({BinDir() + "/zovpop3d", "-debug"}, f->dir + "/zovpop3d.console");
    return WaitAnswers(f->zovPort);
}

// With -F dovecot stays in the foreground, so the stored pid remains its master process, from
// which TreePssKb finds the others.
bool StartDovecot(BenchFixture* f)
{
    f->dovecotPid = Spawn({"/usr/sbin/dovecot", "-F", "-c", f->dir + "/dovecot/dovecot.conf"}, f->dir + "/dovecot.out");
    return WaitAnswers(f->dovecotPort);
}

void StopServers(BenchFixture* f)
{
    Stop(&f->zovPid, SIGINT);
    Stop(&f->dovecotPid, SIGTERM);
}

void RemoveFixture(BenchFixture* f)
{
    // The servers go first, since a running one could still write into the tree being removed.
    StopServers(f);
    if (!f->dir.empty()) {
        std::error_code ec;
        fs::remove_all(f->dir, ec);
    }
}

// Pss divides a shared page among the processes mapping it, so the sum does not count it once per
// process as RSS would. A process that ends during the walk, or whose rollup cannot be read, adds
// nothing.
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
        // The process name stands in parentheses and may itself hold spaces or ")", so parsing
        // starts after the last one: "812 (a) b) S 640" gives state S and parent 640.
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
        // Depth 0 tests the process itself, so `root` is counted too. The parents are not read at
        // one instant and a reused pid could form a loop; the depth limit ends such a climb.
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
            // The colon keeps out fields such as "Pss_Anon:"; atol skips the padding and stops
            // before "kB".
            if (line.rfind("Pss:", 0) == 0) {
                total += std::atol(line.c_str() + 4);
                break;
            }
        }
    }
    return total;
}
