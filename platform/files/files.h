// The file facility of the layer: moves and copies that never replace an
// existing file, durable publishing, file times as FILETIME values, sorted
// directory snapshots with case-blind wildcards, the hidden attribute of
// folders and the file modes of the suite. Used by the delivery agent, the
// access servers and the account manager for every spool and mailbox file.
//
// Symlinks: a path handed to this facility is resolved without following
// any symlink below ZovRoot() (the root's own path is trusted; a path
// outside the root is checked from "/"). The last component is never
// followed either: a symlink is opened, listed, moved or deleted as itself
// or refused (ERROR_BAD_PATHNAME), never taken for its target.
#pragma once
#include "platform/base/wintypes.h"

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004; // fifos, sockets, devices
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400; // a symlink, as itself
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

// Modes of the suite's files.
constexpr mode_t kMailboxFileMode = 0600; // messages, lock files, folder files
constexpr mode_t kUserFileMode = 0600;    // per-user files (password, markers)
constexpr mode_t kMailboxDirMode = 0700;  // mailbox directories and folders
constexpr mode_t kLogFileMode = 0640;     // log files

// The marker file that makes a directory hidden, and the one that keeps a
// directory's creation time where the file system has no birth time.
// Neither is ever listed; RemoveDirectory removes them with the directory.
constexpr const char* kHiddenMarkerName = ".zov-hidden";
constexpr const char* kCreatedMarkerName = ".zov-created";

// ---- File times -------------------------------------------------------

std::uint64_t FileTimeToUint64(const FILETIME& ft);
FILETIME FileTimeFromUint64(std::uint64_t value);
FILETIME FileTimeFromTimespec(const timespec& ts);
timespec TimespecFromFileTime(const FILETIME& ft);
FILETIME FileTimeFromUnixTime(time_t t);
// Whole seconds since 1970, rounded down.
time_t UnixTimeFromFileTime(const FILETIME& ft);
void GetSystemTimeAsFileTime(FILETIME* out);
// UTC broken down; FALSE for a value past year 30827.
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* out);

// Times of a file or directory; any pointer may be null. The creation time
// of a file is its status-change time (set when it appeared by a link or a
// rename), of a directory its birth time (or the value stored when it was
// created where the file system keeps none). FALSE with the last error set.
BOOL GetFileTimes(const char* path, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL GetFileTimesFd(int fd, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// Sets the last-access and last-write times; a null pointer keeps a time.
BOOL SetFileTimes(const char* path, const FILETIME* lastAccess, const FILETIME* lastWrite);
BOOL SetFileTimesFd(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite);

// For tests: act as if the file system kept no birth times, and no
// extended attributes (the creation time then lives in .zov-created).
void FilesIgnoreBirthTimeForTesting(bool ignore);
void FilesIgnoreXattrForTesting(bool ignore);

// ---- Attributes and the hidden mark -------------------------------------

// FILE_ATTRIBUTE_DIRECTORY (| HIDDEN when the marker is present), NORMAL for
// a regular file, REPARSE_POINT for a symlink, SYSTEM for other special
// files; INVALID_FILE_ATTRIBUTES with the last error set.
DWORD GetFileAttributes(const char* path);
// Only FILE_ATTRIBUTE_HIDDEN has an effect, and only on a directory:
// setting it creates the marker, leaving it out removes the marker (so
// FILE_ATTRIBUTE_NORMAL clears it). A hidden regular file is not supported
// (FALSE, ERROR_NOT_SUPPORTED).
BOOL SetFileAttributes(const char* path, DWORD attributes);

// ---- Opening ---------------------------------------------------------

// open(2) of `path` without following symlinks, always O_CLOEXEC. A file
// created with O_CREAT|O_EXCL gets exactly `mode` (not cut by the umask).
// A fifo, socket or device is refused (ERROR_ACCESS_DENIED) rather than
// waited on. -1 with the last error set (EEXIST gives ERROR_FILE_EXISTS).
int OpenFileNoFollow(const char* path, int flags, mode_t mode = kMailboxFileMode);
// The same for `leaf` of the open directory `dirFd` (no path walk); on
// failure errno tells why as well as the last error.
int OpenFileNoFollowAt(int dirFd, const char* leaf, int flags, mode_t mode = kMailboxFileMode);
// fopen-like over OpenFileNoFollow: "r", "w", "a", with "+", "b" and "x"
// (exclusive creation) as fopen takes them. Null with the last error set.
FILE* OpenFileStream(const char* path, const char* fopenMode, mode_t mode = kMailboxFileMode);

// Reads a whole file (symlinks refused); FALSE with the last error set.
BOOL ReadWholeFile(const char* path, std::string* out);

// ---- Moves, copies, deletes --------------------------------------------

// Renames without replacing: FALSE with ERROR_ALREADY_EXISTS when `to`
// exists (it stays untouched), ERROR_FILE_NOT_FOUND when `from` is missing,
// ERROR_PATH_NOT_FOUND when a directory of either path is missing. A file
// moves across file systems by a copy; a directory cannot
// (ERROR_NOT_SAME_DEVICE).
BOOL MoveFile(const char* from, const char* to);
// MOVEFILE_REPLACE_EXISTING: replace `to` atomically; MOVEFILE_COPY_ALLOWED:
// copy files across file systems; MOVEFILE_WRITE_THROUGH: fsync the
// directories involved before returning.
BOOL MoveFileEx(const char* from, const char* to, DWORD flags);

// Copies to a temporary file in the target's directory, fsyncs it, then
// links it in (failIfExists: ERROR_FILE_EXISTS when `to` exists, which stays
// untouched) or renames it over `to`; the directory is fsynced. The copy
// keeps the source's last-access and last-write times and gets `mode`.
BOOL CopyFile(const char* from, const char* to, BOOL failIfExists);
BOOL CopyFileWithMode(const char* from, const char* to, BOOL failIfExists, mode_t mode);

// Removes a file or a symlink (never a directory: ERROR_ACCESS_DENIED).
BOOL DeleteFile(const char* path);

// One level, with kMailboxDirMode; ERROR_ALREADY_EXISTS when it exists.
// `securityAttributes` is accepted for the callers' sake and ignored.
BOOL CreateDirectory(const char* path, const void* securityAttributes = nullptr);
BOOL CreateDirectoryWithMode(const char* path, mode_t mode);
// Every missing level; TRUE when the whole path is a directory at the end.
BOOL CreateDirectoryTree(const char* path, mode_t mode = kMailboxDirMode);
// Removes an empty directory; one that holds only the layer's markers
// counts as empty. ERROR_DIR_NOT_EMPTY otherwise.
BOOL RemoveDirectory(const char* path);

// fsync of a directory (after a rename or link into it).
BOOL SyncDirectory(const char* path);

// ---- Durable publishing -------------------------------------------------

// A file that hands over responsibility for mail: written under a
// temporary name in the target's directory, fsynced, put in place by a
// no-replace link (or a rename when replacing), then the directory is
// fsynced. Dropped unpublished when destroyed before Commit.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // FALSE with the last error set (a missing directory, no space).
    BOOL Open(const char* finalPath, mode_t mode = kMailboxFileMode);
    // The same for the name `leaf` in the directory `dirFd` (duplicated).
    BOOL OpenAt(int dirFd, const char* leaf, mode_t mode = kMailboxFileMode);
    // The descriptor to write to; -1 before Open.
    int Fd() const { return fd_; }
    BOOL Write(const void* data, std::size_t size);
    // Puts the file in place. Without `replace`, an existing target makes
    // it fail with ERROR_FILE_EXISTS and stay untouched.
    BOOL Commit(bool replace = false);

private:
    void Discard();

    int fd_ = -1;
    int dirFd_ = -1;
    std::string leaf_;
    std::string tempName_; // empty while the file has no name (O_TMPFILE)
};

// PendingFile in one call.
BOOL PublishFile(const char* path, std::string_view data, bool replace = false,
                 mode_t mode = kMailboxFileMode);

// ---- Listings --------------------------------------------------------

struct FileEntry {
    std::string name;
    DWORD attributes = 0;
    std::uint64_t size = 0;
    FILETIME creationTime{};
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
};

// `*` and `?` without regard to ASCII case; as the callers expect of the
// system's matching, a pattern ending in ".*" also matches the name
// without that extension ("*.*" matches everything) and one ending in "."
// matches names without an extension ("*." matches "uid").
bool WildcardMatch(std::string_view pattern, std::string_view name);
// Byte order of names folded to ASCII upper case ("azb" before "a_b");
// names equal when folded keep their byte order.
bool FoldedNameLess(std::string_view a, std::string_view b);

// A readdir stream over the directory descriptor `fd`, which it takes
// (closedir closes both); null with the last error set, `fd` then closed.
DIR* OpenDirStream(int fd);

// A snapshot of the entries of `dir` matching `pattern` (null: all), sorted
// by FoldedNameLess. Every entry is included, dot files too, except "." and
// ".." and the layer's marker files. FALSE (ERROR_PATH_NOT_FOUND, ...) when
// the directory cannot be read; TRUE with an empty vector when nothing
// matches.
BOOL ListDirectory(const char* dir, const char* pattern, std::vector<FileEntry>* out);

// One entry of a names-and-types listing.
struct FileNameEntry {
    std::string name;
    // FILE_ATTRIBUTE_DIRECTORY (with FILE_ATTRIBUTE_HIDDEN when marked),
    // FILE_ATTRIBUTE_NORMAL (a regular file), FILE_ATTRIBUTE_REPARSE_POINT
    // (a symlink) or FILE_ATTRIBUTE_SYSTEM (anything else).
    DWORD attributes = 0;
};

// ListDirectory without sizes and times: the types come from the directory
// read itself (a stat only where the file system gives no type), so a
// large directory of files costs no call per file; a directory costs one
// look for its hidden mark. A non-zero `only` keeps just the entries
// having one of its attribute bits (FILE_ATTRIBUTE_DIRECTORY: subdirectories),
// dropped before the sort. `sorted` false leaves the directory's own order
// to a caller that sorts by its own key.
BOOL ListDirectoryNames(const char* dir, const char* pattern, std::vector<FileNameEntry>* out, DWORD only = 0,
                        bool sorted = true);

// The stored spelling of `name` in `dir`: the exact name when present,
// otherwise the first entry equal to it without regard to case.
BOOL FindFileNoCase(const char* dir, const char* name, std::string* actual);
// `relative` resolved below `base` one component at a time with
// FindFileNoCase; components that do not exist are kept as given. `out`
// receives the whole path; TRUE when it exists.
BOOL ResolvePathNoCase(const char* base, const char* relative, std::string* out);

// ---- Per-user files ------------------------------------------------------

// A per-user file (control file, reply texts and records, password file,
// markers) is looked up by probing a few spellings, never by reading the
// directory, so the look-up costs the same beside 20 or 50,000 messages:
// `name` as given, then folded to ASCII upper case, then to lower case.
// The first that exists is the stored spelling; a name in any other mix
// of cases is not found. No symlink is followed (a symlink counts as
// present, and opening it fails).
BOOL FindUserFileName(const char* dir, const char* name, std::string* actual);
BOOL FindUserFileNameAt(int dirFd, const char* name, std::string* actual);

// ---- Mailbox paths ------------------------------------------------------

// `base`, a directory the administrator gave (an account's home directory,
// the fixed part of the mailbox template), with its symlinks resolved as
// realpath does, joined with `below`, which is kept as written. A part of
// `base` that does not exist yet, or that cannot be resolved, is kept as
// written too. Every path function of this facility then refuses a
// symlink anywhere in the result: the base is trusted as it resolves, and
// below it no symlink is followed, whoever reads the path.
std::string TrustedPath(const std::string& base, const std::string& below);

// A descriptor (O_RDONLY|O_DIRECTORY) of the directory `path`, no symlink
// followed on the way and no ".." level taken; with `create`, missing
// levels are made with `mode`. -1 with the last error and errno set.
int OpenDirectoryNoFollow(const char* path, bool create = false, mode_t mode = kMailboxDirMode);

// ---- Code the services load ---------------------------------------------

// Whether `uid` is root or the process's effective user.
bool IsProtectedOwner(uid_t uid);
// A descriptor (O_RDONLY|O_DIRECTORY) of `path` (absolute) when only root
// and the service's own user can change what it holds: the directory and
// every level above it up to "/", and each level a symlink on the way
// passes through, are owned by root or by the effective user and writable
// by neither group nor others. A level above the directory may be
// writable by others when its sticky bit is set (/tmp): nobody else can
// then rename or remove the next level, which is checked in its own right.
// -1 with the last error set and `why` naming the level and the reason.
int OpenProtectedDirectory(const char* path, std::string* why);

// The search record of FindFirstFile (cFileName as the format fixes it).
struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};

// `pathPattern` is a directory and a pattern ("dir/*-??????.MSG"); the
// entries come from one ListDirectory snapshot. INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the
// directory is missing. FindNextFile ends with ERROR_NO_MORE_FILES.
HANDLE FindFirstFile(const char* pathPattern, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);

// ---- Waiting --------------------------------------------------------------

// "Yield the processor" in a wait on a busy file or lock: about a
// millisecond, so counted retries keep their meaning.
void YieldBriefly();
