// NOOP's report of the selected folder's changes, which the message
// commands send too after adding to that folder. Alone in its file so that
// handler tests can bring their own.
#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"

void (*const kImap4NoopReport)(IMAP4_SESSION* session) = Imap4ReportFolderChanges;
