// Messages delivered per second into local mailboxes by a queue pass whose
// local operations are the agent's own (recipient check against the
// account store, mailbox writer with fsync and no-replace publish), on
// 5,000 entries of 4 KB with one local recipient each, into ten mailboxes
// that already hold 0, 10,000 or 50,000 messages each (hard links of one
// file); compared with a raw loop of as many threads that creates, writes,
// fsyncs and renames the same files and fsyncs the directory, as the
// mailbox writer does, into the same mailboxes. Prints
// "PASS local_delivery_mt4_<prefill>" (or FAIL) when the pass at MaxThread 4
// reaches at least 0.5 of the four-thread raw loop at that prefill, and
// "PASS local_delivery_prefill" when its rate at 50,000 is at least 0.9 of
// its rate at 0. MaxThread 1 against the one-thread loop on empty
// mailboxes is printed as information.
#include "delivery/local/localconfig.h"
#include "delivery/local/localdomain.h"
#include "delivery/local/recipient.h"
#include "delivery/local/sendlocal.h"
#include "delivery/ops/noop.h"
#include "delivery/queue/queuepass.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"

#include "common/mailboxdir/mailboxdir.h"
#include "platform/accounts/accounts.h"
#include "platform/base/root.h"

#include "bench/support/queuebench.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

constexpr int kEntries = 5000;
constexpr int kUsers = 10;
constexpr int kPrefills[] = {0, 10000, 50000};
std::string g_root;
std::string g_queue;
std::map<std::string, double> g_bestRate; // messages per second
LocalConfig g_config;
int g_prefilled = 0; // messages already in each mailbox

// The real local operations on top of NoopOps.
class LocalBenchOps : public NoopOps {
public:
    // Without the leading :: the name would find this member, which takes no configuration, and
    // the call would not compile.
    int IsLocalDomain(const std::string& domain) override { return ::IsLocalDomain(domain, g_config); }
    int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                            int* isList, int* noReply) override
    {
        return ::CheckLocalRecipient(sender, recipient, replyText, isList, noReply, g_config);
    }
    bool SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                       int recipientIndex, std::stop_token stop) override
    {
        LocalResult r = ::SendLocalMail(nameServers, context, entryFileName, recipientIndex, *this, g_config, stop);
        // Counts messages that reached a mailbox; the value returned is the separate taken flag,
        // so it can't stand in for this count.
        if (r.outcome == LocalOutcome::Delivered) {
            stored.fetch_add(1);
        }
        return r.taken;
    }
    // Atomic because a pass with MaxThread 4 may deliver on several threads at once.
    std::atomic<long> stored{0};
};

// Must name the same place as MailInBoxDir with %HOME% replaced by the home directory that main
// gives the user. The closing slash lets callers append a file name.
std::string Inbox(int user) { return g_root + "/home/u" + std::to_string(user) + "/INETMAIL/INBOX/"; }

// Zero-padded to a fixed width: 42 gives "B0000000042", 11 characters and the terminator in a
// field of 16.
std::string Name(int k)
{
    char name[16];
    std::snprintf(name, sizeof name, "B%010d", k);
    return name;
}

void WriteFile(const std::string& path, const std::string& data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, data.data(), data.size());
        close(fd);
    }
}

// Makes exactly 4096 bytes: the lines of 72 bytes may run past 4091, the resize cuts them there,
// and the closing "\r\n.\r\n" adds the last 5.
std::string Body(int k)
{
    std::string text = "From: <s@send.test>\r\nTo: <u" + std::to_string(k % kUsers) + "@a.example>\r\nSubject: " +
                       Name(k) + "\r\n\r\n";
    while (text.size() < 4096 - 5) {
        text += std::string(70, 'a' + k % 26) + "\r\n";
    }
    text.resize(4096 - 5);
    return text + "\r\n.\r\n";
}

std::string PrefillName(int k)
{
    char name[24];
    std::snprintf(name, sizeof name, "P%07d.MSG", k);
    return name;
}

// Each mailbox holding `count` old messages and nothing else: the last
// run's deliveries removed, the old messages made or cut to the count.
void PrefillMailboxes(int count)
{
    const std::string master = g_root + "/prefill.MSG";
    if (!std::filesystem::exists(master)) {
        WriteFile(master, Body(0));
    }
    for (int u = 0; u < kUsers; ++u) {
        std::filesystem::create_directories(Inbox(u));
        for (const auto& e : std::filesystem::directory_iterator(Inbox(u))) {
            if (e.path().filename().string()[0] != 'P') {
                std::filesystem::remove(e.path());
            }
        }
        for (int k = count; k < g_prefilled; ++k) {
            unlink((Inbox(u) + PrefillName(k)).c_str());
        }
        for (int k = g_prefilled; k < count; ++k) {
            (void)!link(master.c_str(), (Inbox(u) + PrefillName(k)).c_str());
        }
    }
    g_prefilled = count;
    sync();
}

void MakeEntries(int prefill)
{
    std::filesystem::remove_all(g_queue);
    std::filesystem::create_directories(g_queue);
    PrefillMailboxes(prefill);
    for (int k = 0; k < kEntries; ++k) {
        std::string base = g_queue + Name(k);
        WriteFile(base + ".MSG", Body(k));
        WriteFile(base + ".RCP", "Message-ID: <" + Name(k) + "@ehlo.test>\nReturn-path: <s@send.test>\nRecipient: <u" +
                                     std::to_string(k % kUsers) + "@a.example>\n");
    }
}

// "raw4_50000", "mt1_0": the kind, the thread count and the prefill.
std::string Key(const char* kind, int threads, int prefill)
{
    return std::string(kind) + std::to_string(threads) + "_" + std::to_string(prefill);
}

// One message of the raw loop: the queue file read and written to a new
// file of the mailbox, fsynced, renamed to its final name, and the
// directory fsynced.
void RawDeliver(int k)
{
    char buffer[8192];
    const std::string dir = Inbox(k % kUsers);
    int in = open((g_queue + Name(k) + ".MSG").c_str(), O_RDONLY | O_CLOEXEC);
    int out = open((dir + Name(k) + ".tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ssize_t n = read(in, buffer, sizeof buffer);
    (void)!write(out, buffer, static_cast<size_t>(n > 0 ? n : 0));
    fsync(out);
    close(out);
    close(in);
    rename((dir + Name(k) + ".tmp").c_str(), (dir + Name(k) + ".MSG").c_str());
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fsync(dirFd);
    close(dirFd);
}

// Args: threads, prefill. The threads share the entries by a counter.
void BM_RawLoop(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int prefill = static_cast<int>(state.range(1));
    for (auto _ : state) {
        MakeEntries(prefill);
        std::atomic<int> next{0};
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int k = next++; k < kEntries; k = next++) {
                    RawDeliver(k);
                }
            });
        }
        for (auto& w : workers) {
            w.join();
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        queuebench::Record(g_bestRate, Key("raw", threads, prefill).c_str(), kEntries, elapsed.count());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// Args: MaxThread, prefill.
void BM_LocalDelivery(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int prefill = static_cast<int>(state.range(1));
    AgentSettings().MaxThread = static_cast<DWORD>(threads);
    for (auto _ : state) {
        MakeEntries(prefill);
        LocalBenchOps ops;
        double seconds = queuebench::TimePass(g_queue, ops);
        if (ops.stored.load() != kEntries) {
            state.SkipWithError("not every message was stored");
            return;
        }
        state.SetIterationTime(seconds);
        queuebench::Record(g_bestRate, Key("mt", threads, prefill).c_str(), kEntries, seconds);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void Register()
{
    for (int prefill : kPrefills) {
        for (int threads : {1, 4}) {
            // MaxThread 1 on empty mailboxes only, as information.
            if (threads == 1 && prefill != 0) {
                continue;
            }
            benchmark::RegisterBenchmark("BM_RawLoop", BM_RawLoop)
                ->Args({threads, prefill})
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_LocalDelivery", BM_LocalDelivery)
                ->Args({threads, prefill})
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/zov-local-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        return 1;
    }
    g_root = tmpl;
    g_queue = queuebench::SetUpSpool(tmpl);
    AgentSettings().DomainNamesAreLocal = {"a.example"};
    std::strcpy(MailInBoxDir, "%HOME%/INETMAIL/INBOX");
    g_config.domainNamesAreLocal = {"a.example"};
    g_config.queueDir = g_queue;

    AccountsSetHashCost(1, 8192);
    LOCALGROUP_INFO_1 group{const_cast<char*>("NQTUsers"), const_cast<char*>("")};
    NetLocalGroupAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&group), nullptr);
    for (int u = 0; u < kUsers; ++u) {
        std::string name = std::to_string(u);
        name.insert(name.begin(), 'u');
        std::string home = g_root + "/home/" + name;
        USER_INFO_1 ui{};
        ui.usri1_name = name.data();
        ui.usri1_password = const_cast<char*>("Bench-pw1");
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_home_dir = home.data();
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        DWORD parm = 0;
        NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&ui), &parm);
        LOCALGROUP_MEMBERS_INFO_3 member{name.data()};
        NetLocalGroupAddMembers(nullptr, "NQTUsers", 3, reinterpret_cast<const BYTE*>(&member), 1);
    }

    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double raw1 = g_bestRate[Key("raw", 1, 0)];
    const double mt1 = g_bestRate[Key("mt", 1, 0)];
    std::printf("INFO local_delivery_mt1 (%.0f messages/s, %.3f of the one-thread raw loop at %.0f/s)\n", mt1,
                raw1 > 0 ? mt1 / raw1 : 0, raw1);
    for (int prefill : kPrefills) {
        const double raw4 = g_bestRate[Key("raw", 4, prefill)];
        const double mt4 = g_bestRate[Key("mt", 4, prefill)];
        double ratio = raw4 > 0 ? mt4 / raw4 : 0;
        std::printf("%s local_delivery_mt4_%d (%.0f messages/s, %.3f of the four-thread raw loop at %.0f/s, "
                    "target 0.5)\n",
                    ratio >= 0.5 ? "PASS" : "FAIL", prefill, mt4, ratio, raw4);
    }
    const double empty = g_bestRate[Key("mt", 4, 0)];
    const double full = g_bestRate[Key("mt", 4, 50000)];
    double kept = empty > 0 ? full / empty : 0;
    std::printf("%s local_delivery_prefill (at 50,000 messages a mailbox %.3f of the rate into empty ones, "
                "target 0.9)\n",
                kept >= 0.9 ? "PASS" : "FAIL", kept);
    std::filesystem::remove_all(tmpl);
    return 0;
}
