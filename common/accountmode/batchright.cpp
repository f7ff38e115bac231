// The grant of the batch-logon right, which the access servers' logons need,
// to the mail group on the controller of its domain.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/accountmode/accountmode.h"
#include "platform/accounts/accounts.h"
#include "platform/base/lasterror.h"

namespace {

constexpr int kGranted = 0;
constexpr int kNotGranted = 13;
constexpr DWORD kFirstSidBytes = 128;
constexpr DWORD kFirstDomainChars = 16;

// The server of `domain`'s controller, "" for the local machine.
std::string SystemOf(const char* domain)
{
    std::string system;
    if (domain && *domain) {
        LPBYTE dc = nullptr;
        if (NetGetAnyDCName(nullptr, domain, &dc) == 0 && dc) {
            system = reinterpret_cast<const char*>(dc);
        }
        NetApiBufferFree(dc);
    }
    return system;
}

bool LookUpSid(const char* system, const char* account, std::vector<unsigned char>* sid)
{
    sid->assign(kFirstSidBytes, 0);
    std::vector<char> domain(kFirstDomainChars);
    SID_NAME_USE use;
    for (;;) {
        DWORD sidSize = static_cast<DWORD>(sid->size());
        DWORD domainSize = static_cast<DWORD>(domain.size());
        if (LookupAccountName(system, account, sid->data(), &sidSize, domain.data(), &domainSize, &use)) {
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return false;
        }
        sid->resize(std::max<DWORD>(sidSize, static_cast<DWORD>(sid->size())));
        domain.resize(std::max<DWORD>(domainSize, static_cast<DWORD>(domain.size())));
    }
}

} // namespace

int SetBatchLogonRight(const char* account, const char* domain)
{
    if (!account) {
        return kNotGranted;
    }
    std::string system = SystemOf(domain);
    LSA_UNICODE_STRING systemName{static_cast<USHORT>(system.size()), static_cast<USHORT>(system.size() + 1),
                                  system.data()};
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(system.empty() ? nullptr : &systemName, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES,
                      &policy) != STATUS_SUCCESS) {
        return kNotGranted;
    }
    int result = kNotGranted;
    std::vector<unsigned char> sid;
    if (LookUpSid(system.empty() ? nullptr : system.c_str(), account, &sid)) {
        char right[] = SE_BATCH_LOGON_NAME;
        LSA_UNICODE_STRING rights{static_cast<USHORT>(std::strlen(right)), static_cast<USHORT>(sizeof right), right};
        if (LsaAddAccountRights(policy, sid.data(), &rights, 1) == STATUS_SUCCESS) {
            result = kGranted;
        }
    }
    LsaClose(policy);
    return result;
}
