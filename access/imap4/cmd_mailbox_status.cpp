// STATUS counts a folder without opening it; NAMESPACE names the own and
// the shared namespace.
#include <vector>

#include "access/imap4/args.h"
#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"
#include "access/imap4/mailbox_replies.h"
#include "access/imap4/store/store.h"

namespace {

// The item list: "(" atoms ")" as RFC 3501 writes it, or bare atoms.
bool ReadStatusItems(Imap4Args* args, std::vector<std::string>* items)
{
    // The parentheses are optional but must match. "(MESSAGES UNSEEN)" and "MESSAGES UNSEEN" give
    // the same two items, while "MESSAGES)" stops at the ")" and then fails the final AtEnd test.
    bool parenthesised = args->Consume('(');
    while (!args->AtEnd() && args->Peek() != ')') {
        // A blank is required only between items, so none is taken before the first, and "()"
        // passes as an empty list.
        if (!items->empty() && !args->Space()) {
            return false;
        }
        std::optional<std::string> item = args->Atom();
        if (!item) {
            return false;
        }
        items->push_back(*item);
    }
    if (parenthesised && !args->Consume(')')) {
        return false;
    }
    return args->AtEnd();
}

bool Wants(const std::vector<std::string>& items, const char* item)
{
    for (const std::string& i : items) {
        if (i == item) { // with case, as the items have always been compared
            return true;
        }
    }
    return false;
}

} // namespace

int Imap4CmdStatus(IMAP4_SESSION* session)
{
    if (!MailboxStateAllowed(session)) {
        return 1;
    }
    Imap4Args args(session->szArgs);
    std::optional<std::string> name = args.AString();
    std::vector<std::string> items;
    // The order of these tests is the order of the arguments: each call moves `args` on, and the
    // first failure stops the reading.
    if (!name || !args.Space() || !ReadStatusItems(&args, &items)) {
        Imap4ReplyIllegalArgument(session);
        return 1;
    }
    FolderPath folder;
    if (ResolveFolder(session, *name, true, &folder) != FolderNameError::None) {
        LeaveFailed(session);
        return 1;
    }
    // The selected folder and its UIDVALIDITY stay; the counts are this
    // folder's afterwards.
    std::string savedFolder = session->szFolder;
    std::uint32_t savedValidity = session->nUidValidity;
    // CountEntries and GetUidValidity are handed the session rather than a path, so szFolder
    // points at the named folder until both have run.
    session->szFolder = folder.path;
    FolderSnapshot snapshot = ScanFolderSnapshot(session->szFolder);
    const std::vector<FolderEntry> none;
    const std::vector<FolderEntry>& entries = snapshot ? snapshot->entries : none;
    // The counts land in nExists, nRecent and nUnseen of the session, where the item table below
    // picks them up. A failed scan counts as an empty folder.
    CountEntries(entries, session);
    std::uint32_t next = PredictedUidNext(ReadUidFile(session->szFolder.c_str(), entries), entries);
    GetUidValidity(session);
    // The value has to be taken here, because the saved UIDVALIDITY overwrites the field two lines
    // further on.
    std::uint32_t validity = session->nUidValidity;
    session->szFolder = savedFolder;
    session->nUidValidity = savedValidity;

    struct Item {
        const char* name;
        std::uint32_t value;
    };
    // This table fixes the order of the answer, not the client's list: "(UNSEEN MESSAGES)" is
    // answered with MESSAGES first. An item asked for twice appears once, and an unknown item is
    // passed over in silence.
    const Item order[] = {{"MESSAGES", session->nExists},
                          {"RECENT", session->nRecent},
                          {"UIDNEXT", next},
                          {"UIDVALIDITY", validity},
                          {"UNSEEN", session->nUnseen}};
    std::string data;
    for (const Item& item : order) {
        if (Wants(items, item.name)) {
            data += Imap4Format("%s%s %lu", data.empty() ? "" : " ", item.name, static_cast<unsigned long>(item.value));
        }
    }
    PutReply(session, "* STATUS " + AtomOrQuoted(*name) + " (" + data + ")\r\n", true);
    Imap4ReplyCompleted(session);
    return 1;
}

int Imap4CmdNamespace(IMAP4_SESSION* session)
{
    if (!MailboxStateAllowed(session)) {
        return 1;
    }
    // The three places are the personal, the other users' and the shared namespace. The personal
    // one has an empty prefix, the second is NIL, and the third is NIL too when no shared root is
    // set.
    std::string line = "* NAMESPACE ((\"\" \"/\")) NIL ";
    line += session->szSharedRoot.empty() ? "NIL" : Imap4Format("((\"%s\" \"/\"))", kSharedPrefix);
    line += "\r\n";
    PutReply(session, line, true);
    Imap4ReplyCompleted(session);
    return 1;
}
