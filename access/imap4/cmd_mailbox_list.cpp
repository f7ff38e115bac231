// LIST and LSUB: a reference and a pattern; LSUB leaves out the folders
// that UNSUBSCRIBE marked.
#include "access/imap4/args.h"
#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"
#include "access/imap4/mailbox_replies.h"
#include "access/server/client.h"
#include "access/server/io.h"

namespace {

int List(IMAP4_SESSION* session, bool includeHidden)
{
    if (!MailboxStateAllowed(session)) {
        return 1;
    }
    if (includeHidden) {
        ServerTrace("[%08x]  pList: state = %d;\n", session->pClient ? session->pClient->nClientId : 0,
                    session->nState);
    }
    Imap4Args args(session->szArgs);
    std::optional<std::string> reference = args.AString();
    std::optional<std::string> pattern;
    if (reference && args.Space()) {
        pattern = args.ListMailbox();
    }
    if (!pattern || !args.AtEnd()) {
        Imap4ReplyIllegalArgument(session);
        return 1;
    }
    if (!ListMailboxes(session, *reference, *pattern, includeHidden)) {
        LeaveFailed(session);
        return 1;
    }
    Imap4ReplyCompleted(session);
    return 1;
}

} // namespace

int Imap4CmdList(IMAP4_SESSION* session) { return List(session, true); }

int Imap4CmdLsub(IMAP4_SESSION* session) { return List(session, false); }
