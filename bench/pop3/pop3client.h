// The benchmark's POP3 client: one blocking session per thread that logs
// on with USER/PASS, RETRs every message and checks each against the
// expected text after undoing the dot-stuffing.
#pragma once
#include "bench/support/benchsetup.h"

#include <latch>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ClientRunResult {
    double seconds = 0;
    std::uint64_t messageBytes = 0; // unstuffed bytes checked
    int failedSessions = 0;
    std::string firstError;
};

// Runs all sessions at once against 127.0.0.1:`port`; each RETRs 1..count
// and finds the expected message by its first line "X-Bench-Index: N".
// With `allLoggedOn` (a latch of sessions.size()), each session counts it
// down after its logon and waits for the others before its first RETR, so
// that every session is open at once while the messages go out.
ClientRunResult RunSessions(int port, const std::vector<SessionLogin>& sessions, int count,
                            const std::vector<std::string>& expected, std::latch* allLoggedOn = nullptr);

// Logs every session on at once (USER, PASS) and quits; the seconds from
// each connect to its PASS reply, in session order (negative: failed).
std::vector<double> RunLogons(int port, const std::vector<SessionLogin>& sessions);

// One session of logon, STAT, LIST, UIDL and QUIT on a maildrop of
// `count` messages; its seconds, or a negative value with *error set.
double TimeListingSession(int port, const SessionLogin& login, int count, std::string* error);
