// CREATE, DELETE and RENAME: the folder tree itself.
#include "access/imap4/args.h"
#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"
#include "access/imap4/mailbox_replies.h"
#include "access/imap4/store/store.h"

namespace {

void LeaveNoRightNamed(IMAP4_SESSION* session, const std::string& name)
{
    session->szReply = Imap4Format("%s %s %s \"%s\" doesn't have right\r\n", session->szTag.c_str(), "NO",
                                   session->szCommand.c_str(), name.c_str());
}

void LeaveCreateFailed(IMAP4_SESSION* session, const std::string& name)
{
    // The name would stand unquoted in the reply line, so one that EchoableName turns down gets
    // the plain failure reply without it.
    if (!EchoableName(name)) {
        LeaveFailed(session);
        return;
    }
    session->szReply = Imap4Format("%s %s [TRYCREATE] %s failed\r\n", session->szTag.c_str(), "NO", name.c_str());
}

} // namespace

int Imap4CmdCreate(IMAP4_SESSION* session)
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
    // This goes before the rights check, since `folder.shared` is known only once the name is
    // resolved.
    if (ResolveFolder(session, *name, true, &folder) != FolderNameError::None) {
        LeaveCreateFailed(session, *name);
        return 1;
    }
    if (folder.shared && !session->bSharedWrite) {
        LeaveNoRightNamed(session, *name);
        return 1;
    }
    // A folder that can't be made gets the same [TRYCREATE] reply as a name that can't be
    // resolved, so the client can't tell the two apart.
    if (!CreateFolder(folder)) {
        LeaveCreateFailed(session, *name);
        return 1;
    }
    Imap4ReplyCompleted(session);
    return 1;
}

int Imap4CmdDelete(IMAP4_SESSION* session)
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
    // The inbox is turned down by its name before anything is resolved, so no path to it ever
    // reaches DeleteFolder.
    if (IsInboxName(*name) || ResolveFolder(session, *name, false, &folder) != FolderNameError::None) {
        LeaveFailed(session);
        return 1;
    }
    // The rights check stands between resolving and deleting: it needs `folder.shared`, and
    // nothing on disk may change before it has passed.
    if (folder.shared && !session->bSharedWrite) {
        LeaveNoRightNamed(session, *name);
        return 1;
    }
    if (!DeleteFolder(folder)) {
        LeaveFailed(session);
        return 1;
    }
    LeaveTagged(session, "OK", "successful");
    return 1;
}

int Imap4CmdRename(IMAP4_SESSION* session)
{
    if (!MailboxStateAllowed(session)) {
        return 1;
    }
    Imap4Args args(session->szArgs);
    std::optional<std::string> oldName = args.AString();
    std::optional<std::string> newName;
    // When the old name or the blank after it can't be read, `newName` stays empty, so the one
    // test below covers each way the two arguments can be wrong, including text left over after
    // them.
    if (oldName && args.Space()) {
        newName = args.AString();
    }
    if (!newName || !args.AtEnd()) {
        Imap4ReplyIllegalArgument(session);
        return 1;
    }
    FolderPath from;
    FolderPath to;
    // Both names are resolved before rights are looked at, because either side may lie in the
    // shared tree. If either fails, nothing is renamed.
    if (ResolveFolder(session, *oldName, false, &from) != FolderNameError::None ||
        ResolveFolder(session, *newName, false, &to) != FolderNameError::None) {
        LeaveTagged(session, "NO", "fails");
        return 1;
    }
    // A folder stays in its tree, own or shared, and only a session with
    // write access changes the shared one, from either side.
    if ((from.shared || to.shared) && !session->bSharedWrite) {
        LeaveTagged(session, "NO", "doesn't have right");
        return 1;
    }
    // RenameFolder runs only when both folders lie in the same tree. A move from the own tree to
    // the shared one therefore ends in "fails" with write access, and in "doesn't have right"
    // without it.
    if (from.shared != to.shared || !RenameFolder(from, to)) {
        LeaveTagged(session, "NO", "fails");
        return 1;
    }
    LeaveTagged(session, "OK", "successful");
    return 1;
}
