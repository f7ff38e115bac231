// The folder primitives of the mailbox commands: create with superiors,
// delete of an empty folder, rename, the subscription mark and the child
// listing of LIST and LSUB.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "access/imap4/store/dircache.h"
#include "access/imap4/store/folderlock.h"
#include "platform/base/asciicase.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

namespace {

bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Every missing level of `relative` below `root` but the last one.
BOOL CreateSuperiors(const std::string& root, const std::string& relative)
{
    std::size_t slash = relative.find('/');
    while (slash != std::string::npos) {
        std::string level = root + relative.substr(0, slash);
        if (!IsDirectory(level)) {
            if (!CreateDirectoryWithMode(level.c_str(), kMailboxDirMode) && !IsDirectory(level)) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return FALSE;
            }
        }
        slash = relative.find('/', slash + 1);
    }
    return TRUE;
}

} // namespace

BOOL CreateFolder(const FolderPath& folder)
{
    if (folder.exists || GetFileAttributes(folder.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (CheckFolderName(folder.relative) != FolderNameError::None) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!CreateSuperiors(folder.root, folder.relative)) {
        return FALSE;
    }
    return CreateDirectoryWithMode(folder.path.c_str(), kMailboxDirMode);
}

BOOL DeleteFolder(const FolderPath& folder)
{
    int fd = LockFolder(folder.path);
    if (fd < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::vector<FileEntry> entries;
    BOOL ok = ListDirectory(folder.path.c_str(), nullptr, &entries);
    bool hasUid = false;
    for (const FileEntry& e : entries) {
        if (e.name == kUidFileName) {
            hasUid = true;
        } else if (!e.name.starts_with(".zov-tmp-")) {
            ok = FALSE; // a message, a folder, anything else
        }
    }
    if (!ok) {
        ::close(fd);
        SetLastError(ERROR_DIR_NOT_EMPTY);
        return FALSE;
    }
    for (const FileEntry& e : entries) {
        ::unlinkat(fd, e.name.c_str(), 0); // the uid file, left temporaries
    }
    ok = RemoveDirectory(folder.path.c_str());
    DWORD error = GetLastError();
    if (!ok && hasUid) {
        // Something came in meanwhile: give its folder its uid file back.
        std::vector<std::uint32_t> uids;
        ListFolderUids(fd, &uids);
        if (!uids.empty()) {
            WriteUidNumber(fd, NextUidFor(0, uids.back()));
        }
    }
    ::close(fd);
    SetLastError(error);
    return ok;
}

BOOL RenameFolder(const FolderPath& from, const FolderPath& to)
{
    if (!from.exists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (to.exists || GetFileAttributes(to.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (CheckFolderName(to.relative) != FolderNameError::None) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!CreateSuperiors(to.root, to.relative)) {
        return FALSE;
    }
    if (!MoveFile(from.path.c_str(), to.path.c_str())) {
        return FALSE;
    }
    if (from.inbox) {
        CreateDirectoryWithMode(from.path.c_str(), kMailboxDirMode); // an empty INBOX stays
    }
    return TRUE;
}

BOOL SetFolderSubscribed(const FolderPath& folder, bool subscribed)
{
    if (!IsDirectory(folder.path)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return SetFileAttributes(folder.path.c_str(), subscribed ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_HIDDEN);
}

namespace {

// The subdirectories in name order with their hidden marks; each is
// watched before its mark is looked at.
std::shared_ptr<const void> ReadChildFolders(int dirFd, const ChildWatch& watchChild)
{
    DIR* d = ReadDirectoryAt(dirFd);
    if (!d) {
        return nullptr;
    }
    auto out = std::make_shared<std::vector<ChildFolder>>();
    while (dirent* de = ::readdir(d)) {
        if (de->d_name[0] == '.' || EntryType(dirFd, de) != DT_DIR) {
            continue;
        }
        watchChild(de->d_name);
        std::string marker = std::string(de->d_name) + "/" + kHiddenMarkerName;
        struct stat st;
        bool hidden = ::fstatat(dirFd, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        out->push_back(ChildFolder{de->d_name, hidden});
    }
    ::closedir(d);
    std::sort(out->begin(), out->end(),
              [](const ChildFolder& a, const ChildFolder& b) { return FoldedNameLess(a.name, b.name); });
    return out;
}

} // namespace

bool ListChildFolders(const std::string& directory, std::vector<ChildFolder>* out)
{
    out->clear();
    // Names and types from the directory read: a folder of many messages
    // costs no call per message.
    int fd = OpenDirectoryPath(directory.c_str());
    if (fd < 0) {
        return false;
    }
    auto value = CachedListing(ListingKind::ChildFolders, directory, "", fd, ReadChildFolders);
    ::close(fd);
    if (!value) {
        return false;
    }
    *out = *static_cast<const std::vector<ChildFolder>*>(value.get());
    return true;
}

ChildFolderList ListChildFoldersInWalk(ListingWalk& walk, const std::string& directory, const DirectoryId* parent,
                                       DirectoryId* id)
{
    std::shared_ptr<const void> value;
    if (parent) {
        value = walk.Child(ListingKind::ChildFolders, directory, *parent, ReadChildFolders, id);
    } else {
        int fd = OpenDirectoryPath(directory.c_str());
        if (fd < 0) {
            return nullptr;
        }
        value = walk.Top(ListingKind::ChildFolders, directory, fd, ReadChildFolders, id);
        ::close(fd);
    }
    return std::static_pointer_cast<const std::vector<ChildFolder>>(value);
}
