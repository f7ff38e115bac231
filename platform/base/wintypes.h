// Basic types and status codes of the platform layer. The suite's code above
// the layer is written against these names; the values are the ones the
// suite's callers and stored data expect.
#pragma once
#include <cstdint>

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using NET_API_STATUS = DWORD;
using HANDLE = void*;

#ifndef TRUE
// BOOL is a plain int, so a call may report success with a nonzero value other than 1; test for
// nonzero instead of comparing with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All bits set, so it differs from a null handle: a check for null alone lets this value through,
// and the reverse.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// FILETIME: 100-ns intervals since 1601-01-01 UTC, split as on disk.
struct FILETIME {
    // The whole count is high * 2^32 + low. Widen the high half to 64 bits before shifting; high 1
    // with low 0 is 4294967296 intervals, about 429.5 seconds.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// SYSTEMTIME: a broken-down moment as the suite's date writers use it.
struct SYSTEMTIME {
    WORD wYear;
    // Counted from 1 as in the Windows structure, while tm_mon of struct tm counts from 0.
    WORD wMonth;
    // Sunday is 0, as in tm_wday.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// System error codes.
constexpr DWORD ERROR_SUCCESS = 0;
// The same value as ERROR_SUCCESS: either name works in a comparison, but both cannot be case
// labels of one switch.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
// Distinct from ERROR_NOT_ENOUGH_MEMORY (8); a test for one does not catch the other.
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
// A full disk has two codes here, this one and ERROR_HANDLE_DISK_FULL (39).
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BUSY = 170;
// Not equal to ERROR_FILE_EXISTS (80), so a caller that tolerates an existing object must test the
// code its call really sets.
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_PIPE_BUSY = 231;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD ERROR_MORE_DATA = 234;
// A wait status, numerically different from ERROR_TIMEOUT (1460).
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_PIPE_CONNECTED = 535;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_NO_THREAD = 1054;
constexpr DWORD ERROR_SERVICE_DATABASE_LOCKED = 1055;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr DWORD ERROR_EXCEPTION_IN_SERVICE = 1064;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
// From here on the codes are no longer in ascending order; look for an existing value in the whole
// list before adding one.
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_NO_SUCH_ALIAS = 1376;
constexpr DWORD ERROR_MEMBER_NOT_IN_ALIAS = 1377;
constexpr DWORD ERROR_MEMBER_IN_ALIAS = 1378;
constexpr DWORD ERROR_ALIAS_EXISTS = 1379;
constexpr DWORD ERROR_LOGON_FAILURE = 1326;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
constexpr DWORD ERROR_NO_SUCH_USER = 1317;
constexpr DWORD ERROR_NO_SUCH_MEMBER = 1387;
constexpr DWORD ERROR_INVALID_MEMBER = 1388;
constexpr DWORD ERROR_LOGON_TYPE_NOT_GRANTED = 1385;
constexpr DWORD ERROR_TIMEOUT = 1460;

// Network-management status codes.
constexpr DWORD NERR_Success = 0;
// These values lie above the highest system code listed here (1460), so one DWORD can carry a code
// of either group without ambiguity.
constexpr DWORD NERR_BadUsername = 2202;
constexpr DWORD NERR_GroupNotFound = 2220;
// A missing user is also ERROR_NO_SUCH_USER (1317) in the system group; the two do not compare
// equal.
constexpr DWORD NERR_UserNotFound = 2221;
constexpr DWORD NERR_GroupExists = 2223;
constexpr DWORD NERR_UserExists = 2224;
constexpr DWORD NERR_PasswordTooShort = 2245;
constexpr DWORD NERR_InvalidComputer = 2351;
constexpr DWORD NERR_DCNotFound = 2453;
