// POP3 benchmark: 200 concurrent sessions, each logging on and RETR-ing
// the same 100 messages of 50 KB, checked byte for byte, against zovpop3d
// and against dovecot-pop3d on loopback in the same run. Reports MB/s and
// peak PSS per session (all processes of each server summed) and prints
// "PASS pop3_throughput" (zovpop3d at least the peer's MB/s) and
// "PASS pop3_memory" (no more PSS per session than the peer), or FAIL.
#include "fixture.h"
#include "pop3client.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

BenchFixture g_fixture;
bool g_ready = false;

struct Figures {
    double bestMBps = 0;
    long peakPssKb = 0;
    long idlePssKb = 0;
    int failedSessions = 0;
    std::string firstError;
};
std::map<std::string, Figures> g_figures;

void Measure(benchmark::State& state, const char* name, int port, pid_t serverPid)
{
    if (!g_ready) {
        state.SkipWithError(g_fixture.error.c_str());
        return;
    }
    Figures& figures = g_figures[name];
    figures.idlePssKb = TreePssKb(serverPid);
    for (auto _ : state) {
        std::atomic<bool> running{true};
        long peak = 0;
        std::thread sampler([&] {
            while (running) {
                long pss = TreePssKb(serverPid);
                if (pss > peak) {
                    peak = pss;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        ClientRunResult r = RunSessions(port, g_fixture.sessions, kMessages, g_fixture.messages);
        running = false;
        sampler.join();
        state.SetIterationTime(r.seconds);
        double mbps = r.messageBytes / 1e6 / r.seconds;
        if (r.failedSessions == 0 && mbps > figures.bestMBps) {
            figures.bestMBps = mbps;
        }
        if (peak > figures.peakPssKb) {
            figures.peakPssKb = peak;
        }
        if (r.failedSessions && !figures.failedSessions) {
            figures.firstError = r.firstError;
        }
        figures.failedSessions += r.failedSessions;
        state.counters["MBps"] = mbps;
        state.counters["failed"] = r.failedSessions;
    }
}

void BM_Zovpop3d(benchmark::State& state) { Measure(state, "zovpop3d", g_fixture.zovPort, g_fixture.zovPid); }
void BM_Dovecot(benchmark::State& state) { Measure(state, "dovecot", g_fixture.dovecotPort, g_fixture.dovecotPid); }

// Each iteration is a whole run of 200 sessions; the first warms the
// caches (dovecot builds its indexes then).
BENCHMARK(BM_Dovecot)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zovpop3d)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_ready = PrepareFixture(&g_fixture) && StartZovpop3d(&g_fixture) && StartDovecot(&g_fixture);
    if (!g_ready && g_fixture.error.empty()) {
        g_fixture.error = "a server did not start";
    }
    if (!g_ready) {
        std::printf("set-up failed: %s\n", g_fixture.error.c_str());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveFixture(&g_fixture);

    const Figures& zov = g_figures["zovpop3d"];
    const Figures& peer = g_figures["dovecot"];
    double zovPss = zov.peakPssKb / static_cast<double>(kUsers);
    double peerPss = peer.peakPssKb / static_cast<double>(kUsers);
    std::printf("zovpop3d: %.1f MB/s, peak PSS %ld kB (idle %ld kB), %.1f kB per session, failed sessions %d%s%s\n",
                zov.bestMBps, zov.peakPssKb, zov.idlePssKb, zovPss, zov.failedSessions,
                zov.firstError.empty() ? "" : ": ", zov.firstError.c_str());
    std::printf("dovecot:  %.1f MB/s, peak PSS %ld kB (idle %ld kB), %.1f kB per session, failed sessions %d%s%s\n",
                peer.bestMBps, peer.peakPssKb, peer.idlePssKb, peerPss, peer.failedSessions,
                peer.firstError.empty() ? "" : ": ", peer.firstError.c_str());
    bool valid = g_ready && zov.failedSessions == 0 && peer.bestMBps > 0 && peer.peakPssKb > 0;
    double throughputRatio = valid ? zov.bestMBps / peer.bestMBps : 0;
    double memoryRatio = valid ? zovPss / peerPss : 0;
    std::printf("throughput ratio %.2f (target >= 1.0), memory ratio %.2f (target <= 1.0)\n", throughputRatio,
                memoryRatio);
    std::printf("%s pop3_throughput\n", valid && throughputRatio >= 1.0 ? "PASS" : "FAIL");
    std::printf("%s pop3_memory\n", valid && memoryRatio <= 1.0 ? "PASS" : "FAIL");
    return 0;
}
