// The mailbox directory of a mail user (MailDirectory): the suite-wide
// template MailInBoxDir expanded with the account's home directory and
// name, and the account's home directory from the account store. Used by
// the delivery agent, the access servers and the CGI.
#pragma once
#include <cstddef>

#include "platform/base/wintypes.h"

// Registry key of the suite-wide values read here.
#define MAILBOX_SETTINGS_KEY "SOFTWARE\\KAVRO\\NQT"

// The default template, shared by every reader of MailInBoxDir.
constexpr const char kDefaultMailInBoxDir[] = "%HOME%/INETMAIL/INBOX";

constexpr size_t kMailInBoxDirSize = 260;  // template buffer
constexpr size_t kMembershipSize = 64;     // domain name buffer
constexpr size_t kMailDirectorySize = 512; // callers' output buffers
constexpr size_t kHomeDirSize = 256;       // GetUserHomeDir's output

// The template loaded by the services ("" until loaded, which expands as
// the default), and the domain whose controller holds the accounts ("" =
// the local machine).
extern char MailInBoxDir[kMailInBoxDirSize];
extern char Membership[kMembershipSize];

// Services only, at start: MailInBoxDir from the registry (260 bytes). An
// empty value gives the default; a value without any "%" gets "%USERNAME%"
// appended without separator ("/srv/mail" becomes "/srv/mail%USERNAME%"),
// or, when that would not fit, the default. "\" becomes "/".
void LoadMailboxTemplate();
// Membership from the registry (64 bytes; a longer value reads as "").
void LoadMembership();

// The MailDirectory of `user` from the loaded template into `out`
// (kMailDirectorySize bytes): ends with "/", or is "" when the user may not
// have a mailbox (an empty name, ".", "..", a name holding "/", "\" or a
// control character), when the template starts with the home placeholder
// and the account has no home directory, or when the result would not fit.
// A known account is named in the store's spelling.
void ExpandMailboxDir(const char* user, char* out);

// The expansion rule alone, for callers that read their own template:
// `templateText` with `homeDir` and `userName` into `out` (`outSize` bytes),
// the same results as above.
void ExpandMailboxTemplate(const char* templateText, const char* homeDir, const char* userName, char* out,
                           size_t outSize);

// The home directory of `user` into `out` (kHomeDirSize bytes; "" on
// failure). The server is `server` when given, else the controller of
// Membership (the local machine when there is none), else the local
// machine. `locale`, when given, is set for all categories first: pass it
// only from a single-threaded program, since setlocale changes the whole
// process. Returns the status of the account look-up.
NET_API_STATUS GetUserHomeDir(const char* locale, const char* server, const char* user, char* out);

// GetUserHomeDir without locale and server that also gives the account's
// stored spelling (`storedName`, kHomeDirSize bytes; "" on failure).
NET_API_STATUS GetUserHomeDirAndName(const char* user, char* homeDir, char* storedName);
