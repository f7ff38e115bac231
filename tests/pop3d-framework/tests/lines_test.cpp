// Command lines at the edges of the receive buffer: a line of 131,071
// bytes is answered with its echo cut to 80 characters and the session goes
// on; one byte more ends the session without a reply. Pipelined lines of
// one segment are all answered, in order.
#include "pop3d-e2e.h"

namespace pop3e2e {
namespace {

class LinesTest : public Pop3dTest {};

TEST_F(LinesTest, OverLongLines)
{
    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());
    const std::string cut = std::string(80, 'X');
    struct Case {
        size_t length; // with CR LF
        bool answered;
    };
    for (const Case& c : {Case{2050, true}, Case{131071, true}, Case{131072, false}, Case{300000, false}}) {
        SCOPED_TRACE(c.length);
        Client client;
        ASSERT_TRUE(client.Connect("127.0.0.1", port_));
        ASSERT_EQ(client.ReadLine().rfind("+OK", 0), 0u);
        // The server may reset the connection before an over-long line is
        // all sent: only the answer counts.
        bool sent = client.Send(std::string(c.length - 2, 'X') + "\r\n");
        if (c.answered) {
            ASSERT_TRUE(sent);
            EXPECT_EQ(client.ReadLine(), "-ERR unknown or invalid command in this state [" + cut + "]\r\n");
            ASSERT_TRUE(client.Send("QUIT\r\n"));
            EXPECT_EQ(client.ReadLine(), "+OK localhost POP3 server signing off (mailbox empty)\r\n");
        } else {
            EXPECT_EQ(client.ReadLine(), "");
        }
    }
    // Several commands in one segment: every one answered.
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port_));
    ASSERT_EQ(client.ReadLine().rfind("+OK", 0), 0u);
    ASSERT_TRUE(client.Send("NOOP\r\nSTAT\r\nUSER ann\r\nQUIT\r\n"));
    EXPECT_EQ(client.ReadLine(), "-ERR unknown or invalid command in this state [NOOP]\r\n");
    EXPECT_EQ(client.ReadLine(), "-ERR unknown or invalid command in this state [STAT]\r\n");
    EXPECT_EQ(client.ReadLine(), "+OK Password required for ann\r\n");
    EXPECT_EQ(client.ReadLine(), "+OK localhost POP3 server signing off (mailbox empty)\r\n");
    EXPECT_EQ(Interrupt(index).exitCode, 0);
}

} // namespace
} // namespace pop3e2e
