// Creating, moving and deleting a whole mailbox directory for the account
// commands of the manager.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/userfiles/userfilepaths.h"
#include "common/userfiles/userfiles.h"
#include "platform/files/files.h"

void CreateMailDirectory(const char* user)
{
    std::string dir = UserMailDir(user);
    // Only an absolute path is a place of its own; a relative one would
    // land below whatever directory the program runs in.
    if (dir.empty() || dir.front() != '/') {
        return;
    }
    CreateDirectoryTree(dir.c_str(), kMailboxDirMode);
}

namespace {

// Deep enough for any folder tree a mail client builds; a deeper one keeps
// its bottom levels (and so the directory) rather than run out of
// descriptors.
constexpr int kMaxTreeDepth = 64;

// Removes everything inside the open directory `fd` (which it closes):
// subdirectories opened below it without following a symlink, every other
// entry (symlinks included) unlinked as it is.
void EmptyDirectoryAt(int fd, int depth)
{
    DIR* d = OpenDirStream(fd);
    if (!d) {
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    int dfd = dirfd(d);
    for (const std::string& name : names) {
        if (unlinkat(dfd, name.c_str(), 0) == 0) {
            continue;
        }
        if (depth >= kMaxTreeDepth) {
            continue;
        }
        int sub = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            continue;
        }
        EmptyDirectoryAt(sub, depth + 1);
        unlinkat(dfd, name.c_str(), AT_REMOVEDIR);
    }
    closedir(d);
}

} // namespace

int MoveMailDirectory(const char* oldUser, const char* newUser)
{
    return MoveMailDirectory(UserMailDir(oldUser), UserMailDir(newUser));
}

int MoveMailDirectory(const std::string& from, const std::string& to)
{
    // One directory for both (a home form whose home stays): moving it into
    // itself and removing it would take the new account's mailbox away.
    if (from.empty() || to.empty() || from == to) {
        return FALSE;
    }
    std::vector<FileEntry> entries;
    if (ListDirectory(from.c_str(), "*.*", &entries)) {
        for (const FileEntry& e : entries) {
            MoveFileEx((from + e.name).c_str(), (to + e.name).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
        }
    }
    return RemoveDirectory(from.c_str());
}

int DeleteMailDirectory(const char* user)
{
    return DeleteMailDirectory(UserMailDir(user));
}

int DeleteMailDirectory(const std::string& dir)
{
    if (dir.empty()) {
        return FALSE;
    }
    std::vector<FileEntry> entries;
    if (ListDirectory(dir.c_str(), "*.*", &entries)) {
        for (const FileEntry& e : entries) {
            if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFile((dir + e.name).c_str());
            }
        }
    }
    return RemoveDirectory(dir.c_str());
}

int DeleteMailDirectoryTree(const char* user)
{
    std::string dir = UserMailDir(user);
    if (dir.empty() || dir.front() != '/') {
        return FALSE;
    }
    int fd = OpenDirectoryNoFollow(dir.c_str());
    if (fd < 0) {
        return FALSE;
    }
    EmptyDirectoryAt(fd, 0);
    return RemoveDirectory(dir.c_str());
}
