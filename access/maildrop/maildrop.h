// The POP3 maildrop of a mail user: the $LockFile that excludes a second
// session (and the IMAP4 import), the list of message files read once at
// logon, deletion marks, and the commit of the marks after QUIT.
//
// The lock is a file created exclusively and held with flock for the whole
// session: a held lock is live at any age; an unheld one (left by a crash)
// is stale once its last-access time is more than Timeout seconds old. Only
// a holder of the flock deletes the file, and only while the path is still
// that file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

// One lock file held by this process.
struct MaildropLock {
    int fd = -1;
    std::string path;
};

// Bit 0 of MESSAGE_ENTRY::flags.
constexpr uint32_t kMessageDeleted = 1;

struct MESSAGE_ENTRY {
    uint32_t flags = 0;
    uint64_t octets = 0;         // file size, or (size - 2) / 2 for a scrambled file
    bool scrambled = false;
    std::string pszFileName;     // name without directory
};

struct MAIL_DIRECTORY {
    uint32_t nMessages = 0;
    uint32_t nHighestRetrieved = 0;
    uint64_t nOctets = 0;
    uint32_t nLiveMessages = 0;
    uint64_t nLiveOctets = 0;
    std::string pBaseDir;        // the MailDirectory, ending in "/"
    std::string pszBuffer;       // LIST and UIDL listings
    std::vector<MESSAGE_ENTRY> Messages;
    int dirFd = -1;              // the directory as listed; messages open relative to it
    MaildropLock* lock = nullptr; // the session's lock, owned by the record once adopted
};

// Result of a failed lock: the overlap (another live holder), no maildrop
// directory at all (an account without mailbox, or a directory not made
// yet: an empty maildrop), or any other failure (no access, no descriptor,
// no space, a symlinked level), with its cause in the last error.
enum class LockFailure { None, Overlap, NoMaildrop, Other };

// Whether the failed open of the maildrop directory `path` (last error
// `*error`) means that there is none. A name there that is no directory is
// a failure; for a symlink `*error` becomes ERROR_BAD_PATHNAME.
bool MaildropDirectoryMissing(const std::string& path, DWORD* error);

// POP3 form. Non-null when the lock was taken; null with `*failure` (and
// the last error: ERROR_FILE_EXISTS for the overlap).
MaildropLock* LockMailDirectory(const void* session, const char* user, const char* localAddress,
                                LockFailure* failure);
// Deletes the lock file while still holding it, then releases it. Null is
// allowed. Result 1.
int UnLockMailDirectory(const void* session, MaildropLock* lock, const char* user, const char* localAddress);

// IMAP4 form: console traces only.
MaildropLock* LockMailDirectoryImap(const char* user, LockFailure* failure);
int UnLockMailDirectoryImap(MaildropLock* lock);

// The maildrop of `user` read once: message files "*." + MailExtension
// (any letter case), regular files only, no symlinks, no dot names, never
// $LockFile, in the layer's sorted order. The record adopts `lock`
// (which may be null). A missing directory is an empty maildrop. Null, with
// the last error, when no record could be made or the directory could not
// be read (the lock is then released): never an empty view of a failure.
MAIL_DIRECTORY* ReadMailDirectory(const void* session, const char* user, const char* localAddress,
                                  MaildropLock* lock);

// Deletes the marked files. 1 when none of them is left, 0 when some could
// not be removed.
int CommitMailDirectory(const void* session, MAIL_DIRECTORY* dir);

// Frees the record without a trace line per message; its lock, when still
// held, is released (deleted first).
void FreeMailDirectory(const void* session, MAIL_DIRECTORY* dir);

// Message-number helpers of the engines: `number` counts from 1.
bool IsLiveMessage(const MAIL_DIRECTORY* dir, uint64_t number);
void MarkDeleted(MAIL_DIRECTORY* dir, uint32_t number);
void ClearMarks(MAIL_DIRECTORY* dir);
