// Directory snapshots, the FindFirstFile family over them, and the look-up
// of a name whose stored spelling differs in case.
#include "platform/files/fileinfo.h"
#include "platform/files/pathwalk.h"

#include "platform/base/asciicase.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// The state behind a find handle: the complete sorted list taken by FindFirstFile and a position
// in it. Later changes to the directory do not show up in a running search.
class FindObject : public KernelObject {
public:
    std::vector<FileEntry> entries;
    // Index of the entry FindNextFile hands out next. FindFirstFile delivers entry 0 and sets this
    // to 1; once it equals the size, the search is at its end.
    std::size_t next = 0;
};

bool Skipped(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || IsMarkerName(name);
}

void FillFindData(const FileEntry& e, WIN32_FIND_DATA* data)
{
    // Clearing the whole structure also supplies the terminating zero of cFileName, which the copy
    // below does not write.
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = e.attributes;
    data->ftCreationTime = e.creationTime;
    data->ftLastAccessTime = e.lastAccessTime;
    data->ftLastWriteTime = e.lastWriteTime;
    // A size of 5368709120 bytes is split into a high half of 1 and a low half of 1073741824.
    data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
    // One byte stays reserved for the terminator, so a longer name is cut to fit.
    std::size_t n = std::min(e.name.size(), sizeof data->cFileName - 1);
    std::memcpy(data->cFileName, e.name.data(), n);
}

} // namespace

DIR* OpenDirStream(int fd)
{
    DIR* d = ::fdopendir(fd);
    if (!d) {
        SetLastError(WinErrorFromErrno(errno));
        ::close(fd);
    }
    return d;
}

namespace {

// Calls `each(dirFd, entry)` for every entry of `dir` matching `pattern`
// ("" or null: all), "." and ".." left out; FALSE with the last error set
// when the directory does not open.
template <typename Each> BOOL ForEachMatching(const char* dir, const char* pattern, Each each)
{
    int fd = OpenDirectoryPath(dir);
    if (fd < 0) {
        return FALSE;
    }
    DIR* d = OpenDirStream(fd);
    if (!d) {
        return FALSE;
    }
    std::string_view pat = (pattern && *pattern) ? pattern : "*";
    while (dirent* de = ::readdir(d)) {
        if (!Skipped(de->d_name) && WildcardMatch(pat, de->d_name)) {
            each(::dirfd(d), de);
        }
    }
    ::closedir(d);
    return TRUE;
}

} // namespace

BOOL ListDirectory(const char* dir, const char* pattern, std::vector<FileEntry>* out)
{
    out->clear();
    BOOL listed = ForEachMatching(dir, pattern, [out](int dirFd, const dirent* de) {
        FileEntry e;
        if (!StatEntry(dirFd, de->d_name, &e)) {
            return; // gone meanwhile
        }
        e.name = de->d_name;
        out->push_back(std::move(e));
    });
    if (!listed) {
        return FALSE;
    }
    std::sort(out->begin(), out->end(),
              [](const FileEntry& a, const FileEntry& b) { return FoldedNameLess(a.name, b.name); });
    return TRUE;
}

namespace {

// The attributes of a names-and-types entry; false when it is gone.
bool TypeAttributes(int dirFd, const dirent* de, DWORD* attributes)
{
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dirFd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    switch (type) {
    case DT_DIR: {
        *attributes = FILE_ATTRIBUTE_DIRECTORY;
        std::string marker = std::string(de->d_name) + "/" + kHiddenMarkerName;
        struct stat st;
        if (::fstatat(dirFd, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            *attributes |= FILE_ATTRIBUTE_HIDDEN;
        }
        return true;
    }
    case DT_REG:
        *attributes = FILE_ATTRIBUTE_NORMAL;
        return true;
    case DT_LNK:
        *attributes = FILE_ATTRIBUTE_REPARSE_POINT;
        return true;
    default:
        *attributes = FILE_ATTRIBUTE_SYSTEM;
        return true;
    }
}

} // namespace

BOOL ListDirectoryNames(const char* dir, const char* pattern, std::vector<FileNameEntry>* out, DWORD only,
                        bool sorted)
{
    out->clear();
    BOOL listed = ForEachMatching(dir, pattern, [out, only](int dirFd, const dirent* de) {
        FileNameEntry e;
        if (!TypeAttributes(dirFd, de, &e.attributes) || (only != 0 && !(e.attributes & only))) {
            return;
        }
        e.name = de->d_name;
        out->push_back(std::move(e));
    });
    if (!listed) {
        return FALSE;
    }
    if (sorted) {
        std::sort(out->begin(), out->end(),
                  [](const FileNameEntry& a, const FileNameEntry& b) { return FoldedNameLess(a.name, b.name); });
    }
    return TRUE;
}

BOOL FindFileNoCase(const char* dir, const char* name, std::string* actual)
{
    if (!name || !*name || std::strchr(name, '/')) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    int fd = OpenDirectoryPath(dir);
    if (fd < 0) {
        return FALSE;
    }
    struct stat st;
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(fd);
        *actual = name;
        return TRUE;
    }
    DIR* d = OpenDirStream(fd);
    if (!d) {
        return FALSE;
    }
    bool found = false;
    std::string best;
    while (dirent* de = ::readdir(d)) {
        if (Skipped(de->d_name) || !EqualsNoCase(de->d_name, name)) {
            continue;
        }
        if (!found || FoldedNameLess(de->d_name, best)) {
            best = de->d_name;
            found = true;
        }
    }
    ::closedir(d);
    if (!found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    *actual = best;
    return TRUE;
}

// Replaces each component of `relative` by its stored spelling for as long as the components
// exist. After the first miss the rest is appended as given, so `out` is filled even when the
// result is FALSE. With only "INBOX" present in "/m", "inbox/New" gives "/m/INBOX/New" and FALSE.
BOOL ResolvePathNoCase(const char* base, const char* relative, std::string* out)
{
    std::string path = base ? base : "";
    std::string_view rest = relative ? relative : "";
    bool exists = GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string comp(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Leading and doubled slashes produce empty components. Skipping them keeps the result
        // below `base` even if `relative` starts with a slash.
        if (comp.empty()) {
            continue;
        }
        std::string actual = comp;
        if (exists) {
            exists = FindFileNoCase(path.c_str(), comp.c_str(), &actual) != FALSE;
            if (!exists) {
                actual = comp;
            }
        }
        // No separator is added to an empty base, which would make the path absolute, nor after
        // one that already ends in a slash.
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += actual;
    }
    *out = path;
    // Replaces whatever error the failing step left, so callers see one code for each kind of
    // miss.
    if (!exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return exists ? TRUE : FALSE;
}

// Splits at the last slash: "/a/b*.txt" searches "/a" for "b*.txt", "/x*" searches "/", and
// "*.txt" searches the current directory. The caller ends a successful search with FindClose.
HANDLE FindFirstFile(const char* pathPattern, WIN32_FIND_DATA* data)
{
    std::string full = pathPattern ? pathPattern : "";
    std::size_t slash = full.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
    std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
    // A path ending in a slash has no pattern. It must be refused here, because ListDirectory
    // would read the empty pattern as "*".
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto* find = new FindObject;
    if (!ListDirectory(dir.c_str(), pattern.c_str(), &find->entries)) {
        delete find;
        return INVALID_HANDLE_VALUE;
    }
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FillFindData(find->entries[0], data);
    find->next = 1;
    return ToHandle(find);
}

BOOL FindNextFile(HANDLE handle, WIN32_FIND_DATA* data)
{
    FindObject* find = FromHandle<FindObject>(handle);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The position stays put at the end, so further calls keep reporting ERROR_NO_MORE_FILES.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    FillFindData(find->entries[find->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    // The handle must yield a FindObject before CloseHandle gets it, so a handle of another kind
    // is not closed by mistake.
    if (!FromHandle<FindObject>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}
