// SEARCH: the keys tested against every message the session knows, each
// message read only when a key needs its date, size or text.
#include "access/imap4/messagereader.h"
#include "access/imap4/messages.h"
#include "access/imap4/search/search.h"
#include "platform/files/files.h"

namespace {

// One message of the scan as the keys see it; its file is read at most
// once, and only when a key asks.
class FolderSearchMessage : public SearchMessage {
public:
    FolderSearchMessage(MessageReader* reader, IMAP4_SESSION* s, std::vector<FolderEntry>* entries,
                        std::uint32_t number, const FolderEntry* entry)
        : reader_(reader), s_(s), entries_(entries), number_(number), uid_(entry->uid), entry_(*entry)
    {
    }

    std::uint32_t Number() override { return number_; }
    std::uint32_t Uid() override { return uid_; }
    unsigned Flags() override
    {
        const FolderFlags& f = entry_.flags;
        return (f.recent ? kSearchRecent : 0) | (f.answered ? kSearchAnswered : 0) |
               (f.flagged ? kSearchFlagged : 0) | (f.deleted ? kSearchDeleted : 0) | (f.seen ? kSearchSeen : 0) |
               (f.draft ? kSearchDraft : 0);
    }
    bool InternalDate(std::time_t* date) override
    {
        *date = UnixTimeFromFileTime(entry_.lastWrite);
        return true;
    }
    bool Size(std::uint64_t* size) override
    {
        if (!sized_) {
            sized_ = true;
            if (read_) {
                size_ = text_.size();
                sizeOk_ = textOk_;
            } else {
                sizeOk_ = reader_->Size(entry_.name, &size_) != FALSE;
                if (!sizeOk_) {
                    // Renamed meanwhile: the size comes with the text.
                    sizeOk_ = Load() && (size_ = text_.size(), true);
                }
            }
        }
        *size = size_;
        return sizeOk_;
    }
    bool Text(std::string_view* text) override
    {
        bool ok = Load();
        *text = text_;
        return ok;
    }

private:
    bool Load()
    {
        if (!read_) {
            read_ = true;
            const FolderEntry* entry = nullptr;
            textOk_ = ReadMessageByUid(reader_, s_->szFolder, entries_, uid_, &entry, &text_) != FALSE;
        }
        return textOk_;
    }

    MessageReader* reader_;
    IMAP4_SESSION* s_;
    std::vector<FolderEntry>* entries_;
    std::uint32_t number_;
    std::uint32_t uid_;
    FolderEntry entry_; // a copy: a rescan may replace the scan
    std::string text_;
    bool read_ = false;
    bool textOk_ = false;
    bool sized_ = false;
    bool sizeOk_ = false;
    std::uint64_t size_ = 0;
};

} // namespace

std::vector<std::uint32_t> SearchMessages(IMAP4_SESSION* s, const SearchQuery& query)
{
    std::vector<std::uint32_t> hits;
    std::vector<FolderEntry> entries;
    ScanFolder(s->szFolder, &entries);
    MessageReader reader;
    reader.OpenFolder(s->szFolder);
    SearchBounds bounds;
    bounds.lastNumber = static_cast<std::uint32_t>(s->Uids.size());
    bounds.lastUid = s->Uids.empty() ? 0 : s->Uids.back();
    for (std::uint32_t number = 1; number <= s->Uids.size(); ++number) {
        std::uint32_t uid = s->Uids[number - 1];
        const FolderEntry* entry = FindEntryByUid(entries, uid);
        if (!entry) {
            continue; // expunged by another session
        }
        FolderSearchMessage message(&reader, s, &entries, number, entry);
        if (MatchSearchKeys(query, message, bounds)) {
            hits.push_back(s->bUidMode ? uid : number);
        }
    }
    return hits;
}

int Imap4CmdSearch(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        LeaveUnrecognized(s);
        return 1;
    }
    SearchQuery query;
    switch (ParseSearchKeys(s->szArgs, &query)) {
    case SearchParse::kOk:
        break;
    case SearchParse::kIllegal:
        LeaveIllegal(s);
        return 1;
    case SearchParse::kComplex:
        LeaveComplex(s);
        return 1;
    }
    PutReply(s, SearchResponse(SearchMessages(s, query)), false);
    LeaveCompleted(s);
    return 1;
}
