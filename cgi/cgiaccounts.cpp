// The CGI's account functions on the account store (see cgiaccounts.h).
#include "cgi/cgiaccounts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/regvalue/regvalue.h"
#include "common/winaccount/winaccount.h"
#include "platform/accounts/accounts.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/files/files.h"

namespace {

constexpr const char kSuiteKey[] = "SOFTWARE\\KAVRO\\NQT";
constexpr DWORD kMailGroupSize = 128;
constexpr DWORD kMembershipSize = 64;
constexpr DWORD kPostMasterSize = 256;
constexpr DWORD kLocalDomainsSize = 4096;
constexpr DWORD kMemberListLength = 256;
constexpr DWORD kGroupListLength = 4096;

// The server of Membership's controller, "" for the local machine.
std::string MembershipServer()
{
    // The result is also "" when Membership is not set; CountLocalGroupMembers then passes a null
    // server, meaning the local machine.
    return WinAccountTarget(RegReadText(kSuiteKey, "Membership", "", kMembershipSize).c_str());
}

} // namespace

std::string CgiMailGroup()
{
    return RegReadText(kSuiteKey, "MailGroup", "NQTUsers", kMailGroupSize);
}

std::vector<std::string> CgiLocalDomains()
{
    // The two extra zero bytes lie beyond the size given to the read, so even a list that fills
    // the buffer ends in a terminator for the loop below.
    std::vector<char> buffer(kLocalDomainsSize + 2, '\0');
    RegReadMultiString(kSuiteKey, "DomainNamesAreLocal", "", buffer.data(), kLocalDomainsSize);
    std::vector<std::string> names;
    size_t at = 0;
    // The names lie one after another, each with its own NUL, and an empty one ends the list. For
    // "a.example" and "b.example" `at` goes 0, 10, 20 and stops there.
    while (at < kLocalDomainsSize && buffer[at] != '\0') {
        std::string name(buffer.data() + at);
        // The step has to come before the move below, which leaves the size of `name` unspecified.
        at += name.size() + 1;
        names.push_back(std::move(name));
    }
    return names;
}

std::string CgiPostMasterLocalPart()
{
    std::string postmaster = RegReadText(kSuiteKey, "PostMaster", "administrator", kPostMasterSize);
    // The default in the read covers a missing value; this covers one that is present but empty.
    if (postmaster.empty()) {
        postmaster = "administrator";
    }
    return postmaster.substr(0, postmaster.find('@'));
}

std::vector<std::string> SplitNames(const std::string& groups)
{
    std::vector<std::string> names;
    // An empty text yields no names, whereas the loop alone would yield one empty name. Empty
    // parts elsewhere are kept: "a,,b" gives "a", "" and "b".
    if (groups.empty()) {
        return names;
    }
    size_t start = 0;
    while (true) {
        size_t comma = groups.find(',', start);
        names.push_back(groups.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return names;
        }
        start = comma + 1;
    }
}

DWORD CountLocalGroupMembers(const std::string& group)
{
    std::string server = MembershipServer();
    LPBYTE buf = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    DWORD_PTR resume = 0;
    // Only `total` is used, not the entries, so one call with a small buffer will do:
    // ERROR_MORE_DATA still comes with the full count.
    NET_API_STATUS status = NetLocalGroupGetMembers(server.empty() ? nullptr : server.c_str(), group.c_str(), 1,
                                                    &buf, kMemberListLength, &read, &total, &resume);
    NetApiBufferFree(buf);
    return status == 0 || status == ERROR_MORE_DATA ? total : 0;
}

NET_API_STATUS WinUserExists(const std::string& user)
{
    LPBYTE buf = nullptr;
    // Level 0 asks for no more than the name, as only the status matters.
    NET_API_STATUS status = NetUserGetInfo(nullptr, user.c_str(), 0, &buf);
    NetApiBufferFree(buf);
    return status;
}

NET_API_STATUS DeleteWinUser(const std::string& user)
{
    return NetUserDel(nullptr, user.c_str());
}

NET_API_STATUS ChangeWinUserPassword(const std::string& user, const std::string& oldPassword,
                                     const std::string& newPassword)
{
    return NetUserChangePassword(nullptr, user.c_str(), oldPassword.c_str(), newPassword.c_str());
}

bool IsMailGroupMember(const std::string& user)
{
    std::string mailGroup = CgiMailGroup();
    LPBYTE buf = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    NET_API_STATUS status = NetUserGetLocalGroups(nullptr, user.c_str(), 0, 0, &buf, kGroupListLength, &read, &total);
    bool member = false;
    // A partial answer still holds `read` valid entries, so those are searched too.
    if ((status == 0 || status == ERROR_MORE_DATA) && buf) {
        auto* groups = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buf);
        for (DWORD i = 0; i < read && !member; ++i) {
            // The comparison is case-sensitive: with MailGroup "NQTUsers", a group "nqtusers" does
            // not count.
            member = groups[i].lgrui0_name && mailGroup == groups[i].lgrui0_name;
        }
    }
    NetApiBufferFree(buf);
    return member;
}

bool PasswordProven(const std::string& user, const std::string& password)
{
    // An empty name or password is refused before any logon is attempted, whatever the store would
    // answer.
    if (user.empty() || password.empty()) {
        return false;
    }
    HANDLE token = nullptr;
    if (LogonUser(user.c_str(), nullptr, password.c_str(), LOGON32_LOGON_BATCH, LOGON32_PROVIDER_DEFAULT, &token)) {
        // The logon serves only as a test, so its token is closed at once; otherwise each check
        // would leak a handle.
        CloseHandle(token);
        return true;
    }
    // The error is read straight after LogonUser, before another call can replace it. Any other
    // error counts as not proven.
    return GetLastError() == ERROR_LOGON_TYPE_NOT_GRANTED;
}

JoinLock::JoinLock()
{
    std::string dir = ZovPath("run/zov");
    CreateDirectoryTree(dir.c_str(), 0755);
    // O_NOFOLLOW refuses a symbolic link planted under the lock's name, and O_CLOEXEC keeps a
    // program started during the join from inheriting the lock.
    fd_ = open((dir + "/cgi-join.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        // flock blocks until the other join is done; a signal may interrupt the wait, which then
        // starts again.
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

JoinLock::~JoinLock()
{
    // Closing the descriptor releases the lock. The file stays, because removing it could let two
    // processes lock different files under the same name.
    if (fd_ >= 0) {
        close(fd_);
    }
}
