// Expansion of the MailDirectory template and the home directory look-up
// on the account store.
#include "common/mailboxdir/mailboxdir.h"

#include <clocale>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/accounts/accounts.h"
#include "platform/files/files.h"

namespace {

constexpr size_t kMaxServerChars = 24;
constexpr char kHomePlaceholder[] = "%home%";
constexpr size_t kHomePlaceholderLen = sizeof kHomePlaceholder - 1;
// Both spellings searched for have ten characters, so one length serves either match.
constexpr size_t kUserPlaceholderLen = 10; // "%USERNAME%"

// Whether a name coming from outside (a recipient's local part, a logon
// name) may become a path component.
bool MayHaveMailbox(const char* user)
{
    // "." and ".." would lead to the template's directory itself or the one above it. Separators
    // are refused below for a like reason: the name has to stay one path component.
    if (!user || !*user || std::strcmp(user, ".") == 0 || std::strcmp(user, "..") == 0) {
        return false;
    }
    for (const char* p = user; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. A two-byte
// letter such as C3 A4 counts as one.
size_t CharCount(const char* text)
{
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    }
    return n;
}

// A text that does not fit is not cut, since a shortened path would name another directory. The
// output then keeps the "" its caller set beforehand; with 512 bytes the longest path is 511
// characters.
void CopyOut(const std::string& text, char* out, size_t outSize)
{
    if (text.size() < outSize) {
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
}

// The server to ask: `server`, else the controller of Membership, else the
// local machine ("").
NET_API_STATUS ChooseServer(const char* server, std::string* chosen)
{
    chosen->clear();
    // A server that is given wins over Membership even when it is "", which LookUp turns into a
    // null pointer for the local machine. A name of 24 characters passes, one of 25 is refused.
    if (server) {
        if (CharCount(server) > kMaxServerChars) {
            return NERR_InvalidComputer;
        }
        *chosen = server;
        return 0;
    }
    if (Membership[0]) {
        LPBYTE dc = nullptr;
        if (NetGetAnyDCName(nullptr, Membership, &dc) == 0 && dc) {
            *chosen = reinterpret_cast<char*>(dc);
        }
        NetApiBufferFree(dc);
    }
    return 0;
}

NET_API_STATUS LookUp(const char* server, const char* user, char* homeDir, char* storedName)
{
    // Both outputs are emptied before the first return, so a caller may ignore the status and test
    // for "" instead. ExpandMailboxDir relies on this.
    homeDir[0] = '\0';
    if (storedName) {
        storedName[0] = '\0';
    }
    if (!user) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string chosen;
    NET_API_STATUS status = ChooseServer(server, &chosen);
    if (status != 0) {
        return status;
    }
    LPBYTE buf = nullptr;
    // The level 11 and the USER_INFO_11 cast below belong together and can only be changed as a
    // pair.
    status = NetUserGetInfo(chosen.empty() ? nullptr : chosen.c_str(), user, 11, &buf);
    if (status == 0) {
        auto* info = reinterpret_cast<USER_INFO_11*>(buf);
        // Both lengths are checked before either copy, so a failure leaves both outputs empty.
        // With 256 bytes, 255 characters still fit beside the terminator.
        if (std::strlen(info->usri11_home_dir) >= kHomeDirSize || std::strlen(info->usri11_name) >= kHomeDirSize) {
            status = ERROR_INSUFFICIENT_BUFFER;
        } else {
            std::strcpy(homeDir, info->usri11_home_dir);
            if (storedName) {
                std::strcpy(storedName, info->usri11_name);
            }
        }
    }
    // The strings in info point into this buffer, so it may be freed only after they are copied.
    NetApiBufferFree(buf);
    return status;
}

} // namespace

void ExpandMailboxTemplate(const char* templateText, const char* homeDir, const char* userName, char* out,
                           size_t outSize)
{
    if (!out || outSize == 0) {
        return;
    }
    out[0] = '\0';
    if (!MayHaveMailbox(userName)) {
        return;
    }
    std::string text = templateText ? templateText : "";
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    // The administrator's part of the path, trusted as it resolves: the
    // home directory, or the template up to the last "/" before its first
    // "%". Below it no symlink is followed.
    std::string base;
    std::string rest = text;
    if (strncasecmp(text.c_str(), kHomePlaceholder, kHomePlaceholderLen) == 0) {
        // Without a home the placeholder would point every such user at
        // one shared directory: no mailbox instead.
        if (!homeDir || !*homeDir) {
            return;
        }
        base = homeDir;
        rest = text.substr(kHomePlaceholderLen);
    } else {
        size_t slash = text.substr(0, text.find('%')).rfind('/');
        if (slash != std::string::npos) {
            base = text.substr(0, slash + 1);
            rest = text.substr(slash + 1);
        }
    }
    std::string result;
    size_t at = rest.find("%USERNAME%");
    if (at == std::string::npos) {
        at = rest.find("%username%");
    }
    if (at != std::string::npos) {
        result += rest.substr(0, at);
        result += userName;
        result += rest.substr(at + kUserPlaceholderLen);
    } else {
        result += rest;
    }
    result = TrustedPath(base, result);
    if (!result.empty() && result.back() != '/') {
        result += '/';
    }
    CopyOut(result, out, outSize);
}

void ExpandMailboxDir(const char* user, char* out)
{
    if (!out) {
        return;
    }
    out[0] = '\0';
    if (!MayHaveMailbox(user)) {
        return;
    }
    char home[kHomeDirSize];
    char stored[kHomeDirSize];
    // The status can be ignored because a failed look-up leaves both buffers "". An unknown "bob"
    // then still gets "/srv/mail/bob/" from "/srv/mail/%USERNAME%", but no mailbox from a template
    // that starts with the home placeholder.
    GetUserHomeDirAndName(user, home, stored);
    // The stored spelling, so that "ANN" and "ann" meet in one directory.
    const char* name = stored[0] ? stored : user;
    ExpandMailboxTemplate(MailInBoxDir[0] ? MailInBoxDir : kDefaultMailInBoxDir, home, name, out,
                          kMailDirectorySize);
}

NET_API_STATUS GetUserHomeDir(const char* locale, const char* server, const char* user, char* out)
{
    if (!out) {
        return ERROR_INVALID_PARAMETER;
    }
    out[0] = '\0';
    // Null leaves the locale as it is, whereas "" is passed on and selects the one from the
    // environment.
    if (locale) {
        std::setlocale(LC_ALL, locale);
    }
    return LookUp(server, user, out, nullptr);
}

NET_API_STATUS GetUserHomeDirAndName(const char* user, char* homeDir, char* storedName)
{
    if (!homeDir || !storedName) {
        return ERROR_INVALID_PARAMETER;
    }
    return LookUp(nullptr, user, homeDir, storedName);
}
