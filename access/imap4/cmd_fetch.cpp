// FETCH: one response per message, every item from one read of the file;
// reading the text without PEEK marks the message seen.
#include <cstdio>

#include "access/imap4/messagereader.h"
#include "access/imap4/messages.h"
#include "platform/base/lasterror.h"

namespace {

bool NeedsText(const FetchItem& item)
{
    switch (item.kind) {
    case FetchAtt::Envelope:
    case FetchAtt::Body:
    case FetchAtt::BodyStructure:
    case FetchAtt::Rfc822:
    case FetchAtt::Rfc822Header:
    case FetchAtt::Rfc822Text:
    case FetchAtt::BodySection:
        return true;
    default:
        return false;
    }
}

// Seen set and Recent cleared, when the folder may change. The flags now
// in effect end in `*entry` (of the current scan). A name gone meanwhile is
// looked up once more; true when the flags changed.
bool MarkSeen(IMAP4_SESSION* s, std::vector<FolderEntry>* entries, std::uint32_t uid, const FolderEntry** entry)
{
    for (int attempt = 0; attempt < 2 && *entry; ++attempt) {
        FolderFlags wanted = (*entry)->flags;
        wanted.seen = true;
        wanted.recent = false;
        if (wanted == (*entry)->flags) {
            return false;
        }
        std::string renamed;
        if (SetMessageFlags(s->szFolder, (*entry)->name, wanted, &renamed)) {
            FolderEntry& changed = (*entries)[static_cast<size_t>(*entry - entries->data())];
            changed.flags = wanted;
            changed.name = renamed;
            return true;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt == 1) {
            return false;
        }
        ScanFolder(s->szFolder, entries);
        *entry = FindEntryByUid(*entries, uid);
    }
    return false;
}

// RFC822.SIZE alone: the exact length without reading the message (a
// scrambled file's hex counts half).
bool SizeByUid(MessageReader* reader, const std::string& folder, std::vector<FolderEntry>* entries,
               std::uint32_t uid, const FolderEntry** entry, std::uint64_t* size)
{
    for (int attempt = 0; attempt < 2 && *entry; ++attempt) {
        if (reader->Size((*entry)->name, size)) {
            return true;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt == 1) {
            return false;
        }
        ScanFolder(folder, entries);
        *entry = FindEntryByUid(*entries, uid);
    }
    return false;
}

} // namespace

void FetchMessages(IMAP4_SESSION* s, const std::vector<std::uint32_t>& numbers, const std::vector<FetchItem>& items)
{
    bool needsText = false;
    bool needsSize = false;
    bool marksSeen = false;
    for (const FetchItem& item : items) {
        needsText = needsText || NeedsText(item);
        needsSize = needsSize || item.kind == FetchAtt::Rfc822Size;
        marksSeen = marksSeen || FetchItemMarksSeen(item);
    }
    marksSeen = marksSeen && FolderWritable(s);
    std::vector<FolderEntry> entries;
    ScanFolder(s->szFolder, &entries);
    MessageReader reader;
    if (needsText || needsSize) {
        reader.OpenFolder(s->szFolder);
    }
    std::string text;
    for (std::uint32_t number : numbers) {
        std::uint32_t uid = s->Uids[number - 1];
        const FolderEntry* entry = FindEntryByUid(entries, uid);
        if (!entry) {
            continue;
        }
        // Opened before the response starts: a message gone is left out.
        std::uint64_t size = 0;
        if (needsText) {
            if (!ReadMessageByUid(&reader, s->szFolder, &entries, uid, &entry, &text)) {
                continue;
            }
            size = text.size();
        } else if (needsSize && !SizeByUid(&reader, s->szFolder, &entries, uid, &entry, &size)) {
            continue;
        }
        bool changed = marksSeen && MarkSeen(s, &entries, uid, &entry);
        if (!entry) {
            continue;
        }
        if (!FetchItems(s, number, *entry, needsText ? &text : nullptr, size, items, changed)) {
            return;
        }
    }
}

int Imap4CmdFetch(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        s->szReply = s->szTag + " NO " + s->szCommand + " invalid command\r\n";
        return 1;
    }
    std::vector<std::uint32_t> numbers;
    std::string_view rest;
    if (!TakeSequenceSet(s, s->szArgs, &numbers, &rest)) {
        LeaveIllegal(s);
        return 1;
    }
    std::vector<FetchItem> items;
    switch (ExpandFetchMacro(rest, s->bUidMode, &items)) {
    case FetchParse::Ok:
        break;
    case FetchParse::Bad:
        LeaveIllegal(s);
        return 1;
    case FetchParse::TooComplex:
        LeaveComplex(s);
        return 1;
    }
    FetchMessages(s, numbers, items);
    LeaveCompleted(s);
    return 1;
}
