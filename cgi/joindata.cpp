// The checks of a join: the account name and password, the groups a
// request may join, and names that would reach someone else's files.
#include <cstring>

#include "cgi/accountops.h"
#include "cgi/cgiaccounts.h"
#include "common/mailboxdir/mailboxdir.h"
#include "platform/base/asciicase.h"
#include "platform/base/root.h"
#include "platform/files/files.h"

namespace {

// The sixteen characters an account name may not hold.
constexpr const char kBarredChars[] = "@\"/\\[];:|=,+*?<>";

bool NameAcceptable(const std::string& id)
{
    bool onlyDotsOrBlanks = true;
    for (unsigned char c : id) {
        if (std::strchr(kBarredChars, c) || c < 32 || c == 127) {
            return false;
        }
        if (c != '.' && c != ' ') {
            onlyDotsOrBlanks = false;
        }
    }
    return id.empty() || !onlyDotsOrBlanks;
}

bool PathExists(const std::string& path)
{
    std::string resolved;
    return !path.empty() && path.front() == '/' && ResolvePathNoCase("/", path.c_str() + 1, &resolved);
}

} // namespace

int CheckJoinData(CgiForm& form)
{
    form.error.clear();
    if (!NameAcceptable(form.id)) {
        form.error = "It specifies a disabled character in the account.";
    } else if (form.id.empty()) {
        form.error = "Enter the mail account to want to register.";
    } else if (form.newpass.empty()) {
        form.error = "Enter a password. (Within the en 14 character)";
    }
    return form.error.empty() ? 1 : 0;
}

std::string FilterJoinGroups(const std::string& group)
{
    std::string mailGroup = CgiMailGroup();
    std::vector<std::string> domains = CgiLocalDomains();
    std::vector<std::string> kept;
    for (const std::string& name : SplitNames(group)) {
        bool allowed = EqualsNoCase(name, mailGroup);
        for (const std::string& d : domains) {
            allowed = allowed || EqualsNoCase(name, d);
        }
        bool twice = false;
        for (const std::string& k : kept) {
            twice = twice || EqualsNoCase(k, name);
        }
        if (allowed && !name.empty() && !twice) {
            kept.push_back(name);
        }
    }
    std::string out;
    for (const std::string& k : kept) {
        out += (out.empty() ? "" : ",") + k;
    }
    return out;
}

bool JoinNameReserved(const std::string& id)
{
    if (EqualsNoCase(id, "postmaster") || EqualsNoCase(id, CgiPostMasterLocalPart())) {
        return true;
    }
    // The home the store gives a new account, and the mailbox directory the
    // services would compute in it: a leftover of someone else stays theirs.
    std::string home = ZovPath("home/" + id);
    if (PathExists(home)) {
        return true;
    }
    LoadMailboxTemplate();
    char dir[kMailDirectorySize];
    ExpandMailboxTemplate(MailInBoxDir, home.c_str(), id.c_str(), dir, sizeof dir);
    std::string mailbox = dir;
    if (mailbox.empty()) {
        return true;
    }
    if (mailbox.size() > 1 && mailbox.back() == '/') {
        mailbox.pop_back();
    }
    return PathExists(mailbox);
}
