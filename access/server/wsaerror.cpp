// The WinSock error codes of the access servers: the one table from errno,
// getaddrinfo and h_errno results to WinSock codes, the thread's current
// code, and the console and log texts made from it.
#include "access/server/io.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>

namespace {
// Turns the failure results of three system interfaces into one set of WinSock codes, and such
// codes into text. The translators return a code and leave the thread's current one alone; a
// caller stores it with WSASetLastError, and WSAGetLastError and PrintWsaError read it back on the
// same thread. SocketErrorText gets its code as an argument and does not depend on that state.
thread_local int t_wsaError = 0;

struct CodeName {
    int code;
    const char* name;
};
} // namespace

// Several errno values share a code, so the result can't be turned back: EPIPE and ECONNRESET both
// give 10054.
int WsaErrorFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // On Linux EWOULDBLOCK has the same value as EAGAIN; a case of its own would be a duplicate
    // label.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return 10037;
    case ENOTSOCK:
    // A descriptor that is not open is reported like one that is no socket.
    case EBADF: return WSAENOTSOCK;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return 10056;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return 10000 + err; // outside the named codes: printed as OTHER
    }
}

int WsaErrorFromEai(int eai)
{
    switch (eai) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    // EAI_NODATA and EAI_ADDRFAMILY are extensions that netdb.h may not define, hence the guards.
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10109;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_BADFLAGS: return WSAEINVAL;
    // EAI_SYSTEM means that the cause is in errno, so call this before anything else can change
    // errno.
    case EAI_SYSTEM: return WsaErrorFromErrno(errno);
    // An unlisted result must still come out as a failure, not as 0.
    default: return WSANO_RECOVERY;
    }
}

int WsaErrorFromHerrno(int herr)
{
    switch (herr) {
    case 0: return 0;
    case HOST_NOT_FOUND: return WSAHOST_NOT_FOUND;
    case TRY_AGAIN: return WSATRY_AGAIN;
    case NO_RECOVERY: return WSANO_RECOVERY;
    case NO_DATA: return WSANO_DATA;
    default: return WSANO_RECOVERY;
    }
}

int WSAGetLastError() { return t_wsaError; }
void WSASetLastError(int code) { t_wsaError = code; }

int PrintWsaError()
{
    // Kept apart from the table in SocketErrorText: the two cover different codes, and 10093 is
    // spelled differently here, as the tests expect.
    static const CodeName kNames[] = {
        {WSAEINTR, "WSAEINTR"},
        {WSAEACCES, "WSAEACCES"},
        {WSAEFAULT, "WSAEFAULT"},
        {WSAEINVAL, "WSAEINVAL"},
        {WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
        {WSAEINPROGRESS, "WSAEINPROGRESS"},
        {WSAENOTSOCK, "WSAENOTSOCK"},
        {WSAEMSGSIZE, "WSAEMSGSIZE"},
        {WSAEOPNOTSUPP, "WSAEOPNOTSUPP"},
        {WSAENETDOWN, "WSAENETDOWN"},
        {WSAENETRESET, "WSAENETRESET"},
        {WSAECONNABORTED, "WSAECONNABORTED"},
        {WSAECONNRESET, "WSAECONNRESET"},
        {WSAENOBUFS, "WSAENOBUFS"},
        {WSAENOTCONN, "WSAENOTCONN"},
        {WSAESHUTDOWN, "WSAESHUTDOWN"},
        {WSAETIMEDOUT, "WSAETIMEDOUT"},
        {WSAEHOSTUNREACH, "WSAEHOSTUNREACH"},
        {WSANOTINITIALISED, "WSANOTINITIALISE"},
    };
    // Read once, so that the code returned is the one printed, whatever the trace call does to the
    // thread's code.
    int code = WSAGetLastError();
    for (const CodeName& entry : kNames) {
        if (entry.code == code) {
            ServerTrace("%s\n", entry.name);
            return code;
        }
    }
    ServerTrace("OTHER=%d\n", code);
    return code;
}

// A code without a name here keeps "OTHER CODE": "read()" with 10054 gives "read() SOCKET_ERROR
// OTHER CODE=10054".
std::string SocketErrorText(const char* verb, int code)
{
    static const CodeName kNames[] = {
        {WSAEFAULT, "WSAEFAULT"},           {WSAEINVAL, "WSAEINVAL"},
        {WSAEMFILE, "WSAEMFILE"},           {WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
        {WSAEINPROGRESS, "WSAEINPROGRESS"}, {WSAENOTSOCK, "WSAENOTSOCK"},
        {WSAEOPNOTSUPP, "WSAEOPNOTSUPP"},   {WSAENETDOWN, "WSAENETDOWN"},
        {WSAENOBUFS, "WSAENOBUFS"},         {WSANOTINITIALISED, "WSANOTINITIALISED"},
    };
    const char* name = "OTHER CODE";
    for (const CodeName& entry : kNames) {
        if (entry.code == code) {
            name = entry.name;
            break;
        }
    }
    // The fixed words, the longest name (17 characters) and an int of up to 11 leave 52 characters
    // for the verb; snprintf cuts a longer text and still ends it.
    char text[96];
    std::snprintf(text, sizeof text, "%s SOCKET_ERROR %s=%d", verb, name, code);
    return text;
}
