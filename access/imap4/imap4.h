// The IMAP4 command engine on the access-server framework: the program's
// session hooks, the command reader, the dispatcher with its command
// table, and the handlers of the session commands and of the logon.
// Handlers follow the contract of access/imap4/session.h.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "access/imap4/session.h"

struct AccessServerProgram;

// ---- The program ------------------------------------------------------------

// Fills the session hooks of `program` (a copy of kImap4Program): the
// connection record, the greeting, the command reader and the close.
void SetImap4SessionHooks(AccessServerProgram* program);

// The framework's dispatcher: runs the command the reader assembled,
// sends its tagged reply; 0 ends the session (LOGOUT).
int DispatchImap4Client(CLIENT_CONTEXT* client, const char* line, size_t length);

// The session of a connection of the IMAP4 program.
IMAP4_SESSION* Imap4Session(CLIENT_CONTEXT* client);

// ---- Reading commands ---------------------------------------------------------

// The longest line of a command (without its line end, with it 4,095
// octets end the session) and the default bounds of its literals: each at
// most 4,096 octets, all of one command together at most 64 KiB.
constexpr size_t kImap4MaxLiteral = 4096;
constexpr size_t kImap4MaxCommandText = 64 * 1024;

// A command's own rule for the literals of its line (APPEND's message):
// the table row of the command points at it. `maxOctets` bounds each
// literal (and raises the command's whole bound by as much); `check`, when
// set, runs before the "+" of each literal with the arguments up to and
// with its "{n}": an empty result lets the octets come, any other text is
// the tagged reply that ends the command before a byte of it is read.
// `prompt`, when set, is the continuation request sent instead of the
// default one. The check sees the command's tag and name in the session.
struct Imap4LiteralRule {
    size_t maxOctets;
    std::string (*check)(IMAP4_SESSION* session, std::string_view args);
    const char* prompt = nullptr;
};

// The rule of `command` (the command name of a line, any case), or null.
const Imap4LiteralRule* FindImap4LiteralRule(std::string_view command);

// Reads the next command: a line up to its line feed, and while it ends in
// "{n}", the n octets of that literal (after "+ Ready for additional
// command text" unless they have arrived) and the line that follows. A
// literal over its bound, or a count that is no number, is refused with
// "<tag> BAD <cmd> illegal argument" and the reader goes on with the next
// line. For a command with its own rule (APPEND's message), octets that
// came without waiting for the request are read and dropped after a
// refusal, never run as commands; over the rule's bound, or without a
// count, the connection ends instead. Every line is traced (credentials masked, literals never), a line
// that arrived with the last one as RECV QUEUE. 1 with the command in the
// session's record, 0 when the connection ended.
int Imap4ReadCommand(CLIENT_CONTEXT* client);

// ---- Dispatch -------------------------------------------------------------------

// Splits `command` (line ends removed, literals inline) into tag, name and
// arguments, writes the command log line (not for LOGIN and AUTHENTICATE),
// runs the handler of the table (Imap4CmdUnknown when none) and sends its
// tagged reply. Returns the handler's result.
int DispatchImap4Command(IMAP4_SESSION* session, const std::string& command);

// NOOP's report of changes to the selected folder (state 2); null while no
// mailbox code is linked. Set in noop_report.cpp.
extern void (*const kImap4NoopReport)(IMAP4_SESSION* session);

// The handler of "UID <word>" for COPY, FETCH, STORE and SEARCH, or null.
Imap4Handler FindImap4UidHandler(std::string_view word);

// ---- Handlers -------------------------------------------------------------------

int Imap4CmdCapability(IMAP4_SESSION* session);
int Imap4CmdNoop(IMAP4_SESSION* session);
int Imap4CmdLogout(IMAP4_SESSION* session);
int Imap4CmdUid(IMAP4_SESSION* session);
int Imap4CmdUnknown(IMAP4_SESSION* session);
int Imap4CmdLogin(IMAP4_SESSION* session);
int Imap4CmdAuthenticate(IMAP4_SESSION* session);

// 1 when the user's MailDirectory holds "$offimap4" as a regular file.
int IsImap4Off(const IMAP4_SESSION* session);

// ---- Replies and logs ---------------------------------------------------------------

// printf into a reply line (at most kImap4ReplySize characters).
std::string Imap4Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// szReply = "<tag> OK <cmd> completed", "<tag> NO Command unrecognized:
// <cmd>", "<tag> BAD <cmd> illegal argument".
void Imap4ReplyCompleted(IMAP4_SESSION* session);
void Imap4ReplyUnrecognized(IMAP4_SESSION* session);
void Imap4ReplyIllegalArgument(IMAP4_SESSION* session);

// The command-log line of the current command with `result` ("",
// "Success", "failed"); LOGIN shows only its user name and " ****".
void Imap4Log(IMAP4_SESSION* session, const char* result);
