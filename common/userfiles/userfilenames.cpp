// Locating, writing and removing the per-user files of a mailbox directory.
#include "common/userfiles/userfilepaths.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/editreg/registryroot.h"
#include "common/userfiles/userfiles.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

// These helpers find a user's mailbox directory and the configured password file names, then read,
// replace or remove files there. The write, remove and read functions first refuse an empty
// directory or a name that is not bare, and then match the name without regard to case. Directory
// and name are joined by plain concatenation, so the directory has to end in "/".
bool IsBareFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string UserFilePath(const std::string& dir, const std::string& name)
{
    std::string actual;
    if (!FindUserFileName(dir.c_str(), name.c_str(), &actual)) {
        actual = name;
    }
    return dir + actual;
}

BOOL WriteUserFile(const std::string& dir, const std::string& name, std::string_view data)
{
    if (dir.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!IsBareFileName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::string path = UserFilePath(dir, name);
    // A symlink of that name is replaced by the file, its target untouched.
    return PublishFile(path.c_str(), data, true, kUserFileMode);
}

BOOL RemoveUserFile(const std::string& dir, const std::string& name)
{
    if (dir.empty() || !IsBareFileName(name)) {
        return TRUE;
    }
    // Differently cased twins all stand for the one file.
    for (int guard = 0; guard < 64; ++guard) {
        std::string actual;
        if (!FindFileNoCase(dir.c_str(), name.c_str(), &actual)) {
            return TRUE;
        }
        if (!DeleteFile((dir + actual).c_str())) {
            return FALSE;
        }
    }
    return TRUE;
}

bool ReadUserFile(const std::string& dir, const std::string& name, std::string* content, size_t maxBytes)
{
    if (dir.empty() || !IsBareFileName(name)) {
        return false;
    }
    std::string actual;
    if (!FindUserFileName(dir.c_str(), name.c_str(), &actual)) {
        return false;
    }
    int fd = OpenFileNoFollow((dir + actual).c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (content) {
        content->clear();
        char buf[4096];
        while (content->size() < maxBytes) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            content->append(buf, static_cast<size_t>(n));
        }
        if (content->size() > maxBytes) {
            content->resize(maxBytes);
        }
    }
    ::close(fd);
    return true;
}

std::string UserMailDir(const char* user)
{
    std::string dir;
    ExpandMailboxDirFromRegistry(user, &dir);
    return dir;
}

PasswordFileNames ReadPasswordFileNames()
{
    char first[kPasswordFileNameSize];
    char second[kPasswordFileNameSize];
    RegReadStringRoot(nullptr, kReceiverServiceKey, "PasswordFile", kDefaultPasswordFile, first, sizeof first);
    RegReadStringRoot(nullptr, kPop3ServiceKey, "PasswordFile", kDefaultPasswordFile, second, sizeof second);
    PasswordFileNames names;
    names.first = first;
    names.second = second;
    names.same = strcasecmp(first, second) == 0;
    return names;
}
