// SELECT and EXAMINE: open a folder, tell its counts, UIDs and flags, and
// remember its messages by UID for the commands that follow.
#include <vector>

#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"
#include "access/imap4/mailbox_replies.h"
#include "access/imap4/store/store.h"

namespace {

const FolderListing kNoListing;

// No folder is selected after a failed SELECT; the state stays as it was.
void Deselect(IMAP4_SESSION* session)
{
    session->szFolder = session->szBaseDir;
    session->bFolderShared = false;
    session->bReadOnly = true;
    session->Uids.clear();
    session->nExists = session->nRecent = session->nUnseen = 0;
    session->szReply = Imap4Format("%s %s No such mailbox\r\n", session->szTag.c_str(), "NO");
}

// The untagged lines wait in the send buffer and go out with the tagged
// reply in one send: the same octets in the same order, one segment.
bool Put(IMAP4_SESSION* session, const std::string& line) { return PutReply(session, line, false); }

int Open(IMAP4_SESSION* session, bool examine)
{
    if (!MailboxStateAllowed(session)) {
        return 1;
    }
    std::optional<std::string> name = OneMailboxName(session);
    if (!name) {
        Imap4ReplyIllegalArgument(session);
        return 1;
    }
    session->bFolderShared = false;
    FolderPath folder;
    // What the folder rule opened serves UIDVALIDITY, the import's look at
    // the maildrop, the scan and the uid file.
    FolderFds fds;
    if (ResolveFolder(session, *name, true, &folder, &fds) != FolderNameError::None) {
        Deselect(session);
        return 1;
    }
    session->szFolder = folder.path;
    session->bFolderShared = folder.shared;
    const int fd = fds.folder.Get();
    if (fd < 0 || !GetUidValidityAt(session, fd)) {
        Deselect(session);
        return 1;
    }
    if (IsInboxName(*name)) {
        ImportInboxMessages(session, fds.root.Get()); // the root is szBaseDir
    }
    // One scan serves the UID map, the counts and the next UID.
    FolderSnapshot snapshot = ScanFolderSnapshotAt(session->szFolder, fd);
    const FolderListing& listing = snapshot ? *snapshot : kNoListing;
    LoadSessionUids(session, listing);
    session->nUidNext =
        PredictedUidNext(ReadUidFileAt(session->szFolder.c_str(), fd, listing.highest), listing.entries);

    Put(session, Imap4Format("* %lu EXISTS\r\n", static_cast<unsigned long>(session->nExists)));
    Put(session, Imap4Format("* %lu RECENT\r\n", static_cast<unsigned long>(session->nRecent)));
    if (listing.firstUnseen != 0) {
        unsigned long n = static_cast<unsigned long>(listing.firstUnseen);
        Put(session, Imap4Format("* %s [UNSEEN %lu] Message %lu is first unseen\r\n", "OK", n, n));
    }
    Put(session,
        Imap4Format("* %s [UIDVALIDITY %lu] UIDs valid\r\n", "OK", static_cast<unsigned long>(session->nUidValidity)));
    Put(session,
        Imap4Format("* %s [UIDNEXT %lu] Predicted next UID\r\n", "OK", static_cast<unsigned long>(session->nUidNext)));
    Put(session, "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n");
    if (examine) {
        Put(session, Imap4Format("* %s [PERMANENTFLAGS ()] Limited\r\n", "OK"));
    } else {
        Put(session,
            Imap4Format("* %s [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)] Limited\r\n", "OK"));
    }
    session->bReadOnly = examine || (session->bFolderShared && !session->bSharedWrite);
    session->szReply = Imap4Format("%s %s [%s] %s completed\r\n", session->szTag.c_str(), "OK",
                                   session->bReadOnly ? "READ-ONLY" : "READ-WRITE", session->szCommand.c_str());
    session->nState = kImap4MailboxSelected;
    return 1;
}

} // namespace

int Imap4CmdSelect(IMAP4_SESSION* session) { return Open(session, false); }

int Imap4CmdExamine(IMAP4_SESSION* session) { return Open(session, true); }

void Imap4ReportFolderChanges(IMAP4_SESSION* session)
{
    if (session->nState != kImap4MailboxSelected || session->szFolder == session->szBaseDir) {
        return;
    }
    bool inbox = !session->bFolderShared && session->szFolder == session->szBaseDir + kInboxName;
    if (inbox) {
        ImportInboxMessages(session);
    }
    FolderSnapshot snapshot = ScanFolderSnapshot(session->szFolder);
    const FolderListing& listing = snapshot ? *snapshot : kNoListing;
    if (inbox) {
        session->nUidNext = ReadUidFile(session->szFolder.c_str(), listing.entries);
    }
    UidMapChanges changes;
    RefreshSessionListing(session, listing, &changes);
    for (std::uint32_t n : changes.expunged) {
        PutReply(session, Imap4Format("* %u EXPUNGE\r\n", n), false);
    }
    if (!changes.expunged.empty() || !changes.added.empty()) {
        PutReply(session, Imap4Format("* %u EXISTS\r\n", session->nExists), false);
        PutReply(session, Imap4Format("* %u RECENT\r\n", session->nRecent), false);
    }
}
