// POP3 benchmark: 200 concurrent sessions, each logging on and RETR-ing
// the same 100 messages of 50 KB, checked byte for byte, against zovpop3d
// and against dovecot-pop3d on loopback in the same run. Reports MB/s and
// peak PSS per session (all processes of each server summed, sampled once
// every session has logged on and while all of them transfer: a password
// verification's memory belongs to the logon, not to the session, and is
// bounded on its own) and prints
// "PASS pop3_throughput" (zovpop3d at least the peer's MB/s) and
// "PASS pop3_memory" (no more PSS per session than the peer), or FAIL.
// The peak over the whole run, verifications included, is printed too.
// Then 1,000 sessions log on at once (USER, PASS, QUIT) against each
// server: the set-up latency from connect to the PASS reply, p50 and p99;
// "PASS pop3_logon_p99" when zovpop3d's p99 is at most half the peer's.
#include "fixture.h"
#include "pop3client.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr int kUsers = 1000;       // accounts, each with the same maildrop
constexpr int kRetrSessions = 200; // of them, in the throughput runs
constexpr int kMessages = 100;
constexpr size_t kMessageSize = 50 * 1024;

BenchFixture g_fixture;
bool g_ready = false;

struct Latency {
    double p50 = 0;
    double p99 = 0;
    int failed = 0;
};
std::map<std::string, Latency> g_latency;

struct Figures {
    double bestMBps = 0;
    long peakPssKb = 0;    // while every session transfers
    long runPeakPssKb = 0; // over the whole run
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
        std::latch allLoggedOn(kRetrSessions);
        long peak = 0;
        long runPeak = 0;
        std::thread sampler([&] {
            while (running) {
                bool transferring = allLoggedOn.try_wait();
                long pss = TreePssKb(serverPid);
                runPeak = std::max(runPeak, pss);
                if (transferring) {
                    peak = std::max(peak, pss);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::vector<SessionLogin> sessions(g_fixture.sessions.begin(), g_fixture.sessions.begin() + kRetrSessions);
        ClientRunResult r = RunSessions(port, sessions, kMessages, g_fixture.messages, &allLoggedOn);
        running = false;
        sampler.join();
        state.SetIterationTime(r.seconds);
        double mbps = r.messageBytes / 1e6 / r.seconds;
        if (r.failedSessions == 0 && mbps > figures.bestMBps) {
            figures.bestMBps = mbps;
        }
        figures.peakPssKb = std::max(figures.peakPssKb, peak);
        figures.runPeakPssKb = std::max(figures.runPeakPssKb, runPeak);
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

// The p-th quantile of the successful logons' latencies.
double Quantile(std::vector<double> seconds, double p)
{
    std::erase_if(seconds, [](double s) { return s < 0; });
    if (seconds.empty()) {
        return 0;
    }
    std::sort(seconds.begin(), seconds.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(seconds.size() - 1) + 0.5);
    return seconds[std::min(index, seconds.size() - 1)];
}

// Every account logs on at once; the best run's p99 (and its p50) kept.
void MeasureLogons(benchmark::State& state, const char* name, int port)
{
    if (!g_ready) {
        state.SkipWithError(g_fixture.error.c_str());
        return;
    }
    Latency& best = g_latency[name];
    for (auto _ : state) {
        std::vector<double> seconds = RunLogons(port, g_fixture.sessions);
        int failed = static_cast<int>(std::count_if(seconds.begin(), seconds.end(), [](double s) { return s < 0; }));
        double p50 = Quantile(seconds, 0.50);
        double p99 = Quantile(seconds, 0.99);
        state.SetIterationTime(p99);
        state.counters["p50_ms"] = p50 * 1e3;
        state.counters["p99_ms"] = p99 * 1e3;
        state.counters["failed"] = failed;
        best.failed += failed;
        if (failed == 0 && (best.p99 == 0 || p99 < best.p99)) {
            best.p50 = p50;
            best.p99 = p99;
        }
    }
}

void BM_DovecotLogons(benchmark::State& state) { MeasureLogons(state, "dovecot", g_fixture.dovecotPort); }
void BM_Zovpop3dLogons(benchmark::State& state) { MeasureLogons(state, "zovpop3d", g_fixture.zovPort); }

// Each iteration is a whole run of 200 sessions; the first warms the
// caches (dovecot builds its indexes then).
BENCHMARK(BM_Dovecot)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zovpop3d)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DovecotLogons)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zovpop3dLogons)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FixturePlan plan;
    plan.users = kUsers;
    plan.messageCount = kMessages;
    plan.messagesOf = [](int) { return kMessages; };
    plan.make = [](int index) { return MakeBenchMessage(index, kMessageSize); };
    g_ready = PrepareFixture(&g_fixture, plan) && StartZovpop3d(&g_fixture) && StartDovecot(&g_fixture);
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
    double zovPss = zov.peakPssKb / static_cast<double>(kRetrSessions);
    double peerPss = peer.peakPssKb / static_cast<double>(kRetrSessions);
    std::printf("zovpop3d: %.1f MB/s, peak PSS %ld kB (with logons %ld kB, idle %ld kB), %.1f kB per session, "
                "failed sessions %d%s%s\n",
                zov.bestMBps, zov.peakPssKb, zov.runPeakPssKb, zov.idlePssKb, zovPss, zov.failedSessions,
                zov.firstError.empty() ? "" : ": ", zov.firstError.c_str());
    std::printf("dovecot:  %.1f MB/s, peak PSS %ld kB (with logons %ld kB, idle %ld kB), %.1f kB per session, "
                "failed sessions %d%s%s\n",
                peer.bestMBps, peer.peakPssKb, peer.runPeakPssKb, peer.idlePssKb, peerPss, peer.failedSessions,
                peer.firstError.empty() ? "" : ": ", peer.firstError.c_str());
    bool valid = g_ready && zov.failedSessions == 0 && peer.bestMBps > 0 && peer.peakPssKb > 0;
    double throughputRatio = valid ? zov.bestMBps / peer.bestMBps : 0;
    double memoryRatio = valid ? zovPss / peerPss : 0;
    std::printf("throughput ratio %.2f (target >= 1.0), memory ratio %.2f (target <= 1.0)\n", throughputRatio,
                memoryRatio);
    std::printf("%s pop3_throughput\n", valid && throughputRatio >= 1.0 ? "PASS" : "FAIL");
    std::printf("%s pop3_memory\n", valid && memoryRatio <= 1.0 ? "PASS" : "FAIL");

    const Latency& zovLogon = g_latency["zovpop3d"];
    const Latency& peerLogon = g_latency["dovecot"];
    std::printf("logons of %d sessions at once: zovpop3d p50 %.0f ms p99 %.0f ms (failed %d), "
                "dovecot p50 %.0f ms p99 %.0f ms (failed %d)\n",
                kUsers, zovLogon.p50 * 1e3, zovLogon.p99 * 1e3, zovLogon.failed, peerLogon.p50 * 1e3,
                peerLogon.p99 * 1e3, peerLogon.failed);
    bool logonValid = g_ready && zovLogon.p99 > 0 && peerLogon.p99 > 0;
    double logonRatio = logonValid ? zovLogon.p99 / peerLogon.p99 : 0;
    std::printf("logon p99 ratio %.2f (target <= 0.5)\n", logonRatio);
    std::printf("%s pop3_logon_p99\n", logonValid && logonRatio <= 0.5 ? "PASS" : "FAIL");
    return 0;
}
