// The end of a POP3 session: deletions are committed only after QUIT.
#include <string.h>

#include "access/maildrop/maildrop.h"
#include "access/pop3/engine.h"
#include "access/pop3/pop3.h"

void Pop3SessionEnd(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (MAIL_DIRECTORY* dir = s.pDirectory) {
        if (s.nState == kStateQuit) {
            CommitMailDirectory(client, dir);
        }
        FreeMailDirectory(client, dir);
        s.pDirectory = nullptr;
    }
    explicit_bzero(s.szPassword, sizeof s.szPassword);
}
