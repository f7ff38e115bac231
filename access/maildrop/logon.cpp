// Batch logon of the access servers, the mailbox directory of a logon name
// and the APOP digest text.
#include "access/maildrop/logon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "access/maildrop/settings.h"
#include "common/codec/hex.h"
#include "common/codec/md5.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/scramble/scramble.h"
#include "platform/accounts/accounts.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Checks passwords against the account store and turns a logon name into its mailbox directory.
// BatchLogon serves both servers, while CheckUser additionally looks through GetBaseDirectory and
// FindUserFile for a marker file that overrides the logon result. The name rule runs before the
// account store is asked in either path. The remaining functions adapt the string-based decoders
// and MD5 to caller-supplied buffers.
const char* LogonDomain() { return Membership[0] ? Membership : "."; }

// The batch logon; the token is closed at once (nothing is impersonated).
int BatchLogon(const char* user, const char* password)
{
    if (!IsValidAccountName(user)) {
        return static_cast<int>(ERROR_LOGON_FAILURE);
    }
    HANDLE token = nullptr;
    if (LogonUser(user, LogonDomain(), password ? password : "", LOGON32_LOGON_BATCH,
                  LOGON32_PROVIDER_DEFAULT, &token)) {
        CloseHandle(token);
        return 0;
    }
    DWORD code = GetLastError();
    // A failed logon without an error code must not return 0, which callers read as success.
    return code == 0 ? -1 : static_cast<int>(code);
}

} // namespace

int GetBaseDirectory(char* out, const char* /*templateText*/, const char* user)
{
    if (!out) {
        return 0;
    }
    // Emptied first so that each early return leaves "". The result is 0 on success and failure
    // alike, so callers test out[0].
    out[0] = '\0';
    if (!IsValidAccountName(user)) {
        return 0;
    }
    ACCOUNT_LOGON_INFO info;
    if (AccountsQueryLogon(LogonDomain(), user, &info) != 0) {
        return 0;
    }
    // An empty MailInBoxDir falls back to the built-in template. The name and home come from the
    // account record, not from the typed text.
    ExpandMailboxTemplate(MailInBoxDir[0] ? MailInBoxDir : kDefaultMailInBoxDir, info.homeDir, info.name,
                          out, kMailDirectorySize);
    return 0;
}

bool FindUserFile(const char* mailDirectory, const char* name, std::string* path)
{
    if (!mailDirectory || !*mailDirectory || !name || !*name) {
        return false;
    }
    std::string actual;
    if (!FindUserFileName(mailDirectory, name, &actual)) {
        return false;
    }
    *path = mailDirectory;
    if (path->back() != '/') {
        *path += '/';
    }
    *path += actual;
    return true;
}

// The logon runs first and its result is kept, then the marker is looked up even after a failed
// logon. With the marker present, a correct password and a wrong one both give -1.
int CheckUser(const char* user, const char* password, const char* /*localAddress*/)
{
    int result = BatchLogon(user, password);
    // The marker refuses whatever the logon said.
    char dir[kMailDirectorySize];
    GetBaseDirectory(dir, nullptr, user);
    std::string marker;
    if (dir[0] && FindUserFile(dir, "$offpop3", &marker)) {
        int fd = OpenFileNoFollow(marker.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::close(fd);
            return -1;
        }
    }
    return result;
}

int LogonAccount(const char* user, const char* password) { return BatchLogon(user, password); }

size_t DecodeScrambledText(const char* source, char* destination, size_t size)
{
    std::string plain = DecodeScrambledText(std::string_view(source ? source : ""));
    if (destination && size > 0) {
        size_t n = plain.size() < size - 1 ? plain.size() : size - 1;
        std::memcpy(destination, plain.data(), n);
        destination[n] = '\0';
    }
    return plain.size();
}

int DecodeScrambledBuffer(const char* hexText, char* destination, size_t size, int key)
{
    std::string plain =
        DecodeScrambledBuffer(std::string_view(hexText ? hexText : ""), static_cast<unsigned char>(key));
    if (destination) {
        std::memcpy(destination, plain.data(), plain.size() < size ? plain.size() : size);
    }
    return static_cast<int>(plain.size());
}

void Md5Hex(const char* text, char* out)
{
    unsigned char digest[16];
    Md5Digest(text, static_cast<unsigned>(std::strlen(text)), digest);
    DigestToHex(digest, out);
}
