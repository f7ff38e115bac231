// Enumeration of subkeys and values and the key summary. Each handle keeps
// its sorted subkey list while the hive is unchanged, so an index costs O(1)
// and a loop over n subkeys O(n).
#include "platform/registry/registry.h"

#include "platform/registry/regkey.h"

#include <algorithm>
#include <cstring>

namespace {
// The children of the root handle come from this fixed list, because no hive holds rows for that
// level. Keep it in sorted order like the lists from the database, and adjust the literal 8 in
// RegQueryInfoKey when a longer name is added.
const std::vector<std::string>& TopKeys()
{
    static const std::vector<std::string> keys = {"SOFTWARE", "SYSTEM"};
    return keys;
}

// Splits the 64-bit time into two halves: 0x01D0000200000003 gives high 0x01D00002 and low
// 0x00000003. A null `out` means the caller does not want the time.
void SetTime(FILETIME* out, std::int64_t value)
{
    if (out) {
        out->dwLowDateTime = static_cast<DWORD>(value & 0xffffffff);
        out->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
    }
}

// Copies `name` into a buffer of `*chars` characters (with its NUL).
LONG CopyName(std::string_view name, char* buffer, DWORD* chars)
{
    if (!buffer || !chars) {
        return ERROR_INVALID_PARAMETER;
    }
    // The NUL counts towards the room needed but not towards the length reported on success.
    // "SYSTEM" with *chars 6 fails and sets *chars to 7, leaving the buffer untouched; with 7 it
    // succeeds and sets *chars to 6.
    if (name.size() + 1 > *chars) {
        *chars = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Fills the subkey list of `h` (hive lock held, inside a read transaction).
LONG LoadSubkeys(Hive* hive, RegKeyHandle* h)
{
    // Without this check a deleted key would look like one with no subkeys, since the query below
    // returns no rows for either.
    if (!RegKeyExists(hive, h->id)) {
        return ERROR_KEY_DELETED;
    }
    std::vector<std::string> names;
    Query q(hive, "SELECT name FROM keys WHERE parent=?1 ORDER BY uname");
    q.Bind(1, h->id);
    while (q.Next()) {
        names.emplace_back(q.Text(0));
    }
    // The Lists hive appears as a subkey here although this hive need not have a row for it. Its
    // name is inserted at its sorted place, and only when no row already has that name in any
    // letter case.
    if (h->UpperPath() == ListsParentUpper()) {
        std::string mount = HiveMountName(HiveKind::Lists);
        std::string upper = FoldUpper(mount);
        // The binary search works only while the query's `uname` order agrees with the order of
        // the FoldUpper texts compared here.
        auto pos = std::lower_bound(names.begin(), names.end(), upper,
                                    [](const std::string& a, const std::string& b) { return FoldUpper(a) < b; });
        if (pos == names.end() || FoldUpper(*pos) != upper) {
            names.insert(pos, mount);
        }
    }
    // The handle is changed only after the whole list has been read, so an exception from Next
    // leaves the previous list intact.
    h->subkeys = std::move(names);
    h->first = 0;
    h->cached = true;
    return ERROR_SUCCESS;
}

// The subkey name at `index` for `h`.
LONG SubkeyAt(RegKeyHandle* h, DWORD index, std::string* name, std::int64_t* mtime)
{
    if (h->root) {
        if (index >= TopKeys().size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        *name = TopKeys()[index];
        return ERROR_SUCCESS;
    }
    LONG error = ERROR_SUCCESS;
    Hive* hive = AcquireHive(h->kind, &error);
    if (!hive) {
        return error;
    }
    // The lock covers the cached list as well as the database, up to the copy of the name. The
    // mutex is recursive, so a thread already holding it through a RegBatch can still enumerate.
    std::lock_guard<std::recursive_mutex> lock(hive->mu);
    // The stamp is taken before the list is loaded. If another process commits in between, the
    // list is stored under the older stamp and the next call just reloads it; a stamp taken
    // afterwards could mark a stale list as current.
    HiveStamp now = hive->Stamp();
    if (!h->cached || !(h->stamp == now)) {
        LONG rc = RunRead(hive, [&] { return LoadSubkeys(hive, h); });
        if (rc != ERROR_SUCCESS) {
            h->cached = false;
            return rc;
        }
        h->stamp = now;
    }
    size_t at = h->first + index;
    if (at >= h->subkeys.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    *name = h->subkeys[at];
    if (mtime) {
        *mtime = 0;
        // The time is not part of the cached list, so it costs a query of its own. A name without
        // a row in this hive, such as an inserted Lists mount, keeps the time 0.
        RunRead(hive, [&]() -> LONG {
            Query q(hive, "SELECT mtime FROM keys WHERE parent=?1 AND uname=?2");
            q.Bind(1, h->id).Bind(2, FoldUpper(*name));
            if (q.Next()) {
                *mtime = q.Int(0);
            }
            return ERROR_SUCCESS;
        });
    }
    return ERROR_SUCCESS;
}
} // namespace

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* reserved, char* className,
                  DWORD* classChars, FILETIME* lastWriteTime)
{
    RegKeyHandle* h = RegHandleOf(key);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(h->access & KEY_ENUMERATE_SUB_KEYS)) {
        return ERROR_ACCESS_DENIED;
    }
    std::string found;
    std::int64_t mtime = 0;
    // Passing null when no time is wanted saves that extra query for each index.
    LONG rc = SubkeyAt(h, index, &found, lastWriteTime ? &mtime : nullptr);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    rc = CopyName(found, name, nameChars);
    // A short buffer returns before the class and time outputs are touched, and the caller can
    // repeat the same index with the size reported.
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    if (className && classChars && *classChars > 0) {
        className[0] = '\0';
    }
    if (classChars) {
        *classChars = 0;
    }
    SetTime(lastWriteTime, mtime);
    return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize)
{
    // The length written back goes to this local copy, so callers of this form learn neither the
    // name's length nor the size needed.
    DWORD chars = nameSize;
    return RegEnumKeyEx(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* valueNameChars, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* dataSize)
{
    RegKeyHandle* h = nullptr;
    Hive* hive = nullptr;
    LONG error = RegBeginValueRead(key, data, dataSize, ERROR_NO_MORE_ITEMS, &h, &hive);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    return RunRead(hive, [&]() -> LONG {
        if (!RegKeyExists(hive, h->id)) {
            return ERROR_KEY_DELETED;
        }
        // Values are numbered by row id, not by name: index 3 skips three rows and returns the
        // fourth. No list is cached, so each call steps over the earlier rows again.
        Query q(hive, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2");
        q.Bind(1, h->id).Bind(2, static_cast<std::int64_t>(index));
        if (!q.Next()) {
            return ERROR_NO_MORE_ITEMS;
        }
        // The name goes first: when it does not fit, type and data stay unwritten.
        LONG rc = CopyName(q.Text(0), valueName, valueNameChars);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        if (type) {
            *type = static_cast<DWORD>(q.Int(1));
        }
        // The blob view points into the statement's current row, so it must be copied before `q`
        // is destroyed and resets the statement.
        return RegCopyValueData(q.Blob(2), data, dataSize);
    });
}

LONG RegQueryInfoKey(HKEY key, char* className, DWORD* classChars, DWORD* reserved, DWORD* subKeys,
                     DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen, DWORD* securityDescriptor, FILETIME* lastWriteTime)
{
    RegKeyHandle* h = RegHandleOf(key);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(h->access & KEY_QUERY_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    std::int64_t nKeys = 0, maxKey = 0, nVals = 0, maxName = 0, maxData = 0, mtime = 0;
    if (h->root) {
        nKeys = static_cast<std::int64_t>(TopKeys().size());
        // Length of "SOFTWARE", the longer of the two names in TopKeys.
        maxKey = 8;
    } else {
        LONG error = ERROR_SUCCESS;
        Hive* hive = AcquireHive(h->kind, &error);
        if (!hive) {
            return error;
        }
        LONG rc = RunRead(hive, [&]() -> LONG {
            Query k(hive, "SELECT mtime FROM keys WHERE id=?1");
            k.Bind(1, h->id);
            if (!k.Next()) {
                return ERROR_KEY_DELETED;
            }
            mtime = k.Int(0);
            // The cast makes length() count bytes instead of characters, matching the byte sizes
            // CopyName checks: "é" in UTF-8 counts as 2, not 1. Without rows max() is NULL, which
            // coalesce turns into 0.
            Query sub(hive,
                      "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent=?1");
            sub.Bind(1, h->id);
            if (sub.Next()) {
                nKeys = sub.Int(0);
                maxKey = sub.Int(1);
            }
            if (h->UpperPath() == ListsParentUpper()) {
                // Mirrors LoadSubkeys so that the count agrees with the enumeration: three rows
                // without the mount name give 4, while a row already bearing it is not counted
                // twice.
                Query dup(hive, "SELECT 1 FROM keys WHERE parent=?1 AND uname=?2");
                dup.Bind(1, h->id).Bind(2, FoldUpper(HiveMountName(HiveKind::Lists)));
                if (!dup.Next()) {
                    ++nKeys;
                }
                maxKey = std::max<std::int64_t>(maxKey, std::strlen(HiveMountName(HiveKind::Lists)));
            }
            Query val(hive,
                      "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                      " coalesce(max(length(data)), 0) FROM vals WHERE key=?1");
            val.Bind(1, h->id);
            if (val.Next()) {
                nVals = val.Int(0);
                maxName = val.Int(1);
                maxData = val.Int(2);
            }
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    if (className && classChars && *classChars > 0) {
        className[0] = '\0';
    }
    auto put = [](DWORD* out, std::int64_t v) {
        if (out) {
            *out = static_cast<DWORD>(v);
        }
    };
    put(classChars, 0);
    put(subKeys, nKeys);
    // The name lengths leave out the NUL, so a buffer for RegEnumKeyEx or RegEnumValue needs one
    // character more.
    put(maxSubKeyLen, maxKey);
    put(maxClassLen, 0);
    put(values, nVals);
    put(maxValueNameLen, maxName);
    put(maxValueLen, maxData);
    put(securityDescriptor, 0);
    SetTime(lastWriteTime, mtime);
    return ERROR_SUCCESS;
}
