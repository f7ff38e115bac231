// Messages delivered per second into local mailboxes by a queue pass whose
// local operations are the agent's own (recipient check against the
// account store, mailbox writer with fsync and no-replace publish), at
// MaxThread 1 and 4, on 10,000 entries of 4 KB with one local recipient
// each; compared with a raw loop that creates, writes, fsyncs and renames
// the same 10,000 files. Prints "PASS local_delivery_mt4" (or FAIL): the
// pass must reach at least 0.5 of the raw loop's rate at MaxThread 4; the
// MaxThread 1 figure is printed as information.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

constexpr int kEntries = 10000;
constexpr int kUsers = 10;
std::string g_root;
std::string g_queue;
std::map<std::string, double> g_bestRate; // messages per second
LocalConfig g_config;

// The real local operations on top of NoopOps.
class LocalBenchOps : public NoopOps {
public:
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
        if (r.outcome == LocalOutcome::Delivered) {
            stored.fetch_add(1);
        }
        return r.taken;
    }
    std::atomic<long> stored{0};
};

std::string Inbox(int user) { return g_root + "/home/u" + std::to_string(user) + "/INETMAIL/INBOX/"; }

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

void ClearMailboxes()
{
    for (int u = 0; u < kUsers; ++u) {
        std::filesystem::remove_all(Inbox(u));
        std::filesystem::create_directories(Inbox(u));
    }
}

void MakeEntries()
{
    std::filesystem::remove_all(g_queue);
    std::filesystem::create_directories(g_queue);
    ClearMailboxes();
    for (int k = 0; k < kEntries; ++k) {
        std::string base = g_queue + Name(k);
        WriteFile(base + ".MSG", Body(k));
        WriteFile(base + ".RCP", "Message-ID: <" + Name(k) + "@ehlo.test>\nReturn-path: <s@send.test>\nRecipient: <u" +
                                     std::to_string(k % kUsers) + "@a.example>\n");
    }
}

void Record(const char* name, double seconds)
{
    queuebench::Record(g_bestRate, name, kEntries, seconds);
}

// The raw loop: each queue file read and written to a new file of the
// mailbox, fsynced and renamed to its final name.
void BM_RawLoop(benchmark::State& state)
{
    for (auto _ : state) {
        MakeEntries();
        auto start = std::chrono::steady_clock::now();
        char buffer[8192];
        for (int k = 0; k < kEntries; ++k) {
            const std::string dir = Inbox(k % kUsers);
            int in = open((g_queue + Name(k) + ".MSG").c_str(), O_RDONLY | O_CLOEXEC);
            int out = open((dir + Name(k) + ".tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ssize_t n = read(in, buffer, sizeof buffer);
            (void)!write(out, buffer, static_cast<size_t>(n > 0 ? n : 0));
            fsync(out);
            close(out);
            close(in);
            rename((dir + Name(k) + ".tmp").c_str(), (dir + Name(k) + ".MSG").c_str());
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        Record("raw", elapsed.count());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_LocalDelivery(benchmark::State& state)
{
    const DWORD threads = static_cast<DWORD>(state.range(0));
    AgentSettings().MaxThread = threads;
    for (auto _ : state) {
        MakeEntries();
        LocalBenchOps ops;
        double seconds = queuebench::TimePass(g_queue, ops);
        if (ops.stored.load() != kEntries) {
            state.SkipWithError("not every message was stored");
            return;
        }
        state.SetIterationTime(seconds);
        Record(threads == 1 ? "mt1" : "mt4", seconds);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_RawLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalDelivery)->Arg(1)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double raw = g_bestRate["raw"];
    const double mt1 = g_bestRate["mt1"];
    const double mt4 = g_bestRate["mt4"];
    std::printf("INFO local_delivery_mt1 (%.0f messages/s, %.3f of the raw loop at %.0f/s)\n", mt1,
                raw > 0 ? mt1 / raw : 0, raw);
    double ratio = raw > 0 ? mt4 / raw : 0;
    std::printf("%s local_delivery_mt4 (%.0f messages/s, %.3f of the raw loop, target 0.5)\n",
                ratio >= 0.5 ? "PASS" : "FAIL", mt4, ratio);
    std::filesystem::remove_all(tmpl);
    return 0;
}
