// Accounts of the account manager's layer (see winaccount.h).
#include "common/winaccount/winaccount.h"

#include "common/winaccount/messageport.h"
#include "platform/accounts/accounts.h"

namespace {

// Adds, changes, reads and deletes accounts through the network-management calls. Public functions
// that touch an account first turn the domain into a server name with WinAccountTarget, where an
// empty result means the local machine and ServerArg passes it on as null. Texts go through
// CutChars, which also turns null into an empty string, so the calls get valid pointers. Changes
// to an existing account go through SetInfoText, and reads go through ReadLevel11.
const char* ServerArg(const std::string& server)
{
    return server.empty() ? nullptr : server.c_str();
}

char* Mutable(std::string& s)
{
    return s.data();
}

// The user name is passed on as it is, so callers cut it first. A null text would be written as an
// empty one, which is why callers test for null before coming here.
NET_API_STATUS SetInfoText(const std::string& server, const std::string& user, DWORD level, const char* text)
{
    std::string value = CutChars(text, kMaxAccountTextChars);
    char* p = Mutable(value);
    // Levels 0, 1003, 1006 and 1011 are each one text pointer.
    return NetUserSetInfo(ServerArg(server), user.c_str(), level, reinterpret_cast<const BYTE*>(&p), nullptr);
}

// Writes the outputs only on success, so callers clear them beforehand. Either output may be null
// when it is not wanted.
NET_API_STATUS ReadLevel11(const char* domain, const char* user, std::string* fullName, std::string* homeDir)
{
    std::string server = WinAccountTarget(domain);
    std::string name = CutChars(user, kMaxAccountTextChars);
    LPBYTE buf = nullptr;
    NET_API_STATUS status = NetUserGetInfo(ServerArg(server), name.c_str(), 11, &buf);
    if (status == 0 && buf) {
        auto* info = reinterpret_cast<USER_INFO_11*>(buf);
        if (fullName) {
            *fullName = CutChars(info->usri11_full_name, kMaxAccountTextChars);
        }
        if (homeDir) {
            *homeDir = CutChars(info->usri11_home_dir, kMaxAccountTextChars);
        }
    }
    // The strings of the record lie in this buffer, so it is released only after they have been
    // copied out.
    NetApiBufferFree(buf);
    return status;
}

} // namespace

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx) and cuts just before the lead
// byte that would exceed the limit. With "aéb" and a limit of 2, "a" and the two bytes of "é" are
// passed, then "b" finds the count at 2 and the first 3 bytes are returned.
std::string CutChars(const char* text, size_t maxChars)
{
    if (!text) {
        return {};
    }
    std::string_view s(text);
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) {
                return std::string(s.substr(0, i));
            }
            ++chars;
        }
    }
    return std::string(s);
}

// A failed controller lookup is not reported: it gives the same empty result as no domain, so the
// caller's work then happens on the local machine.
std::string WinAccountTarget(const char* domain)
{
    std::string name = CutChars(domain, kMaxDomainArgChars);
    if (name.empty()) {
        return {};
    }
    LPBYTE dc = nullptr;
    std::string server;
    if (NetGetAnyDCName(nullptr, name.c_str(), &dc) == 0 && dc) {
        server = reinterpret_cast<const char*>(dc);
    }
    NetApiBufferFree(dc);
    return server;
}

bool IsDomainGroupName(std::string_view group)
{
    return group.find('.') != std::string_view::npos;
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty list gives one empty name, not
// none.
std::vector<std::string> SplitGroupList(const char* groups)
{
    std::vector<std::string> names;
    if (!groups) {
        return names;
    }
    std::string_view rest(groups);
    for (;;) {
        size_t comma = rest.find(',');
        names.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) {
            return names;
        }
        // Drops the name and its comma; after a trailing comma the rest is empty and the next
        // round adds one last empty name.
        rest.remove_prefix(comma + 1);
    }
}

NET_API_STATUS AddWinUser(const char* domain, const char* fullName, const char* homeDir, const char* user,
                          const char* password, const char* groups)
{
    std::string server = WinAccountTarget(domain);
    std::string name = CutChars(user, kMaxAccountTextChars);
    std::string secret = CutChars(password, kMaxAccountTextChars);
    // The record holds bare pointers into name and secret, so both must outlive the add. Fields
    // not set below stay null or zero.
    USER_INFO_1 info{};
    info.usri1_name = Mutable(name);
    info.usri1_password = Mutable(secret);
    info.usri1_password_age = 0;
    info.usri1_priv = USER_PRIV_USER;
    info.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
    NET_API_STATUS status = NetUserAdd(ServerArg(server), 1, reinterpret_cast<const BYTE*>(&info), nullptr);
    if (status == 0) {
        if (fullName) {
            // The tighter limit for new accounts is applied here, because SetInfoText itself cuts
            // only at 255.
            SetInfoText(server, name, 1011, CutChars(fullName, kMaxNewFullNameChars).c_str());
        }
        if (homeDir) {
            SetInfoText(server, name, 1006, homeDir);
        }
    } else if (status != NERR_UserExists) {
        // Only an existing account gets past a failed add: its password, full name and home
        // directory stay untouched, but it joins the groups below.
        return status;
    }
    for (std::string& group : SplitGroupList(groups)) {
        std::string g = CutChars(group.c_str(), kMaxAccountTextChars);
        LOCALGROUP_MEMBERS_INFO_3 member{Mutable(name)};
        NetLocalGroupAddMembers(ServerArg(server), g.c_str(), 3, reinterpret_cast<const BYTE*>(&member), 1);
    }
    return status;
}

// Null leaves an item unchanged, while an empty string is passed on as the new value.
int SetWinUserInfo(const char* domain, const char* user, const char* newName, const char* password,
                   const char* fullName, const char* homeDir)
{
    std::string server = WinAccountTarget(domain);
    if (!user) {
        return 0;
    }
    std::string current = CutChars(user, kMaxAccountTextChars);
    if (newName) {
        if (SetInfoText(server, current, 0, newName) != 0) {
            ManagerMessageBox("It overlaps.", "", MB_OK);
            return -1;
        }
        // Cut to the same length SetInfoText used for the rename, so the later calls address the
        // name actually stored.
        current = CutChars(newName, kMaxAccountTextChars);
    }
    if (password) {
        SetInfoText(server, current, 1003, password);
    }
    if (homeDir) {
        SetInfoText(server, current, 1006, homeDir);
    }
    if (fullName) {
        SetInfoText(server, current, 1011, fullName);
    }
    return 0;
}

// Clearing first keeps a caller's old texts from passing for results when the read fails.
NET_API_STATUS UserQuery2(const char* domain, const char* user, std::string* fullName, std::string* homeDir)
{
    if (fullName) {
        fullName->clear();
    }
    if (homeDir) {
        homeDir->clear();
    }
    return ReadLevel11(domain, user, fullName, homeDir);
}

NET_API_STATUS GetWinUserHomeDir(const char* domain, const char* user, std::string* homeDir)
{
    if (homeDir) {
        homeDir->clear();
    }
    return ReadLevel11(domain, user, nullptr, homeDir);
}

NET_API_STATUS DeleteWinUser(const char* domain, const char* user)
{
    std::string server = WinAccountTarget(domain);
    std::string name = CutChars(user, kMaxAccountTextChars);
    return NetUserDel(ServerArg(server), name.c_str());
}
