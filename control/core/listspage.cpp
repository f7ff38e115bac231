// The Lists page (see listspage.h).
#include "control/core/listspage.h"

#include <algorithm>

#include "common/listrecord/listsettings.h"
#include "common/winaccount/messageport.h"
#include "platform/base/asciicase.h"
#include "platform/registry/registry.h"

namespace {

// Longest list name the list box search compares (a key name).
constexpr DWORD kKeyNameChars = 256;

bool LessNoCase(const std::string& a, const std::string& b) { return FoldUpper(a) < FoldUpper(b); }

void Stop(const char* text) { ManagerMessageBox(text, "", MB_OK | MB_ICONSTOP); }

struct KeyHolder {
    HKEY key = nullptr;
    ~KeyHolder()
    {
        if (key) {
            RegCloseKey(key);
        }
    }
};

bool SetDword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

bool SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

// The list key with its Members key and the seven values a new list holds
// (a key that exists keeps what it held): all of it or nothing.
bool MakeList(const std::string& name)
{
    const std::string path = ListKeyPath(name);
    RegBatch batch(LISTS_KEY);
    {
        KeyHolder members;
        DWORD disposition = 0;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, (path + "\\Members").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE, nullptr, &members.key, &disposition) != ERROR_SUCCESS) {
            return false;
        }
    }
    const ListRegistryRecord r = ReadListRecord(path.c_str());
    KeyHolder list;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &list.key) != ERROR_SUCCESS ||
        !SetDword(list.key, "ReplyTo", r.ReplyTo) || !SetDword(list.key, "MlId", r.MlId) ||
        !SetText(list.key, "MlToken", r.MlToken) || !SetDword(list.key, "BounceAction", r.BounceAction) ||
        !SetDword(list.key, "ModeratorControlJoin", r.ModeratorControlJoin) ||
        !SetDword(list.key, "ModeratorControlLeave", r.ModeratorControlLeave) ||
        !SetDword(list.key, "WhoCanSend", r.WhoCanSend)) {
        return false;
    }
    return batch.Commit() == ERROR_SUCCESS;
}

} // namespace

const char* PanelListNameRefusal(const std::string& name)
{
    // The editors' rule, the existence test aside: the page's own search
    // decides what is already there.
    if (const char* refusal = ListNameRefusal(name, name)) {
        return refusal;
    }
    if (name.find(' ') != std::string::npos) {
        return "The mailing list name is not valid.";
    }
    return nullptr;
}

const char* PanelMemberRefusal(const std::string& listName, const std::string& member)
{
    if (const char* refusal = MemberRefusal(listName, member)) {
        return refusal;
    }
    if (member == "." || member == ".." || member.find_first_of(" /") != std::string::npos) {
        return "The member name is not valid.";
    }
    return nullptr;
}

int LoadListNames(std::vector<std::string>& names)
{
    KeyHolder lists;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, LISTS_KEY, 0, KEY_READ, &lists.key) != ERROR_SUCCESS) {
        return 0;
    }
    int read = 0;
    std::vector<std::string> loaded;
    for (DWORD i = 0;; ++i) {
        char name[kKeyNameChars];
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(lists.key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        loaded.emplace_back(name, chars);
        ++read;
    }
    names.insert(names.end(), loaded.begin(), loaded.end());
    std::stable_sort(names.begin(), names.end(), LessNoCase);
    return read;
}

int FindListPrefix(const std::vector<std::string>& names, const std::string& text)
{
    const std::string folded = FoldUpper(text);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() >= text.size() && FoldUpper(names[i].substr(0, text.size())) == folded) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CLists::CLists(PanelContext&, ListDialogPort& dialogs) : dialogs_(dialogs) {}

void CLists::OnInitDialog()
{
    names.clear();
    loadedCount = LoadListNames(names);
    selected = -1;
}

int CLists::FindListName(const std::string& name) const
{
    int found = FindListPrefix(names, name);
    return found >= 0 && names[found] == name ? found : -1;
}

int CLists::InsertName(const std::string& name)
{
    auto at = std::upper_bound(names.begin(), names.end(), name, LessNoCase);
    auto inserted = names.insert(at, name);
    return static_cast<int>(inserted - names.begin());
}

void CLists::OnListSelChange(int index)
{
    selected = index >= 0 && index < static_cast<int>(names.size()) ? index : -1;
    if (selected >= 0) {
        newListName = names[selected];
    }
}

void CLists::EditListSettings()
{
    if (selected < 0 || selected >= static_cast<int>(names.size())) {
        return;
    }
    EditMailingList(dialogs_, ManagerMessagePort(), names[selected], PanelMemberRefusal);
}

void CLists::AddList()
{
    const std::string name = newListName;
    if (name.empty()) {
        return;
    }
    if (const char* refusal = PanelListNameRefusal(name)) {
        Stop(refusal);
        return;
    }
    if (FindListName(name) >= 0) {
        Stop("already existing name.");
        newListName.clear();
        return;
    }
    if (!MakeList(name)) {
        Stop("The mailing list could not be added.");
        return;
    }
    selected = InsertName(name);
    EditListSettings();
    newListName.clear();
}

void CLists::DeleteList()
{
    const std::string name = newListName;
    if (name.empty()) {
        return;
    }
    int found = FindListName(name);
    if (found < 0) {
        Stop("name is not found.");
        newListName.clear();
        return;
    }
    if (DeleteListKeys(name) != ERROR_SUCCESS) {
        Stop("The mailing list could not be deleted.");
        return;
    }
    names.erase(names.begin() + found);
    selected = -1;
    newListName.clear();
}
