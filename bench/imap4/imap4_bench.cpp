// IMAP4 benchmark against dovecot-imapd on loopback, both holding the same
// 10,000 messages in INBOX and 500 further folders, with the same accounts
// and hashes. Every figure is the median of five runs after a warm-up, the
// runs of the two servers taking turns; each target compares dovecot's
// time with zovimap4d's in the same run ("PASS <target>" when the ratio is
// at least the target, else "FAIL"):
//   imap4_select                SELECT INBOX                          >= 1.0
//   imap4_list                  LIST "" "*" over 501 folders          >= 1.0
//   imap4_logins_sequential     LOGIN + LOGOUT one after another      >= 1.0
//   imap4_logins_concurrent     the same on 25 connections at once    >= 1.0
//   imap4_fetch_envelope        FETCH 1:* (FLAGS ENVELOPE)            >= 1.0
//   imap4_fetch_bodystructure   FETCH 1:* BODYSTRUCTURE               >= 1.0
//   imap4_search_text           SEARCH TEXT of a word in 3 messages   >= 0.5
//   imap4_uid_store             UID STORE of a flag on 1,000 messages >= 1.0
// A command a server answers with BAD (not built there yet), or a server
// that does not run, gives "SKIP <target>" with the reason instead.
#include "fixture.h"
#include "imap4client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMessages = 10000;
constexpr int kFolders = 500;
constexpr int kLogonUsers = 25;
constexpr int kRuns = 5;
constexpr int kSelectsPerRun = 10;
constexpr int kListsPerRun = 5;
constexpr int kSequentialLogins = 40;
constexpr int kConcurrentLoginsEach = 8;
constexpr int kStoreMessages = 1000;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point begin)
{
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// One server as the benchmark sees it.
struct Side {
    std::string name;
    int port = 0;
    std::string down;                     // why it does not take part
    std::unique_ptr<Imap4Client> session; // account 0, INBOX selected
    bool flagged = false;                 // UIDs 1:1000 carry \Flagged
};

// How one timed operation went.
struct Outcome {
    bool bad = false;  // the server answered BAD: the command is not there
    std::string error; // anything else that went wrong
};

// One timed operation on a side: the seconds per unit measured.
using Operation = std::function<double(Side&, Outcome*)>;

// The result of one target on one side.
struct Figure {
    double seconds = -1; // median per unit
    std::string skip;    // not run: why
    std::string error;   // failed: why
};

// Checks `r` and records the failure; true when it is an OK.
bool Check(const Imap4Reply& r, const std::string& what, Outcome* out)
{
    if (r.status == "OK") {
        return true;
    }
    if (r.status == "BAD") {
        out->bad = true;
        out->error = what + " answered " + r.tagged;
    } else {
        out->error = what + ": " + (r.answered ? r.tagged : r.error);
    }
    return false;
}

double TimeSelects(Side& s, Outcome* out)
{
    auto begin = Clock::now();
    for (int i = 0; i < kSelectsPerRun; ++i) {
        std::vector<std::string> lines;
        Imap4Reply r = s.session->Command("SELECT INBOX", &lines);
        if (!Check(r, "SELECT INBOX", out)) {
            return -1;
        }
        std::string exists = "* " + std::to_string(kMessages) + " EXISTS\r\n";
        if (std::find(lines.begin(), lines.end(), exists) == lines.end()) {
            out->error = "SELECT INBOX: no \"" + exists.substr(0, exists.size() - 2) + "\"";
            return -1;
        }
    }
    return Since(begin) / kSelectsPerRun;
}

double TimeLists(Side& s, Outcome* out)
{
    auto begin = Clock::now();
    for (int i = 0; i < kListsPerRun; ++i) {
        Imap4Reply r = s.session->Command("LIST \"\" \"*\"");
        if (!Check(r, "LIST", out)) {
            return -1;
        }
        if (r.untagged != kFolders + 1) {
            out->error = "LIST: " + std::to_string(r.untagged) + " folders, not " + std::to_string(kFolders + 1);
            return -1;
        }
    }
    return Since(begin) / kListsPerRun;
}

// One connection's LOGIN and LOGOUT; empty on success.
std::string LoginLogout(int port, const SessionLogin& login, bool* bad)
{
    Imap4Client c;
    std::string error;
    if (!c.Connect(port, &error)) {
        return error;
    }
    if (!c.Login(login, &error)) {
        *bad = error.rfind("LOGIN: BAD", 0) == 0;
        return error;
    }
    return c.Logout() ? "" : "LOGOUT failed";
}

const imap4bench::Fixture* g_fixture = nullptr;

double TimeSequentialLogins(Side& s, Outcome* out)
{
    auto begin = Clock::now();
    for (int i = 0; i < kSequentialLogins; ++i) {
        const SessionLogin& login = g_fixture->sessions[1 + static_cast<size_t>(i % kLogonUsers)];
        std::string error = LoginLogout(s.port, login, &out->bad);
        if (!error.empty()) {
            out->error = login.user + ": " + error;
            return -1;
        }
    }
    return Since(begin) / kSequentialLogins;
}

double TimeConcurrentLogins(Side& s, Outcome* out)
{
    std::mutex m;
    std::vector<std::thread> threads;
    auto begin = Clock::now();
    for (int t = 0; t < kLogonUsers; ++t) {
        threads.emplace_back([&, t] {
            const SessionLogin& login = g_fixture->sessions[1 + static_cast<size_t>(t)];
            for (int i = 0; i < kConcurrentLoginsEach; ++i) {
                bool bad = false;
                std::string error = LoginLogout(s.port, login, &bad);
                if (!error.empty()) {
                    std::lock_guard lock(m);
                    out->bad = out->bad || bad;
                    if (out->error.empty()) {
                        out->error = login.user + ": " + error;
                    }
                    return;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    return out->error.empty() ? Since(begin) / (kLogonUsers * kConcurrentLoginsEach) : -1;
}

// A command over the whole folder whose reply holds one response per message.
Operation PerMessage(const std::string& command, size_t responses)
{
    return [command, responses](Side& s, Outcome* out) {
        auto begin = Clock::now();
        Imap4Reply r = s.session->Command(command);
        double seconds = Since(begin);
        if (!Check(r, command, out)) {
            return -1.0;
        }
        if (r.untagged < responses) {
            out->error = command + ": " + std::to_string(r.untagged) + " responses, not " + std::to_string(responses);
            return -1.0;
        }
        return seconds;
    };
}

double TimeSearch(Side& s, Outcome* out)
{
    std::string command = std::string("SEARCH TEXT \"") + imap4bench::kSearchWord + "\"";
    std::vector<std::string> lines;
    auto begin = Clock::now();
    Imap4Reply r = s.session->Command(command, &lines);
    double seconds = Since(begin);
    if (!Check(r, command, out)) {
        return -1;
    }
    std::string expected = "* SEARCH";
    for (int hit : imap4bench::kSearchHits) {
        expected += " " + std::to_string(hit);
    }
    for (std::string line : lines) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (line.rfind("* SEARCH", 0) == 0) {
            if (line == expected) {
                return seconds;
            }
            out->error = command + ": \"" + line + "\", not \"" + expected + "\"";
            return -1;
        }
    }
    out->error = command + ": no SEARCH response";
    return -1;
}

// Sets \Flagged on UIDs 1:1000 and clears it on the next call, by turns.
double TimeStore(Side& s, Outcome* out)
{
    std::string command =
        "UID STORE 1:" + std::to_string(kStoreMessages) + (s.flagged ? " -" : " +") + "FLAGS (\\Flagged)";
    double seconds = PerMessage(command, kStoreMessages)(s, out);
    s.flagged = !s.flagged;
    return seconds;
}

// Warm-up, then kRuns runs of `op`, the sides by turns; a side that fails
// or answers BAD leaves the target.
std::vector<Figure> Measure(std::vector<Side>& sides, const Operation& op)
{
    std::vector<Figure> figures(sides.size());
    std::vector<std::vector<double>> seconds(sides.size());
    for (int run = 0; run <= kRuns; ++run) {
        for (size_t i = 0; i < sides.size(); ++i) {
            Figure& f = figures[i];
            if (!sides[i].down.empty() || !f.skip.empty() || !f.error.empty()) {
                if (!sides[i].down.empty()) {
                    f.skip = sides[i].down;
                }
                continue;
            }
            Outcome out;
            double s = op(sides[i], &out);
            if (s < 0) {
                (out.bad ? f.skip : f.error) = out.error.empty() ? "failed" : out.error;
            } else if (run > 0) {
                seconds[i].push_back(s);
            }
        }
    }
    for (size_t i = 0; i < sides.size(); ++i) {
        if (figures[i].skip.empty() && figures[i].error.empty()) {
            std::sort(seconds[i].begin(), seconds[i].end());
            figures[i].seconds = seconds[i][seconds[i].size() / 2];
        }
    }
    return figures;
}

struct Target {
    const char* name;
    const char* what;
    double target;
    Operation op;
    bool rate; // print units per second instead of milliseconds
};

std::string Shown(const Figure& f, bool rate)
{
    char text[64];
    if (f.seconds < 0) {
        return f.skip.empty() ? "failed" : "not run";
    }
    if (rate) {
        std::snprintf(text, sizeof text, "%.1f/s", 1 / f.seconds);
    } else {
        std::snprintf(text, sizeof text, "%.2f ms", f.seconds * 1e3);
    }
    return text;
}

// Sessions of account 0 that read INBOX and log out: the peer settles its
// index and cache files of a new folder over its first sessions (a second
// one still replays the first one's log at each SELECT), and hands the
// first the Recent messages. Answers are not checked here; the targets
// check their own.
void WarmUp(Side& side)
{
    for (int session = 0; session < 3 && side.down.empty(); ++session) {
        Imap4Client c;
        std::string error;
        if (!c.Connect(side.port, &error) || !c.Login(g_fixture->sessions[0], &error)) {
            side.down = side.name + ": " + error;
            return;
        }
        for (const char* command :
             {"SELECT INBOX", "FETCH 1:* (FLAGS ENVELOPE)", "FETCH 1:* BODYSTRUCTURE", "LIST \"\" \"*\""}) {
            c.Command(command);
        }
        c.Logout();
    }
}

// Connects and logs account 0 in; SELECT is left to the first target.
void OpenSession(Side& side)
{
    if (!side.down.empty()) {
        return;
    }
    side.session = std::make_unique<Imap4Client>();
    std::string error;
    if (!side.session->Connect(side.port, &error) || !side.session->Login(g_fixture->sessions[0], &error)) {
        side.down = side.name + ": " + error;
    }
}

} // namespace

int main()
{
    imap4bench::Fixture fixture;
    g_fixture = &fixture;
    imap4bench::Plan plan;
    plan.messages = kMessages;
    plan.folders = kFolders;
    plan.logonUsers = kLogonUsers;
    plan.make = imap4bench::MakeMessage;

    std::vector<Side> sides(2);
    sides[0].name = "dovecot";
    sides[1].name = "zovimap4d";
    bool prepared = imap4bench::Prepare(&fixture, plan);
    if (!prepared) {
        std::printf("set-up failed: %s\n", fixture.error.c_str());
        sides[0].down = sides[1].down = "set-up failed";
    } else {
        if (!imap4bench::StartDovecot(&fixture)) {
            sides[0].down = fixture.error;
        }
        if (!imap4bench::StartZovimap4d(&fixture)) {
            sides[1].down = fixture.error;
        }
    }
    sides[0].port = fixture.dovecotPort;
    sides[1].port = fixture.zovPort;
    for (Side& side : sides) {
        WarmUp(side);
        OpenSession(side);
        if (!side.down.empty()) {
            std::printf("%s skipped: %s\n", side.name.c_str(), side.down.c_str());
        }
    }

    std::string fetchAll = "FETCH 1:* ";
    std::vector<Target> targets = {
        {"imap4_select", "SELECT INBOX (10,000 messages)", 1.0, TimeSelects, false},
        {"imap4_list", "LIST \"\" \"*\" (501 folders)", 1.0, TimeLists, false},
        {"imap4_fetch_envelope", "FETCH 1:* (FLAGS ENVELOPE)", 1.0, PerMessage(fetchAll + "(FLAGS ENVELOPE)", kMessages),
         false},
        {"imap4_fetch_bodystructure", "FETCH 1:* BODYSTRUCTURE", 1.0, PerMessage(fetchAll + "BODYSTRUCTURE", kMessages),
         false},
        {"imap4_search_text", "SEARCH TEXT (3 hits)", 0.5, TimeSearch, false},
        {"imap4_uid_store", "UID STORE 1:1000 +/-FLAGS", 1.0, TimeStore, false},
        {"imap4_logins_sequential", "LOGIN+LOGOUT, sequential", 1.0, TimeSequentialLogins, true},
        {"imap4_logins_concurrent", "LOGIN+LOGOUT, 25 at once", 1.0, TimeConcurrentLogins, true},
    };
    std::vector<std::string> verdicts;
    std::printf("%-26s %-34s %12s %12s %7s\n", "target", "operation", "dovecot", "zovimap4d", "ratio");
    for (const Target& t : targets) {
        std::vector<Figure> f = Measure(sides, t.op);
        const Figure& peer = f[0];
        const Figure& zov = f[1];
        double ratio = peer.seconds > 0 && zov.seconds > 0 ? peer.seconds / zov.seconds : 0;
        char ratioText[16] = "-";
        if (ratio > 0) {
            std::snprintf(ratioText, sizeof ratioText, ratio < 0.1 ? "%.3f" : "%.2f", ratio);
        }
        std::printf("%-26s %-34s %12s %12s %7s\n", t.name, t.what, Shown(peer, t.rate).c_str(),
                    Shown(zov, t.rate).c_str(), ratioText);
        std::fflush(stdout);
        char line[512];
        if (!peer.error.empty() || !zov.error.empty()) {
            std::snprintf(line, sizeof line, "FAIL %s (%s: %s)", t.name, peer.error.empty() ? "zovimap4d" : "dovecot",
                          (peer.error.empty() ? zov.error : peer.error).c_str());
        } else if (!peer.skip.empty() || !zov.skip.empty()) {
            std::snprintf(line, sizeof line, "SKIP %s (not run: %s)", t.name,
                          (zov.skip.empty() ? "dovecot: " + peer.skip : "zovimap4d: " + zov.skip).c_str());
        } else {
            std::snprintf(line, sizeof line, "%s %s (ratio %s, target >= %.1f)", ratio >= t.target ? "PASS" : "FAIL",
                          t.name, ratioText, t.target);
        }
        verdicts.push_back(line);
    }
    for (Side& side : sides) {
        if (side.session) {
            side.session->Logout();
        }
    }
    imap4bench::Remove(&fixture);
    std::printf("(dovecot's time over zovimap4d's; logins as the rates' ratio)\n");
    for (const std::string& v : verdicts) {
        std::printf("%s\n", v.c_str());
    }
    return 0;
}
