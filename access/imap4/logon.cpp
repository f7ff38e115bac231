// The set-up after a successful logon: the session moves to state 1 with
// its mailbox directory, the shared folders of its $Shared file, and the
// INBOX folder into which the new mail of the maildrop is imported.
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "access/imap4/imap4.h"
#include "access/imap4/login.h"
#include "access/imap4/logon.h"
#include "access/imap4/store/store.h"
#include "access/server/io.h"
#include "access/server/settings.h"
#include "platform/files/files.h"

namespace {

std::atomic<unsigned> g_logons{0};

} // namespace

unsigned Imap4NextSessionNumber() { return g_logons.fetch_add(1) + 1; }

void Imap4AfterLogon(IMAP4_SESSION* s)
{
    s->nState = kImap4Authorization;
    if (s->pClient) {
        ServerTrace("[%08x]  pContext[%08x]->State = Imap4Authorization;\n", s->pClient->nClientId,
                    s->pClient->nClientId);
        // Logged on: the deadline of the logon no longer applies.
        s->pClient->Session().nAuthDeadline = 0;
    }
    if (s->szBaseDir.empty()) {
        SetBaseDirectory(s);
    }
    // The shared folders are this user's: the server's, unless the user's
    // $Shared names others (a failed attempt for another user left none).
    s->szSharedRoot = Imap4dSettings.SharedRoot;
    if (!s->szSharedRoot.empty() && s->szSharedRoot.back() != '/') {
        s->szSharedRoot += '/';
    }
    s->bSharedWrite = Imap4dSettings.SharedMode != 0;
    s->bFolderShared = false;
    s->bReadOnly = false;
    s->Uids.clear();
    if (!s->szBaseDir.empty()) {
        ReadSharedFile(s);
        s->szFolder = s->szBaseDir + kInboxName;
        // Usually there already; a failure costs the import only.
        ::mkdir(s->szFolder.c_str(), kMailboxDirMode);
        s->nUidNext = ReadUidFile(s->szFolder.c_str());
        ImportInboxMessages(s);
    }
    s->szFolder = s->szBaseDir;
    Imap4Log(s, "Success");
    s->nSession = Imap4NextSessionNumber();
}
