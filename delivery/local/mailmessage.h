// The mailbox side of a local delivery: where a user's mailbox directory
// lies, opening it without following a symlink below its trusted base
// (creating missing levels 0700 when asked), and MailMessage, the durable
// exclusive copy of a queue message into it.
#pragma once
#include <stop_token>
#include <string>

// A user's mailbox directory as the expansion gives it: the home directory
// (or the template's fixed part) resolved, the rest as written.
struct MailboxLocation {
    std::string directory; // ends in "/"
};

// The MailDirectory of `user` (loaded template, account store). False when
// the user has no mailbox: no such account, an empty home in the home form,
// or a name that may not become a path component.
bool LocateMailbox(const std::string& user, MailboxLocation* out);

// A descriptor of the mailbox directory (O_RDONLY|O_DIRECTORY), or -1 with
// the errno in *error (ELOOP for a symlink on the way, EACCES for a ".."
// level). With `create`, missing levels (the base too) are made 0700.
int OpenMailboxDirectory(const MailboxLocation& location, bool create, int* error);

// The mailbox file name of an entry: `entryFileName` with the text from
// its last "." replaced by ".MSG" when that text is a recipient-file
// suffix; a bare entry name gets ".MSG" appended.
std::string MailboxFileName(const std::string& entryFileName);

// How a MailMessage write ended.
enum class StoreResult {
    Stored,        // written, fsynced, published, directory fsynced
    AlreadyThere,  // a file of that name exists: an earlier delivery
    Failed,        // *error holds the errno
};

// Copies `source` into `dirFd` as `fileName`: written as the file name
// with ".$WR" in place of ".MSG" (O_EXCL|O_NOFOLLOW, 0600; a leftover of a
// crash is removed first), given the source's access and write times,
// fsynced, published by a no-replace rename, then the directory fsynced.
// Nothing writes to `fileName` itself.
StoreResult StoreMailMessage(int dirFd, const std::string& fileName, const std::string& source, int* error);
