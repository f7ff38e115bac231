// The IMAP4 benchmarks' installation: one temporary directory holding the
// suite's root and a dovecot-imapd configuration with the same accounts,
// hashes, messages and folders, and the start and stop of both servers.
// Account 0 holds the messages in INBOX and the empty folders; the others
// have an empty INBOX and serve the logon runs.
#pragma once
#include "bench/support/benchsetup.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace imap4bench {

struct Plan {
    int messages = 0;
    int folders = 0;     // "Folder001".. beside INBOX
    int logonUsers = 0;  // accounts with an empty INBOX
    std::function<std::string(int index)> make; // message `index` (number index + 1)
};

struct Fixture {
    std::string dir;     // the temporary directory
    std::string zovRoot; // dir/zov
    int zovPort = 0;
    int dovecotPort = 0;
    pid_t zovPid = -1;
    pid_t dovecotPid = -1;
    std::vector<SessionLogin> sessions; // [0] the mailbox, then the logon accounts
    std::string error;                  // set-up failure
};

// Everything but the servers. False with fixture->error on failure.
bool Prepare(Fixture* fixture, const Plan& plan);
// The suite's server, when it is built; false with fixture->error set
// when it is not or does not greet.
bool StartZovimap4d(Fixture* fixture);
bool StartDovecot(Fixture* fixture);
void StopServers(Fixture* fixture);
void Remove(Fixture* fixture);

// The word that only messages kSearchHits hold (message numbers).
constexpr const char kSearchWord[] = "xylophonequetzal";
constexpr int kSearchHits[] = {2500, 5000, 7500};

// Message `index`: RFC 5322 headers, then about 2 KB of text; every fourth
// a multipart/mixed with an attachment, every seventh other one a
// multipart/alternative; numbers kSearchHits hold kSearchWord in the text.
std::string MakeMessage(int index);

} // namespace imap4bench
