// Processes, accounts and dovecot's configuration for the peer benchmarks.
#include "benchsetup.h"
#include "tests/support/loopback.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace benchsetup {

namespace {

// In a forked child: replaces it with argv, or ends it with 127.
[[noreturn]] void Exec(const std::vector<std::string>& argv)
{
    // The pointers in args refer to the strings of argv, so argv has to stay alive until execv.
    // execv takes char* but does not modify the strings, which makes the const_cast acceptable.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // execv searches no PATH, so argv[0] must be a path. It returns only on failure; _exit then
    // ends the child without flushing stdio buffers or running exit handlers copied from the
    // parent.
    execv(args[0], args.data());
    _exit(127);
}

} // namespace

const std::string& BinDir()
{
    static const std::string dir = ZOV_BENCH_BIN_DIR;
    return dir;
}

int Run(const std::vector<std::string>& argv, const std::string& input, std::string* output)
{
    int in[2], out[2];
    // AddAccounts calls Run from eight threads at once. Without O_CLOEXEC a child started by
    // another thread would keep in[1] open, and this child would never see the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears the close-on-exec flag on the copies, so 0, 1 and 2 survive the exec while
        // the pipe's own descriptors close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        Exec(argv);
    }
    close(in[0]);
    // The read loop below ends only when no write end is left, the parent's own included.
    close(out[1]);
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    // The output is drained before waitpid; a child blocked on a full pipe would otherwise never
    // exit.
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) {
        *output = text;
    }
    // A program that could not be executed shows as 127, and one killed by a signal as -1, the
    // same value as a failed pipe2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& output)
{
    // The child is not waited for here; the caller owns the pid and hands it to Stop. A failed
    // fork returns -1, which Stop ignores.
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

void Stop(pid_t* pid, int signal)
{
    // kill would take 0 as the caller's process group and -1 as every process it may signal. The
    // -1 stored at the end makes a second Stop do nothing.
    if (*pid <= 0) {
        return;
    }
    kill(*pid, signal);
    // 200 polls of 50 ms give the ten seconds. waitpid returns 0 while the child still runs; any
    // other result ends the loop, and a child that has exited is reaped by that same call.
    for (int i = 0; i < 200 && waitpid(*pid, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // For a child already reaped above, this returns -1 rather than 0, so SIGKILL cannot reach a
    // pid that is no longer ours.
    if (waitpid(*pid, nullptr, WNOHANG) == 0) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
}

bool WriteFile(const std::string& path, const std::string& data, mode_t mode)
{
    // The mode, less the umask, applies only when the file is created; an existing file is
    // truncated and keeps its permissions.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return ok;
}

void ChownTree(const std::string& path, uid_t uid)
{
    (void)!lchown(path.c_str(), uid, uid);
    // The iterator does not yield `path` itself, hence the separate lchown before it. It does not
    // descend into linked directories, and lchown changes a link rather than its target. The uid
    // serves as the gid too.
    for (const auto& e : fs::recursive_directory_iterator(path)) {
        (void)!lchown(e.path().c_str(), uid, uid);
    }
}

bool MakeTempDir(const char* prefix, std::string* dir)
{
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (!mkdtemp(pattern.data())) {
        return false;
    }
    *dir = pattern;
    // mkdtemp creates the directory with 0700, which would keep dovecot's mail user out.
    chmod(dir->c_str(), 0755);
    return true;
}

bool AddAccounts(const std::string& zovRoot, int users, std::vector<SessionLogin>* sessions,
                 std::map<std::string, std::string>* hashOf, std::string* error)
{
    const std::string zovnet = BinDir() + "/zovnet";
    if (Run({zovnet, "group", "add", "NQTUsers"}) != 0 ||
        Run({zovnet, "right", "grant", "SeBatchLogonRight", "NQTUsers"}) != 0) {
        *error = "zovnet group set-up failed";
        return false;
    }
    // `sessions` may already hold entries; the accounts of this call start at `first`. All are
    // appended before the workers start, because a growing vector would invalidate the references
    // they hold.
    size_t first = sessions->size();
    for (int u = 0; u < users; ++u) {
        char name[16];
        std::snprintf(name, sizeof name, "u%04d", u);
        sessions->push_back({name, std::string("pw-") + name + "-Bench"});
    }
    std::vector<std::thread> workers;
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            // Each next++ hands out an index once, so no two workers take the same account. A
            // failure is counted and the others carry on.
            for (int u = next++; u < users; u = next++) {
                const SessionLogin& s = (*sessions)[first + static_cast<size_t>(u)];
                std::string home = zovRoot + "/home/" + s.user;
                // The password goes through standard input as one line, which keeps it out of the
                // argument list.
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
        *error = "zovnet user add failed";
        return false;
    }

    // The hashes, read from the store for the peer's passwd-file.
    std::string hashes;
    if (Run({"/usr/bin/sqlite3", zovRoot + "/var/lib/zov/accounts.db",
             "SELECT name || ' ' || hash FROM accounts WHERE hash <> '' ORDER BY name;"},
            "", &hashes) != 0) {
        *error = "reading the hashes failed";
        return false;
    }
    std::istringstream lines(hashes);
    std::string line;
    while (std::getline(lines, line)) {
        // A row reads "u0007 $argon2id$...", so the first blank separates name and hash.
        size_t blank = line.find(' ');
        if (blank != std::string::npos) {
            (*hashOf)[line.substr(0, blank)] = line.substr(blank + 1);
        }
    }
    for (size_t i = first; i < sessions->size(); ++i) {
        const std::string& user = (*sessions)[i].user;
        // count comes first so that operator[] does not insert an empty entry for a missing user.
        // rfind with position 0 tests only the prefix.
        if (!hashOf->count(user) || (*hashOf)[user].rfind("$argon2id$", 0) != 0) {
            *error = "no Argon2id hash for " + user;
            return false;
        }
    }
    return true;
}

std::string DovecotPasswdLine(const SessionLogin& login, const std::string& hash, const std::string& home)
{
    // The fields are user, password, uid, gid, gecos, home, shell and extra fields, with gecos and
    // the last two empty. {ARGON2ID} names the scheme for dovecot; a colon inside a value would
    // shift the fields after it.
    return login.user + ":{ARGON2ID}" + hash + ":65534:65534::" + home + "::\n";
}

std::string DovecotConfig(const std::string& d, const std::string& protocol, int port, const std::string& loginExtra,
                          const std::string& extra)
{
    std::string conf;
    conf += "base_dir = " + d + "/run\n";
    conf += "state_dir = " + d + "/state\n";
    conf += "log_path = " + d + "/dovecot.log\n";
    conf += "protocols = " + protocol + "\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n";
    conf += "auth_mechanisms = plain\nmail_location = maildir:~/Maildir\n";
    conf += "default_process_limit = 1200\ndefault_client_limit = 4000\n";
    conf += "passdb {\n  driver = passwd-file\n  args = " + d + "/passwd\n}\n";
    conf += "userdb {\n  driver = passwd-file\n  args = " + d + "/passwd\n}\n";
    // `loginExtra` is placed directly before the next setting, so text passed in must end with a
    // newline.
    conf += "service " + protocol + "-login {\n  inet_listener " + protocol + " {\n    address = 127.0.0.1\n    port = " +
            std::to_string(port) + "\n  }\n" + loginExtra + "  process_limit = 1200\n}\n";
    conf += "service " + protocol + " {\n  process_limit = 1200\n}\n";
    conf += "service auth {\n  client_limit = 4000\n}\n";
    conf += "service anvil {\n  client_limit = 4000\n}\n";
    // Dovecot lets a later setting override an earlier one, so `extra` can change the values
    // above.
    conf += extra;
    return conf;
}

bool Greets(int port, const std::string& first, const std::string& quit)
{
    int s = loopback::Connect(port);
    if (s < 0) {
        return false;
    }
    std::string got(first.size(), '\0');
    size_t have = 0;
    // TCP may deliver the greeting in pieces, so reading goes on until as many bytes as `first`
    // has are there: three for "+OK". A close or an error before that leaves `have` short and the
    // result false.
    while (have < got.size()) {
        ssize_t n = recv(s, got.data() + have, got.size() - have, 0);
        if (n <= 0) {
            break;
        }
        have += static_cast<size_t>(n);
    }
    bool ok = have == got.size() && got == first;
    if (ok) {
        (void)!send(s, quit.data(), quit.size(), MSG_NOSIGNAL);
    }
    close(s);
    return ok;
}

bool WaitGreets(int port, const std::string& first, const std::string& quit)
{
    // 600 pauses of 100 ms make the minute; time spent in Greets comes on top.
    for (int i = 0; i < 600; ++i) {
        if (Greets(port, first, quit)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace benchsetup
