// USER, PASS and APOP: the account check, then the maildrop lock and
// listing.
#include <string.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "access/maildrop/logon.h"
#include "access/maildrop/maildrop.h"
#include "access/pop3/engine.h"
#include "access/pop3/pop3.h"
#include "access/server/io.h"
#include "access/server/sessions.h"
#include "access/server/settings.h"
#include "common/mailboxdir/mailboxdir.h"
#include "platform/base/lasterror.h"

namespace {

// Logs a client on, either by USER followed by PASS or by APOP alone. Both ways put the name and
// password into the session, ask CheckUser, and go on to OpenMaildrop on 0 or to RefuseLogon on
// another code. nState sets the order: USER and APOP need the authorization state, PASS needs the
// state an accepted USER leaves. The handlers leave their reply in the session for the dispatcher
// to send, and both outcomes of the check wipe szPassword.
constexpr size_t kMaxUserChars = 255;
constexpr size_t kMaxPasswordChars = 259;
constexpr size_t kMaxDigestChars = 255;

// Copies at most maxChars bytes, or what fits beside the terminator, and drops the rest silently.
// `text` needs no NUL at `length`, which lets APOP take the name out of the middle of the line.
// outSize must be at least 1, or outSize - 1 wraps.
void CopyCut(char* out, size_t outSize, const char* text, size_t length, size_t maxChars)
{
    size_t n = length < maxChars ? length : maxChars;
    if (n >= outSize) {
        n = outSize - 1;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void ForgetPassword(POP3_SESSION& s) { explicit_bzero(s.szPassword, sizeof s.szPassword); }

// Only the result of the read matters here, so the password is wiped unused. An empty directory or
// a result other than 1 counts as no file.
bool HasPasswordFile(const char* user)
{
    char dir[kMailDirectorySize];
    GetBaseDirectory(dir, MailInBoxDir, user);
    char password[kPasswordBufferSize];
    int found = dir[0] ? ReadPasswordFile(dir, password) : 0;
    explicit_bzero(password, sizeof password);
    return found == 1;
}

// The short reason a client gets when its maildrop cannot be opened; the
// trace and the log hold the code.
const char* MaildropFailureText(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    case ERROR_DISK_FULL: return "no space left";
    case ERROR_BAD_PATHNAME: return "symbolic link in the path";
    case ERROR_PATH_NOT_FOUND: return "not a directory";
    default: return "system error";
    }
}

void RefuseMaildrop(CLIENT_CONTEXT* client, DWORD error)
{
    POP3_SESSION& s = client->Pop3();
    SetReplyf(s, "-ERR %s's maildrop is not available (%s)\r\n", s.szUser, MaildropFailureText(error));
    EngineTrace(client, "ReadMailDirectory(%s, %s) failed, error %lu", s.szUser, s.szLocalAddress,
                static_cast<unsigned long>(error));
}

std::atomic<long long> g_delayUnitMs{1000};

// Guessing costs time: the reply waits, in the session's own thread, with
// nothing held (the account check is over, no lock was taken).
void RefuseLogon(CLIENT_CONTEXT* client, int code)
{
    POP3_SESSION& s = client->Pop3();
    SetReplyf(s, "-ERR %s logon failed (%d) in PASS\r\n", s.szUser, code);
    // Back to the start: after a failed PASS the client has to send USER again.
    s.nState = kStateAuthorization;
    ForgetPassword(s);
    Logged(s, kLogRefused);
    // Stops at UINT_MAX, since a wrap to 0 would bring the delay back to one unit.
    s.nLogonFailures += s.nLogonFailures < UINT_MAX ? 1 : 0;
    PauseSession(LogonFailureDelay(s.nLogonFailures));
}

} // namespace

std::chrono::milliseconds LogonFailureDelay(unsigned failures)
{
    // With a unit of 1000 ms, failures 1, 2, 3 and 4 give 1000, 2000, 4000 and 8000 ms, and later
    // ones stay at 8000. Zero is caught first because 0 - 1 wraps to the largest unsigned value
    // and would pick the longest delay.
    unsigned shift = failures == 0 ? 0 : (failures - 1 < 3 ? failures - 1 : 3);
    return std::chrono::milliseconds(g_delayUnitMs.load() << shift);
}

void SetLogonDelayUnit(std::chrono::milliseconds unit) { g_delayUnitMs = unit.count(); }

void OpenMaildrop(CLIENT_CONTEXT* client, bool traces)
{
    POP3_SESSION& s = client->Pop3();
    if (traces) {
        EngineTrace(client, "LockMailDirectory(%s, %s)", s.szUser, s.szLocalAddress);
    }
    LockFailure failure = LockFailure::None;
    MaildropLock* lock = LockMailDirectory(client, s.szUser, s.szLocalAddress, &failure);
    if (lock) {
        if (traces) {
            EngineTrace(client, "ReadMailDirectory(%s, %s)", s.szUser, s.szLocalAddress);
        }
        s.pDirectory = ReadMailDirectory(client, s.szUser, s.szLocalAddress, lock);
        // Fetched at once, before formatting the reply or tracing can change the last error.
        DWORD error = GetLastError();
        if (s.pDirectory) {
            SetReplyf(s, "+OK %s's mailbox has %u message(s) (%llu octets)\r\n", s.szUser,
                      s.pDirectory->nMessages, static_cast<unsigned long long>(s.pDirectory->nOctets));
        } else {
            RefuseMaildrop(client, error);
        }
        if (traces) {
            EngineTrace(client, "ReadMailDirectory(%s, %s)/[%08x]", s.szUser, s.szLocalAddress,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(s.pDirectory)));
        }
    } else if (failure == LockFailure::Overlap) {
        SetReplyf(s, "-ERR %s's logon overlap.\r\n", s.szUser);
    } else if (failure == LockFailure::NoMaildrop) {
        // Nothing was ever delivered there: an empty maildrop.
        SetReplyf(s, "+OK %s's mailbox has 0 message(s) (0 octets)\r\n", s.szUser);
    } else {
        RefuseMaildrop(client, GetLastError());
    }
    if (traces) {
        std::string reply(s.szReply, std::strcspn(s.szReply, "\r\n"));
        EngineTrace(client, "ReadMailDirectory(%s, %s)/[%s]", s.szUser, s.szLocalAddress, reply.c_str());
    }
    // The branches above all end here, so the transaction state does not imply a maildrop: later
    // handlers must be ready for a null pDirectory.
    s.nState = kStateTransaction;
    ForgetPassword(s);
    Logged(s, kLogAccepted);
}

int Pop3CmdUser(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState != kStateAuthorization) {
        return RefuseInState(s, false);
    }
    const char* blank = std::strchr(s.szCommand, ' ');
    if (!blank || !blank[1]) {
        SetReply(s, kReplyTooFewUser);
        return Logged(s, kLogRefused);
    }
    CopyCut(s.szUser, sizeof s.szUser, blank + 1, std::strlen(blank + 1), kMaxUserChars);
    // The state is still authorization at this point, so a user refused here can go on with APOP
    // on the same connection.
    if (Pop3dSettings.ExclusiveAPOP && HasPasswordFile(s.szUser)) {
        return RefuseInState(s, true);
    }
    s.nState = kStateUserGiven;
    SetReplyf(s, "+OK Password required for %s\r\n", s.szUser);
    return Logged(s, kLogAccepted);
}

int Pop3CmdPass(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState != kStateUserGiven) {
        return RefuseInState(s, false);
    }
    // Everything after the first blank is the password, further blanks included. A missing
    // argument becomes an empty password and is still put to CheckUser.
    const char* argument = ArgumentText(s);
    CopyCut(s.szPassword, sizeof s.szPassword, argument, std::strlen(argument), kMaxPasswordChars);
    EngineTrace(client, "CheckUser(%s, %s, %s)", s.szUser, "****", s.szLocalAddress);
    int code = CheckUser(s.szUser, s.szPassword, s.szLocalAddress);
    if (code != 0) {
        RefuseLogon(client, code);
        return 1;
    }
    OpenMaildrop(client, true);
    return 1;
}

int Pop3CmdApop(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState != kStateAuthorization) {
        return RefuseInState(s, false);
    }
    const char* first = std::strchr(s.szCommand, ' ');
    const char* second = first ? std::strchr(first + 1, ' ') : nullptr;
    if (!first || !first[1] || !second) {
        SetReply(s, kReplyTooFewUser);
        return Logged(s, kLogRefused);
    }
    CopyCut(s.szUser, sizeof s.szUser, first + 1, static_cast<size_t>(second - first - 1), kMaxUserChars);
    char digest[kMaxDigestChars + 1];
    CopyCut(digest, sizeof digest, second + 1, std::strlen(second + 1), kMaxDigestChars);

    // Stays -1 when there is no directory, no readable password file or a wrong digest, so the
    // reply does not tell these cases apart.
    int code = -1;
    char dir[kMailDirectorySize];
    GetBaseDirectory(dir, MailInBoxDir, s.szUser);
    if (dir[0] && ReadPasswordFile(dir, s.szPassword) == 1) {
        // The digest over the greeting's stamp, which stays as shown.
        std::string text = std::string(s.szStamp) + s.szPassword;
        char expected[33];
        Md5Hex(text.c_str(), expected);
        explicit_bzero(text.data(), text.size());
        // The comparison is case-sensitive, so the digest must use the letter case Md5Hex writes.
        // A match is not enough by itself: CheckUser still decides on the account.
        if (std::strcmp(expected, digest) == 0) {
            code = CheckUser(s.szUser, s.szPassword, s.szLocalAddress);
        }
    }
    if (code != 0) {
        RefuseLogon(client, code);
        return 1;
    }
    OpenMaildrop(client, false);
    return 1;
}
