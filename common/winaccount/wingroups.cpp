// Local groups and their members in the account manager's layer (see
// winaccount.h).
#include "common/winaccount/winaccount.h"

#include "platform/accounts/accounts.h"

namespace {

// Creates, checks, renames and deletes local groups and changes their membership, on the server
// that WinAccountTarget picks for the domain. Adding and removing a member share ChangeMember,
// which receives the system call to make as a function pointer. The other functions each cut their
// texts, make one call and return its status unchanged. The records passed point into local
// strings, which therefore have to live until the call returns.
const char* ServerArg(const std::string& server)
{
    return server.empty() ? nullptr : server.c_str();
}

using MemberCall = NET_API_STATUS (*)(const char*, const char*, DWORD, const BYTE*, DWORD);

NET_API_STATUS ChangeMember(MemberCall call, const char* domain, const char* user, const char* group)
{
    // Resolved before the group is tested, so the controller lookup runs even when there is no
    // group to change.
    std::string server = WinAccountTarget(domain);
    if (!group || !*group) {
        return 0;
    }
    std::string g = CutChars(group, kMaxAccountTextChars);
    std::string name = CutChars(user, kMaxAccountTextChars);
    LOCALGROUP_MEMBERS_INFO_3 member{name.data()};
    NET_API_STATUS status = call(ServerArg(server), g.c_str(), 3, reinterpret_cast<const BYTE*>(&member), 1);
    // Makes adding the same member twice succeed; other failures reach the caller as they are.
    return status == ERROR_MEMBER_IN_ALIAS ? 0 : status;
}

} // namespace

NET_API_STATUS AddLocalGroupMember(const char* domain, const char* user, const char* group)
{
    return ChangeMember(NetLocalGroupAddMembers, domain, user, group);
}

NET_API_STATUS DeleteLocalGroupMember(const char* domain, const char* user, const char* group)
{
    return ChangeMember(NetLocalGroupDelMembers, domain, user, group);
}

// A null comment is stored as an empty one. Unlike a repeated member, an existing group is not
// turned into 0 here.
NET_API_STATUS AddLocalGroup(const char* domain, const char* name, const char* comment)
{
    std::string server = WinAccountTarget(domain);
    std::string n = CutChars(name, kMaxAccountTextChars);
    std::string c = CutChars(comment, kMaxAccountTextChars);
    LOCALGROUP_INFO_1 info{n.data(), c.data()};
    return NetLocalGroupAdd(ServerArg(server), 1, reinterpret_cast<const BYTE*>(&info), nullptr);
}

// Serves as an existence test: the record is fetched only for the status and released unread.
NET_API_STATUS GetLocalGroupInfo(const char* domain, const char* name)
{
    std::string server = WinAccountTarget(domain);
    std::string n = CutChars(name, kMaxAccountTextChars);
    LPBYTE buf = nullptr;
    NET_API_STATUS status = NetLocalGroupGetInfo(ServerArg(server), n.c_str(), 1, &buf);
    NetApiBufferFree(buf);
    return status;
}

NET_API_STATUS DeleteLocalGroup(const char* domain, const char* name)
{
    std::string server = WinAccountTarget(domain);
    std::string n = CutChars(name, kMaxAccountTextChars);
    return NetLocalGroupDel(ServerArg(server), n.c_str());
}

// The old name selects the group, and the level 0 record carries the new one.
NET_API_STATUS RenameLocalGroup(const char* domain, const char* oldName, const char* newName)
{
    std::string server = WinAccountTarget(domain);
    std::string from = CutChars(oldName, kMaxAccountTextChars);
    std::string to = CutChars(newName, kMaxAccountTextChars);
    LOCALGROUP_INFO_0 info{to.data()};
    return NetLocalGroupSetInfo(ServerArg(server), from.c_str(), 0, reinterpret_cast<const BYTE*>(&info), nullptr);
}

NET_API_STATUS GetLocalGroupMemberCount(const char* domain, const char* name, DWORD* count)
{
    *count = 0;
    std::string server = WinAccountTarget(domain);
    std::string n = CutChars(name, kMaxAccountTextChars);
    LPBYTE buf = nullptr;
    DWORD read = 0, total = 0;
    DWORD_PTR resume = 0;
    // One entry's worth is enough: the total counts every member.
    NET_API_STATUS status =
        NetLocalGroupGetMembers(ServerArg(server), n.c_str(), 3, &buf, kNetEntryCost, &read, &total, &resume);
    NetApiBufferFree(buf);
    if (status == 0 || status == ERROR_MORE_DATA) {
        *count = total;
        return 0;
    }
    return status;
}

// For "a.b" both name and comment become "a.b"; the dot in the name is what IsDomainGroupName
// looks for.
NET_API_STATUS AddDomainGroup(const char* domain, const char* mailDomain)
{
    return AddLocalGroup(domain, mailDomain, mailDomain);
}
