// The POP3 benchmarks' installation: one temporary directory holding the
// suite's root (accounts whose maildrops are hard links of shared message
// files) and a dovecot-pop3d configuration with the same accounts, hashes
// and messages; starting and stopping both servers; sampling the PSS of a
// process tree.
#pragma once
#include "pop3client.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// What to install: `users` accounts "u0000".., account u holding messages
// 0..messagesOf(u)-1 of `messageCount` texts made by `make` (each begins
// with "X-Bench-Index: N").
struct FixturePlan {
    int users = 0;
    int messageCount = 0;
    std::function<int(int user)> messagesOf;
    std::function<std::string(int index)> make;
};

struct BenchFixture {
    std::string dir;          // the temporary directory
    std::string zovRoot;      // dir/zov
    int zovPort = 0;
    int dovecotPort = 0;
    pid_t zovPid = -1;
    pid_t dovecotPid = -1;
    std::vector<SessionLogin> sessions;
    std::vector<std::string> messages; // unstuffed, index = X-Bench-Index
    std::string error;                 // set-up failure
};

// Everything but the servers. False with fixture->error on failure.
bool PrepareFixture(BenchFixture* fixture, const FixturePlan& plan);
bool StartZovpop3d(BenchFixture* fixture);
bool StartDovecot(BenchFixture* fixture);
void StopServers(BenchFixture* fixture);
void RemoveFixture(BenchFixture* fixture);

// A message of about `size` bytes: headers, then lines of varied length
// with dotted lines and 8-bit bytes, CR LF throughout.
std::string MakeBenchMessage(int index, size_t size);

// Sum of Pss (kB) of `root` and all its descendants.
long TreePssKb(pid_t root);
