// The queue pass with the real next-hop lookup in the test's own network
// namespace: a name-server outage defers the recipient (code 0) where a
// domain without records is reported, and an even try still goes to the
// domain itself; the other hand-offs are scripted.
#include "delivery/nexthop/getsmtpserver.h"
#include "delivery/ops/script.h"
#include "delivery/queue/engine.h"
#include "delivery/queue/tests/queuetest.h"
#include "tests/support/netns/netns.h"

#include <memory>

namespace {

// ScriptOps with the live GetSMTPServer in place of the scripted one.
class RealHopOps : public ScriptOps {
public:
    int GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                      DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop) override
    {
        int port = 0;
        int mark = 0;
        // Passing *this lets the live lookup work on this object, so the retry record a test puts
        // in `tries` and the scripted calls stay in one place. The host goes straight into the
        // context; the mark is dropped.
        int result = ::GetSMTPServer(*this, nameServers, domain, messagePath, &context->nextHop, &port, &mark,
                                     lookupDone, hopChosen, stop);
        // The lookup writes the port through an int pointer while the context holds a DWORD, hence
        // the local variable and the cast.
        context->port = static_cast<DWORD>(port);
        return result;
    }
};

struct Row {
    const char* name;
    const char* nameServers;
    const char* recipient;
    unsigned tryNumber;
    std::string expected;   // the hand-off
};

class QueueDnsE2E : public QueueTest {
protected:
    void SetUp() override
    {
        ZOV_REQUIRE_NETNS();
        QueueTest::SetUp();
    }
};

TEST_F(QueueDnsE2E, OutageDefersAndMissingRecordsReport)
{
    std::string dir = root_ + "/dns";
    std::filesystem::create_directories(dir);
    netns::DnsPeer dns;
    ASSERT_TRUE(dns.Start(netns::DnsmasqArgv(dir, "127.0.0.1", 53,
                                             {"--mx-host=d.test,mx10.d.test,10", "--local=/test/"}),
                          dir + "/dnsmasq.log", "127.0.0.1", 53))
        << dns.Log();
    const std::string cannot = "Unable to deliver to destination domain\n> Cannot resolve ";
    const Row rows[] = {
        {"outage, odd position", "127.0.0.3 ::1", "a@d.test", 5, "SetRetry(0,1,[a@d.test],d.test)"},
        {"outage, even position", "127.0.0.3 ::1", "a@d.test", 0, "SendGlbalMail(a@d.test,d.test)=1"},
        {"no records, odd position", "127.0.0.1", "a@none.test", 5,
         "ReturnMail(a@none.test,1," + cannot + "none.test\n)"},
        {"MX found", "127.0.0.3 127.0.0.1", "a@d.test", 0, "SendGlbalMail(a@d.test,mx10.d.test)=1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RealHopOps ops;
        const std::string domain = std::string(r.recipient).substr(std::string(r.recipient).find('@') + 1);
        // This must be set before the pass runs, since the lookup takes odd or even from it: 5
        // defers in the outage, 0 goes to d.test itself.
        ops.tries[domain] = {r.tryNumber, 0};
        MakeEntry("B0000000001", {r.recipient});
        GetRCPFile(r.nameServers, queue_, kPassModeAll, ops);
        std::vector<std::string> decisions;
        // Other recorded calls are ignored; rfind at position 0 matches only a prefix.
        for (const std::string& call : ops.Calls()) {
            if (call.rfind("SetRetry", 0) == 0 || call.rfind("ReturnMail", 0) == 0 ||
                call.rfind("SendGlbalMail", 0) == 0) {
                decisions.push_back(call);
            }
        }
        // Comparing whole vectors also catches a second hand-off for the same recipient.
        EXPECT_EQ(decisions, std::vector<std::string>{r.expected});
        // The entry must be gone after a deferral too; the next row reuses its name.
        EXPECT_EQ(Names(queue_), std::vector<std::string>{});
    }
}

} // namespace
