// Speed targets of the codecs on 1 MiB, single thread:
//   md5_vs_libcrypto     the suite's MD5 at 0.8 x libcrypto's EVP_md5 or better
//   base64_encode_1GBps  encoding at 1 GB/s of input or better
//   base64_decode_1GBps  decoding at 1 GB/s of output or better
// Prints "PASS <target>" or "FAIL <target>" for each and exits 0 either way.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/codec/base64.h"
#include "common/codec/md5.h"

namespace {

// Measures the MD5 and Base64 functions on one shared buffer and turns the measured byte rates
// into verdicts. The benchmarks report the bytes they handled, the library derives
// bytes_per_second from that, RateReporter keeps the value under the benchmark's name, and main
// looks it up after the run. The names passed to rate() must therefore match the registered
// functions. A benchmark that was filtered out or failed has no rate, counts as 0 and misses its
// target.
constexpr int kSize = 1 << 20;

const std::vector<char>& Data()
{
    // Built on first use and then shared; the fixed seed gives the same bytes in each run, so
    // rates can be compared.
    static const std::vector<char> data = [] {
        std::vector<char> d(kSize);
        std::mt19937 rng(42);
        for (char& c : d) c = static_cast<char>(rng());
        return d;
    }();
    return data;
}

const std::vector<char>& Encoded()
{
    static const std::vector<char> text = [] {
        // Base64 makes 4 characters of each 3 bytes begun: 4 x 349526 = 1398104 for 1 MiB, and one
        // byte more at the end.
        std::vector<char> t(4 * ((kSize + 2) / 3) + 1);
        Base64Encode(Data().data(), kSize, t.data(), static_cast<int>(t.size()));
        return t;
    }();
    return text;
}

void BM_Md5Suite(benchmark::State& state)
{
    unsigned char digest[16];
    for (auto _ : state) {
        Md5Digest(Data().data(), kSize, digest);
        // Makes the digest count as used, so the compiler can't drop the work.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Md5Suite);

void BM_Md5Libcrypto(benchmark::State& state)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One context serves the whole loop, since EVP_DigestInit_ex starts it afresh; its allocation
    // stays out of the timing.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const EVP_MD* md5 = EVP_md5();
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md5, nullptr);
        EVP_DigestUpdate(context, Data().data(), kSize);
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Md5Libcrypto);

void BM_Base64Encode(benchmark::State& state)
{
    // This call also builds the input and the encoded text before the timed loop starts.
    std::vector<char> out(Encoded().size());
    for (auto _ : state) {
        const int n = Base64Encode(Data().data(), kSize, out.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
        // Makes the compiler treat the bytes written to out as read by someone, so the stores
        // stay.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state)
{
    std::vector<char> out(kSize + 1);
    // Leaves out the extra last byte, so the decoder gets 1398104 characters, a multiple of 4.
    const int length = static_cast<int>(Encoded().size()) - 1;
    for (auto _ : state) {
        const int n = Base64Decode(Encoded().data(), length, out.data(), static_cast<int>(out.size()));
        // A run marked this way is skipped by RateReporter, so wrong output can't earn a PASS.
        if (n != kSize) state.SkipWithError("decoding failed");
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, not the text read, as the target is set on output.
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Base64Decode);

// Keeps the console output and remembers each benchmark's byte rate. No
// colour codes unless on a terminal, so each verdict starts its own line.
class RateReporter : public benchmark::ConsoleReporter {
public:
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Means and other aggregates are left out; with repetitions the last single run
            // overwrites the earlier ones.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

void Verdict(bool pass, const char* target, const std::string& detail)
{
    std::cout << (pass ? "PASS " : "FAIL ") << target << " (" << detail << ")" << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout.flush();

    auto rate = [&](const char* name) {
        const auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    char detail[128];

    const double ours = rate("BM_Md5Suite");
    const double theirs = rate("BM_Md5Libcrypto");
    // Without a libcrypto rate there is nothing to compare with: the ratio stays 0 and the verdict
    // is FAIL.
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    std::snprintf(detail, sizeof detail, "%.2f x libcrypto, need 0.80", ratio);
    Verdict(theirs > 0 && ratio >= 0.8, "md5_vs_libcrypto", detail);

    const double encode = rate("BM_Base64Encode");
    std::snprintf(detail, sizeof detail, "%.2f GB/s, need 1.00", encode / 1e9);
    // GB means 10^9 bytes here, so 1 MiB has to be done in about 1.05 ms.
    Verdict(encode >= 1e9, "base64_encode_1GBps", detail);

    const double decode = rate("BM_Base64Decode");
    std::snprintf(detail, sizeof detail, "%.2f GB/s of output, need 1.00", decode / 1e9);
    Verdict(decode >= 1e9, "base64_decode_1GBps", detail);

    benchmark::Shutdown();
    return 0;
}
