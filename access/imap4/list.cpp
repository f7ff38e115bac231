// ListMailboxes: the walker behind LIST and LSUB. The reference and the
// pattern make one name below the own or the shared root, checked like any
// folder name, with wildcards in its last component only: "%" lists that
// level, "*" the matching folders and everything below them.
#include <vector>

#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"
#include "access/imap4/mailbox_replies.h"
#include "access/imap4/store/dircache.h"
#include "access/imap4/store/store.h"
#include "platform/base/asciicase.h"
#include "platform/files/files.h"

namespace {

struct Listing {
    std::string root; // szBaseDir or szSharedRoot
    bool shared = false;
    std::string directory; // below root, "" or ending in "/"
    std::string leaf;      // the last component, wildcards as "*"
    bool recursive = false;
    std::string shown; // written before each name: relative to the reference
};

std::string Slashes(std::string text)
{
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return text;
}

bool SharedName(const IMAP4_SESSION* session, const std::string& name)
{
    return !session->szSharedRoot.empty() && StartsWithNoCase(name, kSharedPrefix);
}

// The part up to and including the last "/", or "".
std::string DirectoryPart(const std::string& name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool PlanListing(const IMAP4_SESSION* session, const std::string& reference, const std::string& pattern, Listing* out)
{
    std::string below; // the name below the root
    std::string shownPattern = pattern;
    if (reference == "/") {
        out->root = session->szBaseDir;
        below = pattern;
    } else if (SharedName(session, reference)) {
        // Names of a shared reference are shown in full: the namespace is
        // part of every name a client may select.
        out->root = session->szSharedRoot;
        out->shared = true;
        below = reference.substr(sizeof kSharedPrefix - 1) + pattern;
        shownPattern = kSharedPrefix + below;
    } else if (reference.empty() && SharedName(session, pattern)) {
        out->root = session->szSharedRoot;
        out->shared = true;
        below = pattern.substr(sizeof kSharedPrefix - 1);
    } else {
        out->root = session->szBaseDir;
        below = reference + pattern;
    }

    if (CheckFolderPattern(below) != FolderNameError::None) {
        return false; // also a wildcard above the last level
    }
    size_t wildcard = below.find_first_of("*%");
    out->directory = DirectoryPart(below);
    out->leaf = below.substr(out->directory.size());
    out->recursive = wildcard != std::string::npos && below[wildcard] == '*';
    if (wildcard != std::string::npos && below[wildcard] == '%') {
        out->leaf[wildcard - out->directory.size()] = '*';
    }
    out->shown = DirectoryPart(shownPattern);
    return true;
}

void PutFolderLine(IMAP4_SESSION* session, const std::string& name)
{
    PutReply(session, Imap4Format("* %s () \"/\" \"%s\"\r\n", session->szCommand.c_str(), EscapeQuoted(name).c_str()),
             false);
}

// Lists `directory` (below the root) for `leaf`; with `recursive` each
// folder taken is followed by everything below it. `parent` is the
// identity of the level above as this walk read it (null at the top).
void Walk(IMAP4_SESSION* session, const Listing& listing, ListingWalk& cache, const DirectoryId* parent,
          const std::string& directory, const std::string& leaf, const std::string& shown, bool recursive,
          bool includeHidden)
{
    std::string path = listing.root + directory;
    if (!directory.empty()) {
        path.pop_back();
    }
    DirectoryId id;
    ChildFolderList children = ListChildFoldersInWalk(cache, path, parent, &id);
    if (!children) {
        return;
    }
    for (const ChildFolder& child : *children) {
        // A name no command could reach ("\\" counts as "/") is not shown.
        if ((child.hidden && !includeHidden) || !WildcardMatch(leaf, child.name) ||
            child.name.find('\\') != std::string::npos ||
            CheckFolderName(directory + child.name) != FolderNameError::None) {
            continue;
        }
        std::string name = EqualsNoCase(child.name, kInboxName) ? kInboxName : child.name;
        PutFolderLine(session, shown + name);
        if (recursive) {
            Walk(session, listing, cache, &id, directory + child.name + "/", "*", shown + name + "/", true,
                 includeHidden);
        }
    }
}

} // namespace

bool ListMailboxes(IMAP4_SESSION* session, const std::string& reference, const std::string& pattern, bool includeHidden)
{
    if (pattern.empty()) {
        PutReply(session, Imap4Format("* %s () \"/\" \"\"\r\n", session->szCommand.c_str()), false);
        return true;
    }
    Listing listing;
    if (!PlanListing(session, Slashes(reference), Slashes(pattern), &listing)) {
        return false;
    }
    // The levels above the last one are folders, found as the folder rule
    // finds them (INBOX in any case, other levels exactly or by case).
    std::string directory;
    if (!listing.directory.empty()) {
        FolderPath folder;
        std::string name = listing.directory.substr(0, listing.directory.size() - 1);
        if (listing.shared) {
            name = kSharedPrefix + name;
        }
        if (ResolveFolder(session, name, false, &folder) != FolderNameError::None) {
            return false;
        }
        if (!folder.exists) {
            return true;
        }
        directory = folder.relative + "/";
    }
    ListingWalk cache;
    Walk(session, listing, cache, nullptr, directory, listing.leaf, listing.shown, listing.recursive, includeHidden);
    return true;
}
