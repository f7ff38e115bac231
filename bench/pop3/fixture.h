// The benchmark's installation: one temporary directory holding the suite's
// root (200 accounts, their maildrops as hard links of 100 messages) and a
// dovecot-pop3d configuration with the same accounts, hashes and messages;
// starting and stopping both servers; sampling the PSS of a process tree.
#pragma once
#include "pop3client.h"

#include <sys/types.h>

#include <string>
#include <vector>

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

constexpr int kUsers = 200;
constexpr int kMessages = 100;
constexpr size_t kMessageSize = 50 * 1024;

// Everything but the servers. False with fixture->error on failure.
bool PrepareFixture(BenchFixture* fixture);
bool StartZovpop3d(BenchFixture* fixture);
bool StartDovecot(BenchFixture* fixture);
void StopServers(BenchFixture* fixture);
void RemoveFixture(BenchFixture* fixture);

// Sum of Pss (kB) of `root` and all its descendants.
long TreePssKb(pid_t root);
