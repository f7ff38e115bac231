// Member keys of the lists requests act on (see membership.h).
#include "delivery/lists/requests/membership.h"

#include "delivery/lists/requests/addresscheck.h"

#include "delivery/local/lists.h"
#include "delivery/local/regkeys.h"
#include "delivery/spool/settings.h"

#include "platform/base/asciicase.h"
#include "platform/registry/registry.h"

namespace {

// Keeps list membership in the registry, where each subkey name below a list's Members key is one
// member, either a plain address or "Name <addr>". CheckListMembership settles the list name and
// collects the matching key names in the spelling RemoveListMembers needs to delete them. Nothing
// is cached between calls, so each answer reflects the keys as they stand at that moment.
std::string MemberAddress(const std::string& memberKey)
{
    std::size_t open = memberKey.find('<');
    if (open == std::string::npos) {
        return memberKey;
    }
    std::size_t close = memberKey.find('>', open + 1);
    return memberKey.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

std::string Bare(const std::string& name) { return name.substr(0, name.find('@')); }

// `create` makes only the Members level: a list whose own key is missing gives null either way.
// The caller closes the returned key.
HKEY OpenMembers(const std::string& listName, bool create)
{
    HKEY list = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ListKeyPath(listName).c_str(), 0, KEY_ALL_ACCESS, &list) != ERROR_SUCCESS) {
        return nullptr;
    }
    HKEY members = nullptr;
    LONG rc = create ? RegCreateKeyEx(list, "Members", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                      &members, nullptr)
                     : RegOpenKeyEx(list, "Members", 0, KEY_ALL_ACCESS, &members);
    RegCloseKey(list);
    return rc == ERROR_SUCCESS ? members : nullptr;
}

} // namespace

std::string ListKeyPath(const std::string& name) { return std::string(kListsKey) + "\\" + name; }

bool IsListAddress(const std::string& address)
{
    int isRequest = 0;
    if (FindListAddress(kListsKey, address, &isRequest)) {
        return true;
    }
    std::size_t at = address.find('@');
    std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    bool local = domain.empty();
    for (const std::string& d : AgentSettings().DomainNamesAreLocal) {
        local = local || EqualsNoCase(d, domain);
    }
    return local && FindListAddress(kListsKey, Bare(address), &isRequest);
}

std::string ResolveListName(const std::string& name)
{
    if (!IsValidListWord(name)) {
        return {};
    }
    if (KeyExists(ListKeyPath(name))) {
        return name;
    }
    std::string bare = Bare(name);
    // A name such as "@a.example" is cut to nothing, and an empty name would make the path point
    // at the key that holds all lists, so it is ruled out before the look-up.
    if (bare != name && !bare.empty() && KeyExists(ListKeyPath(bare))) {
        return bare;
    }
    return {};
}

int CheckListMembership(int forJoin, std::string* listName, const std::string& address,
                        std::vector<std::string>* matches)
{
    if (address.empty() || !IsValidListWord(*listName)) {
        return -1;
    }
    if (!KeyExists(ListKeyPath(*listName))) {
        *listName = Bare(*listName);
        // The caller's string has been cut by now and stays cut even when -1 is returned.
        if (listName->empty() || !KeyExists(ListKeyPath(*listName))) {
            return -1;
        }
    }
    const std::string membersKey = ListKeyPath(*listName) + "\\Members";
    // Only a join has its address checked for form; for a leave an odd address just goes into the
    // comparison below and normally ends as 0.
    if (forJoin && (!IsValidMemberAddress(address, membersKey) || IsListAddress(address))) {
        return 2;
    }
    int answer = 0;
    std::vector<std::string> members;
    ListSubkeys(membersKey, &members);
    for (const std::string& member : members) {
        if (EqualsNoCase(MemberAddress(member), address)) {
            answer = 1;
            if (!matches) {
                break;
            }
            matches->push_back(member);
        }
    }
    return answer;
}

bool AddListMember(const std::string& listName, const std::string& address)
{
    HKEY members = OpenMembers(listName, true);
    if (!members) {
        return false;
    }
    HKEY member = nullptr;
    // RegCreateKeyEx opens a key that exists already, so adding a member twice succeeds and leaves
    // one key.
    LONG rc = RegCreateKeyEx(members, address.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &member, nullptr);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(member);
    }
    RegCloseKey(members);
    return rc == ERROR_SUCCESS;
}

bool RemoveListMembers(const std::string& listName, const std::vector<std::string>& names)
{
    HKEY members = OpenMembers(listName, false);
    if (!members) {
        return false;
    }
    bool ok = true;
    for (const std::string& name : names) {
        LONG rc = RegDeleteKey(members, name.c_str());
        // A key that is already gone counts as removed, and a failed deletion does not stop the
        // loop, so the remaining names are still tried.
        ok = ok && (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND);
    }
    RegCloseKey(members);
    return ok;
}

long WriteMemberList(Journal* journal, const std::string& listName)
{
    std::vector<std::string> members;
    bool opened = IsValidListWord(listName) && ListSubkeys(ListKeyPath(listName) + "\\Members", &members);
    if (!opened && listName.find('@') != std::string::npos) {
        opened = ListSubkeys(ListKeyPath(Bare(listName)) + "\\Members", &members);
    }
    long count = 0;
    for (const std::string& member : members) {
        journal->Text(member + "\n");
        ++count;
    }
    journal->Text("\nIt was " + std::to_string(count) + " in amount.\n");
    return count;
}
