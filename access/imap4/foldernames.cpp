// ScanFolderNames: one pass of readdir over a second descriptor of the
// folder; only an entry whose type the directory does not tell is stat'ed.
#include "access/imap4/foldernames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files/files.h"

namespace {

bool IsRegularEntry(int fd, const dirent* de)
{
    if (de->d_type != DT_UNKNOWN) {
        return de->d_type == DT_REG;
    }
    struct stat st {};
    return ::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool ScanFolderNames(int dirFd, std::vector<FolderEntry>* out)
{
    out->clear();
    int fd = dirFd < 0 ? -1 : ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (dirent* de = ::readdir(d)) {
        FolderEntry entry;
        if (de->d_name[0] == '.' || !ParseFolderMessageName(de->d_name, &entry.uid, &entry.flags) ||
            !IsRegularEntry(fd, de)) {
            continue;
        }
        entry.name = de->d_name;
        out->push_back(std::move(entry));
    }
    ::closedir(d);
    // ScanFolder's order in one sort: UIDs, and names of one UID folded.
    std::sort(out->begin(), out->end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.uid != b.uid ? a.uid < b.uid : FoldedNameLess(a.name, b.name);
    });
    return true;
}
