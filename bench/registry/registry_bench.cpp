// Registry speed: RegReadDword of a stored value (at least 100,000 calls a
// second in one process) and subkey enumeration (10,000 subkeys under 50 ms,
// and linear: 10,000 cost well under 20 times 1,000).
#include "common/regvalue/regvalue.h"
#include "platform/base/root.h"
#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {
const char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS\\Parameters";

// Prepare and BM_EnumSubkeys both build the path here, so they agree on it: 1000 gives
// SOFTWARE\Bench\N1000.
std::string SubkeyParent(int n) { return "SOFTWARE\\Bench\\N" + std::to_string(n); }

bool Prepare()
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD port = 2525;
    RegSetValueEx(key, "PortNo", 0, REG_DWORD, reinterpret_cast<BYTE*>(&port), sizeof(port));
    RegCloseKey(key);
    for (int n : {1000, 10000}) {
        std::string parent = SubkeyParent(n);
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, parent.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr) != ERROR_SUCCESS) {
            return false;
        }
        // One batch spans all n creations under this parent and is committed once, before the
        // parent key is closed.
        RegBatch batch(parent.c_str());
        for (int i = 0; i < n; ++i) {
            char name[32];
            // 7919 shares no factor with 1000 or 10000, so each number below n comes up exactly
            // once, in scattered order: for n = 1000 the names run Key00000, Key00919, Key00838.
            // The largest product, 9999 * 7919, still fits an int.
            std::snprintf(name, sizeof(name), "Key%05d", (i * 7919) % n);
            HKEY sub = nullptr;
            if (RegCreateKeyEx(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != ERROR_SUCCESS) {
                return false;
            }
            RegCloseKey(sub);
        }
        batch.Commit();
        RegCloseKey(key);
    }
    return true;
}

void BM_RegReadDword(benchmark::State& state)
{
    for (auto _ : state) {
        // PortNo was stored by Prepare, so this measures finding a value, not falling back to the
        // default of 25.
        benchmark::DoNotOptimize(RegReadDword(kServiceKey, "PortNo", 25));
    }
    state.SetItemsProcessed(state.iterations());
}
// The minimum time becomes part of the reported name as "/min_time:1.000". main looks results up
// by that full name, so changing it here means changing it there.
BENCHMARK(BM_RegReadDword)->MinTime(1.0);

void BM_EnumSubkeys(benchmark::State& state)
{
    std::string parent = SubkeyParent(static_cast<int>(state.range(0)));
    int64_t seen = 0;
    for (auto _ : state) {
        HKEY key = nullptr;
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_READ, &key);
        char name[64];
        DWORD i = 0;
        while (true) {
            // The call takes the buffer size in and returns the name length in the same variable,
            // so it must be reset for every subkey.
            DWORD chars = sizeof(name);
            // Any result but success ends the walk, be it the end of the list or an error; the
            // count check after the timing loop tells them apart.
            if (RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            ++i;
        }
        RegCloseKey(key);
        seen = i;
    }
    // Marks the run as failed, so ReportRuns stores no time for it and the verdicts that need it
    // print FAIL.
    if (seen != state.range(0)) {
        state.SkipWithError("wrong subkey count");
    }
}
BENCHMARK(BM_EnumSubkeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's time per iteration (seconds) for the verdicts.
class VerdictReporter : public benchmark::ConsoleReporter {
public:
    // No colours: the verdict lines must start the line for the bench script.
    VerdictReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> seconds;
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed = true;
                continue;
            }
            // The adjusted time is in the run's own unit and the multiplier is units per second:
            // 12 ms becomes 12 / 1000 = 0.012.
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Verdict(bool pass, const char* target)
{
    std::printf("%s %s\n", pass ? "PASS" : "FAIL", target);
}
} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/zov-registry-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 0;
    }
    // The root variable has to be set before the reset and before Prepare makes the first registry
    // call.
    setenv("ZOV_ROOT", pattern, 1);
    ZovResetRootForTesting();
    bool ready = Prepare();
    benchmark::Initialize(&argc, argv);
    VerdictReporter reporter;
    // If preparation failed nothing runs, every lookup below gives -1 and all three verdicts are
    // FAIL.
    if (ready) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    std::fflush(stdout);
    auto time = [&](const char* name) {
        auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? -1.0 : it->second;
    };
    double read = time("BM_RegReadDword/min_time:1.000");
    double small = time("BM_EnumSubkeys/1000/min_time:1.000");
    double large = time("BM_EnumSubkeys/10000/min_time:1.000");
    // The test for a positive time comes first, since -1 stands for a missing result. A read of 4
    // microseconds gives 250,000 calls a second.
    Verdict(read > 0 && 1.0 / read >= 100000.0, "RegReadDword >= 100000 calls/s");
    Verdict(large > 0 && large < 0.050, "10000 subkeys enumerated under 50 ms");
    // Ten times the subkeys should take about ten times as long if the cost is linear and about a
    // hundred times if it is quadratic; 20 separates the two with room for noise.
    Verdict(small > 0 && large > 0 && large / small < 20.0, "subkey enumeration linear (10000/1000 under 20)");
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, so clean-up cannot disturb
    // the exit.
    std::filesystem::remove_all(pattern, ec);
    return 0;
}
