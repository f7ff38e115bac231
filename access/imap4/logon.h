// What a successful LOGIN or AUTHENTICATE sets up: the state, the
// mailbox directory, the shared folders, the INBOX folder with the import
// of new mail, the command-log line and the session number.
#pragma once
#include "access/imap4/session.h"

// Runs after the handler has left its OK reply. szUser is the account;
// szBaseDir, when already set, is its MailDirectory.
void Imap4AfterLogon(IMAP4_SESSION* session);

// The session number of the next logon (1, 2, ... across the process).
unsigned Imap4NextSessionNumber();
