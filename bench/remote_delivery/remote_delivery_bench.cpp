// Messages per second delivered by SMTP: zovds, timed from its start to an
// empty queue, sends 5,000 queued entries of one 4 KB message each to
// smtp-sink through SendGateway, at MaxThread 1 and 8; in the same run
// smtp-source sends the same message (unstuffed) to the same sink 5,000
// times with 1 and with 8 sessions. Prints the rates and the ratios, and
// "PASS remote_delivery_mt8" (or FAIL): zovds at MaxThread 8 must reach at
// least 0.5 of smtp-source's rate with 8 sessions. The MaxThread 1 ratio is
// information. Run as root, the program re-enters itself in a private
// network namespace (tests/support/netns/netns-run); nothing it does
// looks a name up, the gateway being an address literal.
#include "bench/support/netnsrerun.h"
#include "tests/support/loopback.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Compares how fast zovds empties a prepared queue into smtp-sink with how fast smtp-source sends
// to such a sink. RunAgent builds a spool under a temporary root, configures it with zovreg,
// starts the daemon and polls until the queue is empty; RunSource times one smtp-source process to
// its exit. Both start their own sink through StartSink and return messages per second, 0 meaning
// failure. The benchmarks keep these rates in g_rate under keys such as "zovds8" and "source8",
// and main reads them after the runs.
extern char** environ;

namespace {

constexpr int kMessages = 5000;
const std::string kBin = ZOV_BIN_DIR;
std::map<std::string, double> g_rate;
std::string g_note;

std::string MessageText()
{
    std::string text = "From: <sender@bench.test>\r\nTo: <rcpt@remote.test>\r\nSubject: remote delivery bench\r\n\r\n";
    // Lines are added until the text reaches 4,016 bytes. Each is shorter than 80 bytes, so the
    // result stays below 4,096.
    for (int i = 0; text.size() < 4096 - 80; ++i) {
        text += "line " + std::to_string(i) + " of the benchmark message, plain text without a leading dot\r\n";
    }
    return text;
}

pid_t Spawn(const std::vector<std::string>& argv, bool quiet)
{
    // The pointers borrow the strings of argv, which outlive the posix_spawn call. args[0] must be
    // a path, since posix_spawn does not search PATH.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Gives the exit status, or -1 when the program could not be started or was ended by a signal, so
// a comparison with 0 holds only for a normal, successful exit.
int RunWait(const std::vector<std::string>& argv)
{
    pid_t pid = Spawn(argv, true);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Stop(pid_t pid, int sig)
{
    // The guard matters because kill with pid -1, Spawn's failure value, would signal every
    // process the user may signal.
    if (pid > 0) {
        kill(pid, sig);
        // Waits without a limit and reaps the child, so its port and files are released before the
        // caller goes on.
        waitpid(pid, nullptr, 0);
    }
}

bool Listening(int port)
{
    // Up to 500 tries 10 ms apart, so a server gets about five seconds to start. Each try is a
    // real connection, closed at once.
    for (int i = 0; i < 500; ++i) {
        int fd = loopback::Connect(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// smtp-sink on a free port; it refuses to run as root without a user.
pid_t StartSink(int* port)
{
    *port = loopback::FreePort();
    std::vector<std::string> argv = {"/usr/sbin/smtp-sink"};
    if (geteuid() == 0) {
        argv.insert(argv.end(), {"-u", "nobody"});
    }
    argv.insert(argv.end(), {"127.0.0.1:" + std::to_string(*port), "256"});
    pid_t pid = Spawn(argv, true);
    if (pid > 0 && !Listening(*port)) {
        Stop(pid, SIGTERM);
        return -1;
    }
    return pid;
}

// A directory that cannot be opened counts as not empty, so callers have to test separately for
// one that does not exist.
bool DirEmpty(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return false;
    }
    bool empty = true;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            // One entry settles the answer, so polling a full queue does not read thousands of
            // names.
            break;
        }
    }
    closedir(d);
    return empty;
}

bool SetValue(const std::string& key, const std::string& name, const std::string& type, const std::string& data)
{
    return RunWait({kBin + "/zovreg", "mkkey", key}) == 0 &&
           RunWait({kBin + "/zovreg", "set", key, name, type, data}) == 0;
}

// zovds from start to an empty queue; messages per second, 0 on failure.
double RunAgent(unsigned maxThread)
{
    char tmpl[] = "/tmp/zov-remote-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        return 0;
    }
    const std::string root = tmpl;
    // Must be set before the children start, because Spawn passes them this process's environment.
    setenv("ZOV_ROOT", root.c_str(), 1);
    const std::string queue = root + "/var/spool/zov/mail/incoming/";
    std::filesystem::create_directories(queue);
    int port = 0;
    pid_t sink = StartSink(&port);
    double rate = 0;
    const std::string agentKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS";
    // The steps run in order and stop at the first failure; the run is then skipped and the rate
    // stays 0.
    bool ok = sink > 0 && SetValue(agentKey, "MaxThread", "dword", std::to_string(maxThread)) &&
              SetValue(agentKey, "SendGateway", "sz", "127.0.0.1") &&
              SetValue(agentKey + "\\Parameters", "PortNo", "dword", std::to_string(port)) &&
              SetValue(agentKey + "\\Parameters", "Timeout", "dword", "600") &&
              RunWait({kBin + "/zovds", "-install"}) == 0;
    if (ok) {
        // The spool file carries the closing "." line, while RunSource hands smtp-source the bare
        // text.
        const std::string message = MessageText() + ".\r\n";
        for (int i = 0; i < kMessages; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "B%010d", i);
            std::ofstream(queue + name + ".MSG", std::ios::binary) << message;
            std::ofstream(queue + name + ".part", std::ios::binary)
                << "Message-ID: <" << name << "@bench.test>\nReturn-path: <sender@bench.test>\n"
                << "Recipient: <rcpt" << i % 50 << "@remote.test>\n";
            // Each temporary stream is closed at the end of its statement, so the message and the
            // recipient data are written out before the .RCP name appears.
            std::filesystem::rename(queue + name + ".part", queue + name + ".RCP");
        }
        // The clock starts before the spawn, so the daemon's start-up counts towards its time.
        auto start = std::chrono::steady_clock::now();
        pid_t agent = Spawn({kBin + "/zovds", "-debug"}, true);
        // Polls every 2 ms and gives up after ten minutes. If the daemon could not be started, the
        // loop is skipped and the still full queue makes the check below fail.
        while (agent > 0 && !DirEmpty(queue) &&
               std::chrono::steady_clock::now() - start < std::chrono::minutes(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Read before Stop, so the daemon's shutdown is not timed.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Stop(agent, SIGINT);
        const std::string domains = root + "/var/spool/zov/mail/domains";
        // An empty incoming directory is not enough, as entries may still lie under domains. That
        // directory may also not exist, which DirEmpty reports as false, hence the second test.
        // 5,000 messages in 10 seconds give a rate of 500.
        if (DirEmpty(queue) && (DirEmpty(domains) || !std::filesystem::exists(domains))) {
            rate = kMessages / seconds;
        } else {
            g_note += "zovds MaxThread " + std::to_string(maxThread) + " did not deliver every message\n";
        }
    }
    Stop(sink, SIGTERM);
    // The error_code overload keeps a failed removal from throwing and losing the measured rate.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rate;
}

// smtp-source with `sessions` parallel sessions; messages per second.
double RunSource(int sessions)
{
    char path[] = "/tmp/zov-remote-bench-msg-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return 0;
    }
    const std::string message = MessageText();
    bool written = write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
    close(fd);
    int port = 0;
    pid_t sink = StartSink(&port);
    double rate = 0;
    if (written && sink > 0) {
        auto start = std::chrono::steady_clock::now();
        int rc = RunWait({"/usr/sbin/smtp-source", "-s", std::to_string(sessions), "-m", std::to_string(kMessages),
                          "-f", "sender@bench.test", "-t", "rcpt@remote.test", "-F", path,
                          "127.0.0.1:" + std::to_string(port)});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only exit status 0 counts as a full run; otherwise the rate stays 0 and the note is
        // printed at the end.
        if (rc == 0) {
            rate = kMessages / seconds;
        } else {
            g_note += "smtp-source -s " + std::to_string(sessions) + " failed\n";
        }
    }
    Stop(sink, SIGTERM);
    unlink(path);
    return rate;
}

void Record(benchmark::State& state, const std::string& key, double rate)
{
    // Turns the rate back into the seconds of the run, with 0 for a failed one to avoid dividing
    // by zero.
    state.SetIterationTime(rate > 0 ? kMessages / rate : 0);
    state.counters["msgs_per_s"] = rate;
    // A key seen for the first time starts at 0, so the best rate is kept if a benchmark is
    // repeated.
    g_rate[key] = std::max(g_rate[key], rate);
}

void BM_ZovdsMaxThread(benchmark::State& state)
{
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        Record(state, "zovds" + std::to_string(threads), RunAgent(threads));
    }
}

void BM_SmtpSource(benchmark::State& state)
{
    const int sessions = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Record(state, "source" + std::to_string(sessions), RunSource(sessions));
    }
}

// One iteration per argument, since a single run already sends 5,000 messages.
BENCHMARK(BM_ZovdsMaxThread)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmtpSource)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Comes before all other work because, run as root, the program starts over inside the
    // namespace.
    benchsetup::EnterNamespace(argc, argv);
    // An ignored signal stays ignored across exec, so the processes started by Spawn inherit this
    // setting.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s", g_note.c_str());
    for (int n : {1, 8}) {
        const double agent = g_rate["zovds" + std::to_string(n)];
        const double source = g_rate["source" + std::to_string(n)];
        std::printf("zovds MaxThread %d: %.0f msg/s; smtp-source -s %d: %.0f msg/s; ratio %.2f\n", n, agent, n, source,
                    source > 0 ? agent / source : 0.0);
    }
    // A missing or failed run reads as 0 and yields ratio 0, hence FAIL. For example, 900 against
    // 1,500 messages per second gives 0.6 and passes.
    const double ratio = g_rate["source8"] > 0 ? g_rate["zovds8"] / g_rate["source8"] : 0.0;
    std::printf("%s remote_delivery_mt8\n", ratio >= 0.5 ? "PASS" : "FAIL");
    return 0;
}
