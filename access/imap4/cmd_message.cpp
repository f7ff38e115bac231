// CHECK, CLOSE and EXPUNGE: the selected folder's housekeeping.
#include <cstdio>

#include "access/imap4/messages.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Deletes the message `uid` when it is still marked Deleted. A name that
// vanished meanwhile (another session renamed it) is looked up once more.
// True when the message is no longer in the folder.
bool DeleteIfDeleted(const std::string& folder, std::uint32_t uid, std::vector<FolderEntry>* entries)
{
    // The second round is for a renamed file only. Its flags are read afresh, so a message that
    // lost its Deleted mark in the meantime is kept.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FolderEntry* entry = FindEntryByUid(*entries, uid);
        if (!entry) {
            // A UID that is not in the listing counts as deleted, so the caller drops it from the
            // map and reports it like its own deletions.
            return true;
        }
        if (!entry->flags.deleted) {
            return false;
        }
        std::string path = folder + "/" + entry->name;
        if (DeleteFile(path.c_str())) {
            return true;
        }
        // The error code must be read before ScanFolder runs, as later file calls may replace it.
        // Any other error leaves the message in place.
        if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt == 1) {
            return false;
        }
        // The rescan refills the caller's vector, so `entry` must not be used after it. The next
        // round looks the UID up again.
        ScanFolder(folder, entries);
    }
    return false;
}

} // namespace

void ExpungeMessages(IMAP4_SESSION* s, bool report)
{
    if (!FolderWritable(s)) {
        return;
    }
    std::vector<FolderEntry> entries;
    ScanFolder(s->szFolder, &entries);
    std::vector<std::uint32_t> kept;
    kept.reserve(s->Uids.size());
    for (std::uint32_t uid : s->Uids) {
        if (!DeleteIfDeleted(s->szFolder, uid, &entries)) {
            kept.push_back(uid);
            continue;
        }
        if (report) {
            char line[48];
            // The number is the message's position once earlier removals are counted. If 2 and 3
            // of four messages go, `kept` holds one UID both times, and the client reads "* 2
            // EXPUNGE" twice.
            std::snprintf(line, sizeof line, "* %zu EXPUNGE\r\n", kept.size() + 1);
            PutReply(s, line, false);
        }
    }
    s->Uids = std::move(kept);
    s->nExists = static_cast<std::uint32_t>(s->Uids.size());
}

int Imap4CmdCheck(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        LeaveUnrecognized(s);
        return 1;
    }
    LeaveCompleted(s);
    return 1;
}

int Imap4CmdClose(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        LeaveUnrecognized(s);
        return 1;
    }
    // The expunge needs szFolder, Uids and the read-only mark of the selected folder, so it comes
    // before they are reset.
    ExpungeMessages(s, false);
    s->nState = kImap4Authorization;
    s->szFolder = s->szBaseDir;
    s->Uids.clear();
    s->bFolderShared = false;
    s->bReadOnly = false;
    LeaveCompleted(s);
    return 1;
}

int Imap4CmdExpunge(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        LeaveUnrecognized(s);
        return 1;
    }
    ExpungeMessages(s, true);
    LeaveCompleted(s);
    return 1;
}
