// The errno -> WinSock table and the error texts built on it.
#include "access/server/io.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Pins the numeric WinSock codes and the exact texts made from them. The first test sends errno
// values through WsaErrorFromErrno and the expected codes through SocketErrorText, then checks the
// resolver results; the second sets the current code and captures what PrintWsaError writes to
// standard output.
TEST(WsaError, CodesAndTexts)
{
    struct Case {
        int err;
        int code;
        const char* readText;
    };
    const std::vector<Case> cases = {
        {0, 0, "read() SOCKET_ERROR OTHER CODE=0"},
        {ECONNRESET, 10054, "read() SOCKET_ERROR OTHER CODE=10054"},
        {EPIPE, 10054, "read() SOCKET_ERROR OTHER CODE=10054"},
        {ETIMEDOUT, 10060, "read() SOCKET_ERROR OTHER CODE=10060"},
        {EAGAIN, 10035, "read() SOCKET_ERROR WSAEWOULDBLOCK=10035"},
        {EBADF, 10038, "read() SOCKET_ERROR WSAENOTSOCK=10038"},
        {EINVAL, 10022, "read() SOCKET_ERROR WSAEINVAL=10022"},
        {EMFILE, 10024, "read() SOCKET_ERROR WSAEMFILE=10024"},
        {ENOBUFS, 10055, "read() SOCKET_ERROR WSAENOBUFS=10055"},
        {ENETDOWN, 10050, "read() SOCKET_ERROR WSAENETDOWN=10050"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WsaErrorFromErrno(c.err), c.code) << c.err;
        EXPECT_EQ(SocketErrorText("read()", c.code), c.readText);
    }
    // This code comes from no errno case, so it goes straight to the text function.
    EXPECT_EQ(SocketErrorText("send()", WSANOTINITIALISED), "send() SOCKET_ERROR WSANOTINITIALISED=10093");
    EXPECT_EQ(WsaErrorFromEai(EAI_NONAME), 11001);
    EXPECT_EQ(WsaErrorFromEai(EAI_AGAIN), 11002);
    EXPECT_EQ(WsaErrorFromEai(EAI_FAIL), 11003);
    EXPECT_EQ(WsaErrorFromHerrno(NO_DATA), 11004);
}

TEST(WsaError, PrintNames)
{
    struct Case {
        int code;
        const char* printed;
    };
    // 10047 is missing from the table of printed names and so takes the OTHER form.
    for (const Case& c : {Case{WSANOTINITIALISED, "WSANOTINITIALISE\n"}, Case{WSAECONNRESET, "WSAECONNRESET\n"},
                          Case{WSAETIMEDOUT, "WSAETIMEDOUT\n"}, Case{10047, "OTHER=10047\n"}}) {
        // The code is kept per thread, so it has to be set on the thread that calls PrintWsaError.
        WSASetLastError(c.code);
        testing::internal::CaptureStdout();
        EXPECT_EQ(PrintWsaError(), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

} // namespace
