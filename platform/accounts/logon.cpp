// The batch logon check of the access servers, its token, and the look-up
// without password for logons that check a mail password instead.
#include <cstdio>
#include <new>
#include <string_view>

#include "platform/accounts/accounts.h"
#include "platform/accounts/store.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"

using namespace accstore;

namespace {

// The object behind a logon handle. It keeps its own copy of the user name, so it does not depend
// on the account row after the logon.
class LogonToken : public KernelObject {
public:
    explicit LogonToken(std::string user) : user_(std::move(user)) {}
    const std::string& user() const { return user_; }

private:
    std::string user_;
};

// Result of FindLogonUser. The right is looked up together with the account, so callers need no
// second transaction.
struct Found {
    Account account;
    bool batchRight = false;
};

// The user of `domain` with its batch logon right: 0, NERR_UserNotFound or
// a store error.
DWORD FindLogonUser(const char* domain, const char* user, Found* found)
{
    // A missing or malformed name gets the same answer as an unknown user, without opening the
    // store.
    if (!user || CheckName(user, kMaxUserNameChars) != 0) {
        return NERR_UserNotFound;
    }
    return ReadTxn([&](sqlite3* db) -> DWORD {
        Target t;
        DWORD st = ResolveDomain(db, domain, &t);
        // An unknown domain is reported like an unknown user, so callers have one case to handle.
        if (st == NERR_InvalidComputer) {
            return NERR_UserNotFound;
        }
        if (st == 0) {
            st = FindAccount(db, t.domain, user, kKindUser, &found->account);
        }
        if (st == 0) {
            // Read in the same transaction as the account, so the right and the password hash come
            // from one state of the store.
            found->batchRight = HoldsRight(db, found->account.rid, SE_BATCH_LOGON_NAME);
        }
        return st;
    });
}

} // namespace

BOOL LogonUser(const char* user, const char* domain, const char* password, DWORD logonType,
               DWORD logonProvider, HANDLE* token)
{
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (logonType != LOGON32_LOGON_BATCH) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (logonProvider != LOGON32_PROVIDER_DEFAULT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Found found;
    DWORD status = FindLogonUser(domain, user, &found);
    if (status != 0 && status != NERR_UserNotFound) {
        SetLastError(status);
        return FALSE;
    }
    std::string_view tried = password ? password : "";
    if (status == NERR_UserNotFound || found.account.hash.empty() || tried.empty()) {
        // Refused without a hash to check: as costly as a wrong password.
        VerifyAgainstDummy(tried);
        SetLastError(ERROR_LOGON_FAILURE);
        return FALSE;
    }
    if (!VerifyPassword(found.account.hash, tried)) {
        SetLastError(ERROR_LOGON_FAILURE);
        return FALSE;
    }
    if (!found.batchRight) {
        SetLastError(ERROR_LOGON_TYPE_NOT_GRANTED);
        return FALSE;
    }
    auto* t = new (std::nothrow) LogonToken(found.account.name);
    if (!t) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *token = ToHandle(t);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The text belongs to the token, so copy it if it is needed after the handle is closed. If there
// is no token behind the handle, the result is an empty string, not null.
const char* LogonTokenUserName(HANDLE token)
{
    LogonToken* t = FromHandle<LogonToken>(token);
    return t ? t->user().c_str() : "";
}

// Does no password check and hands out no token. The output is cleared first, so a failed look-up
// leaves it empty, and a missing batch right is reported in the structure, not as an error.
DWORD AccountsQueryLogon(const char* domain, const char* user, ACCOUNT_LOGON_INFO* info)
{
    if (!info) {
        return ERROR_INVALID_PARAMETER;
    }
    *info = ACCOUNT_LOGON_INFO{};
    Found found;
    DWORD status = FindLogonUser(domain, user, &found);
    if (status != 0) {
        return status;
    }
    // Names and homes are bounded by the store, so they always fit.
    std::snprintf(info->name, sizeof info->name, "%s", found.account.name.c_str());
    std::snprintf(info->homeDir, sizeof info->homeDir, "%s", found.account.home.c_str());
    info->batchLogonRight = found.batchRight ? TRUE : FALSE;
    return 0;
}
