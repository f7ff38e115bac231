// Security identifiers, account name look-up and the account rights of the
// local security policy (the store keeps the rights per account, whichever
// machine's policy granted them).
#include <new>

#include "platform/accounts/accounts.h"
#include "platform/accounts/netbuf.h"
#include "platform/accounts/store.h"
#include "platform/base/lasterror.h"

using namespace accstore;

// Turns account rows of the store into binary SIDs and back, and grants, removes and lists rights
// through them. A caller opens a policy handle, which keeps the resolved target and the access
// mask asked for. The rights calls test that mask, then run one transaction in which the SID is
// resolved to a row and the rights table is read or changed. Store statuses become NTSTATUS values
// on the way out, and LsaNtStatusToWinError maps those to Win32 codes. LookupAccountName stands
// apart: it needs no handle and reports through SetLastError.
struct LsaPolicy {
    Target target;
    ACCESS_MASK access = 0;
};

namespace accstore {
namespace {

// Written into each SID made here and required by ParseSid, so a SID without it is rejected.
// Changing it would invalidate SIDs that callers have kept.
constexpr std::uint32_t kStoreMark = 0x5A4F5631;

// Low byte first whatever the host's byte order: 0x5A4F5631 is stored as 31 56 4F 5A.
void PutLe32(unsigned char* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Each byte is widened before its shift; left as an int, a top byte of 0x80 or more shifted by 24
// would not fit.
std::uint32_t GetLe32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

} // namespace

// Domain 2 and rid 1000 give S-1-5-21-1515148849-2-0-1000. Both numbers are cut to 32 bits. The
// result is binary with zero bytes inside, so use its size and not a C string length.
std::string MakeSid(std::int64_t domain, std::int64_t rid)
{
    // Revision 1, five sub-authorities, then the six-byte authority 5, which has its high byte
    // first, unlike the sub-authorities after it.
    unsigned char sid[kSidSize] = {1, 5, 0, 0, 0, 0, 0, 5};
    PutLe32(sid + 8, 21);
    PutLe32(sid + 12, kStoreMark);
    PutLe32(sid + 16, static_cast<std::uint32_t>(domain));
    PutLe32(sid + 20, 0);
    PutLe32(sid + 24, static_cast<std::uint32_t>(rid));
    return std::string(reinterpret_cast<char*>(sid), sizeof sid);
}

// Reads up to 28 bytes without being told a length, so a non-null blob with a matching head must
// be that long. The outputs are written only on success.
bool ParseSid(const void* blob, std::int64_t* domain, std::int64_t* rid)
{
    if (!blob) {
        return false;
    }
    const auto* sid = static_cast<const unsigned char*>(blob);
    static const unsigned char head[8] = {1, 5, 0, 0, 0, 0, 0, 5};
    // The head is compared first, so the sub-authorities are read only when the count byte says
    // there are five.
    if (std::memcmp(sid, head, sizeof head) != 0 || GetLe32(sid + 8) != 21 ||
        GetLe32(sid + 12) != kStoreMark || GetLe32(sid + 20) != 0) {
        return false;
    }
    *domain = GetLe32(sid + 16);
    *rid = GetLe32(sid + 24);
    return true;
}

} // namespace accstore

namespace {

// These spellings are what gets bound into the SQL, so the exact name comparison of a later DELETE
// matches whatever case the caller used.
const char* const kKnownRights[] = {SE_BATCH_LOGON_NAME, SE_INTERACTIVE_LOGON_NAME,
                                    SE_NETWORK_LOGON_NAME, SE_SERVICE_LOGON_NAME};

// The canonical spelling of a right, or nullptr.
const char* KnownRight(const LSA_UNICODE_STRING& s)
{
    if (!s.Buffer) {
        return nullptr;
    }
    std::string_view name(s.Buffer, s.Length);
    for (const char* r : kKnownRights) {
        if (EqualsNoCase(name, r)) {
            return r;
        }
    }
    return nullptr;
}

// The canonical spellings of `count` rights; false when one is unknown.
bool KnownRights(const LSA_UNICODE_STRING* rights, ULONG count, std::vector<const char*>* names)
{
    // Stops at the first unknown name. Callers run this before they open a transaction, so a list
    // with one bad name changes nothing. With a count of 0 the array is not touched and may be
    // null.
    for (ULONG i = 0; i < count; ++i) {
        const char* r = KnownRight(rights[i]);
        if (!r) {
            return false;
        }
        names->push_back(r);
    }
    return true;
}

// Runs `sql` (?1 the account, ?2 the right) once for each of `names`.
DWORD ForEachRight(sqlite3* db, std::int64_t rid, const char* sql, const std::vector<const char*>& names)
{
    // The first failure ends the loop with a nonzero status, which makes the surrounding
    // transaction roll back the rights already handled. An empty list gives 0.
    for (const char* r : names) {
        Stmt s(db, sql);
        s.Bind(1, rid).Bind(2, r);
        int rc = s.Step();
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
    }
    return 0;
}

// Statuses not listed, such as ERROR_BUSY after a long wait, come out as STATUS_INTERNAL_DB_ERROR.
NTSTATUS NtFromStatus(DWORD status)
{
    switch (status) {
    case 0:
        return STATUS_SUCCESS;
    case ERROR_ACCESS_DENIED:
        return STATUS_ACCESS_DENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
        return STATUS_NO_MEMORY;
    case NERR_UserNotFound:
    case NERR_GroupNotFound:
        return STATUS_NO_SUCH_USER;
    case NERR_InvalidComputer:
        return RPC_NT_SERVER_UNAVAILABLE;
    default:
        return STATUS_INTERNAL_DB_ERROR;
    }
}

// The account row a SID names.
DWORD AccountOfSid(sqlite3* db, PSID sid, Account* a)
{
    std::int64_t domain = 0, rid = 0;
    if (!ParseSid(sid, &domain, &rid)) {
        return NERR_UserNotFound;
    }
    DWORD st = FindAccountByRid(db, rid, a);
    // The row is found by rid alone, as rids are unique across domains. The SID's domain must
    // still agree, so a valid rid joined to another domain's number names nobody.
    if (st == 0 && a->domain != domain) {
        return NERR_UserNotFound;
    }
    return st;
}

// Tests only for null, so a handle must not be used again once LsaClose has deleted it.
bool ValidPolicy(LSA_HANDLE policy)
{
    return policy != nullptr;
}

} // namespace

// Gives 0 for null and for a SID that ParseSid rejects, rather than working out a length from the
// count byte.
DWORD GetLengthSid(PSID sid)
{
    std::int64_t d = 0, r = 0;
    return ParseSid(sid, &d, &r) ? static_cast<DWORD>(kSidSize) : 0;
}

// SIDs that ParseSid rejects are unequal even to themselves.
BOOL EqualSid(PSID a, PSID b)
{
    std::int64_t da = 0, ra = 0, db = 0, rb = 0;
    return ParseSid(a, &da, &ra) && ParseSid(b, &db, &rb) && da == db && ra == rb;
}

// The SID and domain buffers may be null on a first call that only asks for sizes. The look-up
// runs afresh on the second call, so the sizes needed can have changed by then.
BOOL LookupAccountName(const char* systemName, const char* accountName, PSID sid, DWORD* sidSize,
                       char* referencedDomain, DWORD* referencedDomainSize, SID_NAME_USE* use)
{
    if (!accountName || !sidSize || !referencedDomainSize || !use) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Account a;
    std::string domainName;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        DWORD st = ResolveServer(db, systemName, &t);
        // Kept apart from the name failures below, which become ERROR_NONE_MAPPED, so that a
        // caller can tell an unknown server from an unknown account.
        if (st == NERR_InvalidComputer) {
            return RPC_S_SERVER_UNAVAILABLE;
        }
        std::int64_t domain = 0;
        std::string name;
        if (st == 0) {
            st = SplitQualified(db, t, accountName, &domain, &name);
        }
        if (st == ERROR_NO_SUCH_MEMBER) {
            return ERROR_NONE_MAPPED;
        }
        if (st != 0) {
            return st;
        }
        // The group limit applies because the look-up can end at a group as well as a user. A
        // malformed name counts as unmapped, not as a bad argument.
        if (CheckName(name, kMaxGroupNameChars) != 0) {
            return ERROR_NONE_MAPPED;
        }
        st = FindAccount(db, domain, name, 0, &a);
        if (st == NERR_UserNotFound) {
            return ERROR_NONE_MAPPED;
        }
        if (st == 0) {
            // Read in the same transaction as the row, so both come from one state of the
            // database.
            domainName = DomainName(db, a.domain);
        }
        return st;
    });
    if (status != 0) {
        SetLastError(status);
        return FALSE;
    }
    DWORD needDomain = static_cast<DWORD>(domainName.size() + 1);
    // Both sizes are reported even if only one buffer is short. The domain size needed counts the
    // terminator, but the size returned on success does not: "CORP" needs 5 and then reports 4.
    if (!sid || *sidSize < kSidSize || !referencedDomain || *referencedDomainSize < needDomain) {
        *sidSize = static_cast<DWORD>(kSidSize);
        *referencedDomainSize = needDomain;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::string blob = MakeSid(a.domain, a.rid);
    std::memcpy(sid, blob.data(), blob.size());
    std::memcpy(referencedDomain, domainName.c_str(), needDomain);
    *sidSize = static_cast<DWORD>(kSidSize);
    *referencedDomainSize = needDomain - 1;
    *use = a.kind == kKindGroup ? SidTypeAlias : SidTypeUser;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Records the requested access in the handle, where the rights calls test it later; the attributes
// are not read. A handle obtained here must be given to LsaClose.
NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING* systemName, LSA_OBJECT_ATTRIBUTES* attributes,
                       ACCESS_MASK access, LSA_HANDLE* policy)
{
    if (!policy) {
        return STATUS_INVALID_PARAMETER;
    }
    *policy = nullptr;
    std::string system;
    if (systemName && systemName->Buffer) {
        // The counted text may lack a terminator, and ResolveServer is given a C string, hence the
        // copy.
        system.assign(systemName->Buffer, systemName->Length);
    }
    Target t;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD { return ResolveServer(db, system.c_str(), &t); });
    if (status != 0) {
        return NtFromStatus(status);
    }
    auto* p = new (std::nothrow) LsaPolicy;
    if (!p) {
        return STATUS_NO_MEMORY;
    }
    p->target = t;
    p->access = access;
    *policy = p;
    return STATUS_SUCCESS;
}

NTSTATUS LsaClose(LSA_HANDLE policy)
{
    if (!ValidPolicy(policy)) {
        return STATUS_INVALID_HANDLE;
    }
    delete policy;
    return STATUS_SUCCESS;
}

NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING* rights, ULONG count)
{
    if (!ValidPolicy(policy)) {
        return STATUS_INVALID_HANDLE;
    }
    // Both bits are required, so the masked value is compared with the pair; a test for nonzero
    // would accept a handle holding just one.
    if ((policy->access & (POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES)) !=
        (POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES)) {
        return STATUS_ACCESS_DENIED;
    }
    if (!account || (!rights && count > 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    std::vector<const char*> names;
    if (!KnownRights(rights, count, &names)) {
        return STATUS_NO_SUCH_PRIVILEGE;
    }
    // Resolving the account and inserting share one write transaction, so the row cannot vanish in
    // between, and a failure on the third right also undoes the first two. Granting a right
    // already held succeeds through OR IGNORE.
    DWORD status = WriteTxn([&](sqlite3* db) -> DWORD {
        Account a;
        DWORD st = AccountOfSid(db, account, &a);
        return st != 0 ? st
                       : ForEachRight(db, a.rid, "INSERT OR IGNORE INTO rights(account, name) VALUES(?1, ?2)",
                                      names);
    });
    return NtFromStatus(status);
}

NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOL allRights,
                                LSA_UNICODE_STRING* rights, ULONG count)
{
    if (!ValidPolicy(policy)) {
        return STATUS_INVALID_HANDLE;
    }
    if (!(policy->access & POLICY_LOOKUP_NAMES)) {
        return STATUS_ACCESS_DENIED;
    }
    // With allRights set, the list and count are ignored, so a null list is accepted whatever the
    // count.
    if (!account || (!allRights && !rights && count > 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    std::vector<const char*> names;
    if (!allRights && !KnownRights(rights, count, &names)) {
        return STATUS_NO_SUCH_PRIVILEGE;
    }
    DWORD status = WriteTxn([&](sqlite3* db) -> DWORD {
        Account a;
        DWORD st = AccountOfSid(db, account, &a);
        if (st != 0) {
            return st;
        }
        // Removing rights the account does not hold succeeds, since a DELETE that matches no row
        // still ends in SQLITE_DONE.
        if (allRights) {
            Stmt s(db, "DELETE FROM rights WHERE account = ?1");
            s.Bind(1, a.rid);
            return StatusFromSqlite(s.Step());
        }
        return ForEachRight(db, a.rid, "DELETE FROM rights WHERE account = ?1 AND name = ?2", names);
    });
    return NtFromStatus(status);
}

NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING** rights,
                                   ULONG* count)
{
    if (!ValidPolicy(policy)) {
        return STATUS_INVALID_HANDLE;
    }
    if (!(policy->access & POLICY_LOOKUP_NAMES)) {
        return STATUS_ACCESS_DENIED;
    }
    if (!account || !rights || !count) {
        return STATUS_INVALID_PARAMETER;
    }
    *rights = nullptr;
    *count = 0;
    std::vector<std::string> names;
    DWORD status = ReadTxn([&](sqlite3* db) -> DWORD {
        Account a;
        DWORD st = AccountOfSid(db, account, &a);
        if (st != 0) {
            return st;
        }
        // Lists only rights granted to the account itself. Those held through a group count in
        // HoldsRight but do not appear here.
        Stmt s(db, "SELECT name FROM rights WHERE account = ?1 ORDER BY name");
        s.Bind(1, a.rid);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            names.push_back(s.Text(0));
        }
        // Only SQLITE_DONE means the list is complete; a loop ended by an error must not pass as a
        // shorter list.
        return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
    });
    if (status != 0) {
        return NtFromStatus(status);
    }
    // An account without rights is reported as not found, not as an empty success. BuildBlock also
    // returns null for a count of 0, so this test keeps that case apart from a lack of memory.
    if (names.empty()) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // Runs twice per name, first to measure and then to write, so it must ask for the same sizes
    // both times. Names of 19 and 22 chars take 20 + 23 = 43 bytes after the two records.
    LSA_UNICODE_STRING* block = BuildBlock<LSA_UNICODE_STRING>(names.size(), [&](LSA_UNICODE_STRING* r, size_t i, Pool& p) {
        r->Length = static_cast<USHORT>(names[i].size());
        r->MaximumLength = static_cast<USHORT>(names[i].size() + 1);
        r->Buffer = p.Put(names[i]);
    });
    if (!block) {
        return STATUS_NO_MEMORY;
    }
    *rights = block;
    *count = static_cast<ULONG>(names.size());
    return STATUS_SUCCESS;
}

NTSTATUS LsaFreeMemory(void* buffer)
{
    // Pairs with the calloc in BuildBlock. Records and texts share one block, so the texts must
    // not be freed separately.
    std::free(buffer);
    return STATUS_SUCCESS;
}

ULONG LsaNtStatusToWinError(NTSTATUS status)
{
    struct Map {
        NTSTATUS nt;
        ULONG win;
    };
    // A status newly returned by the calls above needs a row here, or it is translated to
    // ERROR_MR_MID_NOT_FOUND.
    static const Map kMap[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_NO_SUCH_PRIVILEGE, ERROR_NO_SUCH_PRIVILEGE},
        {STATUS_NO_SUCH_USER, ERROR_NO_SUCH_USER},
        {STATUS_INTERNAL_DB_ERROR, ERROR_INTERNAL_DB_ERROR},
        {RPC_NT_SERVER_UNAVAILABLE, RPC_S_SERVER_UNAVAILABLE},
    };
    for (const Map& m : kMap) {
        if (m.nt == status) {
            return m.win;
        }
    }
    return ERROR_MR_MID_NOT_FOUND;
}
