// The look-up of a per-user file by a few probes of its name, so that its
// cost does not grow with the number of messages beside it.
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"

#include "platform/base/asciicase.h"
#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {
bool IsLeafName(const char* name)
{
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// As given, upper case, lower case; each once.
std::vector<std::string> Spellings(const char* name)
{
    std::vector<std::string> out;
    if (!IsLeafName(name)) {
        return out;
    }
    for (std::string spelling : {std::string(name), FoldUpper(name), FoldLower(name)}) {
        if (std::find(out.begin(), out.end(), spelling) == out.end()) {
            out.push_back(std::move(spelling));
        }
    }
    return out;
}
} // namespace

BOOL FindUserFileNameAt(int dirFd, const char* name, std::string* actual)
{
    std::vector<std::string> spellings = Spellings(name);
    if (spellings.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    for (const std::string& spelling : spellings) {
        struct stat st;
        if (::fstatat(dirFd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            *actual = spelling;
            return TRUE;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

BOOL FindUserFileName(const char* dir, const char* name, std::string* actual)
{
    if (!IsLeafName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    UniqueFd fd(OpenDirectoryPath(dir));
    if (!fd.Valid()) {
        return FALSE;
    }
    return FindUserFileNameAt(fd.Get(), name, actual);
}
