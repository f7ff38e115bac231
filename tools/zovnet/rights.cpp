// zovnet right ...: account rights through the local security policy of
// the machine (or of the --domain's controller).
#include <cstdio>
#include <cstring>

#include "platform/accounts/accounts.h"
#include "platform/base/lasterror.h"
#include "tools/zovnet/cli.h"

namespace {

// LSA calls answer with an NTSTATUS while the tool reports Win32 error numbers, so the status is
// mapped before it reaches Failed. An unknown right then shows up as 1313, for example.
int FailedNt(NTSTATUS st)
{
    return Failed(LsaNtStatusToWinError(st));
}

} // namespace

int RightCommand(const std::string& verb, Cli& cli)
{
    bool grant = verb == "grant", revoke = verb == "revoke", list = verb == "list";
    if (!grant && !revoke && !list) {
        return UsageError("unknown right command \"" + verb + "\"");
    }
    // list takes ACCOUNT alone; grant and revoke take RIGHT first and ACCOUNT second, which is why
    // the account is words[0] in one case and words[1] in the other.
    if (!Expect(cli, list ? 1 : 2, {})) {
        return kExitUsage;
    }
    const std::string& account = list ? cli.words[0] : cli.words[1];
    // Length counts bytes without the terminator and MaximumLength counts them with it: "DC1"
    // gives 3 and 4. The string borrows cli.server's buffer.
    LSA_UNICODE_STRING system{static_cast<USHORT>(cli.server.size()), static_cast<USHORT>(cli.server.size() + 1),
                              cli.server.data()};
    LSA_OBJECT_ATTRIBUTES attrs{};
    LSA_HANDLE policy = nullptr;
    NTSTATUS st = LsaOpenPolicy(cli.server.empty() ? nullptr : &system, &attrs,
                                POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy);
    if (st != STATUS_SUCCESS) {
        return FailedNt(st);
    }
    std::vector<unsigned char> sid(128);
    std::vector<char> domain(16);
    SID_NAME_USE use;
    const char* sys = cli.server.empty() ? nullptr : cli.server.c_str();
    // Both sizes go in as capacities and come back as the sizes needed. A short buffer therefore
    // costs one failed call, after which both vectors are resized and the lookup is repeated.
    for (;;) {
        DWORD sidSize = static_cast<DWORD>(sid.size()), domainSize = static_cast<DWORD>(domain.size());
        if (LookupAccountName(sys, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use)) {
            break;
        }
        DWORD err = GetLastError();
        // The error is saved before LsaClose, which could overwrite it.
        if (err != ERROR_INSUFFICIENT_BUFFER) {
            LsaClose(policy);
            return Failed(err);
        }
        sid.resize(sidSize);
        domain.resize(domainSize);
    }
    // From here on failures go into rc instead of returning, so the policy handle is closed at the
    // single exit below.
    int rc = kExitOk;
    if (list) {
        LSA_UNICODE_STRING* rights = nullptr;
        ULONG count = 0;
        st = LsaEnumerateAccountRights(policy, sid.data(), &rights, &count);
        if (st == STATUS_SUCCESS) {
            for (ULONG i = 0; i < count; ++i) {
                // The text is printed by its Length, because an LSA string need not end in a zero
                // byte.
                std::printf("%.*s\n", static_cast<int>(rights[i].Length), rights[i].Buffer);
            }
            LsaFreeMemory(rights);
        } else if (st != STATUS_OBJECT_NAME_NOT_FOUND) { // none held: nothing to list
            rc = FailedNt(st);
        }
    } else {
        std::string right = cli.words[0];
        LSA_UNICODE_STRING r{static_cast<USHORT>(right.size()), static_cast<USHORT>(right.size() + 1), right.data()};
        // FALSE limits the removal to the one right in r; TRUE would strip the account of all its
        // rights.
        st = grant ? LsaAddAccountRights(policy, sid.data(), &r, 1)
                   : LsaRemoveAccountRights(policy, sid.data(), FALSE, &r, 1);
        if (st != STATUS_SUCCESS) {
            rc = FailedNt(st);
        }
    }
    LsaClose(policy);
    return rc;
}
