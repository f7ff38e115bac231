// The Aliases page (see aliasespage.h).
#include "control/core/aliasespage.h"

#include "common/aliasrecord/aliasrecord.h"
#include "common/editreg/keytree.h"
#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "platform/registry/registry.h"

namespace {

constexpr DWORD kKeyNameChars = 256;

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

// A REG_SZ value whole, whatever its length; "" when missing or not a text.
std::string ReadWholeText(HKEY key, const char* name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
        return "";
    }
    std::string text(size, '\0');
    if (size > 0 &&
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
        return "";
    }
    text.resize(size);
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

bool SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

// Deletes every subkey of the open key, each with what lies below it.
LONG ClearAliasKeys(HKEY aliases)
{
    char name[kKeyNameChars];
    for (;;) {
        DWORD chars = sizeof name;
        LONG rc = RegEnumKeyEx(aliases, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        if (rc == ERROR_SUCCESS) {
            rc = DeleteKeyTree(aliases, std::string(name, chars));
        }
        if (rc != ERROR_SUCCESS) {
            return rc; // once, not again and again
        }
    }
}

// Whether the texts can stand between the row's double quotes and be read
// back as typed: printable ASCII without a quote.
bool PrintableWithoutQuote(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 32 || c > 126 || c == '"') {
            return false;
        }
    }
    return true;
}

void Refuse(const std::string& text) { ManagerMessageBox(text, "", MB_OK | MB_ICONEXCLAMATION); }

} // namespace

std::string AliasRowText(const AliasRow& row) { return "\"" + row.alias + "\" -> \"" + row.target + "\""; }

int LoadAliases(const char* aliasesKey, std::vector<AliasRow>& rows)
{
    KeyHolder aliases;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (std::string(aliasesKey) + "\\").c_str(), 0, KEY_READ, &aliases.key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    int keys = 0;
    for (DWORD i = 0;; ++i) {
        char name[kKeyNameChars];
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(aliases.key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        ++keys;
        KeyHolder entry;
        AliasRow row;
        if (RegOpenKeyEx(aliases.key, name, 0, KEY_READ, &entry.key) == ERROR_SUCCESS) {
            row.alias = ReadWholeText(entry.key, kAliasValueName);
            row.target = ReadWholeText(entry.key, kMappedToValueName);
        }
        rows.push_back(std::move(row));
    }
    return keys;
}

LONG SaveAliases(const char* aliasesKey, const std::vector<AliasRow>& rows, const std::function<void()>& inBatch)
{
    RegBatch batch(aliasesKey);
    KeyHolder aliases;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, aliasesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &aliases.key, &disposition);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    rc = ClearAliasKeys(aliases.key);
    if (rc != ERROR_SUCCESS) {
        return rc; // rolled back: the old set stays
    }
    unsigned long number = 0;
    for (const AliasRow& row : rows) {
        ++number; // taken even when its key fails
        KeyHolder entry;
        if (RegCreateKeyEx(aliases.key, AliasKeyName(number).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &entry.key, &disposition) != ERROR_SUCCESS) {
            continue;
        }
        SetText(entry.key, kAliasValueName, row.alias);
        SetText(entry.key, kMappedToValueName, row.target);
    }
    if (inBatch) {
        inBatch();
    }
    return batch.Commit();
}

CAliases::CAliases(PanelContext&) {}

void CAliases::OnInitDialog()
{
    rows.clear();
    loadedCount = LoadAliases(ALIASES_KEY, rows);
    selected = -1;
    modified = false;
}

void CAliases::OnApply()
{
    if (!modified) {
        return;
    }
    if (SaveAliases(ALIASES_KEY, rows) != ERROR_SUCCESS) {
        Refuse("The aliases could not be stored.");
        return; // still modified: the next apply tries again
    }
    modified = false;
}

void CAliases::OnAliasSelChange(int row)
{
    selected = row >= 0 && row < static_cast<int>(rows.size()) ? row : -1;
    if (selected < 0) {
        return;
    }
    aliasText = rows[selected].alias;
    targetText = rows[selected].target;
}

bool CAliases::OnAliasOk()
{
    if (aliasText.empty() || targetText.empty()) {
        modified = true;
        return true;
    }
    if (!PrintableWithoutQuote(aliasText) || !PrintableWithoutQuote(targetText)) {
        Refuse("It has an invalid character.");
        return false;
    }
    if (aliasText.size() + targetText.size() > kMaxAliasPairChars) {
        Refuse("Aliases and name: at most " + std::to_string(kMaxAliasPairChars) + " characters together");
        return false;
    }
    AliasRow row{aliasText, targetText};
    if (selected >= 0 && selected < static_cast<int>(rows.size()) && rows[selected].alias == aliasText) {
        rows[selected] = std::move(row);
        selected = -1; // the selected row was replaced
    } else {
        rows.push_back(std::move(row));
    }
    aliasText.clear();
    targetText.clear();
    modified = true;
    return true;
}

void CAliases::OnAliasDelete()
{
    if (selected >= 0 && selected < static_cast<int>(rows.size())) {
        rows.erase(rows.begin() + selected);
    }
    selected = -1;
    modified = true;
}
