// The per-user files of a mail account, kept by the account manager in the
// account's mailbox directory: the password file(s) in scrambled form, the
// markers "$offpop3" and "$offimap4", the shared-folder file "$Shared" and
// the size file "size.ctl"; the mailbox directory itself (create, move,
// delete); and the read-back of all of them for the account view.
//
// Names are found as the services find them: as given, in upper case or in
// lower case (an existing "SIZE.CTL" is the file "size.ctl"); new files get
// the spelling given here. Every file is
// written 0600 under a temporary name and renamed into place, never through
// a symlink. An account without a mailbox directory (no home directory in
// the home form of the template) gets no files. No function reports a file
// failure unless a result is named.
#pragma once
#include <string>
#include <string_view>

#include "common/scramble/scramble.h"
#include "platform/base/wintypes.h"

constexpr const char kDefaultPasswordFile[] = "apop.dat";
constexpr const char kPop3OffFile[] = "$offpop3";
constexpr const char kImap4OffFile[] = "$offimap4";
constexpr const char kSharedFile[] = "$Shared";
constexpr const char kSizeControlFile[] = "size.ctl";
constexpr const char kControlFile[] = "NQT.CTL";
// Service keys whose PasswordFile values name the password files.
constexpr const char kReceiverServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVRS";
constexpr const char kPop3ServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D";
constexpr size_t kPasswordFileNameSize = 128;
constexpr size_t kSharedLineChars = 255;
constexpr size_t kControlLineChars = 255;

// The mailbox directory of `user` ("" for none).
std::string UserMailDir(const char* user);
// The path of the file `name` in `dir` (which ends in "/"): an existing
// entry in a spelling the services find (FindUserFileName) keeps it.
std::string UserFilePath(const std::string& dir, const std::string& name);
// Writes `data` as the file `name` of `dir` (0600, temporary name, rename;
// a symlink of that name is replaced, its target untouched). FALSE with
// the last error set when it could not; nothing is written when dir is ""
// or the name is not bare (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME).
BOOL WriteUserFile(const std::string& dir, const std::string& name, std::string_view data);
// Removes every entry of `dir` equal to `name` without regard to case
// (files and symlinks only), twins the services would not find included.
// TRUE when none is left (none there counts); FALSE with the last error.
BOOL RemoveUserFile(const std::string& dir, const std::string& name);
// Whether a regular file of that name (a spelling the services find) can
// be opened for reading; its first `maxBytes` bytes into `content` when
// given.
bool ReadUserFile(const std::string& dir, const std::string& name, std::string* content = nullptr,
                  size_t maxBytes = 65536);

// The MailDirectory of `user` as the services compute it (the template
// MailInBoxDir, a template without "%" getting the user appended, the
// account's home directory and stored spelling from where Membership
// says), ending in "/"; "" when the account can have none. An empty user
// gives the root of the mailbox directories. Returns 1 when the template
// has the home form, else 0.
int ExpandMailboxDirFromRegistry(const char* user, std::string* out);

// Creates every missing level of the directory (0700); a relative or empty
// path creates nothing.
void CreateMailDirectory(const char* user);
// Moves every entry of the old directory into the new one (which must
// exist) without replacing, then removes the old one: TRUE when it went.
// Entries whose names exist in the new directory stay, and so does the old
// directory. Two users with one directory move nothing and give FALSE.
int MoveMailDirectory(const char* oldUser, const char* newUser);
// The same for two expanded directories ("/"-terminated), for a caller
// that had to expand the old one before the account changed.
int MoveMailDirectory(const std::string& fromDir, const std::string& toDir);
// Deletes every file of the directory, then the directory: TRUE when it
// went (subdirectories keep it).
int DeleteMailDirectory(const char* user);
// The same for an expanded directory ("/"-terminated), for a caller that
// had to expand it before the account went.
int DeleteMailDirectory(const std::string& dir);
// Deletes the whole directory tree, subdirectories (IMAP4 folders) too:
// TRUE when the directory went. No symlink is followed: a symlink in the
// tree is removed itself, and a mailbox directory that is a symlink, or
// lies below one, is left alone.
int DeleteMailDirectoryTree(const char* user);

// The two PasswordFile names (receiver, then POP3 server; default
// "apop.dat"); one file when they are equal without regard to case.
struct PasswordFileNames {
    std::string first;
    std::string second;
    bool same = true;
};
PasswordFileNames ReadPasswordFileNames();

// The scrambled password in each password file: without line end, or with
// one "\n" when `lineEnd` (the form the CGI writes).
void WritePasswordFile(const char* user, const char* password, ScrambleClock clock = ScrambleClockNow,
                       bool lineEnd = false);
void DeletePasswordFile(const char* user);

// off != 0 creates the marker empty, 0 removes it.
void SetPop3Off(const char* user, int off);
void SetImap4Off(const char* user, int off);
// `folder`, plus " w" when writable, without line end; an empty folder
// removes the file.
void WriteSharedFile(const char* user, const char* folder, int writable);
// The limit as "%u"; 0 removes the file.
void WriteSizeControl(const char* user, unsigned limit);

// The per-user files read back for one account row.
struct UserFileState {
    int controlMode = 0; // 1 "[autoforward]", 2 "[autoreply]": the first section line
    int firstPasswordFile = 0;
    int secondPasswordFile = 0;
    unsigned sizeLimit = 0;
    int pop3Off = 0;
    int imap4Off = 0;
    std::string sharedFolder;
    int sharedWritable = 0;
};
// Returns 1 when a password file exists, else 0.
int CheckUserFile(const char* user, UserFileState* state);

// What an editor keeps of the control file NQT.CTL: the settings its
// dialog shows. Keys written by hand that are not here are not kept.
struct ControlFileSettings {
    int mode = 1; // 1 forward, 2 reply
    // Reply mode.
    std::string replySubject;
    std::string replyFrom;
    std::string replyTo;
    bool echoMessage = false;
    bool deleteHeader = false;  // written only with echoMessage
    bool recordReplies = false;
    bool copyReplies = false;
    // Forward mode.
    std::string forwardTo;
    int forwardFromChoice = 0;  // 0 postmaster, 1 the sender, 2 empty, 3 forwardFrom
    std::string forwardFrom;
    bool dataDiscard = false;
    bool sizeLimit = false;     // DataSize written only after DataDiscard
    unsigned long dataSize = 0;
    // Both.
    bool keepCopy = true;       // "Discard=no"
    std::string module;         // the add-in and its arguments; "" for none
};

// The text the editors write for `settings`, LF line ends.
std::string ControlFileText(const ControlFileSettings& settings);
// Replaces NQT.CTL of the mailbox directory `dir` ("/"-terminated) with
// that text: the existing spelling kept, a new file as "NQT.CTL", 0600,
// temporary name and rename, no symlink followed. FALSE with the last
// error set when it could not be written.
BOOL WriteControlFile(const std::string& dir, const ControlFileSettings& settings);
// Removes NQT.CTL of `dir` in every spelling; TRUE when none is left.
BOOL DeleteControlFile(const std::string& dir);
