// Line receiving and reply sending over a socket pair: pipelined and split
// lines, NUL bytes, the longest line and one byte more, peer close and
// receive time-out with their log lines; and the masking of credentials.
#include "access/server/buffers.h"
#include "access/server/io.h"
#include "access/server/server.h"
#include "access/server/settings.h"
#include "access/server/tests/program.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives ReceiveLine, SendReply and SendBytes on one end of a socket pair while the test, or a
// helper thread, plays the peer on the other end. The fixture points the shared Pop3dSettings at a
// temporary root, so the log files can be read back and searched after the calls. Helper threads
// use the test's local variables and must be joined before those are compared or go out of scope.
// The last test feeds MaskCredentials a table of texts directly, without a connection.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Joins the contents of the files, so tests need not know a log's name. With the error code
// overload a missing directory gives an empty string instead of an exception.
std::string ReadDir(const std::string& dir)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        all += ReadAll(entry.path());
    }
    return all;
}

struct FreeDeleter {
    void operator()(CLIENT_CONTEXT* c) const
    {
        FreeClientContext(c);
    }
};

class ConnectionIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client_.reset(NewClientContext());
        client_->Socket = fds[0];
        client_->nClientId = 0x1234abcd;
        peer_ = fds[1];
        Pop3dSettings = POP3D_SETTINGS{};
        Pop3dSettings.SpoolDir = root_.path() + "/";
        Pop3dSettings.AcceptlogEnabled = 1;
        std::filesystem::create_directory(root_.path() + "/receivepop3");
    }
    void TearDown() override
    {
        if (client_->Socket) {
            close(client_->Socket);
        }
        if (peer_ >= 0) {
            close(peer_);
        }
        Pop3dSettings = POP3D_SETTINGS{};
    }
    void PeerSend(const std::string& data)
    {
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = send(peer_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            off += static_cast<size_t>(n);
        }
    }
    std::string Line() const { return std::string(client_->Pop3().RecvBuffer, client_->Pop3().nRecvLength); }
    std::string ReceiveLog() const { return ReadDir(root_.path() + "/receivepop3"); }

    ScopedZovRoot root_{"zov-io"};
    ScopedServerProgram program_{kPop3Program}; // outlives client_
    std::unique_ptr<CLIENT_CONTEXT, FreeDeleter> client_;
    int peer_ = -1;
};

// Lines in one segment, split over segments, with NUL bytes: each line
// comes whole and in order, nothing behind it is lost.
TEST_F(ConnectionIo, LinesArriveWholeWhateverTheSegments)
{
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"pipelined", {"NOOP\r\nSTAT\r\n"}, {"NOOP\r\n", "STAT\r\n"}},
        {"split word", {"NO", "OP\r\n"}, {"NOOP\r\n"}},
        {"split line end", {"USER a\r", "\nPASS s\r\nLI", "ST\r\n"}, {"USER a\r\n", "PASS s\r\n", "LIST\r\n"}},
        {"bare LF", {"QUIT\n"}, {"QUIT\n"}},
        {"NUL bytes", {std::string("NO\0OP\r\n\0\r\n", 10)}, {std::string("NO\0OP\r\n", 7), std::string("\0\r\n", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread writer([&] {
            for (const std::string& s : c.segments) {
                PeerSend(s);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        for (const std::string& expected : c.lines) {
            ASSERT_EQ(ReceiveLine(client_.get(), 1), 1);
            EXPECT_EQ(Line(), expected);
            EXPECT_EQ(client_->Pop3().RecvBuffer[client_->Pop3().nRecvLength], '\0');
        }
        writer.join();
        EXPECT_EQ(client_->Pop3().nRestLength, 0u);
    }
}

// 131,071 bytes with the line end still make a line; one byte more ends
// the session as a failed receive.
TEST_F(ConnectionIo, LongestLineAndOneByteMore)
{
    std::string longest(kMaxLineLength - 2, 'x');
    longest += "\r\n";
    std::thread writer([&] { PeerSend(longest + "NOOP\r\n"); });
    ASSERT_EQ(ReceiveLine(client_.get(), 0), 1);
    EXPECT_EQ(client_->Pop3().nRecvLength, kMaxLineLength);
    ASSERT_EQ(ReceiveLine(client_.get(), 0), 1);
    EXPECT_EQ(Line(), "NOOP\r\n");
    writer.join();

    std::string tooLong(kMaxLineLength, 'y');
    std::thread writer2([&] { PeerSend(tooLong + "\r\n"); });
    EXPECT_EQ(ReceiveLine(client_.get(), 0), 0);
    writer2.join();
    EXPECT_NE(ReceiveLog().find(", 1234abcd, read() SOCKET_ERROR OTHER CODE=0\n"), std::string::npos);
}

TEST_F(ConnectionIo, PeerCloseAndTimeOutAreFailuresWithTheirCodes)
{
    // The receive time-out alone (Timeout 0: no deadline of the line),
    // then the line's deadline.
    Pop3dSettings.Timeout = 0;
    timeval tv{1, 0};
    ASSERT_EQ(setsockopt(client_->Socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv), 0);
    EXPECT_EQ(ReceiveLine(client_.get(), 1), 0);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    Pop3dSettings.Timeout = 1;
    EXPECT_EQ(ReceiveLine(client_.get(), 1), 0);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    PeerSend("NOO");
    close(peer_);
    peer_ = -1;
    EXPECT_EQ(ReceiveLine(client_.get(), 1), 0);
    std::string log = ReceiveLog();
    EXPECT_NE(log.find("read() SOCKET_ERROR OTHER CODE=10060\n"), std::string::npos) << log;
    EXPECT_NE(log.find("read() SOCKET_ERROR OTHER CODE=0\n"), std::string::npos) << log;
    // A send to the closed peer fails without a signal.
    std::snprintf(client_->Pop3().szReply, kReplySize, "+OK\r\n");
    client_->Pop3().pszReply = client_->Pop3().szReply;
    EXPECT_EQ(SendReply(client_.get(), 1), 0);
    EXPECT_NE(ReceiveLog().find("send() SOCKET_ERROR OTHER CODE=10054\n"), std::string::npos);
}

// With Timeout 1 a line must be whole within a second, and before logon
// the whole authorization within a second of its start, however the bytes
// trickle in; after logon only the line counts.
TEST_F(ConnectionIo, DeadlinesOfTheLineAndTheAuthorization)
{
    Pop3dSettings.Timeout = 1;
    std::thread trickle([&] {
        for (char c : std::string("NOOP\r\n")) {
            PeerSend(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });
    EXPECT_EQ(ReceiveLine(client_.get(), 1), 0);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    trickle.join();
    EXPECT_NE(ReceiveLog().find("read() SOCKET_ERROR OTHER CODE=10060\n"), std::string::npos);

    // Each line well on time, but the authorization as a whole is late;
    // the same lines after logon all arrive.
    Pop3dSettings.Timeout = 5;
    for (int state : {kStateUserGiven, kStateTransaction}) {
        SCOPED_TRACE(state);
        client_->Pop3().nState = state;
        client_->Pop3().nAuthDeadline = SessionClockMs() + 500;
        std::thread lines([&] {
            for (int i = 0; i < 3; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                PeerSend("NOOP\r\n");
            }
        });
        int received = 0;
        while (received < 3 && ReceiveLine(client_.get(), 0) == 1) {
            ++received;
        }
        lines.join();
        if (state == kStateTransaction) {
            EXPECT_EQ(received, 3);
        } else {
            EXPECT_LT(received, 3);
            EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
            // What was still on the way is not part of the next case.
            char drain[64];
            while (recv(client_->Socket, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
            client_->Pop3().nRestLength = 0;
        }
    }
}

// Short lines stay in the record; a long line takes a larger area only
// while it is worked on, and a pipelined rest survives the change back.
TEST_F(ConnectionIo, LongLineAreaIsGivenBackAfterTheLine)
{
    POP3_SESSION& s = client_->Pop3();
    std::string longLine(5000, 'L');
    longLine += "\r\n";
    std::thread writer([&] { PeerSend("NOOP\r\n" + longLine + "STAT\r\nLIST\r\n"); });
    ASSERT_EQ(ReceiveLine(client_.get(), 0), 1);
    EXPECT_EQ(Line(), "NOOP\r\n");
    EXPECT_EQ(s.RecvBuffer, s.RecvInline);
    ASSERT_EQ(ReceiveLine(client_.get(), 0), 1);
    EXPECT_EQ(Line(), longLine);
    EXPECT_NE(s.RecvBuffer, s.RecvInline);
    SetSessionCommand(&s, longLine.data(), longLine.size() - 2);
    EXPECT_EQ(std::strlen(s.szCommand), longLine.size() - 2);
    ASSERT_EQ(ReceiveLine(client_.get(), 0), 1);
    EXPECT_EQ(Line(), "STAT\r\n");
    EXPECT_EQ(s.RecvBuffer, s.RecvInline);
    EXPECT_EQ(s.szCommand, s.CommandInline);
    EXPECT_EQ(s.pRecvArea, nullptr);
    EXPECT_EQ(s.pCommandArea, nullptr);
    ASSERT_EQ(ReceiveLine(client_.get(), 0), 1);
    EXPECT_EQ(Line(), "LIST\r\n");
    writer.join();
}

// A large reply goes out whole through partial sends, and is traced
// with its own line end before the log's.
TEST_F(ConnectionIo, SendLoopsOverPartialSends)
{
    std::string big(3 * 1024 * 1024, 'z');
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        while (got.size() < big.size()) {
            ssize_t n = recv(peer_, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
    });
    EXPECT_EQ(SendBytes(client_.get(), big.data(), big.size(), 0), 1);
    reader.join();
    EXPECT_EQ(got.size(), big.size());

    std::snprintf(client_->Pop3().szReply, kReplySize, "+OK 2 320\r\n");
    client_->Pop3().pszReply = client_->Pop3().szReply;
    ASSERT_EQ(SendReply(client_.get(), 1), 1);
    EXPECT_NE(ReceiveLog().find(", 1234abcd, +OK 2 320\r\n\n"), std::string::npos);
}

// Received credentials reach neither console nor receive log; the line
// itself stays intact for the engine.
TEST_F(ConnectionIo, TracesMaskCredentials)
{
    PeerSend("USER ann\r\nPASS s3cret\r\nAUTH PLAIN AGFubgBzM2NyZXQ=\r\n");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ReceiveLine(client_.get(), 1), 1);
    }
    EXPECT_EQ(Line(), "AUTH PLAIN AGFubgBzM2NyZXQ=\r\n");
    std::string log = ReceiveLog();
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("AGFubgBzM2NyZXQ="), std::string::npos) << log;
    // These positive matches matter too: an empty log would pass the two checks above.
    EXPECT_NE(log.find("PASS ****\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("AUTH PLAIN ****\r\n"), std::string::npos) << log;
}

TEST(MaskCredentials, Table)
{
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"PASS secret\r\n", "PASS ****\r\n"},
        {"pass secret", "PASS ****"},
        {"PASS\r\n", "PASS ****\r\n"},
        // Whatever byte follows the four characters, nothing behind them
        // stays; a blank-separated mechanism or APOP user name does.
        {"PASSWORD x\r\n", "PASS ****\r\n"},
        {"PASS\tsecret\r\n", "PASS ****\r\n"},
        {"pass\x0bsecret", "PASS ****"},
        {"PASSsecret", "PASS ****"},
        {std::string("PASS\0secret\r\n", 13), "PASS ****\r\n"},
        {"APOP\tx y\r\n", "APOP ****\r\n"},
        {"apop carl 0123abcd\r\n", "APOP carl ****\r\n"},
        {"APOP carl\tdigest", "APOP carl ****"},
        {"APOP carl\r\n", "APOP carl\r\n"},
        {"AUTH\tPLAIN AGEAcw==", "AUTH ****"},
        {"AUTH PLAIN\x0b" "AGEAcw==", "AUTH PLAIN ****"},
        {"AUTH\r\n", "AUTH\r\n"},
        {"-ERR unknown or invalid command in this state [PASS\tsecret]\r\n",
         "-ERR unknown or invalid command in this state [PASS ****]\r\n"},
        {"-ERR unknown or invalid command in this state [USER ann]\r\n",
         "-ERR unknown or invalid command in this state [USER ann]\r\n"},
        {"USERS x\r\n", "USERS x\r\n"},
        {"USER a\r\nPASS s\r\n", "USER a\r\nPASS ****\r\n"},
        {" PASS s\r\n", " PASS ****\r\n"},
        {"\t AUTH PLAIN AGEAcw==\r\n", "\t AUTH PLAIN ****\r\n"},
        {"AUTH PLAIN AGEAcw==\r\n", "AUTH PLAIN ****\r\n"},
        {"auth  login  eA==", "AUTH login ****"},
        {"AUTH PLAIN\r\n", "AUTH PLAIN\r\n"},
        {"-ERR unknown or invalid command in this state [AUTH PLAIN AGEAcw==]\r\n",
         "-ERR unknown or invalid command in this state [AUTH PLAIN ****]\r\n"},
        {"-ERR unknown or invalid command in this state [PASS x]\r\n",
         "-ERR unknown or invalid command in this state [PASS ****]\r\n"},
        {"+OK Password required for ann\r\n", "+OK Password required for ann\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskCredentials(c.in.data(), c.in.size()), c.out) << c.in;
    }
}

} // namespace
