// Opening, creating, closing and deleting keys and reading and writing
// values of the registry.
#include "platform/registry/registry.h"

#include "platform/registry/regkey.h"

#include <cstring>

namespace {
// The root handle belongs to no hive, so code that works on one hive must turn it away first.
// Other handles name a key by hive kind and id. RegWalk resolves a relative path to such a pair,
// and the calls then run their SQL on it inside RunRead or RunWrite. Resolving and acting are
// separate transactions, so the acting step has to cope with a key that was deleted in between.
constinit RegKeyHandle g_localMachine{RegKeyHandle::LocalMachineTag{}};

// Only the two bits that change data count here. KEY_READ and KEY_WRITE share the bit 0x20000, so
// a test against all of KEY_WRITE would also match KEY_READ; with this mask, 0x20019 gives 0 and
// 0x20006 gives 6.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Returns 0 when there is no such child, so 0 can't serve as a key id. `upper` must already be
// folded, because the lookup compares it with the stored `uname`.
std::int64_t FindChild(Hive* hive, std::int64_t parent, std::string_view upper)
{
    Query q(hive, "SELECT id FROM keys WHERE parent=?1 AND uname=?2");
    q.Bind(1, parent).Bind(2, upper);
    return q.Next() ? q.Int(0) : 0;
}

std::int64_t InsertChild(Hive* hive, std::int64_t parent, const std::string& name, const std::string& upper)
{
    std::int64_t now = NowFiletime();
    Query q(hive, "INSERT INTO keys(parent, name, uname, mtime) VALUES(?1, ?2, ?3, ?4)");
    q.Bind(1, parent).Bind(2, name).Bind(3, upper).Bind(4, now);
    q.Run();
    // A new subkey counts as a change of its parent. This UPDATE doesn't disturb
    // sqlite3_last_insert_rowid, which still gives the id of the row inserted above.
    RegTouchKey(hive, parent);
    return sqlite3_last_insert_rowid(hive->db);
}

// Walks parts[begin, end) inside one hive from `id`; all lookups and
// insertions of the walk share one transaction.
LONG WalkSegment(Hive* hive, bool checkStart, const std::vector<std::string>& parts, size_t begin, size_t end,
                 const std::string& endPath, bool create, std::int64_t* id, bool* created)
{
    // Walks from a hive's root are remembered by path while the hive is
    // unchanged, so the readers that open a key per value stay cheap.
    std::lock_guard<std::recursive_mutex> lock(hive->mu);
    // Only a walk from the hive's root (id 1) is fully described by `endPath`. A walk from an open
    // handle must also check that the handle's key still exists, which a remembered path would
    // skip.
    bool cacheable = !checkStart && *id == 1 && end > begin;
    HiveStamp before;
    if (cacheable) {
        before = hive->Stamp();
        // One differing stamp drops the whole map, since a change anywhere in the hive may have
        // deleted or replaced a remembered key.
        if (!(before == hive->pathStamp)) {
            hive->pathIds.clear();
            hive->pathStamp = before;
        }
        auto it = hive->pathIds.find(endPath);
        if (it != hive->pathIds.end()) {
            *id = it->second;
            *created = false;
            return ERROR_SUCCESS;
        }
    }
    auto walk = [&](bool insert) -> LONG {
        if (checkStart && !RegKeyExists(hive, *id)) {
            return ERROR_KEY_DELETED;
        }
        std::int64_t cur = *id;
        bool made = false;
        for (size_t i = begin; i < end; ++i) {
            std::string upper = FoldUpper(parts[i]);
            std::int64_t next = FindChild(hive, cur, upper);
            // Reset for each component, so `created` tells about the last one only: creating A\B\C
            // where only C is missing reports true, and so does a walk that had to make all three.
            made = false;
            if (!next) {
                if (!insert) {
                    return ERROR_FILE_NOT_FOUND;
                }
                next = InsertChild(hive, cur, parts[i], upper);
                made = true;
            }
            cur = next;
        }
        *id = cur;
        *created = made;
        return ERROR_SUCCESS;
    };
    std::int64_t start = *id;
    // The path is tried with a read transaction first, so opening an existing key with `create`
    // set takes no write lock and also works on a hive that isn't writable.
    LONG rc = RunRead(hive, [&] { return walk(false); });
    if (rc == ERROR_SUCCESS && cacheable && hive->pathStamp == before) {
        // Bounds the memory of a process that opens many different paths: the map is emptied when
        // it holds 4097 entries, then starts again with this one.
        if (hive->pathIds.size() > 4096) {
            hive->pathIds.clear();
        }
        hive->pathIds.emplace(endPath, *id);
    }
    if (rc != ERROR_FILE_NOT_FOUND || !create) {
        return rc;
    }
    *id = start;
    // The second walk looks up every component again rather than going on from the missing one,
    // because another process may have created some of them between the two transactions. Those
    // are then found, not inserted twice.
    return RunWrite(hive, [&] { return walk(true); });
}
} // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

RegKeyHandle* RegHandleOf(HKEY key)
{
    return (key && key->magic == RegKeyHandle::kMagic) ? key : nullptr;
}

// The Lists mount without its last component, SOFTWARE\KAVRO\NQT. RegDeleteKey needs it because
// the mounted hive is not a child row of that key, which can therefore look empty in its own hive.
const std::string& ListsParentUpper()
{
    static const std::string parent = [] {
        std::string s = HiveMountUpper(HiveKind::Lists);
        return s.substr(0, s.rfind('\\'));
    }();
    return parent;
}

bool RegKeyExists(Hive* hive, std::int64_t id)
{
    // A hive's root is taken to exist without a query; RegDeleteKey keeps this true by refusing id
    // 1.
    if (id == 1) {
        return true;
    }
    Query q(hive, "SELECT 1 FROM keys WHERE id=?1");
    q.Bind(1, id);
    return q.Next();
}

void RegTouchKey(Hive* hive, std::int64_t id)
{
    Query q(hive, "UPDATE keys SET mtime=?2 WHERE id=?1");
    q.Bind(1, id).Bind(2, NowFiletime());
    q.Run();
}

// Resolves `parts` hive by hive. From the root, Software\Kavro\Nqt\Lists\X first enters the
// Software hive, walks Kavro and Nqt there, crosses to id 1 of the Lists hive and walks X in that
// one. Each hive's share is a transaction of its own, so keys created in the first stay if the
// second fails. `out` and `created` are written only on success.
LONG RegWalk(RegKeyHandle* from, const std::vector<std::string>& parts, bool create, RegTarget* out,
             bool* created)
{
    RegTarget cur;
    cur.root = from->root;
    cur.kind = from->kind;
    cur.id = from->id;
    cur.upath = from->UpperPath();
    bool checkStart = !from->root;
    bool made = false;
    size_t i = 0;
    // `checkStart` forces one pass even without components, so opening "" on a handle whose key
    // was deleted fails. It is false for a root handle, which is why parts[i] exists in the branch
    // below.
    while (i < parts.size() || checkStart) {
        if (cur.root) {
            HiveKind kind;
            std::string top = FoldUpper(parts[i]);
            // Nothing can be added directly below the root: an unknown top name is denied on
            // create and simply not found on open.
            if (!MountAt(top, &kind) || kind == HiveKind::Lists) {
                return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
            }
            cur = RegTarget{false, kind, 1, top};
            made = false;
            ++i;
            continue;
        }
        // This hive's share of the walk ends where a deeper hive is mounted.
        size_t end = i;
        std::string upath = cur.upath;
        bool mountNext = false;
        HiveKind next = cur.kind;
        while (end < parts.size()) {
            std::string step = upath + "\\" + FoldUpper(parts[end]);
            HiveKind kind;
            if (MountAt(step, &kind) && kind != cur.kind) {
                mountNext = true;
                next = kind;
                break;
            }
            upath = step;
            ++end;
        }
        LONG error = ERROR_SUCCESS;
        Hive* hive = AcquireHive(cur.kind, &error);
        if (!hive) {
            return (create && error == ERROR_FILE_NOT_FOUND) ? ERROR_ACCESS_DENIED : error;
        }
        bool segMade = false;
        // The range may be empty, as when Lists is opened from a handle on its parent; the call
        // then only checks the starting key.
        LONG rc = WalkSegment(hive, checkStart, parts, i, end, upath, create, &cur.id, &segMade);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        checkStart = false;
        made = end > i ? segMade : made;
        cur.upath = upath;
        i = end;
        if (mountNext) {
            // The mount's own component is consumed here without a lookup, as it stands for the
            // root of the next hive. That root already exists, so a path ending here reports an
            // opened key.
            cur = RegTarget{false, next, 1, upath + "\\" + FoldUpper(parts[i])};
            made = false;
            ++i;
        }
    }
    *out = cur;
    if (created) {
        *created = made;
    }
    return ERROR_SUCCESS;
}

namespace {
LONG OpenOrCreate(HKEY key, const char* subKey, REGSAM access, bool create, HKEY* result, DWORD* disposition)
{
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    RegKeyHandle* from = RegHandleOf(key);
    if (!from) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::string> parts;
    LONG rc = SplitKeyPath(subKey, &parts);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // Creating needs a name below the root, whereas opening the root with an empty path gives a
    // new handle to it.
    if (create && from->root && parts.empty()) {
        return ERROR_ACCESS_DENIED;
    }
    RegTarget target;
    bool created = false;
    rc = RegWalk(from, parts, create, &target, &created);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // Walking needs no write access, so a handle asking for write rights on a hive that isn't
    // writable is turned down here instead of at its first change.
    if (!target.root && (access & kWriteRights)) {
        LONG error = ERROR_SUCCESS;
        Hive* hive = AcquireHive(target.kind, &error);
        if (!hive) {
            return error;
        }
        if (!hive->writable) {
            return ERROR_ACCESS_DENIED;
        }
    }
    // The caller owns this handle and gives it back through RegCloseKey.
    RegKeyHandle* handle = new RegKeyHandle();
    handle->root = target.root;
    handle->kind = target.kind;
    handle->id = target.id;
    handle->SetUpperPath(target.upath);
    handle->access = access;
    *result = handle;
    if (disposition) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

// Runs `fn(hive)` on the key of `h` in a read or write transaction, after
// checking that the key still exists.
template <class F>
LONG OnKey(RegKeyHandle* h, bool write, F&& fn)
{
    LONG error = ERROR_SUCCESS;
    Hive* hive = AcquireHive(h->kind, &error);
    if (!hive) {
        return error;
    }
    auto body = [&]() -> LONG {
        // Checked inside the same transaction as `fn`, so no other process can delete the key
        // between the check and the change. Callers must have refused root handles already, since
        // those have no hive.
        if (!RegKeyExists(hive, h->id)) {
            return ERROR_KEY_DELETED;
        }
        return fn(hive);
    };
    return write ? RunWrite(hive, body) : RunRead(hive, body);
}
} // namespace

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result)
{
    return OpenOrCreate(key, subKey, access, false, result, nullptr);
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                    REGSAM access, void* security, HKEY* result, DWORD* disposition)
{
    RegKeyHandle* from = RegHandleOf(key);
    // The right is needed only when a subkey is named; an empty name just reopens the key. A bad
    // handle passes through here and gets its error from OpenOrCreate.
    if (from && !from->root && !(from->access & KEY_CREATE_SUB_KEY) && subKey && *subKey) {
        return ERROR_ACCESS_DENIED;
    }
    return OpenOrCreate(key, subKey, access, true, result, disposition);
}

LONG RegCloseKey(HKEY key)
{
    RegKeyHandle* h = RegHandleOf(key);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    // Compared by address, not by the `root` flag: opening the root with an empty path allocates a
    // separate handle that must be freed, while the static one stays usable after being closed.
    if (h != &g_localMachine) {
        h->magic = 0;
        delete h;
    }
    return ERROR_SUCCESS;
}

LONG RegBeginValueRead(HKEY key, const BYTE* data, const DWORD* dataSize, LONG atRoot, RegKeyHandle** h,
                       Hive** hive)
{
    *h = RegHandleOf(key);
    if (!*h) {
        return ERROR_INVALID_HANDLE;
    }
    if (data && !dataSize) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!((*h)->access & KEY_QUERY_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    // The root holds no values, so the caller chooses the answer through `atRoot`. `hive` isn't
    // set on this path.
    if ((*h)->root) {
        return atRoot;
    }
    LONG error = ERROR_SUCCESS;
    *hive = AcquireHive((*h)->kind, &error);
    return *hive ? ERROR_SUCCESS : error;
}

LONG RegCopyValueData(std::string_view bytes, BYTE* data, DWORD* dataSize)
{
    LONG rc = ERROR_SUCCESS;
    if (data) {
        // The buffer size must be compared before it is overwritten below. A 10-byte value with a
        // 4-byte buffer copies nothing, returns ERROR_MORE_DATA and reports 10; without a buffer
        // the same size comes back with ERROR_SUCCESS.
        if (*dataSize < bytes.size()) {
            rc = ERROR_MORE_DATA;
        } else if (!bytes.empty()) {
            std::memcpy(data, bytes.data(), bytes.size());
        }
    }
    if (dataSize) {
        *dataSize = static_cast<DWORD>(bytes.size());
    }
    return rc;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* dataSize)
{
    RegKeyHandle* h = nullptr;
    Hive* hive = nullptr;
    LONG error = RegBeginValueRead(key, data, dataSize, ERROR_FILE_NOT_FOUND, &h, &hive);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    std::string upper = FoldUpper(valueName ? valueName : "");
    return RunRead(hive, [&]() -> LONG {
        Query q(hive, "SELECT type, data FROM vals WHERE key=?1 AND uname=?2");
        q.Bind(1, h->id).Bind(2, upper);
        if (!q.Next()) {
            // The key is checked only after a miss, so a successful read costs one query.
            // RegDeleteKey removes values along with their key, so a deleted key ends up here.
            return RegKeyExists(hive, h->id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        }
        if (type) {
            *type = static_cast<DWORD>(q.Int(0));
        }
        // Copied while `q` is alive, because leaving the scope resets the statement the bytes come
        // from.
        return RegCopyValueData(q.Blob(1), data, dataSize);
    });
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD dataSize)
{
    RegKeyHandle* h = RegHandleOf(key);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (!data && dataSize) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string name = valueName ? valueName : "";
    if (name.size() > kMaxValueName) {
        return ERROR_INVALID_PARAMETER;
    }
    if (h->root || !(h->access & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    std::string upper = FoldUpper(name);
    return OnKey(h, true, [&](Hive* hive) -> LONG {
        // Setting an existing value updates its row in place and leaves `name` alone: a value
        // created as Foo and set again as FOO keeps the spelling Foo.
        Query q(hive,
                "INSERT INTO vals(key, name, uname, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                " ON CONFLICT(key, uname) DO UPDATE SET type=excluded.type, data=excluded.data");
        q.Bind(1, h->id).Bind(2, name).Bind(3, upper).Bind(4, static_cast<std::int64_t>(type));
        q.BindBlob(5, data, dataSize);
        q.Run();
        RegTouchKey(hive, h->id);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, const char* valueName)
{
    RegKeyHandle* h = RegHandleOf(key);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    if (h->root || !(h->access & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    std::string upper = FoldUpper(valueName ? valueName : "");
    return OnKey(h, true, [&](Hive* hive) -> LONG {
        Query q(hive, "DELETE FROM vals WHERE key=?1 AND uname=?2");
        q.Bind(1, h->id).Bind(2, upper);
        q.Run();
        // Must be read before RegTouchKey, whose UPDATE would replace the count.
        if (sqlite3_changes(hive->db) == 0) {
            return ERROR_FILE_NOT_FOUND;
        }
        RegTouchKey(hive, h->id);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, const char* subKey)
{
    RegKeyHandle* h = RegHandleOf(key);
    if (!h) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::string> parts;
    LONG rc = SplitKeyPath(subKey, &parts);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    RegTarget target;
    rc = RegWalk(h, parts, false, &target, nullptr);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // Hive roots (and with them the mount points) stay, as on the system.
    if (target.root || target.id == 1) {
        return ERROR_ACCESS_DENIED;
    }
    LONG error = ERROR_SUCCESS;
    Hive* hive = AcquireHive(target.kind, &error);
    if (!hive) {
        return error;
    }
    // Held from here to the end, so no other thread can change the hive between the two stamps and
    // the deletion. RunWrite takes the same recursive lock again.
    std::lock_guard<std::recursive_mutex> lock(hive->mu);
    HiveStamp before = hive->Stamp();
    rc = RunWrite(hive, [&]() -> LONG {
        // The walk ended before this transaction began, so the key may be gone by now. The row
        // also supplies the parent, whose time changes with the deletion.
        Query find(hive, "SELECT parent FROM keys WHERE id=?1");
        find.Bind(1, target.id);
        if (!find.Next()) {
            return ERROR_FILE_NOT_FOUND;
        }
        std::int64_t parent = find.Int(0);
        Query children(hive, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
        children.Bind(1, target.id);
        if (children.Next() || target.upath == ListsParentUpper()) {
            return ERROR_ACCESS_DENIED;
        }
        Query vals(hive, "DELETE FROM vals WHERE key=?1");
        vals.Bind(1, target.id);
        vals.Run();
        Query del(hive, "DELETE FROM keys WHERE id=?1");
        del.Bind(1, target.id);
        del.Run();
        RegTouchKey(hive, parent);
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // The deleting handle's own enumeration sees the deletion at once,
    // without a reload, so "enumerate 0, delete it" loops stay linear.
    if (h->cached && !h->root && h->kind == target.kind && parts.size() == 1 && h->stamp == before) {
        std::string upper = FoldUpper(parts[0]);
        for (size_t i = h->first; i < h->subkeys.size(); ++i) {
            if (FoldUpper(h->subkeys[i]) == upper) {
                // Deleting the front entry just advances `first`, for example from 0 to 1, without
                // moving the rest; any other position has to shift its followers.
                if (i == h->first) {
                    ++h->first;
                } else {
                    h->subkeys.erase(h->subkeys.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            }
        }
        // Taken after the deletion, so the handle accepts the patched list as current.
        h->stamp = hive->Stamp();
    }
    return ERROR_SUCCESS;
}
