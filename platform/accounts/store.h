// Internal to the account store: the SQLite database, its transactions and
// the rows of accounts and domains, shared by the files of the facility.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/asciicase.h"
#include "platform/base/wintypes.h"

namespace accstore {

// Kinds of account rows (as their SID_NAME_USE values).
constexpr int kKindUser = 1;
constexpr int kKindGroup = 4;
// Domain id of the local machine.
constexpr std::int64_t kLocalDomain = 0;

// A prepared statement bound to one connection; finalised on scope exit.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Stmt& Bind(int index, std::int64_t value);
    Stmt& Bind(int index, std::string_view text);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();
    std::int64_t Int(int column) const;
    std::string Text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs `body` in a read transaction (BEGIN) or a write transaction (BEGIN
// IMMEDIATE) on this thread's connection. `body` returns a status: 0
// commits, anything else rolls back and is returned. A busy database is
// waited for; SQLite failures become system codes (5, 112, 8, 1383).
DWORD ReadTxn(const std::function<DWORD(sqlite3*)>& body);
DWORD WriteTxn(const std::function<DWORD(sqlite3*)>& body);

// The status for a failed SQLite call.
DWORD StatusFromSqlite(int rc);

// Names compare by FoldUpper (the store's key) and EqualsNoCase.
// Number of UTF-8 characters, or -1 for malformed text.
long Utf8Length(std::string_view text);
// 0 or NERR_BadUsername (see AccountsCheckName).
DWORD CheckName(std::string_view name, size_t maxChars);

struct Account {
    std::int64_t rid = 0;
    std::int64_t domain = kLocalDomain;
    int kind = kKindUser;
    std::string name;
    std::string fullName;
    std::string comment;
    std::string home;
    std::string script;
    DWORD flags = 0;
    DWORD priv = 1;
    std::string hash;
    std::int64_t passwordSet = 0;
};

// Columns of an Account, for SELECT lists.
extern const char* const kAccountColumns;
Account ReadAccount(const Stmt& stmt);

// Looks an account of `kind` (0: either) up by name in `domain`. 0, or
// NERR_UserNotFound / NERR_GroupNotFound (by kind) or a store error.
DWORD FindAccount(sqlite3* db, std::int64_t domain, std::string_view name, int kind,
                  Account* out);
DWORD FindAccountByRid(sqlite3* db, std::int64_t rid, Account* out);

// The place a call acts on.
struct Target {
    std::int64_t domain = kLocalDomain;
    std::string name; // the domain's name, or the computer name
};

// Server argument (null, "", "\\NAME", "NAME"): 0 or NERR_InvalidComputer.
DWORD ResolveServer(sqlite3* db, const char* server, Target* out);
// Domain argument (null, "", ".", the computer name or a domain name):
// 0, or ERROR_NO_SUCH_DOMAIN-like failure reported as NERR_InvalidComputer.
DWORD ResolveDomain(sqlite3* db, const char* domain, Target* out);
// ResolveServer, then FindAccount in the domain it names.
DWORD FindOnServer(sqlite3* db, const char* server, std::string_view name, int kind, Target* t,
                   Account* out);
// Whether `name` is taken in `domain` by an account other than `except`: 0,
// NERR_UserExists when a user holds it, `groupHolds` when a group does.
DWORD NameTaken(sqlite3* db, std::int64_t domain, std::string_view name, std::int64_t except,
                DWORD groupHolds);
DWORD DeleteAccount(sqlite3* db, std::int64_t rid);
// One page of the accounts of `kind` in `domain` in name order, from
// position `start`, sized by `prefMaxLen`; `total` receives the count of all.
DWORD ReadAccountPage(sqlite3* db, std::int64_t domain, int kind, unsigned long prefMaxLen,
                      std::int64_t start, std::int64_t* total, std::vector<Account>* rows);
// The name of a domain id ("" when unknown).
std::string DomainName(sqlite3* db, std::int64_t domain);

// "DOMAIN\name" or "name" relative to `target`: the domain part selects
// the local machine or a known domain. 0 or ERROR_NO_SUCH_MEMBER when the
// domain is unknown; `name` receives the part after the "\".
DWORD SplitQualified(sqlite3* db, const Target& target, std::string_view qualified,
                     std::int64_t* domain, std::string* name);

// Sets the parameter-error output of a Net* call when the caller asked for it.
inline void SetParmErr(DWORD* parmErr, DWORD value)
{
    if (parmErr) {
        *parmErr = value;
    }
}

// Settings table.
std::string GetSetting(sqlite3* db, const char* name, const std::string& fallback);
DWORD SetSetting(sqlite3* db, const char* name, const std::string& value);

// Password hashes: Argon2id at the store's cost, at most
// AccountsMaxConcurrentHashes() at a time in one process.
DWORD HashPassword(std::string_view password, unsigned long long opsLimit, size_t memLimit,
                   std::string* hash);
bool VerifyPassword(const std::string& hash, std::string_view password);
// Reads the cost setting (in its own read transaction) and hashes.
DWORD HashWithStoreCost(std::string_view password, std::string* hash);
// The verification a refused logon runs when it has no hash to check (an
// unknown name, an account without password), against a fixed hash made
// once at the store's cost, so that the refusal takes as long as a wrong
// password and does not tell which names exist.
void VerifyAgainstDummy(std::string_view password);

// Whether the account holds `right`, itself or through one of its groups.
bool HoldsRight(sqlite3* db, std::int64_t rid, const char* right);

// Security identifiers: S-1-5-21-<store>-<domain>-0-<rid> in the binary
// layout (28 bytes).
constexpr size_t kSidSize = 28;
std::string MakeSid(std::int64_t domain, std::int64_t rid);
// False for a blob that is not one of the store's identifiers.
bool ParseSid(const void* sid, std::int64_t* domain, std::int64_t* rid);

// Default home directory of a new account.
std::string DefaultHome(std::string_view name);

} // namespace accstore
