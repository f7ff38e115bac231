// The account manager's layer over the account store: mail accounts
// (MailUser) and the local groups of mail domains (DomainGroup), added,
// changed, queried and deleted on the controller of a domain or on the
// local machine. Results are the store's network-management status codes
// (0 = success) unless a function says otherwise.
//
// Target of every call: a non-empty `domain` sends it to that domain's
// controller; when the domain has none (or `domain` is null or ""), to the
// local machine. Texts are cut to the lengths the calls take: domain names
// to 64 characters, other texts to 255, a new account's full name to 159.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

// A mail user: an account that is a member of every group named by
// MailGroup (names separated by commas), held where Membership says. Its
// name owns the mailbox and is the local part of its addresses.
struct MailUser {
    std::string name;
    std::string fullName;
    std::string homeDir;
};

// A mail domain's local group: named exactly like the domain, with the
// domain name as comment, in the same place as the accounts. A mail user in
// any group whose name holds a "." receives mail only in the domains whose
// groups hold it; one in no such group receives mail in every local domain.
struct DomainGroup {
    std::string name;
    std::string comment;
};

constexpr size_t kMaxDomainArgChars = 64;
constexpr size_t kMaxAccountTextChars = 255;
constexpr size_t kMaxNewFullNameChars = 159;

// Whether a local group's name marks it as a domain group.
bool IsDomainGroupName(std::string_view group);
// The names of a comma-separated group list, each exactly as written
// ("A, B" gives "A" and " B"); null gives none.
std::vector<std::string> SplitGroupList(const char* groups);

// Adds the account (password age 0, ordinary user, UF_SCRIPT |
// UF_DONT_EXPIRE_PASSWD), then sets its full name and home directory
// (results ignored), then joins every group of the comma list (results
// ignored). An existing account still joins the groups and gives 2224; any
// other failure of the add returns at once.
NET_API_STATUS AddWinUser(const char* domain, const char* fullName, const char* homeDir, const char* user,
                          const char* password, const char* groups);
// Each change only when given (non-null): rename first (then the account
// is addressed by its new name), then password, home directory, full name
// (their results ignored). A failed rename shows "It overlaps." and returns
// -1 without the other changes; no user returns 0.
int SetWinUserInfo(const char* domain, const char* user, const char* newName, const char* password,
                   const char* fullName, const char* homeDir);
// Full name and home directory of the account ("" each on failure).
NET_API_STATUS UserQuery2(const char* domain, const char* user, std::string* fullName, std::string* homeDir);
NET_API_STATUS GetWinUserHomeDir(const char* domain, const char* user, std::string* homeDir);
NET_API_STATUS DeleteWinUser(const char* domain, const char* user);
// An empty or null group gives 0 at once; "already a member" (1378) is 0.
NET_API_STATUS AddLocalGroupMember(const char* domain, const char* user, const char* group);
NET_API_STATUS DeleteLocalGroupMember(const char* domain, const char* user, const char* group);
NET_API_STATUS AddLocalGroup(const char* domain, const char* name, const char* comment);
// 0 when the group exists.
NET_API_STATUS GetLocalGroupInfo(const char* domain, const char* name);
NET_API_STATUS DeleteLocalGroup(const char* domain, const char* name);
NET_API_STATUS RenameLocalGroup(const char* domain, const char* oldName, const char* newName);
// The number of members of the group in `*count` (0 on failure).
NET_API_STATUS GetLocalGroupMemberCount(const char* domain, const char* name, DWORD* count);

// The DomainGroup of a mail domain: AddLocalGroup with the domain as name
// and comment.
NET_API_STATUS AddDomainGroup(const char* domain, const char* mailDomain);

// The server the calls of `domain` go to ("" = the local machine).
std::string WinAccountTarget(const char* domain);
// `text` cut to at most `maxChars` characters (UTF-8 sequences kept whole).
std::string CutChars(const char* text, size_t maxChars);
