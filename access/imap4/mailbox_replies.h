// Reply helpers the mailbox commands share beside the engine's
// (access/imap4/imap4.h): the tagged forms that name only tag, status and
// command, the state check, one-name arguments, the ways a folder name is
// written back, and UIDNEXT as it is told.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/imap4/session.h"
#include "access/imap4/store/store.h"

// Leaves the tagged reply "<tag> <status> <cmd> <text>", e.g. ("NO",
// "failed").
void LeaveTagged(IMAP4_SESSION* session, const char* status, const char* text);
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

// UIDNEXT as SELECT and STATUS tell it: the uid file's number, or above the
// highest UID present when that is higher (the next message gets such one).
std::uint32_t PredictedUidNext(std::uint32_t fromFile, const std::vector<FolderEntry>& entries);
