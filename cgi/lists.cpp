// The list modes of the user CGI (see lists.h). Every change of a list is
// one batch of the Lists hive, made only after the list's own password, so
// the delivery agent sees a list as it was or as it is afterwards.
#include "cgi/lists.h"

#include "cgi/accountops.h"
#include "cgi/cgiaccounts.h"

#include <charconv>
#include <cstring>

#include "common/listrecord/listsettings.h"
#include "common/regvalue/keyexists.h"
#include "common/regvalue/regvalue.h"
#include "common/scramble/scramble.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kSetupPage[] = "ml-setup.html";
constexpr char kNotCreatedPage[] = "ml-ng_join.html";
constexpr char kDeletedPage[] = "ml-ok_leave.html";
constexpr char kNotDeletedPage[] = "ml-ng_leave.html";
constexpr char kListsPage[] = "ml-join.html";
constexpr char kDeletePickPage[] = "ml-leave.html";

constexpr char kForbiddenNameChars[] = "\"/\\[];:|=,+*?<>";
constexpr size_t kMaxMemberChars = 255;
constexpr DWORD kListTextRead = 256;
// Enumerated key names: 259 characters and the NUL.
constexpr DWORD kSubKeyNameBuffer = 260;

bool ControlChar(unsigned char c) { return c < 32 || c == 127; }

// MlId of the typed counter: digits only, else 0.
DWORD CounterValue(const std::string& text)
{
    DWORD value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string Cut(std::string text, size_t chars)
{
    if (text.size() > chars) {
        text.resize(chars);
    }
    return text;
}

// Equal texts, compared over their whole length whatever differs first.
bool SameText(const std::string& a, const std::string& b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    }
    return diff == 0;
}

// Deletes every subkey of `key` depth-first, always taking index 0; false
// as soon as one cannot go.
bool DeleteSubKeys(HKEY key)
{
    while (true) {
        char name[kSubKeyNameBuffer];
        DWORD chars = sizeof name;
        LONG rc = RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            return true;
        }
        if (rc != ERROR_SUCCESS) {
            return false;
        }
        HKEY child = nullptr;
        if (RegOpenKeyEx(key, name, 0, KEY_ALL_ACCESS, &child) != ERROR_SUCCESS) {
            return false;
        }
        const bool emptied = DeleteSubKeys(child);
        RegCloseKey(child);
        if (!emptied || RegDeleteKey(key, name) != ERROR_SUCCESS) {
            return false;
        }
    }
}

// The list key with everything below it; inside the caller's batch.
bool DeleteListTree(const std::string& listKey)
{
    HKEY list = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, listKey.c_str(), 0, KEY_ALL_ACCESS, &list) != ERROR_SUCCESS) {
        return false;
    }
    const bool emptied = DeleteSubKeys(list);
    RegCloseKey(list);
    return emptied && RegDeleteKey(HKEY_LOCAL_MACHINE, listKey.c_str()) == ERROR_SUCCESS;
}

// A new list key with its Members and the typed password.
bool CreateList(const std::string& listKey, const std::string& password)
{
    HKEY members = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, (listKey + "\\Members").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &members, &disposition) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(members);
    HKEY list = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, listKey.c_str(), 0, KEY_SET_VALUE, &list) != ERROR_SUCCESS) {
        return false;
    }
    LONG rc = RegSetValueEx(list, "ListPassword", 0, REG_SZ, reinterpret_cast<const BYTE*>(password.data()),
                            static_cast<DWORD>(password.size()));
    RegCloseKey(list);
    return rc == ERROR_SUCCESS;
}

void WriteMembers(const std::string& listKey, const std::vector<std::string>& lines, bool remove)
{
    const std::string membersKey = listKey + "\\Members";
    for (const std::string& line : lines) {
        HKEY key = nullptr;
        if (remove) {
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, membersKey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
                RegDeleteKey(key, line.c_str());
                RegCloseKey(key);
            }
            continue;
        }
        DWORD disposition = 0;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, (membersKey + "\\" + line).c_str(), 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition) == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
    }
}

} // namespace

std::string ListNameRefusal(const std::string& name)
{
    if (name.empty() || name.size() > kMaxListNameChars) {
        return kListNameText;
    }
    bool onlyDotsAndBlanks = true;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126 || std::strchr(kForbiddenNameChars, ch)) {
            return kListNameText;
        }
        onlyDotsAndBlanks = onlyDotsAndBlanks && (ch == '.' || ch == ' ');
    }
    const size_t at = name.find('@');
    if (onlyDotsAndBlanks || (at != std::string::npos &&
                              (at == 0 || at + 1 == name.size() || name.find('@', at + 1) != std::string::npos))) {
        return kListNameText;
    }
    return "";
}

bool ListNameOpens(const std::string& name)
{
    if (name.empty() || name.find('\\') != std::string::npos) {
        return false;
    }
    for (char ch : name) {
        if (ControlChar(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    return true;
}

bool ListNameReserved(const std::string& localPart)
{
    return WinUserExists(localPart) == 0 || JoinNameReserved(localPart);
}

std::string ListPasswordRefusal(const std::string& listName, const std::string& typed)
{
    const std::string stored = DecodeScrambledText(
        RegReadText(ListKeyPath(listName).c_str(), "ListPassword", "", kListTextRead));
    if (stored.empty()) {
        return kListHasNoPasswordText;
    }
    return SameText(stored, typed) ? "" : kListPasswordWrongText;
}

bool MemberLines(const std::string& members, std::vector<std::string>* lines)
{
    lines->clear();
    size_t start = 0;
    while (start <= members.size()) {
        size_t end = members.find('\n', start);
        if (end == std::string::npos) {
            end = members.size();
        }
        std::string line = members.substr(start, end - start);
        if (line.size() > kMaxMemberChars || line.find('\\') != std::string::npos) {
            return false;
        }
        for (char ch : line) {
            if (ControlChar(static_cast<unsigned char>(ch))) {
                return false;
            }
        }
        if (!line.empty()) {
            lines->push_back(line);
        }
        start = end + 1;
    }
    return true;
}

void ReadListSettings(CgiForm& form)
{
    // A name that opens no list key reads the defaults.
    const ListRegistryRecord r =
        ListNameOpens(form.mlname) ? ReadListRecord(ListKeyPath(form.mlname).c_str()) : ListRegistryRecord{};
    // Check boxes hold one byte of the stored number.
    form.mlnofrom = static_cast<int>(r.NoFrom % 256);
    form.mlreplyto = static_cast<int>(r.ReplyTo % 256);
    form.mlexheader = static_cast<int>(r.ExtendHeader % 256);
    form.mlcount = std::to_string(r.MlId);
    form.mltitle = Cut(r.MlToken, 127);
    form.mlsave = static_cast<int>(r.ListSave % 256);
    form.mlsavefolder = Cut(r.ListSaveFolder, 255);
    form.mlreport = static_cast<int>(r.BounceAction);
    form.mlreportaddr = Cut(r.BouncesTo, 255);
    form.mladminjoin = static_cast<int>(r.ModeratorControlJoin % 256);
    form.mladminleave = static_cast<int>(r.ModeratorControlLeave % 256);
    form.mladminaddr = Cut(r.Moderator, 255);
    form.mlwhocanpost = WhoCanPostFromRegistry(r.WhoCanSend);
    form.mlnoreply = static_cast<int>(r.NoReply);
}

void WriteListSettings(const CgiForm& form)
{
    if (!ListNameOpens(form.mlname)) {
        return;
    }
    const std::string listKey = ListKeyPath(form.mlname);
    const char* key = listKey.c_str();
    RegWriteDword(key, "NoFrom", static_cast<DWORD>(form.mlnofrom));
    RegWriteDword(key, "ReplyTo", static_cast<DWORD>(form.mlreplyto));
    RegWriteDword(key, "ExtendHeader", static_cast<DWORD>(form.mlexheader));
    RegWriteDword(key, "MlId", CounterValue(form.mlcount));
    RegWriteString(key, "MlToken", form.mltitle.c_str());
    RegWriteDword(key, "ListSave", static_cast<DWORD>(form.mlsave));
    RegWriteString(key, "ListSaveFolder", form.mlsavefolder.c_str());
    if (!form.mlpass.empty()) {
        RegWriteString(key, "ListPassword", form.mlpass.c_str());
    }
    RegWriteDword(key, "BounceAction", static_cast<DWORD>(form.mlreport));
    RegWriteString(key, "BouncesTo", form.mlreportaddr.c_str());
    RegWriteDword(key, "ModeratorControlJoin", static_cast<DWORD>(form.mladminjoin));
    RegWriteDword(key, "ModeratorControlLeave", static_cast<DWORD>(form.mladminleave));
    RegWriteString(key, "Moderator", form.mladminaddr.c_str());
    RegWriteDword(key, "WhoCanSend", WhoCanSendFromIndex(form.mlwhocanpost));
    RegWriteDword(key, "NoReply", static_cast<DWORD>(form.mlnoreply));
    std::vector<std::string> lines;
    if (MemberLines(form.mlmember, &lines)) {
        WriteMembers(listKey, lines, form.mlmembdel != 0);
    }
}

int IsMailingList(const std::string& name, const std::string& groups)
{
    size_t start = 0;
    while (start < groups.size()) {
        size_t comma = groups.find(',', start);
        if (comma == std::string::npos) {
            comma = groups.size();
        }
        const std::string group = groups.substr(start, comma - start);
        if (!group.empty() && ::IsMailingList(name.c_str(), group.c_str())) {
            return 1;
        }
        start = comma + 1;
    }
    return ::IsMailingList(name.c_str(), "");
}

std::string ListAdd(CgiForm& form, const CgiSite&)
{
    if (!form.post) {
        form.error = kPostOnlyText;
        return kNotCreatedPage;
    }
    if (!FormFieldsSound(form, {"mlname", "mlpass"})) {
        form.error = kFieldFaultText;
        return kNotCreatedPage;
    }
    form.error = ListNameRefusal(form.mlname);
    if (!form.error.empty()) {
        return kNotCreatedPage;
    }
    if (form.mlpass.empty()) {
        form.error = kListPasswordNeededText;
        return kNotCreatedPage;
    }
    const std::string listKey = ListKeyPath(form.mlname);
    {
        // The existence test and the creation in one batch: two requests
        // for one new name cannot both create it.
        RegBatch batch(LISTS_KEY);
        if (KeyExists(listKey)) {
            form.error = ListPasswordRefusal(form.mlname, form.mlpass);
            if (!form.error.empty()) {
                return kNotCreatedPage;
            }
        } else {
            if (ListNameReserved(form.mlname.substr(0, form.mlname.find('@')))) {
                form.error = kListNameTakenText;
                return kNotCreatedPage;
            }
            if (!CreateList(listKey, form.mlpass) || batch.Commit() != ERROR_SUCCESS) {
                return kNotCreatedPage;
            }
        }
    }
    ReadListSettings(form);
    form.showMembers = true;
    return kSetupPage;
}

std::string ListSetup(CgiForm& form, const CgiSite&)
{
    if (!form.post) {
        ReadListSettings(form);
        return kSetupPage;
    }
    if (!FormFieldsSound(form, {"mlname", "mlpass", "newpass", "renewpass", "mlcount", "mltitle", "mlsavefolder",
                                "mlreportaddr", "mladminaddr", "mlmember"})) {
        form.error = kFieldFaultText;
    } else if (!ListNameOpens(form.mlname) || form.mlname.size() > kMaxListNameChars) {
        // A longer name's key path would not fit the value writers: only
        // its members would change.
        form.error = kListNameText;
    } else {
        RegBatch batch(LISTS_KEY);
        if (!KeyExists(ListKeyPath(form.mlname))) {
            form.error = kNoSuchListText;
        } else {
            form.error = ListPasswordRefusal(form.mlname, form.mlpass);
        }
        if (form.error.empty()) {
            form.showMembers = true;
            std::vector<std::string> lines;
            if (!form.newpass.empty() && form.newpass != form.renewpass) {
                form.error = kNewListPasswordText;
            } else if (!MemberLines(form.mlmember, &lines)) {
                form.error = kMemberLineText;
            } else {
                // ListPassword changes only to a confirmed new password.
                CgiForm values = form;
                values.mlpass = form.newpass;
                WriteListSettings(values);
                batch.Commit();
            }
        }
    }
    ReadListSettings(form);
    return kSetupPage;
}

std::string ListDelete(CgiForm& form, const CgiSite&)
{
    if (!form.post) {
        return kDeletePickPage;
    }
    if (!FormFieldsSound(form, {"mlname", "mlpass"})) {
        form.error = kFieldFaultText;
        return kNotDeletedPage;
    }
    if (!ListNameOpens(form.mlname)) {
        form.error = kListNameText;
        return kNotDeletedPage;
    }
    const std::string listKey = ListKeyPath(form.mlname);
    RegBatch batch(LISTS_KEY);
    if (!KeyExists(listKey)) {
        form.error = kNoSuchListText;
        return kNotDeletedPage;
    }
    form.error = ListPasswordRefusal(form.mlname, form.mlpass);
    if (!form.error.empty()) {
        return kNotDeletedPage;
    }
    // Members, Members and the list go together or not at all.
    if (!DeleteListTree(listKey) || batch.Commit() != ERROR_SUCCESS) {
        return kNotDeletedPage;
    }
    return kDeletedPage;
}

std::string ListChoose(CgiForm& form, const CgiSite&)
{
    return form.next.size() >= 2 && form.next[1] == 'S' ? kListsPage : kDeletePickPage;
}
