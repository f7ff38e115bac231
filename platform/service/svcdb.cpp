// Registry side of the service database (see svcdb.h).
#include "platform/service/svcdb.h"

#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/service/svcstate.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace svc {

// Keeps services as registry keys: it checks names, opens and lists keys, reads and writes their
// values, and removes whole key trees. Single-service lookups go through OpenServiceKey, which
// joins the name to kServicesKey; the caller closes the key it gets. Deletion may take two steps:
// a nonzero DeleteFlag value marks a service, and ReapIfDeleted removes it once EffectiveStatus
// reports it stopped. RemoveService deletes the registry tree first and the status record after
// it.
bool ValidServiceName(const char* name)
{
    if (!name) {
        return false;
    }
    size_t n = std::strlen(name);
    if (n == 0 || n > 256) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Without the cast, a byte from 0x80 up could be negative and fall under the 0x20 test;
        // with it, UTF-8 names pass.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

LONG OpenServiceKey(std::string_view name, REGSAM access, HKEY* key)
{
    std::string path = std::string(kServicesKey) + "\\" + std::string(name);
    return RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key);
}

LONG ServiceExists(std::string_view name)
{
    HKEY key = nullptr;
    LONG rc = OpenServiceKey(name, KEY_READ, &key);
    // No key and a key without Type give the same answer; other failures, such as denied access,
    // pass through unchanged.
    if (rc == ERROR_FILE_NOT_FOUND) {
        return ERROR_SERVICE_DOES_NOT_EXIST;
    }
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    DWORD type = 0;
    bool has = ReadDword(key, "Type", &type);
    RegCloseKey(key);
    return has ? ERROR_SUCCESS : ERROR_SERVICE_DOES_NOT_EXIST;
}

namespace {

// The names of the subkeys of an open key, in its order.
LONG SubkeyNames(HKEY key, std::vector<std::string>* names)
{
    LONG rc = ERROR_SUCCESS;
    for (DWORD i = 0;; ++i) {
        char name[260];
        // The call overwrites chars with the length of the name, so the capacity is set again each
        // round.
        DWORD chars = sizeof name;
        rc = RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            break;
        }
        names->emplace_back(name, chars);
    }
    return rc == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : rc;
}

} // namespace

LONG ListServiceKeys(std::vector<std::string>* names)
{
    names->clear();
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &key);
    // A missing Services key is an empty database, not a failure.
    if (rc == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    rc = SubkeyNames(key, names);
    RegCloseKey(key);
    return rc;
}

bool ReadDword(HKEY key, const char* name, DWORD* value)
{
    DWORD type = 0, data = 0, size = sizeof data;
    // A value of another type or size counts as absent, and the caller's variable keeps its
    // content.
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data) {
        return false;
    }
    *value = data;
    return true;
}

bool ReadString(HKEY key, const char* name, std::string* value)
{
    DWORD type = 0, size = 0;
    // The null buffer asks for type and size only; the second query fills a string of that size.
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    std::string data(size, '\0');
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc != ERROR_SUCCESS) {
        return false;
    }
    data.resize(size);
    // The stored size counts the terminating null: "/bin/x" is written as 7 bytes and comes back
    // as 6 characters.
    while (!data.empty() && data.back() == '\0') {
        data.pop_back();
    }
    *value = data;
    return true;
}

LONG WriteDword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG WriteString(HKEY key, const char* name, DWORD type, const std::string& value)
{
    return RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
}

LONG DeleteKeyTree(HKEY parent, const std::string& sub)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(parent, sub.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // Collect first: deleting while enumerating would shift the indexes.
    std::vector<std::string> children;
    rc = SubkeyNames(key, &children);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(key);
        return rc;
    }
    for (const std::string& child : children) {
        rc = DeleteKeyTree(key, child);
        // A child that is already gone counts as deleted; another error stops the walk and leaves
        // the parent key in place.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            RegCloseKey(key);
            return rc;
        }
    }
    RegCloseKey(key);
    rc = RegDeleteKey(parent, sub.c_str());
    return rc;
}

LONG RemoveService(std::string_view name)
{
    HKEY services = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_ALL_ACCESS, &services);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    {
        // Commit is reached only after the whole tree was deleted. The inner scope ends the batch
        // before the Services handle is closed.
        RegBatch batch(kServicesKey);
        rc = DeleteKeyTree(services, std::string(name));
        if (rc == ERROR_SUCCESS) {
            rc = batch.Commit();
        }
    }
    RegCloseKey(services);
    // A missing key still has its status record removed, so a later service of the same name does
    // not inherit an old exit code.
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
        RemoveStatusRecord(name);
        return ERROR_SUCCESS;
    }
    return rc;
}

bool MarkedForDelete(std::string_view name)
{
    HKEY key = nullptr;
    if (OpenServiceKey(name, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD flag = 0;
    bool marked = ReadDword(key, kDeleteFlag, &flag) && flag != 0;
    RegCloseKey(key);
    return marked;
}

bool ReapIfDeleted(std::string_view name)
{
    if (!MarkedForDelete(name)) {
        return false;
    }
    if (EffectiveStatus(name).dwCurrentState != SERVICE_STOPPED) {
        return false;
    }
    return RemoveService(name) == ERROR_SUCCESS;
}

bool CanWriteSystemHive()
{
    namespace fs = std::filesystem;
    fs::path dir = ZovPath("var/lib/zov/registry");
    fs::path hive = dir / "system.db";
    std::error_code ec;
    if (fs::exists(hive, ec)) {
        // AT_EACCESS tests the effective user, the one file writes are judged by, instead of the
        // real user.
        return faccessat(AT_FDCWD, hive.c_str(), W_OK, AT_EACCESS) == 0 &&
               faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    fs::path p = dir;
    // Climbs to the nearest existing level: when only var/lib exists, p goes from
    // var/lib/zov/registry over var/lib/zov to var/lib, which must then be writable and
    // searchable.
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path up = p.parent_path();
        if (up == p) {
            break;
        }
        p = up;
    }
    return faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace svc
