// The local machine and the named domains of the store: which place a
// server or domain argument names, the domain controllers, and account
// rows looked up by name.
#include <unistd.h>

#include <mutex>

#include "platform/accounts/accounts.h"
#include "platform/accounts/netbuf.h"
#include "platform/accounts/store.h"
#include "platform/base/lasterror.h"
#include "platform/base/root.h"

namespace accstore {
namespace {

// Longest domain or domain controller name, in the units CheckName counts, that AccountsAddDomain
// accepts.
constexpr size_t kMaxDomainChars = 63;

// Drops the leading backslashes, however many there are, so "\\PDC1" and "PDC1" name the same
// server. An argument made of backslashes alone becomes empty, which ResolveServer takes as the
// local machine. The result is a view into the caller's text and must not outlive it.
std::string_view StripBackslashes(std::string_view s)
{
    while (!s.empty() && s.front() == '\\') {
        s.remove_prefix(1);
    }
    return s;
}

bool IsComputerName(std::string_view name)
{
    return EqualsNoCase(name, AccountsComputerName());
}

// The row `s` steps to: 0, `missing` when there is none, or a store error.
DWORD StepToAccount(Stmt& s, DWORD missing, Account* out)
{
    // One step is enough because the callers select by rid or by folded name within a domain. On
    // any result but a row, *out keeps its old contents.
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
        *out = ReadAccount(s);
        return 0;
    }
    return rc == SQLITE_DONE ? missing : StatusFromSqlite(rc);
}

// The local machine when `local`, else the known domain that `sql` (one
// parameter, the folded name) selects as (id, name).
DWORD ResolveTarget(sqlite3* db, bool local, const char* sql, std::string_view name, Target* out)
{
    if (local) {
        out->domain = kLocalDomain;
        out->name = AccountsComputerName();
        return 0;
    }
    Stmt s(db, sql);
    s.Bind(1, FoldUpper(name));
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
        out->domain = s.Int(0);
        out->name = s.Text(1);
        return 0;
    }
    return rc == SQLITE_DONE ? NERR_InvalidComputer : StatusFromSqlite(rc);
}

} // namespace

// ReadAccount reads these columns by position, so a column added, removed or moved here needs the
// same change there. The queries that use the list append their own FROM and WHERE.
const char* const kAccountColumns =
    "rid, domain, kind, name, full_name, comment, home, script, flags, priv, hash, pw_set";

// The statement must stand on a row selected with kAccountColumns: index 0 is rid, index 3 the
// name, index 11 pw_set. The values are copied into the Account, so it stays usable after the
// statement is gone.
Account ReadAccount(const Stmt& s)
{
    Account a;
    a.rid = s.Int(0);
    a.domain = s.Int(1);
    a.kind = static_cast<int>(s.Int(2));
    a.name = s.Text(3);
    a.fullName = s.Text(4);
    a.comment = s.Text(5);
    a.home = s.Text(6);
    a.script = s.Text(7);
    a.flags = static_cast<DWORD>(s.Int(8));
    a.priv = static_cast<DWORD>(s.Int(9));
    a.hash = s.Text(10);
    a.passwordSet = s.Int(11);
    return a;
}

DWORD FindAccount(sqlite3* db, std::int64_t domain, std::string_view name, int kind, Account* out)
{
    DWORD missing = kind == kKindGroup ? NERR_GroupNotFound : NERR_UserNotFound;
    std::string sql = std::string("SELECT ") + kAccountColumns +
                      " FROM accounts WHERE domain = ?1 AND fold = ?2";
    if (kind != 0) {
        sql += " AND kind = ?3";
    }
    Stmt s(db, sql.c_str());
    s.Bind(1, domain).Bind(2, FoldUpper(name));
    if (kind != 0) {
        s.Bind(3, static_cast<std::int64_t>(kind));
    }
    return StepToAccount(s, missing, out);
}

DWORD FindAccountByRid(sqlite3* db, std::int64_t rid, Account* out)
{
    std::string sql = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE rid = ?1";
    Stmt s(db, sql.c_str());
    s.Bind(1, rid);
    return StepToAccount(s, NERR_UserNotFound, out);
}

// Resolves the server first and then searches only that place's accounts. *t is filled even when
// the account is missing, and callers go on to use its domain for further look-ups.
DWORD FindOnServer(sqlite3* db, const char* server, std::string_view name, int kind, Target* t,
                   Account* out)
{
    DWORD st = ResolveServer(db, server, t);
    return st != 0 ? st : FindAccount(db, t->domain, name, kind, out);
}

DWORD NameTaken(sqlite3* db, std::int64_t domain, std::string_view name, std::int64_t except,
                DWORD groupHolds)
{
    Stmt s(db, "SELECT kind FROM accounts WHERE domain = ?1 AND fold = ?2 AND rid != ?3");
    s.Bind(1, domain).Bind(2, FoldUpper(name)).Bind(3, except);
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
        return s.Int(0) == kKindGroup ? groupHolds : NERR_UserExists;
    }
    return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
}

DWORD DeleteAccount(sqlite3* db, std::int64_t rid)
{
    Stmt s(db, "DELETE FROM accounts WHERE rid = ?1");
    s.Bind(1, rid);
    return StatusFromSqlite(s.Step());
}

// Reads one page of a domain's accounts of one kind and sets *total to the count over all pages.
// Rows are appended to *rows, so the caller hands in an empty vector.
DWORD ReadAccountPage(sqlite3* db, std::int64_t domain, int kind, unsigned long prefMaxLen,
                      std::int64_t start, std::int64_t* total, std::vector<Account>* rows)
{
    Stmt count(db, "SELECT count(*) FROM accounts WHERE domain = ?1 AND kind = ?2");
    count.Bind(1, domain).Bind(2, static_cast<std::int64_t>(kind));
    // A count(*) query yields exactly one row even for an empty table, so anything else here is a
    // store failure.
    if (count.Step() != SQLITE_ROW) {
        return ERROR_INTERNAL_DB_ERROR;
    }
    *total = count.Int(0);
    // A start past the end must give 0 and not a negative number, which would turn into a huge
    // size_t below. With 10 accounts, start 4 leaves 6 and start 12 leaves 0.
    std::int64_t remaining = *total > start ? *total - start : 0;
    size_t n = PageEntries(prefMaxLen, static_cast<size_t>(remaining), kNetEntryCost);
    // The order by fold keeps the offsets meaningful from one call to the next; without a fixed
    // order, pages could repeat or skip rows.
    std::string sql = std::string("SELECT ") + kAccountColumns +
                      " FROM accounts WHERE domain = ?1 AND kind = ?2 ORDER BY fold LIMIT ?3 OFFSET ?4";
    Stmt s(db, sql.c_str());
    s.Bind(1, domain)
        .Bind(2, static_cast<std::int64_t>(kind))
        .Bind(3, static_cast<std::int64_t>(n))
        .Bind(4, start);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        rows->push_back(ReadAccount(s));
    }
    return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
}

// A null or empty server, or this machine's own name, means the local machine. Any other name is
// matched against the domain controllers, not the domain names, so "\\PDC1" yields the domain
// whose controller is PDC1. An unknown server gives NERR_InvalidComputer.
DWORD ResolveServer(sqlite3* db, const char* server, Target* out)
{
    std::string_view name = server ? StripBackslashes(server) : std::string_view();
    return ResolveTarget(db, name.empty() || IsComputerName(name),
                         "SELECT id, name FROM domains WHERE dc_fold = ?1", name, out);
}

// Like ResolveServer, but matches the domain's own name and also takes "." for the local machine.
// Backslashes are not stripped here. An unknown domain gives NERR_InvalidComputer as well, which
// callers translate into their own error.
DWORD ResolveDomain(sqlite3* db, const char* domain, Target* out)
{
    std::string_view name = domain ? std::string_view(domain) : std::string_view();
    return ResolveTarget(db, name.empty() || name == "." || IsComputerName(name),
                         "SELECT id, name FROM domains WHERE fold = ?1", name, out);
}

// The local domain is answered without a query, under the computer name. An unknown id and a
// failed query both give an empty string, so a caller cannot tell them apart.
std::string DomainName(sqlite3* db, std::int64_t domain)
{
    if (domain == kLocalDomain) {
        return AccountsComputerName();
    }
    Stmt s(db, "SELECT name FROM domains WHERE id = ?1");
    s.Bind(1, domain);
    return s.Step() == SQLITE_ROW ? s.Text(0) : std::string();
}

// Splits at the first backslash: "CORP\alice" gives the id of CORP and "alice", while plain
// "alice" falls into the target's domain. An empty prefix, as in "\alice", is the local machine by
// the rule of ResolveDomain. The name part is not checked here, and on failure the outputs stay
// untouched.
DWORD SplitQualified(sqlite3* db, const Target& target, std::string_view qualified,
                     std::int64_t* domain, std::string* name)
{
    size_t slash = qualified.find('\\');
    if (slash == std::string_view::npos) {
        *domain = target.domain;
        *name = std::string(qualified);
        return 0;
    }
    // ResolveDomain takes a terminated string, which a slice of the view is not, hence the copy.
    std::string prefix(qualified.substr(0, slash));
    Target t;
    DWORD status = ResolveDomain(db, prefix.c_str(), &t);
    // A prefix that names no known domain means that the member cannot exist; other errors from
    // the store pass through unchanged.
    if (status == NERR_InvalidComputer) {
        return ERROR_NO_SUCH_MEMBER;
    }
    if (status != 0) {
        return status;
    }
    *domain = t.domain;
    *name = std::string(qualified.substr(slash + 1));
    return 0;
}

std::string DefaultHome(std::string_view name)
{
    return ZovPath("home/" + std::string(name));
}

} // namespace accstore

using namespace accstore;

const char* AccountsComputerName()
{
    static std::once_flag once;
    static std::string name;
    std::call_once(once, [] {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0 || !host[0]) {
            name = "LOCALHOST";
            return;
        }
        std::string h(host);
        name = FoldUpper(h.substr(0, h.find('.')));
    });
    return name.c_str();
}

// Pairs with the malloc in NetGetAnyDCName. A null buffer is accepted, since free ignores it.
NET_API_STATUS NetApiBufferFree(void* buffer)
{
    std::free(buffer);
    return NERR_Success;
}

NET_API_STATUS NetGetAnyDCName(const char* server, const char* domain, LPBYTE* bufptr)
{
    if (!bufptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *bufptr = nullptr;
    std::string dc;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target here;
        DWORD st = ResolveServer(db, server, &here);
        if (st != 0) {
            return st;
        }
        if (!domain || !*domain) {
            return NERR_DCNotFound;
        }
        Stmt s(db, "SELECT dc FROM domains WHERE fold = ?1");
        s.Bind(1, FoldUpper(domain));
        int rc = s.Step();
        if (rc == SQLITE_ROW) {
            dc = "\\\\" + s.Text(0);
            return 0;
        }
        return rc == SQLITE_DONE ? NERR_DCNotFound : StatusFromSqlite(rc);
    });
    if (status != 0) {
        return status;
    }
    char* out = static_cast<char*>(std::malloc(dc.size() + 1));
    if (!out) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::memcpy(out, dc.c_str(), dc.size() + 1);
    *bufptr = reinterpret_cast<LPBYTE>(out);
    return NERR_Success;
}

DWORD AccountsAddDomain(const char* name, const char* dc)
{
    if (!name || !dc) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string_view dcName = StripBackslashes(dc);
    if (CheckName(name, kMaxDomainChars) != 0 || CheckName(dcName, kMaxDomainChars) != 0) {
        return ERROR_INVALID_NAME;
    }
    if (std::string_view(name) == "." || IsComputerName(name) || IsComputerName(dcName)) {
        return ERROR_ALREADY_EXISTS;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Stmt check(db, "SELECT 1 FROM domains WHERE fold = ?1 OR dc_fold = ?2");
        check.Bind(1, FoldUpper(name)).Bind(2, FoldUpper(dcName));
        int rc = check.Step();
        if (rc == SQLITE_ROW) {
            return ERROR_ALREADY_EXISTS;
        }
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
        Stmt s(db, "INSERT INTO domains(name, fold, dc, dc_fold) VALUES(?1, ?2, ?3, ?4)");
        s.Bind(1, name).Bind(2, FoldUpper(name)).Bind(3, dcName).Bind(4, FoldUpper(dcName));
        return StatusFromSqlite(s.Step());
    });
}

DWORD AccountsDeleteDomain(const char* name)
{
    if (!name) {
        return ERROR_INVALID_PARAMETER;
    }
    return WriteTxn([&](sqlite3* db) -> DWORD {
        Stmt find(db, "SELECT id FROM domains WHERE fold = ?1");
        find.Bind(1, FoldUpper(name));
        int rc = find.Step();
        if (rc == SQLITE_DONE) {
            return NERR_DCNotFound;
        }
        if (rc != SQLITE_ROW) {
            return StatusFromSqlite(rc);
        }
        std::int64_t id = find.Int(0);
        Stmt delAccounts(db, "DELETE FROM accounts WHERE domain = ?1");
        delAccounts.Bind(1, id);
        rc = delAccounts.Step();
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
        Stmt del(db, "DELETE FROM domains WHERE id = ?1");
        del.Bind(1, id);
        return StatusFromSqlite(del.Step());
    });
}

DWORD AccountsEnumDomains(ACCOUNTS_DOMAIN_INFO** domains, DWORD* count)
{
    if (!domains || !count) {
        return ERROR_INVALID_PARAMETER;
    }
    *domains = nullptr;
    *count = 0;
    // The rows are gathered first because BuildBlock needs their number up front, and the output
    // is built after the read transaction has ended.
    std::vector<std::pair<std::string, std::string>> rows;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Stmt s(db, "SELECT name, dc FROM domains ORDER BY fold");
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            rows.emplace_back(s.Text(0), s.Text(1));
        }
        return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
    });
    if (status != 0) {
        return status;
    }
    // A store without domains is a success, with a null array and a count of 0.
    if (rows.empty()) {
        return 0;
    }
    ACCOUNTS_DOMAIN_INFO* block = BuildBlock<ACCOUNTS_DOMAIN_INFO>(
        rows.size(), [&](ACCOUNTS_DOMAIN_INFO* r, size_t i, Pool& pool) {
            r->name = pool.Put(rows[i].first);
            r->dc = pool.Put(rows[i].second);
        });
    if (!block) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *domains = block;
    *count = static_cast<DWORD>(rows.size());
    return 0;
}
