// Logon check of the access servers: the mailbox directory of a typed
// logon name, the batch logon on the account store with the $offpop3
// marker, the per-user password file, the scrambled-text decoder in its
// buffer forms and the digest text of APOP.
//
// A typed name reaches the file system only when the account store knows
// it, and then in the store's spelling: "../x" or "ANN" never pick a
// directory of their own.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t kPasswordBufferSize = 260; // ReadPasswordFile's `out`
constexpr size_t kPasswordLineMax = 259;     // bytes of the first line taken

// The account-name rule of the account manager: not empty, no character of
// @"/\[];:|=,+*?<> and none outside codes 32-126, not only blanks, not only
// dots, no trailing blank. Names that fail it are unknown accounts.
bool IsValidAccountName(const char* name);

// `out` (kMailDirectorySize bytes) receives the MailDirectory of `user`
// from the template loaded at start (`templateText` is not used), ending in
// "/": "" when the name fails the rule, the store does not know it, or the
// account has no mailbox (a home template without a home). Result 0.
int GetBaseDirectory(char* out, const char* templateText, const char* user);

// The per-user file `name` of `mailDirectory` in a spelling the layer
// probes (FindUserFileName: as given, upper or lower case, so "apop.dat"
// and "APOP.DAT" are one). False when there is none.
bool FindUserFile(const char* mailDirectory, const char* name, std::string* path);

// POP3: the batch logon of `user` on Membership (or the local machine),
// then -1 whenever the account's directory holds $offpop3. 0, the logon's
// code (1326, 1385, ...), or -1.
int CheckUser(const char* user, const char* password, const char* localAddress);

// IMAP4: the batch logon alone. 0, the logon's code, or -1.
int LogonAccount(const char* user, const char* password);

// 1 when the password file (PasswordFile, any letter case) of
// `mailDirectory` exists: `out` (kPasswordBufferSize bytes) holds its first
// line (at most 259 bytes, cut at CR or LF) decoded. 0 when it does not.
int ReadPasswordFile(const char* mailDirectory, char* out);
// The IMAP4 form: its trace lines on the console; `unused` is not read.
int ReadPasswordFileImap(const char* mailDirectory, char* out, const char* unused);

// Buffer forms of the ScrambledText decoder (common/scramble). The text
// goes into `destination` (`size` bytes, NUL-terminated, cut to size - 1
// bytes); the result is the length of the whole decoded text, so a result
// of `size` or more tells that it was cut. A plain source is copied as it
// is, so it may need strlen(source) + 1 bytes.
size_t DecodeScrambledText(const char* source, char* destination, size_t size);
// Hex text without mark and key: (n + 1) / 2 decoded bytes, of which at
// most `size` are written (no NUL); the result is the whole count.
int DecodeScrambledBuffer(const char* hexText, char* destination, size_t size, int key);

// IMAP4: 1 when `messagePath` is a scrambled message and its plain copy was
// written to `plainPath` (replacing an old file), else 0.
int DecodeMessageFile(const char* messagePath, const char* plainPath);

// MD5 of the text's bytes as 32 lower-case hex digits and a NUL (33 bytes).
void Md5Hex(const char* text, char* out);
