// POP3 cost against the maildrop's size: one session of logon, STAT, LIST,
// UIDL and QUIT on maildrops of 1,000, 10,000 and 50,000 small messages,
// against zovpop3d and dovecot-pop3d with the same messages and hashes in
// the same run (the median of five sessions after one that warms the
// caches and lets dovecot build its indexes). Prints "PASS pop3_scale_peer"
// when zovpop3d's session at 50,000 takes at most the peer's time and
// "PASS pop3_scale_linear" when it costs at most 60 times the one at 1,000.
#include "fixture.h"
#include "pop3client.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSizes[] = {1000, 10000, 50000};
constexpr int kTimedSessions = 5;
constexpr size_t kMessageSize = 600;

// The median seconds of the timed sessions, or a negative value.
double MedianSession(int port, const SessionLogin& login, int count, std::string* error)
{
    std::vector<double> seconds;
    for (int run = 0; run <= kTimedSessions; ++run) {
        double s = TimeListingSession(port, login, count, error);
        if (s < 0) {
            return -1;
        }
        if (run > 0) {
            seconds.push_back(s);
        }
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

} // namespace

int main()
{
    BenchFixture fixture;
    FixturePlan plan;
    plan.users = 3;
    plan.messageCount = kSizes[2];
    plan.messagesOf = [](int user) { return kSizes[user]; };
    plan.make = [](int index) { return MakeBenchMessage(index, kMessageSize); };
    bool ready = PrepareFixture(&fixture, plan) && StartZovpop3d(&fixture) && StartDovecot(&fixture);
    if (!ready) {
        std::printf("set-up failed: %s\n", fixture.error.empty() ? "a server did not start" : fixture.error.c_str());
        RemoveFixture(&fixture);
        std::printf("FAIL pop3_scale_peer\nFAIL pop3_scale_linear\n");
        return 0;
    }

    std::map<std::string, std::vector<double>> figures;
    bool valid = true;
    for (auto [name, port] : {std::pair<std::string, int>{"dovecot", fixture.dovecotPort},
                              std::pair<std::string, int>{"zovpop3d", fixture.zovPort}}) {
        for (int u = 0; u < 3; ++u) {
            std::string error;
            double s = MedianSession(port, fixture.sessions[static_cast<size_t>(u)], kSizes[u], &error);
            if (s < 0) {
                std::printf("%s, %d messages: %s\n", name.c_str(), kSizes[u], error.c_str());
                valid = false;
            }
            figures[name].push_back(s);
        }
    }
    RemoveFixture(&fixture);

    for (int u = 0; u < 3; ++u) {
        std::printf("%6d messages: zovpop3d %8.1f ms, dovecot %8.1f ms, ratio %.2f\n", kSizes[u],
                    figures["zovpop3d"][u] * 1e3, figures["dovecot"][u] * 1e3,
                    figures["dovecot"][u] > 0 ? figures["zovpop3d"][u] / figures["dovecot"][u] : 0);
    }
    const std::vector<double>& zov = figures["zovpop3d"];
    double peerRatio = valid ? zov[2] / figures["dovecot"][2] : 0;
    double growth = valid && zov[0] > 0 ? zov[2] / zov[0] : 0;
    std::printf("at 50,000: %.2f of dovecot's time (target <= 1.0); 50,000 costs %.1f x 1,000 (target <= 60)\n",
                peerRatio, growth);
    std::printf("%s pop3_scale_peer\n", valid && peerRatio <= 1.0 ? "PASS" : "FAIL");
    std::printf("%s pop3_scale_linear\n", valid && growth <= 60 ? "PASS" : "FAIL");
    return 0;
}
