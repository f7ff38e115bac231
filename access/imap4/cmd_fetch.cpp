// FETCH: one response per message, every item from one read of the file
// at most (its header alone for ENVELOPE, none for what the text cache
// knows); reading the text without PEEK marks the message seen.
#include <cstdio>
#include <memory>
#include <optional>

#include "access/imap4/fetchcache.h"
#include "access/imap4/mime/mime.h"

#include "access/imap4/messagereader.h"
#include "access/imap4/messages.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// What the items of one FETCH take from the message's content.
struct FetchNeeds {
    bool raw = false;        // the bytes themselves (sections, RFC822)
    bool envelope = false;
    bool body = false;
    bool structure = false;
    bool size = false;
    bool time = false;       // INTERNALDATE: the file's time
    bool any() const { return raw || envelope || body || structure || size; }
};

FetchNeeds NeedsOf(const std::vector<FetchItem>& items)
{
    FetchNeeds needs;
    for (const FetchItem& item : items) {
        switch (item.kind) {
        case FetchAtt::Envelope:
            needs.envelope = true;
            break;
        case FetchAtt::Body:
            needs.body = true;
            break;
        case FetchAtt::BodyStructure:
            needs.structure = true;
            break;
        case FetchAtt::Rfc822Size:
            needs.size = true;
            break;
        case FetchAtt::InternalDate:
            needs.time = true;
            break;
        case FetchAtt::Rfc822:
        case FetchAtt::Rfc822Header:
        case FetchAtt::Rfc822Text:
        case FetchAtt::BodySection:
            needs.raw = true;
            break;
        default:
            break;
        }
    }
    return needs;
}

// The needs `texts` does not answer yet.
FetchNeeds Missing(const FetchNeeds& needs, const FetchTexts* texts)
{
    FetchNeeds missing = needs;
    if (texts) {
        missing.envelope = needs.envelope && !texts->envelope;
        missing.body = needs.body && !texts->body;
        missing.structure = needs.structure && !texts->bodyStructure;
        missing.size = needs.size && !texts->size;
    }
    return missing;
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
    const FetchNeeds needs = NeedsOf(items);
    bool marksSeen = false;
    for (const FetchItem& item : items) {
        marksSeen = marksSeen || FetchItemMarksSeen(item);
    }
    marksSeen = marksSeen && FolderWritable(s);
    // One snapshot for the command; the files are stat'ed only when an
    // item needs their time.
    std::vector<FolderEntry> entries;
    if (needs.time) {
        ScanFolder(s->szFolder, &entries);
    } else {
        ScanFolderNames(s->szFolder, &entries);
    }
    MessageReader reader;
    FetchCacheKey key;
    bool cacheable = false;
    if (needs.any()) {
        cacheable = reader.OpenFolder(s->szFolder) && FolderCacheIdentity(reader.FolderFd(), &key);
    }
    FetchCache& cache = SharedFetchCache();
    std::string text;
    std::string batch;  // responses without a literal, sent in blocks
    const FetchTexts none;
    for (std::uint32_t number : numbers) {
        std::uint32_t uid = s->Uids[number - 1];
        const FolderEntry* entry = FindEntryByUid(entries, uid);
        if (!entry) {
            continue;
        }
        key.uid = uid;
        std::shared_ptr<const FetchTexts> cached = cacheable ? cache.Find(key) : nullptr;
        FetchNeeds missing = Missing(needs, cached.get());
        // Read before the response starts, so a message gone is left out:
        // all of it for the structure or the bytes (or a size not known
        // beside a header), its header alone for ENVELOPE.
        bool whole = missing.raw || missing.body || missing.structure || (missing.envelope && missing.size);
        std::uint64_t size = 0;
        bool read = false;
        if (whole || missing.envelope) {
            if (!ReadMessageByUid(&reader, s->szFolder, &entries, uid, &entry, &text, !whole)) {
                continue;
            }
            read = true;
        } else if (missing.size) {
            if (!SizeByUid(&reader, s->szFolder, &entries, uid, &entry, &size)) {
                continue;
            }
        }
        const FetchTexts* texts = cached ? cached.get() : &none;
        if (missing.envelope || missing.body || missing.structure || missing.size) {
            auto filled = std::make_shared<FetchTexts>(*texts);
            std::optional<MimeTree> tree;
            auto parsed = [&]() -> const MimeTree& {
                if (!tree) {
                    tree = ParseMime(text);
                }
                return *tree;
            };
            if (missing.envelope) {
                filled->envelope = FetchEnvelope(text);
            }
            if (missing.body) {
                filled->body = FetchBodyStructure(parsed(), false);
            }
            if (missing.structure) {
                filled->bodyStructure = FetchBodyStructure(parsed(), true);
            }
            if (missing.size) {
                filled->size = whole ? text.size() : size;
            }
            if (cacheable) {
                cache.Store(key, filled);
            }
            cached = std::move(filled);
            texts = cached.get();
        }
        bool changed = marksSeen && MarkSeen(s, &entries, uid, &entry);
        if (!entry) {
            continue;
        }
        if (!FetchItems(s, number, *entry, read && whole ? &text : nullptr, *texts, items, changed,
                        needs.raw ? nullptr : &batch)) {
            return;
        }
    }
    FlushFetchBatch(s, &batch);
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
