// Local groups: add, delete, query, rename and enumerate them, their
// members, and the groups of one user.
#include "platform/accounts/accounts.h"
#include "platform/accounts/netbuf.h"
#include "platform/accounts/store.h"

using namespace accstore;

namespace {

// One membership row on its way to the caller. The domainName is left empty while the rows are
// read and is filled in afterwards from the domain id.
struct Member {
    std::int64_t rid;
    std::int64_t domain;
    std::string name;
    std::string domainName;
};

// Tells whether a name could belong to a group at all. NetLocalGroupAdd and NetLocalGroupSetInfo
// apply the same CheckName limit before they store a name, so callers answer a failing one with
// NERR_GroupNotFound and skip the store.
bool Lookable(const char* group)
{
    return group && CheckName(group, kMaxGroupNameChars) == 0;
}

// The member entries of a level-3 array, resolved to user rows of the store.
DWORD ResolveMembers(sqlite3* db, const Target& t, const BYTE* buf, DWORD count,
                     std::vector<std::int64_t>* rids)
{
    const auto* entries = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_3*>(buf);
    for (DWORD i = 0; i < count; ++i) {
        // The name may be qualified, as in "CORP\alice"; a plain name is looked up in the domain
        // of the group's server.
        const char* qualified = entries[i].lgrmi3_domainandname;
        if (!qualified) {
            return ERROR_INVALID_PARAMETER;
        }
        std::int64_t domain = 0;
        std::string name;
        DWORD st = SplitQualified(db, t, qualified, &domain, &name);
        if (st != 0) {
            return st;
        }
        Account a;
        // Kind 0 finds groups as well as users, so that a group named as a member gets
        // ERROR_INVALID_MEMBER below and not the answer for an unknown name. FindAccount reports a
        // miss for kind 0 as NERR_UserNotFound, the same code used for a malformed name, and both
        // become ERROR_NO_SUCH_MEMBER.
        st = CheckName(name, kMaxGroupNameChars) == 0 ? FindAccount(db, domain, name, 0, &a)
                                                      : NERR_UserNotFound;
        if (st == NERR_UserNotFound) {
            return ERROR_NO_SUCH_MEMBER;
        }
        if (st != 0) {
            return st;
        }
        // Local groups hold users only.
        if (a.kind != kKindUser) {
            return ERROR_INVALID_MEMBER;
        }
        rids->push_back(a.rid);
    }
    return 0;
}

// Shared body of adding and removing members; `add` picks the statement and the error. A null
// buffer is allowed with a count of 0, in which case the call only verifies that the group exists.
DWORD ChangeMembers(const char* server, const char* group, DWORD level, const BYTE* buf,
                    DWORD count, bool add)
{
    if (level != 3) {
        return ERROR_INVALID_LEVEL;
    }
    if (!group || (!buf && count > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!Lookable(group)) {
        return NERR_GroupNotFound;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Target t;
        Account g;
        DWORD st = FindOnServer(db, server, group, kKindGroup, &t, &g);
        std::vector<std::int64_t> rids;
        if (st == 0) {
            // The whole list is resolved before the first change, so an unknown or unsuitable
            // member ends the call with the table untouched.
            st = ResolveMembers(db, t, buf, count, &rids);
        }
        if (st != 0) {
            return st;
        }
        for (std::int64_t rid : rids) {
            Stmt s(db, add ? "INSERT OR IGNORE INTO members(grp, member) VALUES(?1, ?2)"
                           : "DELETE FROM members WHERE grp = ?1 AND member = ?2");
            s.Bind(1, g.rid).Bind(2, rid);
            int rc = s.Step();
            if (rc != SQLITE_DONE) {
                return StatusFromSqlite(rc);
            }
            // Both statements finish normally when they have nothing to do, so the change count is
            // what reveals it: 0 means the user was already a member on add, or was none on
            // delete. A name listed twice in one call runs into this on its second turn.
            if (sqlite3_changes(db) != 1) {
                return add ? ERROR_MEMBER_IN_ALIAS : ERROR_MEMBER_NOT_IN_ALIAS;
            }
        }
        return 0;
    });
}

// Turns accounts into the array of the requested level. The block is allocated for the caller, and
// *bufptr is set only on success.
DWORD BuildGroupBlock(const std::vector<Account>& rows, DWORD level, LPBYTE* bufptr)
{
    void* block = nullptr;
    if (level == 0) {
        block = BuildBlock<LOCALGROUP_INFO_0>(rows.size(), [&](LOCALGROUP_INFO_0* r, size_t i, Pool& p) {
            r->lgrpi0_name = p.Put(rows[i].name);
        });
    } else if (level == 1) {
        block = BuildBlock<LOCALGROUP_INFO_1>(rows.size(), [&](LOCALGROUP_INFO_1* r, size_t i, Pool& p) {
            r->lgrpi1_name = p.Put(rows[i].name);
            r->lgrpi1_comment = p.Put(rows[i].comment);
        });
    } else {
        return ERROR_INVALID_LEVEL;
    }
    // A null block counts as out of memory only when there were rows to place; an empty list may
    // legitimately end in a null buffer.
    if (!block && !rows.empty()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *bufptr = static_cast<LPBYTE>(block);
    return 0;
}

} // namespace

NET_API_STATUS NetLocalGroupAdd(const char* server, DWORD level, const BYTE* buf, DWORD* parmErr)
{
    SetParmErr(parmErr, 0);
    if (level != 0 && level != 1) {
        return ERROR_INVALID_LEVEL;
    }
    if (!buf) {
        return ERROR_INVALID_PARAMETER;
    }
    const char* name = nullptr;
    const char* comment = nullptr;
    if (level == 0) {
        name = reinterpret_cast<const LOCALGROUP_INFO_0*>(buf)->lgrpi0_name;
    } else {
        name = reinterpret_cast<const LOCALGROUP_INFO_1*>(buf)->lgrpi1_name;
        comment = reinterpret_cast<const LOCALGROUP_INFO_1*>(buf)->lgrpi1_comment;
    }
    if (!name) {
        SetParmErr(parmErr, LOCALGROUP_NAME_PARMNUM);
        return ERROR_INVALID_PARAMETER;
    }
    if (CheckName(name, kMaxGroupNameChars) != 0) {
        return NERR_BadUsername;
    }
    if (comment && std::strlen(comment) > kMaxTextBytes) {
        SetParmErr(parmErr, LOCALGROUP_COMMENT_PARMNUM);
        return ERROR_INVALID_PARAMETER;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Target t;
        DWORD st = ResolveServer(db, server, &t);
        if (st == 0) {
            st = NameTaken(db, t.domain, name, 0, ERROR_ALIAS_EXISTS);
        }
        if (st != 0) {
            return st;
        }
        Stmt s(db, "INSERT INTO accounts(domain, kind, name, fold, comment) VALUES(?1, ?2, ?3, ?4, ?5)");
        s.Bind(1, t.domain)
            .Bind(2, static_cast<std::int64_t>(kKindGroup))
            .Bind(3, name)
            .Bind(4, FoldUpper(name))
            .Bind(5, comment ? comment : "");
        return StatusFromSqlite(s.Step());
    });
}

// The look-up asks for kind group, so a user with the given name is not deleted but reported as
// NERR_GroupNotFound.
NET_API_STATUS NetLocalGroupDel(const char* server, const char* group)
{
    if (!group) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!Lookable(group)) {
        return NERR_GroupNotFound;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Target t;
        Account g;
        DWORD st = FindOnServer(db, server, group, kKindGroup, &t, &g);
        return st != 0 ? st : DeleteAccount(db, g.rid);
    });
}

NET_API_STATUS NetLocalGroupGetInfo(const char* server, const char* group, DWORD level, LPBYTE* bufptr)
{
    if (!bufptr || !group) {
        return ERROR_INVALID_PARAMETER;
    }
    *bufptr = nullptr;
    if (level != 0 && level != 1) {
        return ERROR_INVALID_LEVEL;
    }
    if (!Lookable(group)) {
        return NERR_GroupNotFound;
    }
    // A single-row vector lets the look-up write straight into the form that BuildGroupBlock
    // takes, the same one the enumeration uses.
    std::vector<Account> rows(1);
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        return FindOnServer(db, server, group, kKindGroup, &t, &rows[0]);
    });
    return status != 0 ? status : BuildGroupBlock(rows, level, bufptr);
}

NET_API_STATUS NetLocalGroupSetInfo(const char* server, const char* group, DWORD level,
                                    const BYTE* buf, DWORD* parmErr)
{
    SetParmErr(parmErr, 0);
    if (level != 0 && level != 1) {
        return ERROR_INVALID_LEVEL;
    }
    if (!buf || !group) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string value;
    if (level == 0) {
        const char* name = reinterpret_cast<const LOCALGROUP_INFO_0*>(buf)->lgrpi0_name;
        if (!name) {
            SetParmErr(parmErr, LOCALGROUP_NAME_PARMNUM);
            return ERROR_INVALID_PARAMETER;
        }
        if (CheckName(name, kMaxGroupNameChars) != 0) {
            return NERR_BadUsername;
        }
        value = name;
    } else {
        const char* comment = reinterpret_cast<const LOCALGROUP_INFO_1*>(buf)->lgrpi1_comment;
        if (comment && std::strlen(comment) > kMaxTextBytes) {
            SetParmErr(parmErr, LOCALGROUP_COMMENT_PARMNUM);
            return ERROR_INVALID_PARAMETER;
        }
        value = comment ? comment : "";
    }
    if (!Lookable(group)) {
        return NERR_GroupNotFound;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Target t;
        Account g;
        DWORD st = FindOnServer(db, server, group, kKindGroup, &t, &g);
        if (st == 0 && level == 0) {
            st = NameTaken(db, t.domain, value, g.rid, ERROR_ALIAS_EXISTS);
        }
        if (st != 0) {
            return st;
        }
        Stmt s(db, level == 0 ? "UPDATE accounts SET name = ?1, fold = ?2 WHERE rid = ?3"
                              : "UPDATE accounts SET comment = ?1 WHERE rid = ?3");
        s.Bind(1, value).Bind(3, g.rid);
        if (level == 0) {
            s.Bind(2, FoldUpper(value));
        }
        return StatusFromSqlite(s.Step());
    });
}

// Lists a server's groups page by page. The resume handle is a row offset: a null pointer starts
// at the first group and keeps no position, while a handle of 50 skips the first 50 groups in fold
// order.
NET_API_STATUS NetLocalGroupEnum(const char* server, DWORD level, LPBYTE* bufptr, DWORD prefMaxLen,
                                 DWORD* entriesRead, DWORD* totalEntries, DWORD_PTR* resumeHandle)
{
    if (!bufptr || !entriesRead || !totalEntries) {
        return ERROR_INVALID_PARAMETER;
    }
    *bufptr = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    if (level != 0 && level != 1) {
        return ERROR_INVALID_LEVEL;
    }
    std::int64_t start = resumeHandle ? static_cast<std::int64_t>(*resumeHandle) : 0;
    std::int64_t total = 0;
    std::vector<Account> rows;
    // Count and rows are read in one transaction, so the total matches the page. The output block
    // is built after it has ended.
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        DWORD st = ResolveServer(db, server, &t);
        return st != 0 ? st : ReadAccountPage(db, t.domain, kKindGroup, prefMaxLen, start, &total, &rows);
    });
    if (status == 0) {
        status = BuildGroupBlock(rows, level, bufptr);
    }
    if (status != 0) {
        return status;
    }
    // Reached only with the block in place, so the counts and the handle are not advanced for a
    // page the caller did not get.
    return FinishPage(start, rows.size(), total, entriesRead, totalEntries, resumeHandle);
}

NET_API_STATUS NetLocalGroupAddMembers(const char* server, const char* group, DWORD level,
                                       const BYTE* buf, DWORD totalEntries)
{
    return ChangeMembers(server, group, level, buf, totalEntries, true);
}

NET_API_STATUS NetLocalGroupDelMembers(const char* server, const char* group, DWORD level,
                                       const BYTE* buf, DWORD totalEntries)
{
    return ChangeMembers(server, group, level, buf, totalEntries, false);
}

NET_API_STATUS NetLocalGroupGetMembers(const char* server, const char* group, DWORD level,
                                       LPBYTE* bufptr, DWORD prefMaxLen, DWORD* entriesRead,
                                       DWORD* totalEntries, DWORD_PTR* resumeHandle)
{
    if (!bufptr || !entriesRead || !totalEntries || !group) {
        return ERROR_INVALID_PARAMETER;
    }
    *bufptr = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    if (level != 1 && level != 3) {
        return ERROR_INVALID_LEVEL;
    }
    if (!Lookable(group)) {
        return NERR_GroupNotFound;
    }
    // The resume handle is the sequence number of the next member, so a page
    // costs its own entries whatever its position in a large group.
    std::int64_t start = resumeHandle ? static_cast<std::int64_t>(*resumeHandle) : 0;
    std::int64_t remaining = 0;
    std::int64_t next = 0;
    std::vector<Member> rows;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        Account g;
        DWORD st = FindOnServer(db, server, group, kKindGroup, &t, &g);
        if (st != 0) {
            return st;
        }
        Stmt count(db, "SELECT count(*) FROM members WHERE grp = ?1 AND seq >= ?2");
        count.Bind(1, g.rid).Bind(2, start);
        if (count.Step() != SQLITE_ROW) {
            return ERROR_INTERNAL_DB_ERROR;
        }
        remaining = count.Int(0);
        size_t n = PageEntries(prefMaxLen, static_cast<size_t>(remaining), kNetEntryCost);
        // One row past the page tells where the next one starts.
        Stmt s(db, "SELECT m.seq, a.rid, a.domain, a.name FROM members m JOIN accounts a ON a.rid = m.member "
                   "WHERE m.grp = ?1 AND m.seq >= ?2 ORDER BY m.seq LIMIT ?3");
        s.Bind(1, g.rid).Bind(2, start).Bind(3, static_cast<std::int64_t>(n) + 1);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            if (rows.size() == n) {
                next = s.Int(0);
                break;
            }
            rows.push_back({s.Int(1), s.Int(2), s.Text(3), {}});
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
        for (Member& m : rows) {
            m.domainName = DomainName(db, m.domain);
        }
        return 0;
    });
    if (status != 0) {
        return status;
    }
    void* block = nullptr;
    if (level == 1) {
        block = BuildBlock<LOCALGROUP_MEMBERS_INFO_1>(rows.size(), [&](LOCALGROUP_MEMBERS_INFO_1* r, size_t i, Pool& p) {
            std::string sid = MakeSid(rows[i].domain, rows[i].rid);
            r->lgrmi1_sid = p.PutBytes(sid.data(), sid.size());
            r->lgrmi1_sidusage = SidTypeUser;
            r->lgrmi1_name = p.Put(rows[i].name);
        });
    } else {
        block = BuildBlock<LOCALGROUP_MEMBERS_INFO_3>(rows.size(), [&](LOCALGROUP_MEMBERS_INFO_3* r, size_t i, Pool& p) {
            r->lgrmi3_domainandname = p.Put(rows[i].domainName + "\\" + rows[i].name);
        });
    }
    if (!block && !rows.empty()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *bufptr = static_cast<LPBYTE>(block);
    *entriesRead = static_cast<DWORD>(rows.size());
    *totalEntries = static_cast<DWORD>(remaining);
    if (resumeHandle) {
        *resumeHandle = static_cast<DWORD_PTR>(next);
    }
    return next ? ERROR_MORE_DATA : NERR_Success;
}

// Lists the groups on `server` that hold the user. There is no resume handle: a caller that gets
// ERROR_MORE_DATA has to ask again with a larger prefMaxLen.
NET_API_STATUS NetUserGetLocalGroups(const char* server, const char* user, DWORD level, DWORD flags,
                                     LPBYTE* bufptr, DWORD prefMaxLen, DWORD* entriesRead,
                                     DWORD* totalEntries)
{
    if (!bufptr || !entriesRead || !totalEntries || !user) {
        return ERROR_INVALID_PARAMETER;
    }
    *bufptr = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    if (level != 0) {
        return ERROR_INVALID_LEVEL;
    }
    // Any bit other than LG_INCLUDE_INDIRECT is refused.
    if (flags & ~LG_INCLUDE_INDIRECT) {
        return ERROR_INVALID_PARAMETER;
    }
    // Local groups hold users only, so indirect memberships add nothing.
    std::vector<std::string> names;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        DWORD st = ResolveServer(db, server, &t);
        std::int64_t domain = 0;
        std::string name;
        if (st == 0) {
            // The user may live in another domain than the server, as in "CORP\alice" asked of the
            // local machine. Thus `domain` is where the user is found, while t.domain stays the
            // place whose groups are listed.
            st = SplitQualified(db, t, user, &domain, &name);
            // For this call an unknown domain prefix is simply an unknown user, so the member
            // error is translated.
            if (st == ERROR_NO_SUCH_MEMBER) {
                st = NERR_UserNotFound;
            }
        }
        Account a;
        if (st == 0) {
            st = CheckName(name, kMaxUserNameChars) == 0 ? FindAccount(db, domain, name, kKindUser, &a)
                                                         : NERR_UserNotFound;
        }
        if (st != 0) {
            return st;
        }
        // Filters on the group's domain, not the user's, so memberships in groups of other places
        // are left out.
        Stmt s(db, "SELECT g.name FROM members m JOIN accounts g ON g.rid = m.grp "
                   "WHERE m.member = ?1 AND g.domain = ?2 ORDER BY g.rid");
        s.Bind(1, a.rid).Bind(2, t.domain);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            names.push_back(s.Text(0));
        }
        return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
    });
    if (status != 0) {
        return status;
    }
    // The names were read in full, so the total is exact even when the page is cut. If 3 of 5
    // names fit, the caller gets 3 entries, a total of 5 and ERROR_MORE_DATA.
    size_t n = PageEntries(prefMaxLen, names.size(), kNetEntryCost);
    void* block = BuildBlock<LOCALGROUP_USERS_INFO_0>(n, [&](LOCALGROUP_USERS_INFO_0* r, size_t i, Pool& p) {
        r->lgrui0_name = p.Put(names[i]);
    });
    if (!block && n > 0) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *bufptr = static_cast<LPBYTE>(block);
    *entriesRead = static_cast<DWORD>(n);
    *totalEntries = static_cast<DWORD>(names.size());
    return n < names.size() ? ERROR_MORE_DATA : NERR_Success;
}
