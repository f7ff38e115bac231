// The folder rule: a mailbox name checked as a path below the user's
// mailbox directory or the shared root, then resolved to its stored
// spelling. Names that could climb out, hide, or reach a per-user file
// never become paths.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "access/imap4/store/store.h"
#include "access/maildrop/settings.h"
#include "platform/base/asciicase.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

namespace {

bool IsBadCharacter(unsigned char c)
{
    // The range test catches NUL first; strchr would find it too, as the string's terminator.
    // Bytes from 0x80 up pass, and so does "%", which CheckName handles itself.
    return c < 0x20 || c == 0x7F || std::strchr(":*?\"<>|", c) != nullptr;
}

// The per-user files of the mailbox directory a folder may not shadow.
bool IsReservedTopLevel(std::string_view name)
{
    static const char* const kNames[] = {kImportIndexName, "$LockFile", "$offpop3",    "$offimap4", "$Shared",
                                         "NQT.CTL",        "size.ctl",  "REPLIED.TXT", "NOREPLY.TXT"};
    for (const char* reserved : kNames) {
        if (EqualsNoCase(name, reserved)) {
            return true;
        }
    }
    return EqualsNoCase(name, g_maildropSettings.passwordFile);
}

} // namespace

const char* FolderNameErrorText(FolderNameError error)
{
    switch (error) {
    case FolderNameError::None: return "valid";
    case FolderNameError::Empty: return "empty name";
    case FolderNameError::Absolute: return "absolute name";
    case FolderNameError::BadComponent: return "bad component";
    case FolderNameError::BadCharacter: return "bad character";
    case FolderNameError::TooLong: return "name too long";
    case FolderNameError::Reserved: return "reserved name";
    case FolderNameError::NoRoot: return "no mailbox directory";
    }
    return "invalid name";
}

namespace {

// Shared body of the two public checks. The first failure found is returned, so the order of the
// tests decides the reason: "a:/.." gives BadCharacter, not BadComponent.
FolderNameError CheckName(std::string_view relative, bool wildcards)
{
    // This return also protects the front() calls below, which are undefined on an empty view.
    if (relative.empty()) {
        return wildcards ? FolderNameError::None : FolderNameError::Empty;
    }
    if (relative.front() == '/' || relative.front() == '\\') {
        return FolderNameError::Absolute;
    }
    std::size_t last = relative.find_last_of("/\\");
    last = last == std::string_view::npos ? 0 : last + 1;
    for (std::size_t i = 0; i < relative.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(relative[i]);
        bool wildcard = wildcards && i >= last && (c == '*' || c == '%');
        if (IsBadCharacter(c) && !wildcard) {
            return FolderNameError::BadCharacter;
        }
        // "%" is no bad character in itself, so a pattern needs this extra test for the components
        // before the last. A plain folder name may hold it anywhere.
        if (wildcards && i < last && c == '%') {
            return FolderNameError::BadCharacter;
        }
    }
    if (relative.size() > kMaxFolderNameBytes) {
        return FolderNameError::TooLong;
    }
    bool top = true;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = relative.find_first_of("/\\", pos);
        // After a trailing separator pos equals the size, where substr still gives an empty view
        // instead of throwing. So "a/" and "a//b" both end as BadComponent.
        std::string_view comp = relative.substr(pos, slash == std::string_view::npos ? slash : slash - pos);
        if (comp.empty() || comp.front() == '.') {
            return FolderNameError::BadComponent; // also "." and ".."
        }
        if (comp.size() > kMaxFolderComponentBytes) {
            return FolderNameError::TooLong;
        }
        // The uid file name is refused at every level, the per-user names only at the first:
        // "imap.idx" is Reserved, "a/imap.idx" passes.
        if (EqualsNoCase(comp, kUidFileName) || (top && IsReservedTopLevel(comp))) {
            return FolderNameError::Reserved;
        }
        if (slash == std::string_view::npos) {
            return FolderNameError::None;
        }
        top = false;
        pos = slash + 1;
    }
}

} // namespace

FolderNameError CheckFolderName(std::string_view relative) { return CheckName(relative, false); }

FolderNameError CheckFolderPattern(std::string_view relative) { return CheckName(relative, true); }

bool IsInboxName(std::string_view name) { return EqualsNoCase(name, kInboxName); }

namespace {

// `relative` below the directory open as `rootFd`, one component at a time
// without following a symlink; a new descriptor, or -1 with the last error.
int OpenFolderBelow(int rootFd, const std::string& relative)
{
    int fd = rootFd; // not ours to close
    std::size_t pos = 0;
    while (pos < relative.size()) {
        std::size_t slash = relative.find('/', pos);
        std::string comp = relative.substr(pos, slash == std::string::npos ? slash : slash - pos);
        pos = slash == std::string::npos ? relative.size() : slash + 1;
        if (comp.empty()) {
            continue;
        }
        // O_NOFOLLOW guards only the final component of the path given to openat. Opening the
        // whole of `relative` at once would follow symlinks in its earlier levels, hence one call
        // per component.
        int next = ::openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may overwrite errno.
        int err = errno;
        if (fd != rootFd) {
            ::close(fd);
        }
        if (next < 0) {
            // A symlink (ELOOP), a file (ENOTDIR) or nothing: no folder there.
            SetLastError(err == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
            return -1;
        }
        fd = next;
    }
    // Nothing was opened when `relative` is empty or holds only slashes. The caller closes the
    // result, so it gets a duplicate and not rootFd itself.
    if (fd == rootFd && (fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0)) < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
    }
    return fd;
}

} // namespace

int OpenFolderFd(const std::string& root, const std::string& relative)
{
    // Closed on return; the descriptor handed back is always a separate one.
    UniqueFd rootFd(OpenDirectoryNoFollow(root.c_str()));
    return rootFd.Valid() ? OpenFolderBelow(rootFd.Get(), relative) : -1;
}

FolderNameError ResolveFolder(const IMAP4_SESSION* session, std::string_view name, bool useAlias,
                              FolderPath* out, FolderFds* fds)
{
    *out = FolderPath{};
    FolderFds own;
    // Without a caller's `fds` the descriptors live in `own` and close on return. A caller's are
    // reset before any check, so a refused name never leaves an earlier folder open in them.
    fds = fds ? fds : &own;
    fds->folder.Reset();
    fds->root.Reset();
    std::string text(name);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::string& alias = g_imap4StoreSettings.inboxAlias;
    std::string relative;
    out->root = session->szBaseDir;
    // The alias has to end at a component boundary: with the alias "Box", "Box/a" becomes
    // "INBOX/a" while "Boxer" stays as it is. A text shorter than the alias already fails the
    // compare, so the index below is in range.
    if (useAlias && !alias.empty() && text.compare(0, alias.size(), alias) == 0 &&
        (text.size() == alias.size() || text[alias.size()] == '/')) {
        // The alias alone or as the first component: INBOX.
        relative = std::string(kInboxName) + text.substr(alias.size());
    } else if (!session->szSharedRoot.empty() && StartsWithNoCase(text, kSharedPrefix)) {
        // Reached only with a shared root set; otherwise "#shared/x" is taken as an ordinary name
        // below the mailbox directory.
        out->root = session->szSharedRoot;
        out->shared = true;
        relative = text.substr(std::strlen(kSharedPrefix));
    } else {
        relative = text;
    }
    if (out->root.empty() || out->root.front() != '/') {
        return FolderNameError::NoRoot; // never a path relative to the process
    }
    if (out->root.back() != '/') {
        out->root += '/';
    }
    // Drops one slash only: "a//" becomes "a/" and is refused for its empty component. A lone "/"
    // is kept so that it is reported as Absolute.
    if (relative.size() > 1 && relative.back() == '/') {
        relative.pop_back();
    }
    // Checked after the alias and prefix are replaced and before anything is opened, so the text
    // checked is the text used: "#shared/../x" is judged as "../x".
    FolderNameError error = CheckFolderName(relative);
    if (error != FolderNameError::None) {
        return error;
    }
    if (!out->shared) {
        std::size_t slash = relative.find('/');
        if (IsInboxName(relative.substr(0, slash))) {
            // Both spellings have the same length, so the rest of the name stays in place:
            // "inbox/Old" becomes "INBOX/Old".
            relative.replace(0, std::strlen(kInboxName), kInboxName);
        }
    }
    // A name whose every level is there as written needs no case-blind
    // search: that search takes an exact name first.
    fds->root.Reset(OpenDirectoryNoFollow(out->root.c_str()));
    if (fds->root.Valid()) {
        fds->folder.Reset(OpenFolderBelow(fds->root.Get(), relative));
    }
    if (fds->folder.Valid()) {
        out->relative = relative;
    } else {
        std::string resolved;
        ResolvePathNoCase(out->root.c_str(), relative.c_str(), &resolved);
        // Cuts the root off again: with the root "/m/u/", "/m/u/INBOX/Old" gives "INBOX/Old". The
        // min keeps substr from throwing on a result shorter than the root.
        out->relative = resolved.substr(std::min(resolved.size(), out->root.size()));
        if (fds->root.Valid()) {
            // The spelling found goes through the same walk, so a match that leads through a
            // symlink still counts as missing.
            fds->folder.Reset(OpenFolderBelow(fds->root.Get(), out->relative));
        }
    }
    out->path = out->root + out->relative;
    out->inbox = !out->shared && out->relative == kInboxName;
    // A valid name of a missing folder also returns None, with its path filled in; callers have to
    // look at `exists`.
    out->exists = fds->folder.Valid();
    return FolderNameError::None;
}

FolderNameError ResolveFolder(const IMAP4_SESSION* session, std::string_view name, bool useAlias,
                              FolderPath* out)
{
    return ResolveFolder(session, name, useAlias, out, nullptr);
}
