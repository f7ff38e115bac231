// Creation of the spool tree at start, with the modes and group that let
// the SMTP receiver write queue entries and nobody else read the spool.
#include "delivery/spool/spooltree.h"

#include "platform/base/root.h"
#include "platform/files/files.h"
#include "platform/ipc/ipc.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {
bool DoorbellGroup(gid_t* gid)
{
    std::string name = PipePeerGroup();
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found) {
        return false;
    }
    *gid = found->gr_gid;
    return true;
}

// Creates one level; a new level gets exactly `mode` and, when asked, the
// doorbell's group. An existing level is left alone.
void MakeLevel(const std::string& path, mode_t mode, bool groupShared)
{
    if (!CreateDirectoryWithMode(path.c_str(), mode)) {
        return;
    }
    gid_t gid;
    if (groupShared && DoorbellGroup(&gid)) {
        // Not following a link: the level was just made by us.
        ::lchown(path.c_str(), static_cast<uid_t>(-1), gid);
    }
    ::chmod(path.c_str(), mode); // the umask must not cut the group's rights
}

bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

std::string DefaultMailSpoolPath() { return ZovPath(kDefaultMailSpoolDir) + "/"; }

bool CreateSpoolTree(const std::string& spool, const SpoolTreeOptions& options)
{
    // Every level of the spool path, from the top; existing ones are fine.
    for (std::size_t pos = spool.find('/', 1); pos != std::string::npos; pos = spool.find('/', pos + 1)) {
        std::string level = spool.substr(0, pos);
        if (!IsDirectory(level)) {
            MakeLevel(level, kSpoolDirMode, true);
        }
    }
    if (!spool.empty() && spool.back() != '/' && !IsDirectory(spool)) {
        MakeLevel(spool, kSpoolDirMode, true);
    }
    std::string base = spool;
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    auto sub = [&base](const char* name) {
        std::string path = base + name;
        path.pop_back();
        return path;
    };
    MakeLevel(sub(kIncomingDir), kIncomingDirMode, true);
    if (options.outlog) {
        MakeLevel(sub(kOutlogDir), kSpoolDirMode, false);
    }
    if (options.senderlog) {
        MakeLevel(sub(kSenderlogDir), kSpoolDirMode, false);
    }
    if (options.viruslog) {
        MakeLevel(sub(kViruslogDir), kSpoolDirMode, false);
    }
    if (options.attach) {
        MakeLevel(sub(kAttachDir), kSpoolDirMode, false);
    }
    for (const char* name : {kDomainsDir, kHoldingDir, kListsDir, kDeadDir, kTempDir}) {
        MakeLevel(sub(name), kSpoolDirMode, false);
    }
    return IsDirectory(sub(kIncomingDir));
}
