// SUBSCRIBE and UNSUBSCRIBE: the folder's hidden mark. A folder that does
// not exist is accepted, as a failed mark change is not reported.
#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"
#include "access/imap4/mailbox_replies.h"
#include "access/imap4/store/store.h"

namespace {

int Subscription(IMAP4_SESSION* session, bool subscribed)
{
    if (!MailboxStateAllowed(session)) {
        return 1;
    }
    std::optional<std::string> name = OneMailboxName(session);
    if (!name) {
        Imap4ReplyIllegalArgument(session);
        return 1;
    }
    FolderPath folder;
    if (ResolveFolder(session, *name, true, &folder) != FolderNameError::None) {
        LeaveFailed(session);
        return 1;
    }
    if (folder.shared && !session->bSharedWrite) {
        LeaveTagged(session, "NO", "doesn't have right");
        return 1;
    }
    SetFolderSubscribed(folder, subscribed);
    Imap4ReplyCompleted(session);
    return 1;
}

} // namespace

int Imap4CmdSubscribe(IMAP4_SESSION* session) { return Subscription(session, true); }

int Imap4CmdUnsubscribe(IMAP4_SESSION* session) { return Subscription(session, false); }
