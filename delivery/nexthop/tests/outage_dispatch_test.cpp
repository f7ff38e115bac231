// The queue pass's answer to a name-server outage: where a lookup that
// found nothing would report "Cannot resolve", an outage defers the
// recipient into the retry store with code 0; an expired message is still
// reported, and an even try still goes to the domain itself.
#include "delivery/ops/script.h"
#include "delivery/queue/engine.h"
#include "delivery/queue/tests/queuetest.h"

namespace {

struct OutageCase {
    const char* name;
    ScriptOps::Try retry;
    int retryDomain;
    int result;   // of GetSMTPServer
    std::vector<std::string> expected;
};

const std::string kCannot = "Unable to deliver to destination domain\n> Cannot resolve r.test\n";

class OutageDispatchTest : public QueueTest {};

TEST_F(OutageDispatchTest, OutageDefersWhereNothingFoundReports)
{
    const std::vector<OutageCase> cases = {
        {"odd position, outage", {5, 0}, 1, kNextHopOutage, {"GetSMTPServer(r.test,0)", "SetRetry(0,1,[a@r.test],r.test)"}},
        {"odd position, nothing found", {5, 0}, 1, 0, {"GetSMTPServer(r.test,0)", "ReturnMail(a@r.test,1," + kCannot + ")"}},
        {"past max passes, outage", {240, 0}, 1, kNextHopOutage,
         {"GetSMTPServer(r.test,0)", "SetRetry(0,1,[a@r.test],r.test)"}},
        {"past max passes, nothing found", {240, 0}, 1, 0,
         {"GetSMTPServer(r.test,0)", "ReturnMail(a@r.test,1," + kCannot + ")"}},
        {"expired, outage", {5, 0}, -1, kNextHopOutage, {"GetSMTPServer(r.test,0)", "ReturnMail(a@r.test,1," + kCannot + ")"}},
    };
    for (const OutageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptOps ops;
        ops.tries["r.test"] = c.retry;
        ops.retryDomain = c.retryDomain;
        ops.hops["r.test"] = {c.result, 1, 0, ""};
        MakeEntry("B0000000001", {"a@r.test"});
        GetRCPFile("127.0.0.1", queue_, kPassModeAll, ops);
        std::vector<std::string> decisions;
        for (const std::string& call : ops.Calls()) {
            if (call.rfind("GetSMTPServer", 0) == 0 || call.rfind("SetRetry", 0) == 0 ||
                call.rfind("ReturnMail", 0) == 0 || call.rfind("SendGlbalMail", 0) == 0) {
                decisions.push_back(call);
            }
        }
        EXPECT_EQ(decisions, c.expected);
        EXPECT_EQ(Names(queue_), std::vector<std::string>{});
    }
}

} // namespace
