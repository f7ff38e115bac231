// The IMAP4 folder store: a folder is a directory below the user's mailbox
// directory (or the shared root), a message one file named from its UID and
// its six flags, and the folder's "uid" file its next UID. The store keeps
// no database: every command scans afresh, and sessions of one user share
// the files. UIDs are assigned under a flock on the folder's descriptor;
// every message, uid file and import index is published durably
// (PendingFile), so an interrupted writer leaves only dot-named temporaries.
//
// Names become paths only after CheckFolderName: no component may climb,
// hide or reach a per-user file, and below the root no symlink is followed
// (a symlink counts as missing). Only directories are folders.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/imap4/session.h"
#include "platform/files/pathwalk.h"
#include "platform/base/wintypes.h"

// ---- Settings ---------------------------------------------------------------

// Copied once at start from the IMAP4 settings; read-only afterwards. The
// password file name and MailExtension come from g_maildropSettings.
struct Imap4StoreSettings {
    std::string inboxAlias = "&U9dP4TDIMOwwpA-"; // InboxAlias; empty: no alias
    bool pop3IsNotUsed = false;                   // POP3IsNotUsed: the import moves
};
extern Imap4StoreSettings g_imap4StoreSettings;
void SetImap4StoreSettings(const char* inboxAlias, bool pop3IsNotUsed);

constexpr const char kInboxName[] = "INBOX";
constexpr const char kSharedPrefix[] = "#shared/";
constexpr const char kUidFileName[] = "uid";
constexpr const char kImportIndexName[] = "imap.idx";
constexpr size_t kMaxFolderNameBytes = 259;
constexpr size_t kMaxFolderComponentBytes = 255;

// ---- Folder names and the folder rule --------------------------------------

// Why a name was refused.
enum class FolderNameError {
    None,
    Empty,          // empty, or nothing left after the prefix
    Absolute,       // begins with "/" (or "\")
    BadComponent,   // an empty, ".", ".." or dot-leading component
    BadCharacter,   // NUL, a control character or one of : * ? " < > |
    TooLong,        // over 259 bytes, or a component over 255
    Reserved,       // "uid" anywhere, a per-user file name at the top level
    NoRoot,         // the session has no mailbox directory (or shared root)
};
const char* FolderNameErrorText(FolderNameError error); // for traces

// Checks `relative` (a name below a root, "\" already counted as "/", no
// trailing "/"): every refusal above. The top-level names reserved are
// imap.idx, $LockFile, $offpop3, $offimap4, $Shared, the PasswordFile name,
// NQT.CTL, size.ctl, REPLIED.TXT and NOREPLY.TXT, without regard to case.
FolderNameError CheckFolderName(std::string_view relative);
// The same for a LIST or LSUB reference joined with its pattern: "*" and
// "%" may stand in the last component only. An empty text is no error.
FolderNameError CheckFolderPattern(std::string_view relative);

// A mailbox name resolved to a folder path.
struct FolderPath {
    std::string root;     // szBaseDir or szSharedRoot, ending in "/"
    std::string relative; // below root, stored spelling where it exists ("INBOX/Old")
    std::string path;     // root + relative, no trailing "/"
    bool shared = false;  // below the shared root ("#shared/")
    bool inbox = false;   // relative is "INBOX" itself
    bool exists = false;  // a directory (no symlink on the way) exists there
};

// The folder rule. `name` is the mailbox name as the argument reader gives
// it (quotes and literals already removed). "\" counts as "/", a trailing
// "/" is dropped. With `useAlias` a name beginning with InboxAlias (with
// case; an empty alias never matches) means INBOX plus the rest from its
// first "/". "#shared/" (any case) with a shared root set names a folder
// below the root. INBOX as the first component, in any case, is "INBOX";
// other components are taken exactly, else by a case-blind match.
// FolderNameError::None with `out` filled, else the reason.
FolderNameError ResolveFolder(const IMAP4_SESSION* session, std::string_view name, bool useAlias,
                              FolderPath* out);
// The same, keeping what it opened: the root (`szBaseDir` or the shared
// root, as the command found it) and the folder when it exists
// (O_RDONLY|O_DIRECTORY), for the reads of one command.
struct FolderFds {
    UniqueFd root;
    UniqueFd folder;
};
FolderNameError ResolveFolder(const IMAP4_SESSION* session, std::string_view name, bool useAlias,
                              FolderPath* out, FolderFds* fds);

// Whether `name` is "inbox" without regard to case (SELECT's import,
// DELETE's and RENAME's special case).
bool IsInboxName(std::string_view name);

// A descriptor (O_RDONLY|O_DIRECTORY) of `relative` below the directory
// `root`, walked one component at a time without following a symlink; -1
// with the last error (ERROR_PATH_NOT_FOUND for a missing level, a symlink
// or a level that is no directory).
int OpenFolderFd(const std::string& root, const std::string& relative);

// ---- FolderMessage ------------------------------------------------------------

struct FolderFlags {
    bool recent = false;
    bool answered = false;
    bool flagged = false;
    bool deleted = false;
    bool seen = false;
    bool draft = false;
    bool operator==(const FolderFlags&) const = default;
};
// The flags of a new message: Recent alone.
constexpr FolderFlags kNewMessageFlags{true, false, false, false, false, false};

constexpr size_t kFolderMessageNameLength = 21;

// "%010u-RAFDSd.MSG".
std::string FolderMessageName(std::uint32_t uid, const FolderFlags& flags);
// False unless `name` is exactly 21 characters of that form (digits, "-",
// six "0"/"1", ".MSG" in any case) with a UID above 0.
bool ParseFolderMessageName(std::string_view name, std::uint32_t* uid, FolderFlags* flags);

// One message as scanned.
struct FolderEntry {
    std::uint32_t uid = 0;
    FolderFlags flags;
    std::string name;
    std::uint64_t size = 0;
    FILETIME lastWrite{}; // INTERNALDATE
};

// The messages of `folder` (a path) in name order, which is UID order: one
// ListDirectory snapshot; dot-names, entries that are no regular file and
// names that do not parse are skipped. False (and an empty list) when the
// folder cannot be listed, which callers treat as an empty folder.
bool ScanFolder(const std::string& folder, std::vector<FolderEntry>* out);

// The same from the directory read alone, without a call per message:
// size and lastWrite stay 0. For what needs only UIDs and flags (SELECT,
// STATUS, the counts, the rescan of the UID map).
bool ScanFolderNames(const std::string& folder, std::vector<FolderEntry>* out);
// ScanFolderNames' listing itself, shared and read-only (the per-process
// listing cache hands out the one it holds), with what SELECT derives
// from it; null when the folder cannot be listed.
struct FolderListing {
    std::vector<FolderEntry> entries;
    std::vector<std::uint32_t> uids; // each UID once, ascending
    std::uint32_t recent = 0;
    std::uint32_t unseen = 0;
    std::size_t firstUnseen = 0; // number (from 1) of the first entry without Seen; 0: none
    std::uint32_t highest = 0;   // the highest UID, 0 for none
};
using FolderSnapshot = std::shared_ptr<const FolderListing>;
FolderSnapshot ScanFolderSnapshot(const std::string& folder);
// The same through a descriptor of the folder (O_RDONLY|O_DIRECTORY).
FolderSnapshot ScanFolderSnapshotAt(const std::string& folder, int folderFd);

// The entry with `uid` in a scan (sorted by UID), or null.
const FolderEntry* FindEntryByUid(const std::vector<FolderEntry>& entries, std::uint32_t uid);

// Sets nExists, nRecent, nUnseen for szFolder.
void CountMessages(IMAP4_SESSION* session);
// The same from a scan already made.
void CountEntries(const std::vector<FolderEntry>& entries, IMAP4_SESSION* session);

// 1 with nUidValidity set when szFolder is a folder, else 0 (unchanged).
// UIDVALIDITY is the low 32 bits of the folder's creation time (birth time,
// or the value stored at its creation); it never moves while the folder
// lives. A low half of 0 counts as 1.
int GetUidValidity(IMAP4_SESSION* session);
// The same for the folder open as `folderFd`.
int GetUidValidityAt(IMAP4_SESSION* session, int folderFd);

// ---- The uid file and UID assignment ------------------------------------------

// The folder's next UID: the number in its "uid" file (a regular file); a
// file without a number gives 1. Without a readable file, or one that holds
// nothing, the highest UID present + 1 (written back) or 1 (written
// nothing) when the folder holds no message.
std::uint32_t ReadUidFile(const char* folder);
// The same with the folder's scan already made (SELECT, STATUS). Either
// way the result is above every UID present unless the UIDs have wrapped.
std::uint32_t ReadUidFile(const char* folder, const std::vector<FolderEntry>& entries);
// The same through the folder's descriptor, with its highest UID known.
std::uint32_t ReadUidFileAt(const char* folder, int folderFd, std::uint32_t highest);
// Publishes "%u" as the folder's "uid" file (replacing it) under the
// folder lock (so never while a FolderWriter of this thread holds it).
// Failure ignored.
void WriteUidFile(const char* folder, std::uint32_t next);

// The UID after `uid`: after 4294967295 comes 1, 0 is never used.
std::uint32_t NextUid(std::uint32_t uid);

// Adds messages to one folder under its lock: the folder's flock is taken
// at Open and held until Close (or destruction), so concurrent writers in
// this and other processes never share a UID. A new message takes the next
// UID, but never one at or below the highest UID present (unless the UIDs
// have wrapped) and never one in use; its file is published without
// replacing, and on a collision the next UID is tried. Close writes the
// uid file once.
class FolderWriter {
public:
    FolderWriter() = default;
    ~FolderWriter();
    FolderWriter(const FolderWriter&) = delete;
    FolderWriter& operator=(const FolderWriter&) = delete;

    // Opens and locks `folder` (a path; a symlink is refused). FALSE with
    // the last error.
    BOOL Open(const std::string& folder);
    // `data` as a new message with `flags`; `writeTime` (null: now) becomes
    // its last-write time. `*uid` gets the UID. FALSE with the last error;
    // the UID tried is used up all the same.
    BOOL Add(std::string_view data, const FolderFlags& flags, const FILETIME* writeTime,
             std::uint32_t* uid);
    // The same with the bytes of the file `source`; a null `writeTime`
    // keeps the source's last-write time.
    BOOL AddFile(const char* source, const FolderFlags& flags, const FILETIME* writeTime,
                 std::uint32_t* uid);
    // Takes the next UID now for a message added later by AddReserved, so
    // that the caller can record it first (the import does, to recognize
    // after a crash what it had already published).
    std::uint32_t ReserveUid();
    // Add and AddFile under a reserved UID; a collision takes the next free
    // one. `*uid` gets the UID used.
    BOOL AddReserved(std::uint32_t reserved, std::string_view data, const FolderFlags& flags,
                     const FILETIME* writeTime, std::uint32_t* uid);
    BOOL AddFileReserved(std::uint32_t reserved, const char* source, const FolderFlags& flags,
                         const FILETIME* writeTime, std::uint32_t* uid);
    // Whether a message of `uid` is in the folder (as scanned at Open, and
    // added since).
    bool HasUid(std::uint32_t uid) const;
    // The folder's descriptor while open (locked), else -1.
    int Fd() const { return fd_; }
    // Writes the uid file now (Close writes it again when more was used).
    BOOL Flush();
    // The next UID as it stands.
    std::uint32_t UidNext() const { return next_; }
    // Writes the uid file when a UID was used and releases the lock.
    void Close();

private:
    std::uint32_t TakeUid();
    BOOL Publish(std::uint32_t first, std::string_view data, int sourceFd, const FolderFlags& flags,
                 const FILETIME* writeTime, std::uint32_t* uid);
    void NotePresent(std::uint32_t uid);

    int fd_ = -1;
    std::string folder_;
    std::uint32_t next_ = 1;
    bool used_ = false;
    std::vector<std::uint32_t> present_; // UIDs in the folder, ascending
};

// One message in one call (APPEND): FolderWriter Open, Add, Close.
BOOL AddFolderMessage(const std::string& folder, std::string_view data, const FolderFlags& flags,
                      const FILETIME* writeTime, std::uint32_t* uid);
BOOL AddFolderMessageFromFile(const std::string& folder, const char* source, const FolderFlags& flags,
                              const FILETIME* writeTime, std::uint32_t* uid);

// Renames the message `name` of `folder` to carry `flags` (MoveFile, never
// replacing). `*newName` gets the new name (equal to `name` when nothing
// changes; no rename then). FALSE with the last error (ERROR_FILE_NOT_FOUND
// when another session expunged it or changed its flags meanwhile).
BOOL SetMessageFlags(const std::string& folder, const std::string& name, const FolderFlags& flags,
                     std::string* newName);

// ---- The number -> UID map of a session ------------------------------------------

// What a rescan found against the session's map.
struct UidMapChanges {
    std::vector<std::uint32_t> expunged; // message numbers of the old map, highest first
    std::vector<std::uint32_t> added;    // UIDs new to the map, ascending
};

// SELECT: the map := the UIDs of `entries`, and the counts.
void LoadSessionUids(IMAP4_SESSION* session, const std::vector<FolderEntry>& entries);
void LoadSessionUids(IMAP4_SESSION* session, const FolderListing& listing);
// NOOP and the like: compares `entries` with the map, reports the
// differences, then the map := `entries` and the counts are set. Numbers
// of `expunged` are those the client knew: sending them highest first
// keeps each valid when it is sent.
void RefreshSessionUids(IMAP4_SESSION* session, const std::vector<FolderEntry>& entries,
                        UidMapChanges* changes);
// The same from the cached listing: nothing to compare when its UIDs are
// the map's.
void RefreshSessionListing(IMAP4_SESSION* session, const FolderListing& listing, UidMapChanges* changes);

// ---- Sequence sets ------------------------------------------------------------------

// A sequence set against the session's map: `*` is the highest message
// number (UID in `uidMode`), "m:n" equals "n:m", parts are joined by ",".
// Message-number mode: 0, a non-number or a number above the map's size is
// an error. UID mode: 0 or a non-number is an error, UIDs not in the map
// are left out, and "n:*" includes the last message even when n is above
// it. `*numbers` gets message numbers (from 1), each once, ascending.
// False on an error.
bool ParseSequenceSet(std::string_view set, const IMAP4_SESSION* session, bool uidMode,
                      std::vector<std::uint32_t>* numbers);

// ---- Shared folders ---------------------------------------------------------------

// Reads the user's "$Shared" (a regular file, any of the probed spellings):
// when present, szSharedRoot := its first word with "/" appended (empty
// when it holds none) and bSharedWrite := a second word "w" in any case;
// words are split at blanks, CR and LF. Without the file both stay.
void ReadSharedFile(IMAP4_SESSION* session);

// ---- The INBOX import -------------------------------------------------------------

// Brings the maildrop's message files ("*." MailExtension of szBaseDir)
// into the INBOX (szFolder) as new messages, under the maildrop lock held
// throughout, and sets nUidNext. Copy mode imports the files imap.idx does
// not list; move mode (POP3IsNotUsed or $offpop3) imports every file and
// deletes it after. Each INBOX file holds the message exactly (un-stuffed,
// without the "." line; a scrambled one scrambled again) with the maildrop
// file's write time. Returns the number imported, or -1 when the maildrop
// was locked (nothing done). When imap.idx lists exactly the maildrop's
// files, all imported, the INBOX is not opened and nUidNext stays; when
// the listing cache shows that this is still so (nothing matching the
// pattern, nor imap.idx or $offpop3, came, went or changed since), not
// even the lock is taken.
int ImportInboxMessages(IMAP4_SESSION* session);
// The same with a descriptor of szBaseDir this command opened already.
int ImportInboxMessages(IMAP4_SESSION* session, int baseFd);

// ---- Folder primitives of the mailbox commands ----------------------------------

// These take a resolved FolderPath (rights checked by the caller) and give
// FALSE with the last error.

// Creates the folder and each missing superior (kMailboxDirMode), checking
// every level as a folder name. ERROR_ALREADY_EXISTS when it exists in any
// letter case; ERROR_PATH_NOT_FOUND when a superior is no directory.
BOOL CreateFolder(const FolderPath& folder);
// Removes an empty folder: its "uid" file goes only when nothing else is
// left. ERROR_DIR_NOT_EMPTY otherwise, ERROR_PATH_NOT_FOUND when missing.
BOOL DeleteFolder(const FolderPath& folder);
// Renames a folder with its subfolders; `to` must not exist in any case
// (ERROR_ALREADY_EXISTS), missing superiors of `to` are created. Renaming
// INBOX leaves an empty INBOX behind.
BOOL RenameFolder(const FolderPath& from, const FolderPath& to);
// SUBSCRIBE clears the hidden mark, UNSUBSCRIBE sets it.
BOOL SetFolderSubscribed(const FolderPath& folder, bool subscribed);

// A child folder for LIST and LSUB.
struct ChildFolder {
    std::string name;
    bool hidden = false; // unsubscribed
};
// The directories directly in `directory` (a path), in name order; dot-names
// and anything but directories are skipped. False when it cannot be listed.
bool ListChildFolders(const std::string& directory, std::vector<ChildFolder>* out);

class ListingWalk;
struct DirectoryId;
using ChildFolderList = std::shared_ptr<const std::vector<ChildFolder>>;
// The same within one walk down the tree (dircache.h): the walk's top
// (`parent` null) is opened by path; a level below, a child of the
// directory that was read as `*parent`, comes from the cache without being
// opened while its watch has reported nothing. `*id` gets the identity of
// the directory read. Null when it cannot be listed.
ChildFolderList ListChildFoldersInWalk(ListingWalk& walk, const std::string& directory, const DirectoryId* parent,
                                       DirectoryId* id);
