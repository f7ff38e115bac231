// Reply helpers the mailbox commands share: the tagged forms, the state
// check, one-name arguments and the ways a folder name is written back.
#pragma once
#include <optional>
#include <string>

#include "access/imap4/session.h"

// printf into a reply line of at most kImap4ReplySize characters.
std::string MailboxFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Leaves the tagged reply "<tag> <status> <cmd> <text>" for the forms that
// name only tag, status and command, e.g. ("OK", "completed").
void LeaveTagged(IMAP4_SESSION* session, const char* status, const char* text);
void LeaveCompleted(IMAP4_SESSION* session);
void LeaveIllegalArgument(IMAP4_SESSION* session);
void LeaveFailed(IMAP4_SESSION* session);

// The mailbox commands run in state 1 and 2; in state 0 this leaves
// "Command unrecognized" and answers false.
bool MailboxStateAllowed(IMAP4_SESSION* session);

// The arguments are exactly one astring; nullopt when they are not.
std::optional<std::string> OneMailboxName(const IMAP4_SESSION* session);

// Inside a quoted string of a LIST or LSUB line: "\" and '"' escaped.
std::string EscapeQuoted(const std::string& name);
// STATUS writes the name as an atom when it is one, else quoted.
std::string AtomOrQuoted(const std::string& name);

// Whether a name the client sent may be echoed in a reply: no control
// character could then end the line early or forge another.
bool EchoableName(const std::string& name);
