// Test support of the suite: granting or revoking an account right through
// LSA in one call, for the tests that need a user allowed to log on (or
// refused). Needs zov_accounts.
#pragma once
#include "platform/accounts/accounts.h"

#include <cstring>

namespace lsaright {

// Grants or revokes `right` for `account` on `system` (local when null).
inline NTSTATUS ChangeRight(const char* account, const char* right, bool grant, const char* system = nullptr)
{
    LSA_UNICODE_STRING sys{};
    if (system) {
        sys.Buffer = const_cast<char*>(system);
        sys.Length = static_cast<USHORT>(std::strlen(system));
    }
    LSA_OBJECT_ATTRIBUTES attrs{};
    LSA_HANDLE policy = nullptr;
    NTSTATUS st = LsaOpenPolicy(system ? &sys : nullptr, &attrs, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy);
    if (st != STATUS_SUCCESS) {
        return st;
    }
    unsigned char sid[128];
    char domain[64];
    DWORD sidSize = sizeof sid, domainSize = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountName(system, account, sid, &sidSize, domain, &domainSize, &use)) {
        LsaClose(policy);
        return STATUS_NO_SUCH_USER;
    }
    LSA_UNICODE_STRING r{static_cast<USHORT>(std::strlen(right)), static_cast<USHORT>(std::strlen(right) + 1),
                         const_cast<char*>(right)};
    st = grant ? LsaAddAccountRights(policy, sid, &r, 1) : LsaRemoveAccountRights(policy, sid, FALSE, &r, 1);
    LsaClose(policy);
    return st;
}

} // namespace lsaright
