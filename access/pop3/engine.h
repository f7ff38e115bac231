// Inside the POP3 engine: the reply helpers and argument parsers the
// handlers share. Parsers that fail leave their own error reply.
#pragma once
#include <cstdint>
#include <string>

#include "access/maildrop/maildrop.h"
#include "access/server/client.h"

// Replies common to several commands.
extern const char kReplyNoSuchMessage[];   // a message command without maildrop
extern const char kReplyNoCommand[];       // an invalid message number
extern const char kReplyGeneralFailure[];  // the message cannot be opened
extern const char kReplyTooFewUser[];      // USER and APOP without their arguments

// The received command's first word, as typed (the text up to the first
// blank of szCommand).
std::string FirstWord(const POP3_SESSION& s);

// szReply = `text`; pszReply points at it.
void SetReply(POP3_SESSION& s, const char* text);
void SetReplyf(POP3_SESSION& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Wrong state (or unknown command): "-ERR unknown or invalid command in
// this state [%s]" with the first word (`wholeLine` false) or the whole
// line, cut to 80 characters, credentials masked; the log line is written
// (refused) with the first word as the command.
int RefuseInState(POP3_SESSION& s, bool wholeLine);
// "-ERR too many arguments for the %s command" for STAT and LAST with an
// argument; logged as refused with the first word.
int RefuseArguments(POP3_SESSION& s);

// Writes the command-log line (1 refused, 2 accepted, 6 QUIT) and returns 1.
int Logged(POP3_SESSION& s, int result);

// The decimal number of szCommand from byte `offset` on (leading blanks
// skipped, an optional sign, digits up to the first other character).
// False when the line is too short, no digit follows, or the value does not
// fit in 64 signed bits.
bool ParseNumberAt(const char* text, size_t offset, int64_t* value, const char** end = nullptr);

// The message number of RETR, DELE, LIST n, UIDL n: a live message of the
// maildrop. False with the no-such-message reply (no maildrop) or
// "-ERR command doesn't exist." (anything else).
bool TakeMessageNumber(POP3_SESSION& s, uint32_t* number);
// TOP's message number and line count (missing count 0, negative every
// line); the same failures.
bool TakeTopArguments(POP3_SESSION& s, uint32_t* number, uint64_t* lines);

// The length of szCommand; whether it holds a blank.
size_t CommandLength(const POP3_SESSION& s);
bool HasArgument(const POP3_SESSION& s);

// The text after the first blank (empty when there is none).
const char* ArgumentText(const POP3_SESSION& s);

// Takes the lock and reads the maildrop after a good account check; the
// reply of PASS and APOP: the maildrop, the overlap, an empty view when
// there is no maildrop directory, or "-ERR" with a short reason when it
// cannot be opened (the code traced and logged). `traces` adds the PASS
// trace lines.
void OpenMaildrop(CLIENT_CONTEXT* client, bool traces);

// Console and receive-log trace of the engine (masked by the caller).
void EngineTrace(CLIENT_CONTEXT* client, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The settings of the maildrop taken from the server's, once.
void EnsureEngineReady();
