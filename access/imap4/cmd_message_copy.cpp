// COPY: the messages into another folder, each with its flags and date,
// under the target's next UIDs; all or nothing.
#include "access/imap4/args.h"
#include "access/imap4/messages.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Removes the copies made so far; their UIDs stay used.
void RemoveCopies(const FolderPath& target, const std::vector<std::string>& made)
{
    for (const std::string& name : made) {
        DeleteFile((target.path + "/" + name).c_str());
    }
}

} // namespace

CopyResult CopyMessages(IMAP4_SESSION* s, const std::vector<std::uint32_t>& numbers, const FolderPath& target)
{
    if (target.shared && !s->bSharedWrite) {
        return CopyResult::kNoRight;
    }
    // One snapshot: copies into the selected folder are never met again.
    std::vector<FolderEntry> entries;
    ScanFolder(s->szFolder, &entries);
    FolderWriter writer;
    if (!writer.Open(target.path)) {
        // The error is read at once, before another call can replace it. A path that isn't there
        // becomes kNoTarget, which the command answers with [TRYCREATE]; other errors are plain
        // failures.
        DWORD error = GetLastError();
        return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? CopyResult::kNoTarget
                                                                                : CopyResult::kFailed;
    }
    std::vector<std::string> made;
    for (std::uint32_t number : numbers) {
        // `number` is a position counted from 1 in the session's UID map, so the caller must pass
        // values from 1 to Uids.size().
        std::uint32_t uid = s->Uids[number - 1];
        const FolderEntry* entry = FindEntryByUid(entries, uid);
        bool copied = false;
        // The second round is only for a source that was not found under its listed name. Any
        // other error ends the loop with `copied` still false.
        for (int attempt = 0; attempt < 2 && entry; ++attempt) {
            std::string source = s->szFolder + "/" + entry->name;
            std::uint32_t newUid = 0;
            if (writer.AddFile(source.c_str(), entry->flags, nullptr, &newUid)) {
                // The writer hands back only the UID, so the file's name is put together from the
                // UID and the flags. RemoveCopies depends on it to find the copy again.
                made.push_back(FolderMessageName(newUid, entry->flags));
                MessageTrace(s, "CopyFile(%s -> %s/%s)\n", source.c_str(), target.path.c_str(), made.back().c_str());
                copied = true;
                break;
            }
            if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt == 1) {
                break;
            }
            // Renamed by another session meanwhile: its current name.
            ScanFolder(s->szFolder, &entries);
            // The rescan refilled `entries`, so the old pointer is stale and must be replaced
            // before the loop tests it. A null result ends the loop.
            entry = FindEntryByUid(entries, uid);
        }
        // This test must come before the one on `copied`, which is false here too: a message that
        // is gone is skipped, while one that is there but can't be copied undoes the whole
        // command.
        if (!entry) {
            continue; // expunged by another session: nothing to copy
        }
        if (!copied) {
            // The writer is closed before the files are removed. If the third of three messages
            // fails, the first two copies are deleted and the target gains none.
            writer.Close();
            RemoveCopies(target, made);
            return CopyResult::kFailed;
        }
    }
    writer.Close();
    return CopyResult::kDone;
}

int Imap4CmdCopy(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        LeaveUnrecognized(s);
        return 1;
    }
    std::vector<std::uint32_t> numbers;
    std::string_view rest;
    if (!TakeSequenceSet(s, s->szArgs, &numbers, &rest)) {
        LeaveIllegal(s);
        return 1;
    }
    Imap4Args args(rest);
    std::optional<std::string> mailbox = args.AString();
    if (!mailbox || !args.AtEnd()) {
        LeaveIllegal(s);
        return 1;
    }
    // Resolving and existing are separate questions: a usable name may still have no folder behind
    // it, and only that case invites the client to create it.
    FolderPath target;
    if (ResolveFolder(s, *mailbox, true, &target) != FolderNameError::None) {
        LeaveCommandFailed(s);
        return 1;
    }
    if (!target.exists) {
        LeaveTryCreate(s, *mailbox);
        return 1;
    }
    switch (CopyMessages(s, numbers, target)) {
    case CopyResult::kDone:
        // The report runs only after success and ahead of the completed line, so a copy into the
        // selected folder is announced within the same command.
        ReportAddedMessages(s, target.path);
        LeaveCompleted(s);
        break;
    case CopyResult::kNoRight:
        LeaveNoRight(s);
        break;
    case CopyResult::kNoTarget:
        LeaveTryCreate(s, *mailbox);
        break;
    case CopyResult::kFailed:
        LeaveCommandFailed(s);
        break;
    }
    return 1;
}
