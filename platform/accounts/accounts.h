// The account store of the suite: users, local groups, account rights, the
// local machine and named domains with their domain controllers, and the
// batch logon check. The calls, levels and status codes are those the
// suite's programs expect of the network-management, LSA and logon
// functions; texts are UTF-8.
//
// Storage: ZovPath("var/lib/zov/accounts.db"). Account names keep their
// spelling and compare without regard to ASCII case; every look-up returns
// the stored spelling.
//
// Servers: a server argument of null or "" is the local machine; "\\NAME"
// or "NAME" is the local machine when NAME is its host name, or the domain
// whose controller is NAME; any other name gives NERR_InvalidComputer.
//
// Paged calls (NetUserEnum, NetLocalGroupEnum, NetLocalGroupGetMembers,
// NetUserGetLocalGroups) charge kNetEntryCost bytes per entry against the
// preferred length, whatever the texts hold, and hand over at least one
// entry per call: 2048 bytes give 30 entries, 256 bytes 3.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/base/wintypes.h"

using LPBYTE = BYTE*;
using DWORD_PTR = std::uintptr_t;
using PSID = void*;
using NTSTATUS = LONG;
using ACCESS_MASK = DWORD;
using USHORT = std::uint16_t;

// Codes of these calls that the base list lacks.
constexpr DWORD ERROR_INVALID_PASSWORD = 86;
constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
constexpr DWORD ERROR_INTERNAL_DB_ERROR = 1383;
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;

// Byte cost of one entry of a paged call (see above).
constexpr DWORD kNetEntryCost = 68;
constexpr DWORD MAX_PREFERRED_LENGTH = 0xFFFFFFFF;

// User privilege and flags.
constexpr DWORD USER_PRIV_GUEST = 0;
constexpr DWORD USER_PRIV_USER = 1;
constexpr DWORD USER_PRIV_ADMIN = 2;
constexpr DWORD UF_SCRIPT = 0x0001;
constexpr DWORD UF_ACCOUNTDISABLE = 0x0002;
constexpr DWORD UF_NORMAL_ACCOUNT = 0x0200;
constexpr DWORD UF_DONT_EXPIRE_PASSWD = 0x10000;
constexpr DWORD FILTER_NORMAL_ACCOUNT = 0x0002;
constexpr DWORD LG_INCLUDE_INDIRECT = 0x0001;
constexpr DWORD USER_MAXSTORAGE_UNLIMITED = 0xFFFFFFFF;

// Parameter numbers reported through parm_err.
constexpr DWORD USER_NAME_PARMNUM = 1;
constexpr DWORD USER_PASSWORD_PARMNUM = 3;
constexpr DWORD USER_PRIV_PARMNUM = 5;
constexpr DWORD USER_HOME_DIR_PARMNUM = 6;
constexpr DWORD USER_COMMENT_PARMNUM = 7;
constexpr DWORD USER_FLAGS_PARMNUM = 8;
constexpr DWORD USER_SCRIPT_PATH_PARMNUM = 9;
constexpr DWORD USER_FULL_NAME_PARMNUM = 11;
constexpr DWORD LOCALGROUP_NAME_PARMNUM = 1;
constexpr DWORD LOCALGROUP_COMMENT_PARMNUM = 2;

// Longest texts the store keeps (bytes, without the NUL).
constexpr size_t kMaxUserNameChars = 20;
constexpr size_t kMaxGroupNameChars = 256;
constexpr size_t kMaxTextBytes = 255;

struct USER_INFO_0 {
    char* usri0_name;
};

struct USER_INFO_1 {
    char* usri1_name;
    char* usri1_password;
    DWORD usri1_password_age;
    DWORD usri1_priv;
    char* usri1_home_dir;
    char* usri1_comment;
    DWORD usri1_flags;
    char* usri1_script_path;
};

struct USER_INFO_11 {
    char* usri11_name;
    char* usri11_comment;
    char* usri11_usr_comment;
    char* usri11_full_name;
    DWORD usri11_priv;
    DWORD usri11_auth_flags;
    DWORD usri11_password_age;
    char* usri11_home_dir;
    char* usri11_parms;
    DWORD usri11_last_logon;
    DWORD usri11_last_logoff;
    DWORD usri11_bad_pw_count;
    DWORD usri11_num_logons;
    char* usri11_logon_server;
    DWORD usri11_country_code;
    char* usri11_workstations;
    DWORD usri11_max_storage;
    DWORD usri11_units_per_week;
    BYTE* usri11_logon_hours;
    DWORD usri11_code_page;
};

struct USER_INFO_1003 {
    char* usri1003_password;
};

struct USER_INFO_1006 {
    char* usri1006_home_dir;
};

struct USER_INFO_1011 {
    char* usri1011_full_name;
};

struct LOCALGROUP_INFO_0 {
    char* lgrpi0_name;
};

struct LOCALGROUP_INFO_1 {
    char* lgrpi1_name;
    char* lgrpi1_comment;
};

enum SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
};

struct LOCALGROUP_MEMBERS_INFO_1 {
    PSID lgrmi1_sid;
    SID_NAME_USE lgrmi1_sidusage;
    char* lgrmi1_name;
};

// "DOMAIN\name" or "name" (the target's own accounts).
struct LOCALGROUP_MEMBERS_INFO_3 {
    char* lgrmi3_domainandname;
};

struct LOCALGROUP_USERS_INFO_0 {
    char* lgrui0_name;
};

// Every buffer a Net* call returns is one block, freed here.
NET_API_STATUS NetApiBufferFree(void* buffer);

NET_API_STATUS NetUserAdd(const char* server, DWORD level, const BYTE* buf, DWORD* parmErr);
NET_API_STATUS NetUserDel(const char* server, const char* user);
// Levels 0, 1, 11.
NET_API_STATUS NetUserGetInfo(const char* server, const char* user, DWORD level, LPBYTE* bufptr);
// Levels 0 (rename), 1003 (password), 1006 (home directory), 1011 (full name).
NET_API_STATUS NetUserSetInfo(const char* server, const char* user, DWORD level, const BYTE* buf,
                              DWORD* parmErr);
// Levels 0, 1, 11, in the order of the names folded to upper case.
NET_API_STATUS NetUserEnum(const char* server, DWORD level, DWORD filter, LPBYTE* bufptr,
                           DWORD prefMaxLen, DWORD* entriesRead, DWORD* totalEntries,
                           DWORD* resumeHandle);
// Wrong old password: ERROR_INVALID_PASSWORD. `domain` as a server argument
// or a domain name.
NET_API_STATUS NetUserChangePassword(const char* domain, const char* user, const char* oldPassword,
                                     const char* newPassword);
// Level 0; groups in the order they were created. No resume: a list that
// does not fit answers ERROR_MORE_DATA with the entries that fit.
NET_API_STATUS NetUserGetLocalGroups(const char* server, const char* user, DWORD level, DWORD flags,
                                     LPBYTE* bufptr, DWORD prefMaxLen, DWORD* entriesRead,
                                     DWORD* totalEntries);

// Levels 0, 1.
NET_API_STATUS NetLocalGroupAdd(const char* server, DWORD level, const BYTE* buf, DWORD* parmErr);
NET_API_STATUS NetLocalGroupDel(const char* server, const char* group);
NET_API_STATUS NetLocalGroupGetInfo(const char* server, const char* group, DWORD level,
                                    LPBYTE* bufptr);
// Level 0 renames, level 1 sets the comment.
NET_API_STATUS NetLocalGroupSetInfo(const char* server, const char* group, DWORD level,
                                    const BYTE* buf, DWORD* parmErr);
NET_API_STATUS NetLocalGroupEnum(const char* server, DWORD level, LPBYTE* bufptr, DWORD prefMaxLen,
                                 DWORD* entriesRead, DWORD* totalEntries, DWORD_PTR* resumeHandle);
// Level 3. All or nothing: one bad member changes nothing.
NET_API_STATUS NetLocalGroupAddMembers(const char* server, const char* group, DWORD level,
                                       const BYTE* buf, DWORD totalEntries);
NET_API_STATUS NetLocalGroupDelMembers(const char* server, const char* group, DWORD level,
                                       const BYTE* buf, DWORD totalEntries);
// Levels 1 and 3, in the order the members were added. totalEntries counts
// the members from the resume position on.
NET_API_STATUS NetLocalGroupGetMembers(const char* server, const char* group, DWORD level,
                                       LPBYTE* bufptr, DWORD prefMaxLen, DWORD* entriesRead,
                                       DWORD* totalEntries, DWORD_PTR* resumeHandle);

// "\\DC" of a known domain (server null or the local machine), else
// NERR_DCNotFound. The buffer is freed with NetApiBufferFree.
NET_API_STATUS NetGetAnyDCName(const char* server, const char* domain, LPBYTE* bufptr);

// Security identifiers are opaque blobs of GetLengthSid bytes.
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);

// "name" or "DOMAIN\name" on `systemName`'s accounts. FALSE with
// ERROR_INSUFFICIENT_BUFFER sets both sizes (the domain's with its NUL);
// an unknown name is ERROR_NONE_MAPPED.
BOOL LookupAccountName(const char* systemName, const char* accountName, PSID sid, DWORD* sidSize,
                       char* referencedDomain, DWORD* referencedDomainSize, SID_NAME_USE* use);

// LSA: char-based strings, lengths in bytes without a NUL.
struct LSA_UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    char* Buffer;
};
struct LSA_OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    LSA_UNICODE_STRING* ObjectName;
    ULONG Attributes;
    void* SecurityDescriptor;
    void* SecurityQualityOfService;
};
struct LsaPolicy;
using LSA_HANDLE = LsaPolicy*;

constexpr ACCESS_MASK POLICY_VIEW_LOCAL_INFORMATION = 0x0001;
constexpr ACCESS_MASK POLICY_CREATE_ACCOUNT = 0x0010;
constexpr ACCESS_MASK POLICY_LOOKUP_NAMES = 0x0800;
constexpr ACCESS_MASK POLICY_ALL_ACCESS = 0x000F0FFF;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017);
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS STATUS_NO_SUCH_PRIVILEGE = static_cast<NTSTATUS>(0xC0000060);
constexpr NTSTATUS STATUS_NO_SUCH_USER = static_cast<NTSTATUS>(0xC0000064);
constexpr NTSTATUS STATUS_INTERNAL_DB_ERROR = static_cast<NTSTATUS>(0xC0000158);
constexpr NTSTATUS RPC_NT_SERVER_UNAVAILABLE = static_cast<NTSTATUS>(0xC0020017);

// The rights the store knows; others are STATUS_NO_SUCH_PRIVILEGE.
#define SE_BATCH_LOGON_NAME "SeBatchLogonRight"
#define SE_INTERACTIVE_LOGON_NAME "SeInteractiveLogonRight"
#define SE_NETWORK_LOGON_NAME "SeNetworkLogonRight"
#define SE_SERVICE_LOGON_NAME "SeServiceLogonRight"

NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING* systemName, LSA_OBJECT_ATTRIBUTES* attributes,
                       ACCESS_MASK access, LSA_HANDLE* policy);
NTSTATUS LsaClose(LSA_HANDLE policy);
// Needs POLICY_CREATE_ACCOUNT and POLICY_LOOKUP_NAMES.
NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING* rights,
                             ULONG count);
NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOL allRights,
                                LSA_UNICODE_STRING* rights, ULONG count);
// An account that holds no right: STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING** rights,
                                   ULONG* count);
NTSTATUS LsaFreeMemory(void* buffer);
ULONG LsaNtStatusToWinError(NTSTATUS status);

// Batch logon check. `domain` null, "" or "." is the local machine, else a
// domain name (or the local host name). 0 and a token closed by CloseHandle,
// or FALSE with ERROR_LOGON_FAILURE (unknown name, wrong or empty password)
// or ERROR_LOGON_TYPE_NOT_GRANTED (no SeBatchLogonRight held by the user or
// one of its local groups).
constexpr DWORD LOGON32_LOGON_BATCH = 4;
constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;
BOOL LogonUser(const char* user, const char* domain, const char* password, DWORD logonType,
               DWORD logonProvider, HANDLE* token);
// The stored spelling of the account a token was issued for ("" for a
// handle that is no logon token).
const char* LogonTokenUserName(HANDLE token);

// A look-up without password, for logons that check a mail password instead
// of the account's: whether the user exists on `domain` (as for LogonUser),
// its stored spelling, its home directory and whether it holds the batch
// logon right. 0, NERR_UserNotFound or a store error.
struct ACCOUNT_LOGON_INFO {
    char name[128];
    char homeDir[256];
    BOOL batchLogonRight;
};
DWORD AccountsQueryLogon(const char* domain, const char* user, ACCOUNT_LOGON_INFO* info);

// Domains of the store. Names and controllers are 1 to 63 characters,
// without the characters barred from account names; a controller name is
// not the local host's and belongs to one domain only. Deleting a domain
// deletes its accounts.
struct ACCOUNTS_DOMAIN_INFO {
    char* name;
    char* dc;
};
DWORD AccountsAddDomain(const char* name, const char* dc);
DWORD AccountsDeleteDomain(const char* name);
// The known domains in the order of their folded names; one block freed with
// NetApiBufferFree.
DWORD AccountsEnumDomains(ACCOUNTS_DOMAIN_INFO** domains, DWORD* count);

// The local machine's name (host name up to the first dot, upper case).
const char* AccountsComputerName();

// Cost of new password hashes (Argon2id), a setting of the store: default
// opslimit 2, memlimit 16 MiB. Existing hashes keep their own cost.
constexpr unsigned long long kDefaultHashOpsLimit = 2;
constexpr size_t kDefaultHashMemLimit = 16u << 20;
DWORD AccountsSetHashCost(unsigned long long opsLimit, size_t memLimit);
DWORD AccountsGetHashCost(unsigned long long* opsLimit, size_t* memLimit);
// Hash computations of one process run at most this many at a time: one per
// online CPU, never fewer than kMinConcurrentHashes. With the default cost
// each takes 16 MiB while it runs.
constexpr int kMinConcurrentHashes = 3;
int AccountsMaxConcurrentHashes();

// 0 when `name` may name a user (limit kMaxUserNameChars) or a local group
// (kMaxGroupNameChars): 1 to limit characters, none of "/\[]:;|=,+*?<>@,
// no control character, not only dots or blanks; else NERR_BadUsername.
DWORD AccountsCheckName(const char* name, size_t maxChars);
