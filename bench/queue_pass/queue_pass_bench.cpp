// Entries claimed and finished per second by a queue pass under NoopOps,
// at MaxThread 1 and 8, on 10,000 waiting entries of one recipient each;
// compared with a plain loop renaming the same 10,000 ".RCP" files. Prints
// "PASS queue_pass_mt1" (or FAIL) and the same for mt8: the pass must reach
// at least 0.3 of the rename loop's rate.
#include "delivery/ops/noop.h"
#include "delivery/queue/queuepass.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"

#include "platform/base/root.h"

#include "bench/support/queuebench.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

// Measures how many queue entries per second a pass handles and sets that beside a bare rename
// loop over equally built files. Each benchmark iteration rebuilds the queue outside its timed
// part, then hands its seconds to Record, which files the rate in g_bestRate. main must set
// g_queue before the benchmarks run, and afterwards it turns the recorded rates into the PASS or
// FAIL lines.
constexpr int kEntries = 10000;
// Entry names are appended directly, so the path has to end in a slash.
std::string g_queue;
std::map<std::string, double> g_bestRate; // entries per second

void WriteFile(const std::string& path, const std::string& data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, data.data(), data.size());
        close(fd);
    }
}

// Starts from an empty directory because the previous iteration has renamed or handled its files.
// Entry 42 becomes B0000000042.MSG and B0000000042.RCP.
void MakeEntries()
{
    std::filesystem::remove_all(g_queue);
    std::filesystem::create_directories(g_queue);
    for (int k = 0; k < kEntries; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "B%010d", k);
        std::string base = g_queue + name;
        WriteFile(base + ".MSG", "Subject: x\r\n\r\nbody\r\n.\r\n");
        WriteFile(base + ".RCP", std::string("Message-ID: <t@ehlo.test>\nReturn-path: <s@send.test>\n") +
                                     "Recipient: <u@d.test>\n");
    }
}

void Record(const char* name, double seconds)
{
    queuebench::Record(g_bestRate, name, kEntries, seconds);
}

void BM_RenameLoop(benchmark::State& state)
{
    for (auto _ : state) {
        MakeEntries();
        auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kEntries; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "B%010d", k);
            std::string base = g_queue + name;
            rename((base + ".RCP").c_str(), (base + ".$CP").c_str());
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // With UseManualTime this value is the iteration's time, which keeps MakeEntries out of
        // the figure.
        state.SetIterationTime(elapsed.count());
        Record("rename", elapsed.count());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_QueuePass(benchmark::State& state)
{
    const DWORD threads = static_cast<DWORD>(state.range(0));
    AgentSettings().MaxThread = threads;
    for (auto _ : state) {
        MakeEntries();
        NoopOps ops;
        double seconds = queuebench::TimePass(g_queue, ops);
        // A pass that left entries behind would look too fast, so it ends the benchmark before its
        // time is recorded.
        if (ops.delivered.load() != kEntries) {
            state.SkipWithError("not every entry was handled");
            return;
        }
        state.SetIterationTime(seconds);
        Record(threads == 1 ? "mt1" : "mt8", seconds);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_RenameLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuePass)->Arg(1)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/zov-queue-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        return 1;
    }
    g_queue = queuebench::SetUpSpool(tmpl);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double rename = g_bestRate["rename"];
    for (const char* target : {"mt1", "mt8"}) {
        // A rate that was never recorded reads as 0, so a benchmark that was filtered out or
        // failed throughout gives ratio 0 and FAIL. With 30,000 renames and 12,000 entries per
        // second the ratio is 0.4, a PASS.
        double ratio = rename > 0 ? g_bestRate[target] / rename : 0;
        std::printf("%s queue_pass_%s (%.0f entries/s, %.3f of the rename loop, target 0.3)\n",
                    ratio >= 0.3 ? "PASS" : "FAIL", target, g_bestRate[target], ratio);
    }
    std::filesystem::remove_all(tmpl);
    return 0;
}
