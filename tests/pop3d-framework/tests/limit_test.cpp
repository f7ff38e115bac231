// The accept limit: only greeted clients count, a client over the limit
// gets the refusal line without a greeting, a closed session frees its
// place, and without a receive time-out the limit does not apply.
#include "pop3d-e2e.h"

namespace pop3e2e {
namespace {

class AcceptLimitTest : public Pop3dTest {};

TEST_F(AcceptLimitTest, ThirdClientRefusedWhileTimeoutIsOn)
{
    struct Case {
        DWORD timeout;
        bool thirdRefused;
    };
    for (const Case& c : {Case{300, true}, Case{0, false}}) {
        SCOPED_TRACE(c.timeout);
        SetDword(kOwnKey, "AcceptLimit", 2);
        SetDword(kOwnKey, "Timeout", c.timeout);
        size_t index = StartServer();
        ASSERT_TRUE(WaitReady());
        // The probe of WaitReady has closed; wait until its place is free.
        Client first, second;
        ASSERT_TRUE(WaitFor([&] {
            return first.Connect("127.0.0.1", port_) && first.ReadLine().rfind("+OK ZOV POP3 Server", 0) == 0;
        }));
        ASSERT_TRUE(WaitFor([&] {
            return second.Connect("127.0.0.1", port_) && second.ReadLine().rfind("+OK ZOV POP3 Server", 0) == 0;
        }));
        Client third;
        ASSERT_TRUE(third.Connect("127.0.0.1", port_));
        std::string line = third.ReadLine();
        if (c.thirdRefused) {
            EXPECT_EQ(line, "-ERR exceeds an accepting limit.\r\n");
            EXPECT_TRUE(third.EndsWithoutMore());
            // A refused client never counted: after one session ends, a
            // new client is greeted again.
            ASSERT_TRUE(first.Send("QUIT\r\n"));
            EXPECT_EQ(first.ReadLine().rfind("+OK localhost POP3 server signing off", 0), 0u);
            Client fourth;
            EXPECT_TRUE(WaitFor([&] {
                return fourth.Connect("127.0.0.1", port_) && fourth.ReadLine().rfind("+OK ZOV POP3", 0) == 0;
            }));
            Client fifth;
            ASSERT_TRUE(fifth.Connect("127.0.0.1", port_));
            EXPECT_EQ(fifth.ReadLine(), "-ERR exceeds an accepting limit.\r\n");
        } else {
            EXPECT_EQ(line.rfind("+OK ZOV POP3 Server (2.26)  Ready <", 0), 0u) << line;
        }
        ServerResult r = Interrupt(index);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find("Accept limit        2\n"), std::string::npos);
        EXPECT_EQ(r.console.find("exceeds an accepting limit. count=(2)\n") != std::string::npos, c.thirdRefused);
    }
}

} // namespace
} // namespace pop3e2e
