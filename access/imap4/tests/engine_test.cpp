// The IMAP4 reader and dispatcher over a socket pair: a table of lines and
// their replies, commands split at every byte, literals byte-exact with
// and without the continuation request, refused literals and over-long
// lines, pipelined commands, and the masked traces of LOGIN.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "access/imap4/connection.h"
#include "access/imap4/imap4.h"
#include "access/server/server.h"
#include "access/server/settings.h"
#include "tests/support/temproot.h"

namespace {

const char kCapability[] = "* CAPABILITY IMAP4 IMAP4rev1 NAMESPACE AUTH=CRAM-MD5 AUTH=LOGIN\r\n";
const char kReady[] = "+ Ready for additional command text\r\n";

class Imap4Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        static AccessServerProgram program = kImap4Program;
        SetImap4SessionHooks(&program);
        SetAccessServerProgram(&program);
        Imap4dSettings = IMAP4D_SETTINGS{};
        Imap4dSettings.SpoolDir = root_.path() + "/";
        Imap4dSettings.AcceptlogEnabled = 1;
        std::filesystem::create_directory(root_.path() + "/receiveimap4");
        Open();
    }
    void TearDown() override
    {
        Close();
        Imap4dSettings = IMAP4D_SETTINGS{};
        SetAccessServerProgram(nullptr);
    }
    void Open()
    {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client_ = NewClientContext();
        ASSERT_NE(client_, nullptr);
        client_->Socket = fds[0];
        client_->nClientId = 0x00abcdef;
        peer_ = fds[1];
        Imap4Session(client_);
    }
    void Close()
    {
        if (client_) {
            ::close(client_->Socket);
            FreeClientContext(client_);
            client_ = nullptr;
        }
        if (peer_ >= 0) {
            ::close(peer_);
            peer_ = -1;
        }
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
    // What the server has sent so far (all of it is out once a call
    // returned: sends block until written).
    std::string PeerDrain()
    {
        std::string out;
        char buf[65536];
        pollfd p{peer_, POLLIN, 0};
        while (poll(&p, 1, 0) == 1) {
            ssize_t n = recv(peer_, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // One command read and run; its result (-1: the reader failed).
    int RunOne()
    {
        if (!Imap4ReadCommand(client_)) {
            return -1;
        }
        return DispatchImap4Client(client_, nullptr, 0);
    }
    std::string Command() { return Imap4Connection(client_)->Command; }
    IMAP4_SESSION* Session() { return Imap4Session(client_); }
    std::string ReceiveLog()
    {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(root_.path() + "/receiveimap4")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    ScopedZovRoot root_{"imap4-engine"};
    CLIENT_CONTEXT* client_ = nullptr;
    int peer_ = -1;
};

// Each line alone, in a session not logged on, and in state 2 for UID.
TEST_F(Imap4Engine, LinesAndTheirReplies)
{
    struct Case {
        const char* name;
        int state;
        std::string line;
        std::string replies;
    };
    const Case cases[] = {
        {"capability", 0, "a1 CAPABILITY\r\n", std::string(kCapability) + "a1 OK CAPABILITY completed\r\n"},
        {"login without arguments", 0, "a2 LOGIN\r\n", "a2 BAD illegal argument.(LOGIN)\r\n"},
        {"unknown with arguments", 0, "a3 FOO bar\r\n", "a3 BAD unkown command.(FOO)\r\n"},
        {"unknown alone", 0, "a4 foo\r\n", "a4 BAD illegal argument.(FOO)\r\n"},
        {"tag alone", 0, "a5\r\n", "a5 BAD illegal argument.(NULL)\r\n"},
        {"empty line", 0, "\r\n", " BAD illegal argument.(NULL)\r\n"},
        {"bare line feed", 0, "a6 NOOP\n", "a6 OK NOOP completed\r\n"},
        {"name echoed as written", 0, "a7 noop\r\n", "a7 OK noop completed\r\n"},
        {"odd tag echoed", 0, "*(x)% NoOp\r\n", "*(x)% OK NoOp completed\r\n"},
        {"logout", 0, "a8 LOGOUT\r\n", "* BYE ZOV IMAP4rev1 Server terminating connection\r\na8 OK LOGOUT completed\r\n"},
        {"uid before select", 1, "a9 UID FETCH 1 FLAGS\r\n", "a9 NO Command unrecognized: UID\r\n"},
        {"uid of no command", 2, "b1 UID EXPUNGE 5\r\n", "b1 BAD illegal argument.(EXPUNGE)\r\n"},
        {"uid without a word", 2, "b2 UID \r\n", "b2 BAD illegal argument.(NULL)\r\n"},
        {"login when logged on", 1, "b3 LOGIN ann secret\r\n", "b3 NO already logged in\r\n"},
        {"authenticate when logged on", 1, "b4 AUTHENTICATE CRAM-MD5\r\n", "b4 NO already logged in\r\n"},
        {"mechanism not supported", 0, "b5 AUTHENTICATE PLAIN AGFubgBzZWNyZXQ=\r\n",
         "b5 NO AUTHENTICATE PLAIN isn't supported\r\n"},
        {"mechanism prefix only", 0, "b6 AUTHENTICATE LOGINX\r\n", "b6 NO AUTHENTICATE LOGINX isn't supported\r\n"},
        {"literal in an unknown command", 0, "b7 XYZ {3}\r\nabc\r\n", "b7 BAD unkown command.(XYZ)\r\n"},
        {"literal behind a lone tag", 0, "b8{3}\r\n* x y\r\n", "b8{3} BAD illegal argument.(NULL)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session()->nState = c.state;
        PeerSend(c.line);
        int result = RunOne();
        EXPECT_EQ(result, c.line.find("LOGOUT") != std::string::npos ? 0 : 1);
        EXPECT_EQ(PeerDrain(), c.replies);
        Close();
        Open();
    }
}

// However the bytes of a command arrive, the command is the same bytes and
// gets the same reply; only the continuation request may differ, as it
// depends on whether the literal had arrived.
TEST_F(Imap4Engine, CommandSplitAtEveryByte)
{
    const std::string inputs[] = {"a1 NOOP\r\n", "a2 XYZ {5}\r\nab\0\ncd {0}\r\n\r\n"};
    const std::string commands[] = {"a1 NOOP", std::string("a2 XYZ {5}\r\nab\0\ncd {0}\r\n", 24)};
    for (size_t i = 0; i < 2; ++i) {
        std::string input = i == 1 ? std::string("a2 XYZ {5}\r\nab\0\ncd {0}\r\n\r\n", 27) : inputs[0];
        for (size_t cut = 1; cut < input.size(); ++cut) {
            SCOPED_TRACE(std::to_string(i) + " cut at " + std::to_string(cut));
            PeerSend(input.substr(0, cut));
            int result = 0;
            std::thread server([&] { result = RunOne(); });
            PeerSend(input.substr(cut));
            server.join();
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Command(), commands[i]);
            std::string replies = PeerDrain();
            for (size_t at; (at = replies.find(kReady)) != std::string::npos;) {
                replies.erase(at, sizeof kReady - 1);
            }
            EXPECT_EQ(replies, i == 0 ? "a1 OK NOOP completed\r\n" : "a2 BAD unkown command.(XYZ)\r\n");
            Close();
            Open();
        }
    }
}

// A literal is read exactly: the request is sent only when its octets have
// not come with the line, and the octets (any byte) are not taken as lines.
TEST_F(Imap4Engine, LiteralsAreReadExactly)
{
    std::string octets(4096, '\0');
    for (size_t i = 0; i < octets.size(); ++i) {
        octets[i] = static_cast<char>(i * 7);
    }
    // The client waits for the request, as a synchronizing literal asks.
    PeerSend("a1 XYZ {4096}\r\n");
    std::string command;
    std::thread server([&] {
        ASSERT_EQ(Imap4ReadCommand(client_), 1);
        command = Command();
    });
    std::string got;
    while (got.size() < sizeof kReady - 1) {
        char buf[64];
        ssize_t n = recv(peer_, buf, sizeof kReady - 1 - got.size(), 0);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, kReady);
    PeerSend(octets + " tail\r\n");
    server.join();
    EXPECT_EQ(command, "a1 XYZ {4096}\r\n" + octets + " tail");

    // Octets that came with the line: no request.
    PeerSend("a2 XYZ {3}\r\n\r\n\n\r\na3 NOOP\r\n");
    ASSERT_EQ(Imap4ReadCommand(client_), 1);
    EXPECT_EQ(Command(), "a2 XYZ {3}\r\n\r\n\n");
    ASSERT_EQ(Imap4ReadCommand(client_), 1);
    EXPECT_EQ(Command(), "a3 NOOP");
    EXPECT_EQ(PeerDrain(), "");
}

// A literal over its bound, or with a count that is no number, is refused
// before any request; the session reads on.
TEST_F(Imap4Engine, BadLiteralsAreRefusedWithoutRequest)
{
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {"a1 LOGIN {4097}\r\n", "a1 BAD LOGIN illegal argument\r\n"},
        {"a2 XYZ {1x}\r\n", "a2 BAD XYZ illegal argument\r\n"},
        {"a3 XYZ {}\r\n", "a3 BAD XYZ illegal argument\r\n"},
        {"a4 XYZ {-1}\r\n", "a4 BAD XYZ illegal argument\r\n"},
        {"a5 XYZ {99999999999}\r\n", "a5 BAD XYZ illegal argument\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PeerSend(std::string(c.line) + "n1 NOOP\r\n");
        ASSERT_EQ(RunOne(), 1);
        EXPECT_EQ(PeerDrain(), std::string(c.reply) + "n1 OK NOOP completed\r\n");
    }
    // Literals of one command add up: 4,096 octets each, 64 KiB in all;
    // the sixteenth of these is one too many.
    std::string block(4096, 'x');
    std::string line = "a6 XYZ";
    for (int i = 0; i < 15; ++i) {
        line += " {4096}\r\n" + block;
    }
    std::thread writer([&] { PeerSend(line + " {4096}\r\nn2 NOOP\r\n"); });
    ASSERT_EQ(RunOne(), 1);
    writer.join();
    std::string replies = PeerDrain();
    // Before the refusal: requests only, one per literal taken at most.
    std::string before = replies.substr(0, replies.find("a6"));
    std::string requests;
    while (requests.size() < before.size()) {
        requests += kReady;
    }
    EXPECT_EQ(before, requests);
    EXPECT_LE(requests.size(), 15 * (sizeof kReady - 1));
    EXPECT_EQ(replies.substr(replies.find("a6")), "a6 BAD XYZ illegal argument\r\nn2 OK NOOP completed\r\n");
}

// The longest line is taken; one octet more ends the session.
TEST_F(Imap4Engine, OverLongLineEndsTheSession)
{
    std::string longest = "a1 NOOP " + std::string(4095 - 10, 'x') + "\r\n";
    ASSERT_EQ(longest.size(), 4095u);
    PeerSend(longest);
    ASSERT_EQ(RunOne(), 1);
    EXPECT_EQ(PeerDrain(), "a1 OK NOOP completed\r\n");
    std::thread writer([&] { PeerSend("a2 NOOP " + std::string(4095 - 9, 'y') + "\r\n"); });
    EXPECT_EQ(RunOne(), -1);
    writer.join();
    EXPECT_EQ(PeerDrain(), "");
}

// Commands that came together are answered in order, each reply sent
// before the next runs; the later ones are traced as the kept rest, and
// no trace or log holds a LOGIN password in any of its forms.
TEST_F(Imap4Engine, PipelinedCommandsAndMaskedTraces)
{
    PeerSend("a1 NOOP\r\na2 NOOP\r\n");
    ASSERT_EQ(RunOne(), 1);
    EXPECT_EQ(PeerDrain(), "a1 OK NOOP completed\r\n");
    ASSERT_EQ(RunOne(), 1);
    EXPECT_EQ(PeerDrain(), "a2 OK NOOP completed\r\n");
    std::string log = ReceiveLog();
    EXPECT_NE(log.find(", 00abcdef, a1 NOOP\n"), std::string::npos) << log;
    EXPECT_NE(log.find(", 00abcdef, a2 NOOP\n"), std::string::npos) << log;

    // The accounts are unknown: each attempt fails, its secret stays out.
    const std::string logins[] = {
        "l1 LOGIN ann s3cr3t-atom\r\n",
        "l2 LOGIN \"ann\" \"s3cr3t quoted\"\r\n",
        "l3 LOGIN {3}\r\nann {12}\r\ns3cr3t-lit.\r\n",
        "l4 login ann {12}\r\ns3cr3t-lit2\r\n",
        "l5 LOGIN ann\" s3cr3t-odd\r\n",
    };
    for (const std::string& login : logins) {
        PeerSend(login);
        ASSERT_EQ(RunOne(), 1);
        std::string reply = PeerDrain();
        EXPECT_EQ(reply.find("s3cr3t"), std::string::npos) << reply;
        EXPECT_TRUE(reply.find(" fails\r\n") != std::string::npos ||
                    reply.find(" illegal argument\r\n") != std::string::npos)
            << reply;
    }
    log = ReceiveLog();
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    EXPECT_NE(log.find("l1 LOGIN ann ****"), std::string::npos) << log;
    EXPECT_NE(log.find("l2 LOGIN \"ann\" ****"), std::string::npos) << log;
    EXPECT_NE(log.find("l3 LOGIN {3}\n"), std::string::npos) << log;
}

} // namespace

namespace {

// Random lines, with and without literals, in random pieces: every one is
// answered and the session stays in step (a NOOP behind each gets its
// reply last).
TEST_F(Imap4Engine, RandomLinesStayInStep)
{
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const char* const words[] = {"NOOP", "CAPABILITY", "UID", "LOGIN", "FETCH", "", "{", "}", "\"", "\\", "*"};
    for (int round = 0; round < 400; ++round) {
        std::string line;
        size_t parts = next(6);
        for (size_t i = 0; i < parts; ++i) {
            if (next(3) == 0) {
                line += words[next(sizeof words / sizeof words[0])];
            } else {
                size_t n = next(12);
                for (size_t k = 0; k < n; ++k) {
                    char c = static_cast<char>(next(256));
                    line += c == '\n' ? ' ' : c;
                }
            }
            line += ' ';
        }
        // A literal well formed, or one that is refused (the NOOP is then
        // the next command read).
        bool refused = false;
        if (next(3) == 0) {
            size_t n = next(40);
            line += "{" + std::to_string(n) + "}\r\n";
            for (size_t k = 0; k < n; ++k) {
                line += static_cast<char>(next(256));
            }
        } else if (next(5) == 0) {
            line += "{5000}";
            refused = true;
        }
        // A line of its own (a trailing CR or brace would join the next).
        std::string input = line + "\r\nzz NOOP\r\n";
        Session()->nState = static_cast<int>(next(3));
        size_t cut = next(static_cast<unsigned>(input.size()));
        PeerSend(input.substr(0, cut));
        std::thread server([&] {
            EXPECT_EQ(RunOne(), 1);
            if (!refused) {
                EXPECT_EQ(RunOne(), 1);
            }
        });
        PeerSend(input.substr(cut));
        server.join();
        std::string replies = PeerDrain();
        ASSERT_GE(replies.size(), 22u) << round;
        EXPECT_EQ(replies.substr(replies.size() - 22), "zz OK NOOP completed\r\n") << round << ": " << replies;
        if (::testing::Test::HasFailure()) {
            break;
        }
        Close();
        Open();
    }
}

} // namespace
