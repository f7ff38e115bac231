// STORE: flag changes, each a rename of the message file.
#include <cstdio>

#include "access/imap4/messages.h"
#include "platform/base/asciicase.h"
#include "platform/base/lasterror.h"

namespace {

// Pairs a flag's name with a pointer to its member, so that one table can drive the printing, the
// parsing and the change of flags.
struct FlagName {
    const char* name;
    bool FolderFlags::*flag;
};

// STORE's order; FETCH's swaps Flagged and Deleted.
constexpr FlagName kStoreOrder[] = {
    {"\\Recent", &FolderFlags::recent},   {"\\Answered", &FolderFlags::answered},
    {"\\Flagged", &FolderFlags::flagged}, {"\\Deleted", &FolderFlags::deleted},
    {"\\Seen", &FolderFlags::seen},       {"\\Draft", &FolderFlags::draft},
};
// Must hold the same six flags as the table above, or FETCH and STORE would show different flags
// for one message.
constexpr FlagName kFetchOrder[] = {
    {"\\Recent", &FolderFlags::recent},   {"\\Answered", &FolderFlags::answered},
    {"\\Deleted", &FolderFlags::deleted}, {"\\Flagged", &FolderFlags::flagged},
    {"\\Seen", &FolderFlags::seen},       {"\\Draft", &FolderFlags::draft},
};

// N is taken from the table passed in, so the loop covers it whole. Answered and Seen give "FLAGS
// (\Answered \Seen)"; with no flag set the result is "FLAGS ()".
template <size_t N> std::string FlagsText(const FolderFlags& flags, const FlagName (&order)[N])
{
    std::string out = "FLAGS (";
    bool first = true;
    for (const FlagName& f : order) {
        if (flags.*f.flag) {
            if (!first) {
                out += ' ';
            }
            out += f.name;
            first = false;
        }
    }
    out += ')';
    return out;
}

// Every "\" of `list` begins a name; it counts when it begins with one of
// the six names, in any case.
FolderFlags NamedFlags(std::string_view list)
{
    FolderFlags named;
    // The search goes on one character after each backslash, so separators don't matter:
    // "\Seen\Draft" names both flags. A word without a backslash is never looked at.
    for (size_t at = list.find('\\'); at != std::string_view::npos; at = list.find('\\', at + 1)) {
        std::string_view name = list.substr(at);
        for (const FlagName& f : kStoreOrder) {
            if (StartsWithNoCase(name, f.name)) {
                named.*f.flag = true;
            }
        }
    }
    return named;
}

// The FETCH line of one message in STORE's order, sent later with the
// tagged reply.
void PutStoreLine(IMAP4_SESSION* s, std::uint32_t number, std::uint32_t uid, const FolderFlags& flags)
{
    // Both buffers hold the largest 32-bit number: the head then takes 20 characters and the tail
    // 18, plus the terminator.
    char head[32];
    std::snprintf(head, sizeof head, "* %u FETCH (", number);
    char tail[32];
    std::snprintf(tail, sizeof tail, " UID %u)\r\n", uid);
    PutReply(s, head + StoreFlagsText(flags) + tail, false);
}

} // namespace

std::string FetchFlagsText(const FolderFlags& flags) { return FlagsText(flags, kFetchOrder); }
std::string StoreFlagsText(const FolderFlags& flags) { return FlagsText(flags, kStoreOrder); }

// Splits the text at its first blank into the item and the flag list: "+FLAGS.SILENT (\Seen)"
// gives mode kAdd, silent, with Seen named. On failure `*request` may be partly filled and must
// not be used.
bool ParseStoreRequest(std::string_view text, StoreRequest* request)
{
    *request = StoreRequest();
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return false;
    }
    std::string_view item = text.substr(0, blank);
    std::string_view list = text.substr(blank + 1);
    // Without a sign the mode stays as StoreRequest sets it up.
    if (!item.empty() && (item[0] == '+' || item[0] == '-')) {
        request->mode = item[0] == '+' ? StoreRequest::kAdd : StoreRequest::kRemove;
        item.remove_prefix(1);
    }
    if (EqualsNoCase(item, "FLAGS.SILENT")) {
        request->silent = true;
    } else if (!EqualsNoCase(item, "FLAGS")) {
        return false;
    }
    if (!list.empty() && list.front() == '(') {
        // A lone "(" is its own last character and fails here, so at least two characters are left
        // and `size() - 2` below can't wrap. "()" passes and names no flag, while an empty list
        // without parentheses is turned down.
        if (list.back() != ')') {
            return false;
        }
        list = list.substr(1, list.size() - 2);
    } else if (list.empty()) {
        return false;
    }
    request->named = NamedFlags(list);
    return true;
}

// Works out the new flags without touching the file. With Seen and Recent set, replacing by
// \Flagged gives Flagged and Recent: Seen goes because it isn't named, and Recent has its own
// exception.
FolderFlags ApplyStoreRequest(const FolderFlags& current, const StoreRequest& request)
{
    FolderFlags out = current;
    for (const FlagName& f : kStoreOrder) {
        bool named = request.named.*f.flag;
        switch (request.mode) {
        case StoreRequest::kAdd:
            out.*f.flag = current.*f.flag || named;
            break;
        case StoreRequest::kRemove:
            out.*f.flag = current.*f.flag && !named;
            break;
        case StoreRequest::kReplace:
            // Recent changes only when named.
            out.*f.flag = (f.flag == &FolderFlags::recent && !named) ? current.recent : named;
            break;
        }
    }
    return out;
}

void StoreFlags(IMAP4_SESSION* s, const std::vector<std::uint32_t>& numbers, const StoreRequest& request)
{
    std::vector<FolderEntry> entries;
    ScanFolder(s->szFolder, &entries);
    // Without write access nothing is renamed, yet each message still gets its line with the flags
    // it has, unless the request is silent.
    bool writable = FolderWritable(s);
    for (std::uint32_t number : numbers) {
        std::uint32_t uid = s->Uids[number - 1];
        const FolderEntry* entry = FindEntryByUid(entries, uid);
        if (!entry) {
            continue; // expunged by another session
        }
        // `now` is what the client will be told: the flags as read, replaced by the wanted ones
        // only after SetMessageFlags succeeds.
        FolderFlags now = entry->flags;
        if (writable) {
            // A name changed meanwhile by another session: the change goes
            // onto its current flags, once.
            for (int attempt = 0; attempt < 2 && entry; ++attempt) {
                // Worked out anew in each round, since the rescan may have brought other flags.
                // Adding \Seen then keeps a \Flagged that another session has just set.
                FolderFlags wanted = ApplyStoreRequest(entry->flags, request);
                std::string renamed;
                if (SetMessageFlags(s->szFolder, entry->name, wanted, &renamed)) {
                    // An equal name means the flags were already as wanted, and no move is traced.
                    if (renamed != entry->name) {
                        MessageTrace(s, "MoveFile(%s/%s -> %s/%s)\n", s->szFolder.c_str(), entry->name.c_str(),
                                     s->szFolder.c_str(), renamed.c_str());
                    }
                    now = wanted;
                    break;
                }
                now = entry->flags;
                // Only a file not found under its old name is worth a second try. After any other
                // error, or a second failure, the reply shows the flags last read.
                if (GetLastError() != ERROR_FILE_NOT_FOUND || attempt == 1) {
                    break;
                }
                // The scan refills `entries` and leaves `entry` stale, so the UID is looked up
                // again before the loop condition tests it.
                ScanFolder(s->szFolder, &entries);
                entry = FindEntryByUid(entries, uid);
            }
            // The message disappeared between the two tries, so it gets no FETCH line, just like
            // one that was gone from the start.
            if (!entry) {
                continue;
            }
        }
        if (!request.silent) {
            PutStoreLine(s, number, uid, now);
        }
    }
}

int Imap4CmdStore(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        LeaveUnrecognized(s);
        return 1;
    }
    std::vector<std::uint32_t> numbers;
    std::string_view rest;
    StoreRequest request;
    // `rest` is filled by the first call and read by the second, so the two can't change places.
    // Both must pass before any flag is touched.
    if (!TakeSequenceSet(s, s->szArgs, &numbers, &rest) || !ParseStoreRequest(rest, &request)) {
        LeaveIllegal(s);
        return 1;
    }
    StoreFlags(s, numbers, request);
    LeaveCompleted(s);
    return 1;
}
