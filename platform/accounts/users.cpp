// User accounts: add, delete, query, change and enumerate them, and the
// password change that needs the old password.
#include <ctime>

#include "platform/accounts/accounts.h"
#include "platform/accounts/netbuf.h"
#include "platform/accounts/store.h"

using namespace accstore;

namespace {

// Seconds since the password was set. If the clock was set back the difference is negative and
// becomes 0; without that, -5 would turn into 4294967291 in the unsigned result.
DWORD PasswordAge(const Account& a)
{
    std::int64_t age = static_cast<std::int64_t>(std::time(nullptr)) - a.passwordSet;
    return age < 0 ? 0 : static_cast<DWORD>(age);
}

// A null text fits, because the callers store it as "". The limit counts bytes, not characters,
// and is itself still allowed.
bool TextFits(const char* text)
{
    return !text || std::strlen(text) <= kMaxTextBytes;
}

// One block of `rows` at `level`; ERROR_INVALID_LEVEL for others.
DWORD BuildUserBlock(const std::vector<Account>& rows, DWORD level, LPBYTE* bufptr)
{
    void* block = nullptr;
    switch (level) {
    case 0:
        // Texts go through p.Put rather than pointing into rows, because rows is a local of the
        // calling function while the block is handed to the user of the API.
        block = BuildBlock<USER_INFO_0>(rows.size(), [&](USER_INFO_0* r, size_t i, Pool& p) {
            r->usri0_name = p.Put(rows[i].name);
        });
        break;
    case 1:
        block = BuildBlock<USER_INFO_1>(rows.size(), [&](USER_INFO_1* r, size_t i, Pool& p) {
            const Account& a = rows[i];
            r->usri1_name = p.Put(a.name);
            // The password member is null: a query gives out neither the password nor its hash.
            r->usri1_password = nullptr;
            r->usri1_password_age = PasswordAge(a);
            r->usri1_priv = a.priv;
            r->usri1_home_dir = p.Put(a.home);
            r->usri1_comment = p.Put(a.comment);
            r->usri1_flags = a.flags;
            r->usri1_script_path = p.Put(a.script);
        });
        break;
    case 11:
        block = BuildBlock<USER_INFO_11>(rows.size(), [&](USER_INFO_11* r, size_t i, Pool& p) {
            const Account& a = rows[i];
            r->usri11_name = p.Put(a.name);
            r->usri11_comment = p.Put(a.comment);
            r->usri11_usr_comment = p.Put("");
            r->usri11_full_name = p.Put(a.fullName);
            r->usri11_priv = a.priv;
            r->usri11_auth_flags = 0;
            r->usri11_password_age = PasswordAge(a);
            r->usri11_home_dir = p.Put(a.home);
            r->usri11_parms = p.Put("");
            r->usri11_logon_server = p.Put("\\\\*");
            r->usri11_workstations = p.Put("");
            r->usri11_max_storage = USER_MAXSTORAGE_UNLIMITED;
            // A week of hourly units: 7 x 24 = 168.
            r->usri11_units_per_week = 168;
            r->usri11_logon_hours = nullptr;
        });
        break;
    default:
        return ERROR_INVALID_LEVEL;
    }
    // A null block is an error only if there were rows to put in it. An enumeration that finds
    // nothing succeeds with a null buffer.
    if (!block && !rows.empty()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *bufptr = static_cast<LPBYTE>(block);
    return 0;
}

// A user name as a look-up argument: a name that could never be stored is
// simply not found.
bool Lookable(const char* user)
{
    return user && CheckName(user, kMaxUserNameChars) == 0;
}

// The statement must take the value as ?1 and the rid as ?2. The value is bound, not pasted into
// the text, so quotes in it are plain data. An update that matches no row is not told apart from
// one that does, so the caller finds the account first, in the same transaction.
DWORD UpdateColumn(sqlite3* db, std::int64_t rid, const char* sql, std::string_view value)
{
    Stmt s(db, sql);
    s.Bind(1, value).Bind(2, rid);
    return StatusFromSqlite(s.Step());
}

} // namespace

NET_API_STATUS NetUserAdd(const char* server, DWORD level, const BYTE* buf, DWORD* parmErr)
{
    // Cleared before the first check, so that a failure not tied to one member leaves 0 here.
    SetParmErr(parmErr, 0);
    if (level != 1) {
        return ERROR_INVALID_LEVEL;
    }
    if (!buf) {
        return ERROR_INVALID_PARAMETER;
    }
    const auto* info = reinterpret_cast<const USER_INFO_1*>(buf);
    if (!info->usri1_name) {
        SetParmErr(parmErr, USER_NAME_PARMNUM);
        return ERROR_INVALID_PARAMETER;
    }
    if (CheckName(info->usri1_name, kMaxUserNameChars) != 0) {
        return NERR_BadUsername;
    }
    if (info->usri1_priv != USER_PRIV_USER) {
        SetParmErr(parmErr, USER_PRIV_PARMNUM);
        return ERROR_INVALID_PARAMETER;
    }
    // Pairs each optional text with its parameter number, so that the loop can tell the caller
    // which member is too long.
    struct Field {
        const char* text;
        DWORD parm;
    } fields[] = {{info->usri1_home_dir, USER_HOME_DIR_PARMNUM},
                  {info->usri1_comment, USER_COMMENT_PARMNUM},
                  {info->usri1_script_path, USER_SCRIPT_PATH_PARMNUM}};
    for (const Field& f : fields) {
        if (!TextFits(f.text)) {
            SetParmErr(parmErr, f.parm);
            return ERROR_INVALID_PARAMETER;
        }
    }
    std::string hash;
    // The hash is slow by design, so it is made before the write transaction starts; inside it,
    // other writers would wait for it. A null password is hashed as "".
    DWORD status = HashWithStoreCost(info->usri1_password ? info->usri1_password : "", &hash);
    if (status != 0) {
        return status;
    }
    std::string name = info->usri1_name;
    // A missing or empty home directory is replaced by the default for the name.
    std::string home = info->usri1_home_dir && *info->usri1_home_dir ? info->usri1_home_dir
                                                                      : DefaultHome(name);
    // A directory given by the caller has passed TextFits already, so only the default can be too
    // long here; the account is then stored without one instead of being refused.
    if (home.size() > kMaxTextBytes) {
        home.clear();
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Target t;
        DWORD st = ResolveServer(db, server, &t);
        if (st == 0) {
            // The check and the insert share one transaction, so that no other writer can take the
            // name in between. The 0 stands where NetUserSetInfo passes the rid of the account
            // being renamed: here there is none yet.
            st = NameTaken(db, t.domain, name, 0, NERR_GroupExists);
        }
        if (st != 0) {
            return st;
        }
        Stmt s(db, "INSERT INTO accounts(domain, kind, name, fold, comment, home, script, flags, priv, "
                   "hash, pw_set) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        // The name is stored twice, as given and folded to upper case, so "Ann" also has "ANN" to
        // be matched by. Null texts become "", and UF_NORMAL_ACCOUNT is added to whatever flags
        // the caller passed.
        s.Bind(1, t.domain)
            .Bind(2, static_cast<std::int64_t>(kKindUser))
            .Bind(3, name)
            .Bind(4, FoldUpper(name))
            .Bind(5, info->usri1_comment ? info->usri1_comment : "")
            .Bind(6, home)
            .Bind(7, info->usri1_script_path ? info->usri1_script_path : "")
            .Bind(8, static_cast<std::int64_t>(info->usri1_flags | UF_NORMAL_ACCOUNT))
            .Bind(9, static_cast<std::int64_t>(info->usri1_priv))
            .Bind(10, hash)
            .Bind(11, static_cast<std::int64_t>(std::time(nullptr)));
        return StatusFromSqlite(s.Step());
    });
}

NET_API_STATUS NetUserDel(const char* server, const char* user)
{
    if (!user) {
        return ERROR_INVALID_PARAMETER;
    }
    // A null name is a wrong parameter, but a name that breaks the naming rules is reported as a
    // user that does not exist.
    if (!Lookable(user)) {
        return NERR_UserNotFound;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Target t;
        Account a;
        // The rid found here is deleted within the same transaction, so it cannot go stale between
        // the two steps.
        DWORD st = FindOnServer(db, server, user, kKindUser, &t, &a);
        return st != 0 ? st : DeleteAccount(db, a.rid);
    });
}

NET_API_STATUS NetUserGetInfo(const char* server, const char* user, DWORD level, LPBYTE* bufptr)
{
    if (!bufptr || !user) {
        return ERROR_INVALID_PARAMETER;
    }
    *bufptr = nullptr;
    // These are the levels BuildUserBlock knows; a new one has to be added there, here and in
    // NetUserEnum. Checking early reports a bad level before the database is read.
    if (level != 0 && level != 1 && level != 11) {
        return ERROR_INVALID_LEVEL;
    }
    if (!Lookable(user)) {
        return NERR_UserNotFound;
    }
    // A single row in a vector lets the query share BuildUserBlock with the enumeration. It is
    // filled inside the read transaction, and the block is built after that has ended.
    std::vector<Account> rows(1);
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        return FindOnServer(db, server, user, kKindUser, &t, &rows[0]);
    });
    return status != 0 ? status : BuildUserBlock(rows, level, bufptr);
}

// Works in two passes over the level: the first switch checks the value and copies it to text, the
// second writes it within a transaction. Both must know the same levels. The default of the second
// writes full_name, so a level added only to the first would end up in that column.
NET_API_STATUS NetUserSetInfo(const char* server, const char* user, DWORD level, const BYTE* buf,
                              DWORD* parmErr)
{
    SetParmErr(parmErr, 0);
    if (!buf || !user) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string text;
    switch (level) {
    case 0: {
        const char* name = reinterpret_cast<const USER_INFO_0*>(buf)->usri0_name;
        if (!name) {
            SetParmErr(parmErr, USER_NAME_PARMNUM);
            return ERROR_INVALID_PARAMETER;
        }
        if (CheckName(name, kMaxUserNameChars) != 0) {
            return NERR_BadUsername;
        }
        text = name;
        break;
    }
    case 1003: {
        const char* pw = reinterpret_cast<const USER_INFO_1003*>(buf)->usri1003_password;
        // Null is refused, but an empty password is accepted and hashed like any other.
        if (!pw) {
            SetParmErr(parmErr, USER_PASSWORD_PARMNUM);
            return ERROR_INVALID_PARAMETER;
        }
        text = pw;
        break;
    }
    case 1006:
    case 1011: {
        const char* value = level == 1006 ? reinterpret_cast<const USER_INFO_1006*>(buf)->usri1006_home_dir
                                          : reinterpret_cast<const USER_INFO_1011*>(buf)->usri1011_full_name;
        if (!TextFits(value)) {
            SetParmErr(parmErr, level == 1006 ? USER_HOME_DIR_PARMNUM : USER_FULL_NAME_PARMNUM);
            return ERROR_INVALID_PARAMETER;
        }
        // A null text clears the column, since it is stored as "".
        text = value ? value : "";
        break;
    }
    default:
        return ERROR_INVALID_LEVEL;
    }
    // The user name is checked after the value, so when both are bad the caller learns about the
    // value.
    if (!Lookable(user)) {
        return NERR_UserNotFound;
    }
    std::string hash;
    // Only a password needs the hash, and it is made ahead of the transaction for the same reason
    // as in NetUserAdd.
    if (level == 1003) {
        DWORD st = HashWithStoreCost(text, &hash);
        if (st != 0) {
            return st;
        }
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Target t;
        Account a;
        DWORD st = FindOnServer(db, server, user, kKindUser, &t, &a);
        if (st != 0) {
            return st;
        }
        switch (level) {
        case 0:
            // Passing the account's own rid keeps it from clashing with itself: changing "ann" to
            // "Ann" leaves the fold "ANN" as it was.
            st = NameTaken(db, t.domain, text, a.rid, NERR_GroupExists);
            if (st != 0) {
                return st;
            }
            {
                // The name and its fold have to change in one statement, or look-ups would go on
                // matching the old name.
                Stmt s(db, "UPDATE accounts SET name = ?1, fold = ?2 WHERE rid = ?3");
                s.Bind(1, text).Bind(2, FoldUpper(text)).Bind(3, a.rid);
                return StatusFromSqlite(s.Step());
            }
        case 1003: {
            // The time is written along with the hash because PasswordAge is computed from it.
            Stmt s(db, "UPDATE accounts SET hash = ?1, pw_set = ?2 WHERE rid = ?3");
            s.Bind(1, hash).Bind(2, static_cast<std::int64_t>(std::time(nullptr))).Bind(3, a.rid);
            return StatusFromSqlite(s.Step());
        }
        case 1006:
            return UpdateColumn(db, a.rid, "UPDATE accounts SET home = ?1 WHERE rid = ?2", text);
        default:
            return UpdateColumn(db, a.rid, "UPDATE accounts SET full_name = ?1 WHERE rid = ?2", text);
        }
    });
}

NET_API_STATUS NetUserEnum(const char* server, DWORD level, DWORD filter, LPBYTE* bufptr,
                           DWORD prefMaxLen, DWORD* entriesRead, DWORD* totalEntries,
                           DWORD* resumeHandle)
{
    if (!bufptr || !entriesRead || !totalEntries) {
        return ERROR_INVALID_PARAMETER;
    }
    *bufptr = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    if (level != 0 && level != 1 && level != 11) {
        return ERROR_INVALID_LEVEL;
    }
    if (filter != 0 && filter != FILTER_NORMAL_ACCOUNT) {
        return ERROR_INVALID_PARAMETER;
    }
    // Without a resume handle the listing starts at 0. The caller may pass null for it, unlike the
    // other output pointers.
    std::int64_t start = resumeHandle ? *resumeHandle : 0;
    std::int64_t total = 0;
    std::vector<Account> rows;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        DWORD st = ResolveServer(db, server, &t);
        // Fills rows with one page, sized by prefMaxLen, and total for the counts that FinishPage
        // reports.
        return st != 0 ? st : ReadAccountPage(db, t.domain, kKindUser, prefMaxLen, start, &total, &rows);
    });
    if (status == 0) {
        status = BuildUserBlock(rows, level, bufptr);
    }
    // The counts and the resume handle are left to FinishPage, so a failure returns with both
    // counts at 0 and the handle where it was, and the same page can be asked for again.
    if (status != 0) {
        return status;
    }
    return FinishPage(start, rows.size(), total, entriesRead, totalEntries, resumeHandle);
}

NET_API_STATUS NetUserChangePassword(const char* domain, const char* user, const char* oldPassword,
                                     const char* newPassword)
{
    if (!user || !oldPassword || !newPassword) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!Lookable(user)) {
        return NERR_UserNotFound;
    }
    Account a;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        // The text is tried as a domain first and as a server name only if no such domain is
        // known; another error is returned as it is.
        DWORD st = ResolveDomain(db, domain, &t);
        if (st == NERR_InvalidComputer) {
            st = ResolveServer(db, domain, &t);
        }
        return st != 0 ? st : FindAccount(db, t.domain, user, kKindUser, &a);
    });
    if (status != 0) {
        return status;
    }
    // Verifying and hashing are slow, so both run between the two transactions, on the copy of the
    // account read above.
    if (!VerifyPassword(a.hash, oldPassword)) {
        return ERROR_INVALID_PASSWORD;
    }
    std::string hash;
    status = HashWithStoreCost(newPassword, &hash);
    if (status != 0) {
        return status;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        // Only if nobody changed the password meanwhile.
        Stmt s(db, "UPDATE accounts SET hash = ?1, pw_set = ?2 WHERE rid = ?3 AND hash = ?4");
        // The hash that was verified is part of the condition. If two calls with the correct old
        // password race, the first replaces the hash and the second then matches no row.
        s.Bind(1, hash).Bind(2, static_cast<std::int64_t>(std::time(nullptr))).Bind(3, a.rid).Bind(4, a.hash);
        int rc = s.Step();
        // The step must have completed before changes are counted, because sqlite3_changes reports
        // the last completed statement and would give an older number after a failure.
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
        // No changed row means that the password was replaced or the account deleted since it was
        // read; the caller is told that the old password is wrong.
        return sqlite3_changes(db) == 1 ? 0 : ERROR_INVALID_PASSWORD;
    });
}
