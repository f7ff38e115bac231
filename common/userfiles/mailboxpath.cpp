// The account manager's MailDirectory of an account: the same expansion the
// services use, so that the manager's files land where the delivery agent
// and the access servers look.
#include <cstring>
#include <strings.h>

#include "common/mailboxdir/mailboxdir.h"
#include "common/editreg/registryroot.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/winaccount.h"
#include "platform/accounts/accounts.h"

namespace {

constexpr char kUserPlaceholderUpper[] = "%USERNAME%";
constexpr char kUserPlaceholderLower[] = "%username%";
constexpr size_t kPlaceholderLen = sizeof kUserPlaceholderUpper - 1;

// MailInBoxDir as the services load it: empty gives the default, a
// template without "%" gets the user placeholder appended.
std::string LoadTemplate()
{
    char text[kMailInBoxDirSize];
    RegReadStringRoot(nullptr, MAILBOX_SETTINGS_KEY, "MailInBoxDir", kDefaultMailInBoxDir, text, sizeof text);
    std::string t = text[0] ? text : kDefaultMailInBoxDir;
    if (t.find('%') == std::string::npos) {
        t = t.size() + kPlaceholderLen < kMailInBoxDirSize ? t + kUserPlaceholderUpper : kDefaultMailInBoxDir;
    }
    return t;
}

// The account's home directory and stored spelling from the controller of
// Membership (or the local machine).
void LookUpAccount(const char* user, std::string* home, std::string* stored)
{
    char membership[kMembershipSize];
    RegReadStringRoot(nullptr, MAILBOX_SETTINGS_KEY, "Membership", "", membership, sizeof membership);
    std::string server = WinAccountTarget(membership);
    LPBYTE buf = nullptr;
    if (NetUserGetInfo(server.empty() ? nullptr : server.c_str(), user, 11, &buf) == 0 && buf) {
        auto* info = reinterpret_cast<USER_INFO_11*>(buf);
        *home = info->usri11_home_dir ? info->usri11_home_dir : "";
        *stored = info->usri11_name ? info->usri11_name : "";
    }
    NetApiBufferFree(buf);
}

// The template with the user placeholder left empty: the directory that
// holds every user's mailbox directory.
std::string RootOf(std::string t)
{
    for (char& c : t) {
        if (c == '\\') {
            c = '/';
        }
    }
    size_t at = t.find(kUserPlaceholderUpper);
    if (at == std::string::npos) {
        at = t.find(kUserPlaceholderLower);
    }
    if (at != std::string::npos) {
        t.erase(at, kPlaceholderLen);
    }
    if (!t.empty() && t.back() != '/') {
        t += '/';
    }
    return t;
}

} // namespace

int ExpandMailboxDirFromRegistry(const char* user, std::string* out)
{
    out->clear();
    std::string t = LoadTemplate();
    int homeForm = strncasecmp(t.c_str(), "%home%", 6) == 0 ? 1 : 0;
    if (!user || !*user) {
        if (!homeForm) {
            *out = RootOf(t);
        }
        return homeForm;
    }
    std::string home, stored;
    LookUpAccount(user, &home, &stored);
    char dir[kMailDirectorySize];
    ExpandMailboxTemplate(t.c_str(), home.c_str(), stored.empty() ? user : stored.c_str(), dir, sizeof dir);
    *out = dir;
    return homeForm;
}
