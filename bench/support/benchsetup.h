// Set-up shared by the benchmarks that compare a server of the suite with
// dovecot on loopback: child processes, accounts made by zovnet whose
// Argon2id hashes dovecot's passwd-file reuses, and the common part of
// dovecot's configuration.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct SessionLogin {
    std::string user;
    std::string password;
};

namespace benchsetup {

// The owner dovecot's mail processes run as (nobody).
constexpr uid_t kMailUid = 65534;

// The directory of the suite's programs (build/bin).
const std::string& BinDir();

// Runs argv with `input` on standard input; its exit code.
int Run(const std::vector<std::string>& argv, const std::string& input = "", std::string* output = nullptr);
// Starts argv with standard output and error into `output`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& output);
// Ends `*pid` by `signal` (SIGKILL after ten seconds) and reaps it.
void Stop(pid_t* pid, int signal);

bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644);
void ChownTree(const std::string& path, uid_t uid);

// A new directory /tmp/<prefix>-XXXXXX, readable by dovecot's mail user;
// false when it cannot be made.
bool MakeTempDir(const char* prefix, std::string* dir);

// With ZOV_ROOT set: `users` accounts "u0000".. (passwords
// "pw-<name>-Bench", home <zovRoot>/home/<name>) in the group NQTUsers,
// which holds the batch logon right; each one's Argon2id hash from the
// account store. False with `error` set on failure.
bool AddAccounts(const std::string& zovRoot, int users, std::vector<SessionLogin>* sessions,
                 std::map<std::string, std::string>* hashOf, std::string* error);

// The passwd-file line of `login` for dovecot (uid and gid kMailUid).
std::string DovecotPasswdLine(const SessionLogin& login, const std::string& hash, const std::string& home);

// A dovecot.conf serving `protocol` ("pop3", "imap") on 127.0.0.1:`port`
// with the passwd-file <dir>/passwd, Maildir homes, plain logons without
// TLS and limits of 1,200 processes and 4,000 clients; dovecot's
// runtime files below `dir`. `loginExtra` and `extra` are added inside the
// login service block and at the end.
std::string DovecotConfig(const std::string& dir, const std::string& protocol, int port,
                          const std::string& loginExtra = "", const std::string& extra = "");

// Whether 127.0.0.1:`port` greets with a line starting with `first`; then
// sends `quit`. WaitGreets tries for a minute.
bool Greets(int port, const std::string& first, const std::string& quit);
bool WaitGreets(int port, const std::string& first, const std::string& quit);

} // namespace benchsetup
