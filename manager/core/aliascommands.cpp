// The alias keys below SOFTWARE\KAVRO\NQT\Aliases as the account manager
// keeps them, and the alias commands of the account view.
#include "manager/core/aliascommands.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/aliasrecord/aliasrecord.h"
#include "common/editreg/registryroot.h"
#include "common/namecheck/namecheck.h"
#include "common/winaccount/messageport.h"
#include "manager/core/commands.h"
#include "platform/base/asciicase.h"
#include "platform/registry/registry.h"

namespace {

constexpr char kCaption[] = "account";
constexpr char kDeleteCaption[] = "mlist";
constexpr int kAliasKeysPerLoad = 100;
constexpr DWORD kKeyNameChars = 256;

void Say(const char* text, const char* caption = kCaption) { ManagerMessageBox(text, caption, MB_OK); }

// Closes a key handle at the end of its scope.
struct KeyHolder {
    HKEY key = nullptr;
    ~KeyHolder()
    {
        if (key) {
            RegCloseKey(key);
        }
    }
};

std::vector<std::string> SubkeyNames(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[kKeyNameChars];
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name);
    }
}

// Copies every value of `from` to `to` whole, whatever its length.
bool CopyValues(HKEY from, HKEY to)
{
    for (DWORD i = 0;; ++i) {
        char name[kKeyNameChars];
        DWORD nameChars = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        LONG rc = RegEnumValue(from, i, name, &nameChars, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS) {
            return true;
        }
        if (rc != ERROR_SUCCESS) {
            return false;
        }
        std::vector<BYTE> data(size + 1);
        DWORD got = size;
        if (RegQueryValueEx(from, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS ||
            RegSetValueEx(to, name, 0, type, data.data(), got) != ERROR_SUCCESS) {
            return false;
        }
    }
}

// Whether the key `name` of `aliases` has subkeys of its own (no alias
// key has; such a key is left where it is).
bool HasSubkeys(HKEY aliases, const std::string& name)
{
    KeyHolder key;
    DWORD subkeys = 0;
    return RegOpenKeyEx(aliases, name.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS ||
           RegQueryInfoKey(key.key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS ||
           subkeys != 0;
}

// Moves the key `from` of `aliases` to `to` (absent): the new key and its
// values first, then the old key.
bool MoveKey(HKEY aliases, const std::string& from, const std::string& to)
{
    KeyHolder old;
    if (RegOpenKeyEx(aliases, from.c_str(), 0, KEY_ALL_ACCESS, &old.key) != ERROR_SUCCESS) {
        return false;
    }
    KeyHolder made;
    DWORD disposition = 0;
    if (RegCreateKeyEx(aliases, to.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &made.key,
                       &disposition) != ERROR_SUCCESS ||
        disposition != REG_CREATED_NEW_KEY || !CopyValues(old.key, made.key)) {
        return false;
    }
    return RegDeleteKey(aliases, from.c_str()) == ERROR_SUCCESS;
}

bool SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

// A value read as the manager reads it: 255 characters at most.
std::string ReadAliasText(const std::string& keyPath, const char* name)
{
    char buf[kMaxAliasTextChars + 1];
    RegReadStringRoot(nullptr, keyPath.c_str(), name, "", buf, sizeof buf);
    return buf;
}

bool WithinAliasChars(const std::string& text)
{
    if (text.size() <= kMaxAliasTextChars) {
        return true;
    }
    char message[64];
    std::snprintf(message, sizeof message, "Enter no more than %d characters.", static_cast<int>(kMaxAliasTextChars));
    Say(message);
    return false;
}

// The domain of the selected "Ailases" node; "Select domain." under
// `caption` with a domain (or nothing of one) selected.
bool SelectedAliasDomain(const ManagerSession& s, std::string* domain, const char* caption)
{
    const TreeItem* item = s.tree.Selected();
    if (!item || !item->parent || item->parent->text == kDomainListsRoot || !item->parent->parent) {
        Say("Select domain.", caption);
        return false;
    }
    *domain = item->parent->text;
    return true;
}

// Writes both texts of an existing alias key at once.
bool UpdateAliasKey(const std::string& keyName, const std::string& alias, const std::string& target)
{
    RegBatch batch(ALIASES_KEY);
    KeyHolder key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, AliasKeyPath(keyName).c_str(), 0, KEY_ALL_ACCESS, &key.key) != ERROR_SUCCESS ||
        !SetText(key.key, kAliasValueName, alias) || !SetText(key.key, kMappedToValueName, target)) {
        return false;
    }
    return batch.Commit() == ERROR_SUCCESS;
}

} // namespace

bool MoveShortAliasKeys()
{
    KeyHolder aliases;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ALIASES_KEY, 0, KEY_ALL_ACCESS, &aliases.key) != ERROR_SUCCESS) {
        return true; // no aliases, nothing to move
    }
    std::vector<std::string> names = SubkeyNames(aliases.key);
    std::set<std::string> taken;
    unsigned long highest = 0;
    std::vector<std::string> shortNames;
    for (const std::string& name : names) {
        taken.insert(FoldUpper(name));
        unsigned long n = AliasNumberOfName(name);
        highest = n > highest ? n : highest;
        if (name.size() < kAliasKeyNameChars) {
            shortNames.push_back(name);
        }
    }
    if (shortNames.empty()) {
        return true;
    }
    RegBatch batch(ALIASES_KEY);
    for (const std::string& name : shortNames) {
        if (HasSubkeys(aliases.key, name)) {
            continue;
        }
        unsigned long n = AliasNumberOfName(name);
        if (n == 0 || taken.count(AliasKeyName(n))) {
            if (highest >= kMaxAliasNumber) {
                continue; // no eight-digit name left: the key stays as it is
            }
            n = ++highest;
        }
        std::string to = AliasKeyName(n);
        if (!MoveKey(aliases.key, name, to)) {
            return false; // the batch rolls back: nothing moved
        }
        taken.erase(FoldUpper(name));
        taken.insert(to);
    }
    return batch.Commit() == ERROR_SUCCESS;
}

bool NextAliasKeyNumber(unsigned long* number)
{
    RegEnsureKey(nullptr, ALIASES_KEY);
    KeyHolder aliases;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ALIASES_KEY, 0, KEY_READ, &aliases.key) != ERROR_SUCCESS) {
        return false;
    }
    unsigned long count = 0;
    unsigned long highest = 0;
    for (DWORD i = 0;; ++i) {
        char name[kKeyNameChars];
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(aliases.key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        if (++count > kMaxAliasKeys) {
            return false;
        }
        unsigned long n = AliasNumberOfName(name);
        highest = n > highest ? n : highest;
    }
    return NextAliasNumber(highest, count, number);
}

bool StoreAlias(unsigned long number, const std::string& alias, const std::string& target)
{
    RegBatch batch(ALIASES_KEY);
    KeyHolder key;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, AliasKeyPath(AliasKeyName(number)).c_str(), 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.key, &disposition) != ERROR_SUCCESS ||
        disposition != REG_CREATED_NEW_KEY || !SetText(key.key, kAliasValueName, alias) ||
        !SetText(key.key, kMappedToValueName, target)) {
        return false;
    }
    return batch.Commit() == ERROR_SUCCESS;
}

bool WriteAlias(std::string* keyName, const std::string& alias, const std::string& target)
{
    unsigned long number = 0;
    if (!NextAliasKeyNumber(&number) || !StoreAlias(number, alias, target)) {
        return false;
    }
    *keyName = AliasKeyName(number);
    return true;
}

void LoadAliasChunk(const std::string& domain, const std::string& kind, ManagerDocument& doc, FILE* exportFile,
                    int* position, int* count, int* total, int* more)
{
    *count = 0;
    *more = 1;
    if (*position == 0) {
        MoveShortAliasKeys();
    }
    KeyHolder aliases;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ALIASES_KEY "\\", 0, KEY_READ, &aliases.key) != ERROR_SUCCESS) {
        *more = 0;
        return;
    }
    DWORD keys = 0;
    if (RegQueryInfoKey(aliases.key, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr) == ERROR_SUCCESS) {
        *total = static_cast<int>(keys);
    }
    for (int i = 0; i < kAliasKeysPerLoad; ++i) {
        char name[kKeyNameChars];
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(aliases.key, static_cast<DWORD>(*position), name, &chars, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS) {
            *more = 0;
            break;
        }
        *more = 1;
        ++*position;
        std::string path = AliasKeyPath(name);
        std::string alias = ReadAliasText(path, kAliasValueName);
        if (!AliasBelongsToDomain(alias, domain)) {
            continue;
        }
        ++*count;
        std::string target = ReadAliasText(path, kMappedToValueName);
        if (exportFile) {
            std::string line = AliasExportLine(alias, target);
            std::fwrite(line.data(), 1, line.size(), exportFile);
            continue;
        }
        CAccountRecord row;
        row.kind = kind;
        row.name = alias;
        row.password = name;
        row.secondText = target;
        doc.AppendRow(std::move(row));
    }
}

bool CheckAliasDialog(const AliasDialogValues& values)
{
    if (!WithinAliasChars(values.alias) || !WithinAliasChars(values.target)) {
        return false;
    }
    if (FirstControlChar(values.alias) >= 0 || FirstControlChar(values.target) >= 0) {
        Say("Enter no control characters.");
        return false;
    }
    return true;
}

void EditAlias(ManagerSession& s, const std::string& keyName)
{
    if (!s.aliasDialog) {
        return;
    }
    ManagerDocument& doc = s.doc;
    AliasDialogValues v;
    int remembered = -1;
    if (!keyName.empty()) {
        for (int r = 0; r < doc.RowCount(); ++r) {
            if (doc.rows[r].password == keyName) {
                v.alias = doc.rows[r].name;
                v.target = doc.rows[r].secondText;
                remembered = r;
            }
        }
    }
    if (!s.aliasDialog->Run(v, CheckAliasDialog) || v.alias.empty() || v.target.empty()) {
        return;
    }
    if (!keyName.empty()) {
        if (!UpdateAliasKey(keyName, v.alias, v.target)) {
            Say("The alias could not be stored.");
            return;
        }
        if (remembered >= 0) {
            doc.rows[remembered].name = v.alias;
            doc.rows[remembered].secondText = v.target;
        }
        return;
    }
    if (doc.RowTableFull()) {
        Say("It is the limit of the registration.");
        return;
    }
    std::string newKey;
    if (!WriteAlias(&newKey, v.alias, v.target)) {
        Say("The alias could not be stored.");
        return;
    }
    CAccountRecord row;
    row.kind = kKindAliases;
    row.name = v.alias;
    row.password = newKey;
    row.secondText = v.target;
    doc.AppendRow(std::move(row));
    s.ui.FillAccountList(doc.RowCount());
}

void OnAddAlias(ManagerSession& s)
{
    std::string domain;
    if (SelectedAliasDomain(s, &domain, kCaption)) {
        EditAlias(s, "");
    }
}

void OnUpdateAliases(ManagerSession& s)
{
    std::string domain;
    if (!SelectedAliasDomain(s, &domain, kCaption)) {
        return;
    }
    std::vector<int> selected = s.ui.SelectedRows();
    for (int r : selected) {
        if (r >= 0 && r < s.doc.RowCount()) {
            EditAlias(s, s.doc.rows[r].password);
            s.ui.RefreshAccountRow(r);
        }
    }
}

void OnDeleteAliases(ManagerSession& s)
{
    ManagerDocument& doc = s.doc;
    std::string domain;
    if (!SelectedAliasDomain(s, &domain, kDeleteCaption)) {
        return;
    }
    if (ManagerMessageBox("Deletion OK?", kCaption, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        return;
    }
    std::vector<bool> selected(doc.rows.size(), false);
    for (int r : s.ui.SelectedRows()) {
        if (r >= 0 && r < doc.RowCount()) {
            selected[r] = true;
        }
    }
    int n = doc.RowCount();
    s.ui.OpenProgress("Mailing list is deleted....");
    s.ui.SetProgressRange(static_cast<uint32_t>(n));
    s.ui.BeginWaitCursor();
    std::vector<std::string> kept;
    int pos = 0;
    for (int original = 0; original < n; ++original) {
        if (selected[original]) {
            LONG rc = RegDeleteKey(HKEY_LOCAL_MACHINE, AliasKeyPath(doc.rows[pos].password).c_str());
            if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
                doc.RemoveRow(pos);
                s.ui.DeleteListItem(pos);
            } else {
                kept.push_back(doc.rows[pos].password);
                ++pos;
            }
        } else {
            ++pos;
        }
        s.ui.SetProgressPos(static_cast<uint32_t>(original + 1));
        s.ui.PumpEvents();
    }
    s.ui.CloseProgress();
    s.ui.EndWaitCursor();
    if (!kept.empty()) {
        std::string text = "These aliases could not be deleted:";
        for (const std::string& name : kept) {
            text += " " + name;
        }
        Say(text.c_str());
    }
}
