// The store of pending list requests (see confirmstore.h).
#include "delivery/lists/requests/confirmstore.h"

#include "delivery/local/regkeys.h"

#include "common/regvalue/regvalue.h"
#include "platform/base/asciicase.h"
#include "platform/registry/registry.h"

#include <sodium.h>

#include <mutex>
#include <vector>

namespace {

constexpr const char kAgentKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS";
constexpr DWORD kDefaultConfirmHours = 168;

// Serialises look-up and store, so two threads with one request mail once.
std::mutex storeMutex;

std::string EntryKey(const std::string& token) { return std::string(kListConfirmKey) + "\\" + token; }

std::string ReadText(const std::string& key, const char* name) { return RegReadText(key.c_str(), name, "", 1024); }

bool ReadEntry(const std::string& token, PendingRequest* out)
{
    const std::string key = EntryKey(token);
    if (!KeyExists(key)) {
        return false;
    }
    out->kind = ReadText(key, "Kind");
    out->command = ReadText(key, "Command");
    out->list = ReadText(key, "List");
    out->address = ReadText(key, "Address");
    out->requester = ReadText(key, "Requester");
    out->created = RegReadDword(key.c_str(), "Created", 0);
    return true;
}

bool Expired(const PendingRequest& entry, DWORD now)
{
    const unsigned long long until = entry.created + 3600ull * ListConfirmHours();
    return now >= until || now < entry.created;
}

bool DeleteEntry(const std::string& token)
{
    HKEY parent = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kListConfirmKey, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS) {
        return false;
    }
    LONG rc = RegDeleteKey(parent, token.c_str());
    RegCloseKey(parent);
    return rc == ERROR_SUCCESS;
}

std::string NewToken()
{
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

LONG SetText(HKEY key, const char* name, const std::string& text)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                         static_cast<DWORD>(text.size()));
}

// Writes the entry in one transaction; false for a token already taken.
bool WriteEntry(const std::string& token, const PendingRequest& entry)
{
    RegBatch batch(kListConfirmKey);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, EntryKey(token).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return false;
    }
    bool ok = disposition == REG_CREATED_NEW_KEY;
    if (ok) {
        ok = SetText(key, "Kind", entry.kind) == ERROR_SUCCESS &&
             SetText(key, "Command", entry.command) == ERROR_SUCCESS &&
             SetText(key, "List", entry.list) == ERROR_SUCCESS &&
             SetText(key, "Address", entry.address) == ERROR_SUCCESS &&
             SetText(key, "Requester", entry.requester) == ERROR_SUCCESS &&
             RegSetValueEx(key, "Created", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&entry.created),
                           sizeof entry.created) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok && batch.Commit() == ERROR_SUCCESS;
}

bool SameRequest(const PendingRequest& a, const PendingRequest& b)
{
    return a.kind == b.kind && a.command == b.command && EqualsNoCase(a.list, b.list) &&
           EqualsNoCase(a.address, b.address);
}

} // namespace

DWORD ListConfirmHours()
{
    DWORD hours = RegReadDword(kAgentKey, "ListConfirmHours", kDefaultConfirmHours);
    return hours == 0 ? kDefaultConfirmHours : hours;
}

bool IsConfirmTokenForm(std::string_view token)
{
    if (token.size() != 32) {
        return false;
    }
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool FindOrStorePending(const PendingRequest& wanted, DWORD now, std::string* token, bool* stored)
{
    std::lock_guard<std::mutex> hold(storeMutex);
    *stored = true;
    std::vector<std::string> tokens;
    ListSubkeys(kListConfirmKey, &tokens);
    for (const std::string& name : tokens) {
        PendingRequest entry;
        if (!ReadEntry(name, &entry)) {
            continue;
        }
        if (Expired(entry, now)) {
            DeleteEntry(name);
        } else if (SameRequest(entry, wanted)) {
            *token = name;
            return false;
        }
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string fresh = NewToken();
        if (WriteEntry(fresh, wanted)) {
            *token = fresh;
            return true;
        }
    }
    token->clear();
    *stored = false;
    return false;
}

bool TakePending(const std::string& token, DWORD now, PendingRequest* out)
{
    if (!IsConfirmTokenForm(token) || !ReadEntry(token, out)) {
        return false;
    }
    // The delete is the claim: of two confirmations only one deletes.
    if (!DeleteEntry(token)) {
        return false;
    }
    return !Expired(*out, now);
}

void DeletePending(const std::string& token)
{
    if (IsConfirmTokenForm(token)) {
        DeleteEntry(token);
    }
}
