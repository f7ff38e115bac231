// The number -> UID map a session has told its client: message numbers
// stay put between commands, whatever other sessions expunge, until this
// session reports the change.
#include <algorithm>

#include "access/imap4/store/store.h"

namespace {

// Holds a session's view of a folder as a vector of UIDs in which message number n is the element
// at n - 1. Loading replaces the view outright, while refreshing first works out what to tell the
// client. The entries must come in ascending UID order, since duplicates are dropped only when
// adjacent and the refresh uses binary searches.
std::vector<std::uint32_t> UidsOf(const std::vector<FolderEntry>& entries)
{
    std::vector<std::uint32_t> uids;
    uids.reserve(entries.size());
    for (const FolderEntry& e : entries) {
        if (uids.empty() || uids.back() != e.uid) { // one number per UID
            uids.push_back(e.uid);
        }
    }
    return uids;
}

} // namespace

void LoadSessionUids(IMAP4_SESSION* session, const std::vector<FolderEntry>& entries)
{
    session->Uids = UidsOf(entries);
    CountEntries(entries, session);
}

void LoadSessionUids(IMAP4_SESSION* session, const FolderListing& listing)
{
    session->Uids = listing.uids;
    session->nExists = static_cast<std::uint32_t>(listing.entries.size());
    session->nRecent = listing.recent;
    session->nUnseen = listing.unseen;
}

void RefreshSessionUids(IMAP4_SESSION* session, const std::vector<FolderEntry>& entries, UidMapChanges* changes)
{
    changes->expunged.clear();
    changes->added.clear();
    std::vector<std::uint32_t> now = UidsOf(entries);
    const std::vector<std::uint32_t>& old = session->Uids;
    // Runs from the highest number down, so a reported removal never shifts one still to come: old
    // {3, 5, 9} against {5} yields 3, then 1.
    for (std::size_t i = old.size(); i > 0; --i) {
        if (!std::binary_search(now.begin(), now.end(), old[i - 1])) {
            changes->expunged.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::uint32_t uid : now) {
        if (!std::binary_search(old.begin(), old.end(), uid)) {
            changes->added.push_back(uid);
        }
    }
    // Must come last: old refers to this same vector.
    session->Uids = std::move(now);
    CountEntries(entries, session);
}

void RefreshSessionListing(IMAP4_SESSION* session, const FolderListing& listing, UidMapChanges* changes)
{
    // With equal UIDs there is nothing to announce, but the counts are still reloaded below, as
    // flags can change without any UID changing.
    if (listing.uids != session->Uids) {
        RefreshSessionUids(session, listing.entries, changes);
        return;
    }
    changes->expunged.clear();
    changes->added.clear();
    LoadSessionUids(session, listing);
}
