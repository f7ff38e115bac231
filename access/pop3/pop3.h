// The POP3 command engine: states 0 (authorization), 1 (user given),
// 2 (transaction), 4 (update) and 5 (quit); one handler per command, each
// leaving one reply and writing one command-log line; the dispatcher sends
// the reply. Registered with the framework by the program.
#pragma once
#include <chrono>
#include <cstddef>

#include "access/server/client.h"

// The pause before the reply to the n-th failed PASS or APOP of one
// connection (n from 1): one unit (1 s), doubled for each further failure,
// at most 8 units. The pause holds no lock; a stop cuts it short.
std::chrono::milliseconds LogonFailureDelay(unsigned failures);
// Tests shorten the unit.
void SetLogonDelayUnit(std::chrono::milliseconds unit);

// Performs the command of `line` (`length` bytes, with its line end; the
// command text ends at the first CR, LF or NUL), sends its reply and
// returns 0 after QUIT, 1 otherwise.
int DispatchPop3Command(CLIENT_CONTEXT* client, const char* line, size_t length);

// The framework's session-end hook: commits after QUIT (state 5), frees
// the maildrop and releases the lock; a session ended otherwise commits
// nothing.
void Pop3SessionEnd(CLIENT_CONTEXT* client);

// Handlers, each (client) -> 1.
int Pop3CmdUser(CLIENT_CONTEXT* client);
int Pop3CmdPass(CLIENT_CONTEXT* client);
int Pop3CmdApop(CLIENT_CONTEXT* client);
int Pop3CmdStat(CLIENT_CONTEXT* client);
int Pop3CmdList(CLIENT_CONTEXT* client);
int Pop3CmdRetr(CLIENT_CONTEXT* client);
int Pop3CmdDele(CLIENT_CONTEXT* client);
int Pop3CmdNoop(CLIENT_CONTEXT* client);
int Pop3CmdLast(CLIENT_CONTEXT* client);
int Pop3CmdRset(CLIENT_CONTEXT* client);
int Pop3CmdTop(CLIENT_CONTEXT* client);
int Pop3CmdUidl(CLIENT_CONTEXT* client);
int Pop3CmdQuit(CLIENT_CONTEXT* client);
int Pop3CmdUnknown(CLIENT_CONTEXT* client);
