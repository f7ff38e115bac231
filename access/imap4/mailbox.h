// The mailbox commands: SELECT and EXAMINE open a folder, CREATE, DELETE
// and RENAME change the folder tree, LIST and LSUB walk it, SUBSCRIBE and
// UNSUBSCRIBE set the subscription mark, STATUS counts a folder without
// opening it, NAMESPACE names the namespaces. Each is a handler of the
// session contract (access/imap4/session.h) and returns 1.
#pragma once
#include <string>

#include "access/imap4/session.h"

int Imap4CmdSelect(IMAP4_SESSION* session);
int Imap4CmdExamine(IMAP4_SESSION* session);
int Imap4CmdCreate(IMAP4_SESSION* session);
int Imap4CmdDelete(IMAP4_SESSION* session);
int Imap4CmdRename(IMAP4_SESSION* session);
int Imap4CmdSubscribe(IMAP4_SESSION* session);
int Imap4CmdUnsubscribe(IMAP4_SESSION* session);
int Imap4CmdList(IMAP4_SESSION* session);
int Imap4CmdLsub(IMAP4_SESSION* session);
int Imap4CmdStatus(IMAP4_SESSION* session);
int Imap4CmdNamespace(IMAP4_SESSION* session);

// The LIST and LSUB walker: puts one "* LIST" (or "* LSUB", the command as
// written) line per folder that `reference` and `pattern` name; LSUB
// (includeHidden false) leaves out unsubscribed folders. False when the
// names are refused (nothing was put).
bool ListMailboxes(IMAP4_SESSION* session, const std::string& reference, const std::string& pattern,
                   bool includeHidden);

// NOOP's report in state 2: new mail comes into INBOX, the selected folder
// is scanned afresh, and the client hears "* n EXPUNGE" for each message
// that has gone (highest number first), then EXISTS and RECENT when the
// folder changed. The session's number->UID map follows.
void Imap4ReportFolderChanges(IMAP4_SESSION* session);
