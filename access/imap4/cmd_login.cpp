// LOGIN: the batch logon of the account with the password given, and the
// checks LOGIN and AUTHENTICATE share.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "access/imap4/args.h"
#include "access/imap4/imap4.h"
#include "access/imap4/login.h"
#include "access/imap4/logon.h"
#include "access/maildrop/logon.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/userfiles/userfiles.h"
#include "platform/accounts/accounts.h"
#include "platform/files/files.h"

void SetBaseDirectory(IMAP4_SESSION* s)
{
    char dir[kMailDirectorySize];
    GetBaseDirectory(dir, MailInBoxDir, s->szUser.c_str());
    s->szBaseDir = dir;
}

bool ReadMailPassword(IMAP4_SESSION* s)
{
    ForgetPassword(s);
    if (s->szBaseDir.empty()) {
        return false;
    }
    char password[kPasswordBufferSize];
    int found = ReadPasswordFileImap(s->szBaseDir.c_str(), password, nullptr);
    s->szPassword = found == 1 ? password : "";
    explicit_bzero(password, sizeof password);
    return found == 1 && !s->szPassword.empty();
}

bool HasBatchLogonRight(const IMAP4_SESSION* s)
{
    ACCOUNT_LOGON_INFO info{};
    return IsValidAccountName(s->szUser.c_str()) &&
           AccountsQueryLogon(Membership[0] ? Membership : ".", s->szUser.c_str(), &info) == 0 &&
           info.batchLogonRight;
}

bool SameSecret(const std::string& a, const std::string& b)
{
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    }
    return differ == 0;
}

void ForgetPassword(IMAP4_SESSION* s)
{
    explicit_bzero(s->szPassword.data(), s->szPassword.size());
    s->szPassword.clear();
}

int IsImap4Off(const IMAP4_SESSION* s)
{
    char dir[kMailDirectorySize];
    GetBaseDirectory(dir, MailInBoxDir, s->szUser.c_str());
    std::string path;
    if (!dir[0] || !FindUserFile(dir, kImap4OffFile, &path)) {
        return 0;
    }
    int fd = OpenFileNoFollow(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? 1 : 0;
}

int Imap4CmdLogin(IMAP4_SESSION* s)
{
    if (s->nState != kImap4Connected) {
        s->szReply = Imap4Format("%s %s already logged in\r\n", s->szTag.c_str(), "NO");
        Imap4Log(s, "failed");
        return 1;
    }
    // user SP password, each an atom, a quoted string or a literal.
    Imap4Args args(s->szArgs);
    std::optional<std::string> user = args.AString();
    std::optional<std::string> password;
    if (user && args.Space()) {
        password = args.AString();
    }
    if (!user || !password || !args.AtEnd()) {
        if (password) {
            explicit_bzero(password->data(), password->size());
        }
        Imap4ReplyIllegalArgument(s);
        Imap4Log(s, "failed");
        return 1;
    }
    s->szUser = *user;
    s->szPassword = *password;
    explicit_bzero(password->data(), password->size());
    s->szBaseDir.clear();
    bool ok = user->size() <= kImap4MaxUser && s->szPassword.size() <= kImap4MaxPassword &&
              LogonAccount(s->szUser.c_str(), s->szPassword.c_str()) == 0 && !IsImap4Off(s);
    ForgetPassword(s);
    if (ok) {
        SetBaseDirectory(s);
        // An account without a mailbox has nothing to serve.
        ok = !s->szBaseDir.empty();
    }
    if (!ok) {
        s->szReply = Imap4Format("%s %s %s fails\r\n", s->szTag.c_str(), "NO", s->szCommand.c_str());
        Imap4Log(s, "failed");
        return 1;
    }
    Imap4ReplyCompleted(s);
    Imap4AfterLogon(s);
    return 1;
}
