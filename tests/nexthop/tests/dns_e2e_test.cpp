// The MX lookup against real name servers on the loopback of the test's
// own network namespace: dnsmasq for well-formed zones (MX rotation, IPv4
// and IPv6 servers, dead servers, the domain's own address on odd tries)
// and dnsfake.py for broken or unusual answers. Every case must end in its
// defined result and trace within the resolver's time-outs.
#include "delivery/nexthop/tests/hoptest.h"
#include "tests/support/netns/netns.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

const std::string kFake = std::string(ZOV_SOURCE_DIR) + "/tests/nexthop/dnsfake.py";

class DnsE2E : public HopTest {
protected:
    void SetUp() override
    {
        ZOV_REQUIRE_NETNS();
        HopTest::SetUp();
    }

    void Dnsmasq(const std::string& addr, const std::vector<std::string>& records)
    {
        auto peer = std::make_unique<netns::DnsPeer>();
        std::string log = dir_ + "/dnsmasq-" + addr + ".log";
        ASSERT_TRUE(peer->Start(netns::DnsmasqArgv(dir_, addr, 53, records), log, addr, 53)) << peer->Log();
        peers_.push_back(std::move(peer));
    }
    void Fake(const std::string& addr, const std::string& mode, const std::string& arg = "")
    {
        auto peer = std::make_unique<netns::DnsPeer>();
        std::vector<std::string> argv = {"/usr/bin/python3", kFake, addr, "53", mode};
        if (!arg.empty()) {
            argv.push_back(arg);
        }
        ASSERT_TRUE(peer->Start(argv, dir_ + "/fake-" + addr + ".log", addr, 53)) << peer->Log();
        peers_.push_back(std::move(peer));
    }
    // A call with the retry record `tryNumber`/`code` for the domain, timed.
    HopCall TimedCall(const std::string& servers, const std::string& domain, unsigned tryNumber = 0, int code = 0,
                      double* seconds = nullptr)
    {
        ops_.tries[domain] = {tryNumber, code};
        auto start = std::chrono::steady_clock::now();
        HopCall c = Call(servers, domain);
        if (seconds) {
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        return c;
    }

    std::vector<std::unique_ptr<netns::DnsPeer>> peers_;
};

const std::vector<std::string> kRotationZone = {
    "--mx-host=d.test,mx30.d.test,30", "--mx-host=d.test,mx10.d.test,10", "--mx-host=d.test,mx20.d.test,20",
    "--host-record=mx10.d.test,127.0.0.10,::10", "--host-record=mx20.d.test,127.0.0.20",
    "--host-record=mx30.d.test,::30",
    "--mx-host=own.test,mx.own.test,10", "--host-record=own.test,127.0.0.40",
    "--mx-host=own6.test,mx.own6.test,10", "--host-record=own6.test,::40",
    "--local=/test/",
};

TEST_F(DnsE2E, PreferenceTenFirstThenTheRotation)
{
    Dnsmasq("127.0.0.1", kRotationZone);
    Dnsmasq("::1", kRotationZone);
    struct Row {
        unsigned tryNumber;
        int code;
        const char* host;
    };
    // d.test has no address of its own, so odd tries fall through to MX.
    const Row rows[] = {
        {0, 0, "mx10.d.test"}, {2, 0, "mx20.d.test"}, {4, 0, "mx30.d.test"}, {6, 0, "mx10.d.test"},
        {1, 0, "mx10.d.test"}, {3, 0, "mx20.d.test"},
        {0, 421, "mx10.d.test"}, {2, 421, "mx10.d.test"}, {4, 451, "mx10.d.test"},
        {0, -1, "mx10.d.test"}, {2, -1, "mx20.d.test"}, {4, -1, "mx30.d.test"},
    };
    for (const char* servers : {"127.0.0.1", "::1"}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(servers) + " try " + std::to_string(r.tryNumber) + " code " +
                         std::to_string(r.code));
            HopCall c = TimedCall(servers, "d.test", r.tryNumber, r.code);
            EXPECT_EQ(c.result, kNextHopMx) << c.console;
            EXPECT_EQ(c.host, r.host);
            EXPECT_EQ(c.lookupDone, 1);
            EXPECT_EQ(c.hopChosen, 1);
            EXPECT_EQ(c.port, 25);
        }
    }
    // The trace of one lookup: the records from the last to the first.
    HopCall c = TimedCall("127.0.0.1", "d.test", 2, 0);
    const std::string log = SenderLog();
    for (const char* line : {"[B0000000001] queryMXRecode:[d.test] [3] IN MX 30 mx30.d.test\n"
                             "[B0000000001] queryMXRecode:[d.test] [2] IN MX 20 mx20.d.test\n"
                             "[B0000000001] queryMXRecode:[d.test] [1] IN MX 10 mx10.d.test\n",
                             "[B0000000001] nErrCode:[0] nTry:[1] % mxNum:[3] = [mx20.d.test]\n"
                             "[B0000000001] [d.test] SMTPServer=[mx20.d.test]\n",
                             "[B0000000001] [d.test] start findNameServers\n",
                             "[B0000000001] (127.0.0.1) LocalNameServers\n",
                             "[B0000000001] (127.0.0.1)->[d.test] queryMXRecode:resomake query\n",
                             "[B0000000001] (127.0.0.1)->[d.test] queryMXRecode:while():(authpritaive)/*mxNum=3\n",
                             "[B0000000001] [d.test] queryMXRecode:sts=TRUE\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_NE(c.console.find("[B0000000001] [d.test] [1] IN MX 10 mx10.d.test\n"), std::string::npos);
}

TEST_F(DnsE2E, OddTriesGoToTheDomainsOwnAddress)
{
    Dnsmasq("127.0.0.1", kRotationZone);
    struct Row {
        const char* domain;
        unsigned tryNumber;
        DWORD addressFamily;
        int result;
        const char* host;
    };
    const Row rows[] = {
        {"own.test", 1, 0, kNextHopDirect, "own.test"},
        {"own.test", 5, 0, kNextHopDirect, "own.test"},
        {"own.test", 0, 0, kNextHopMx, "mx.own.test"},
        {"own.test", 2, 0, kNextHopMx, "mx.own.test"},
        {"own6.test", 1, 0, kNextHopMx, "mx.own6.test"},    // IPv6 only: not without AddressFamily
        {"own6.test", 1, 1, kNextHopDirect, "own6.test"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.domain) + " try " + std::to_string(r.tryNumber));
        AgentSettings().AddressFamily = r.addressFamily;
        HopCall c = TimedCall("127.0.0.1", r.domain, r.tryNumber);
        EXPECT_EQ(c.result, r.result) << c.console;
        EXPECT_EQ(c.host, r.host);
        EXPECT_EQ(c.hopChosen, 1);
        EXPECT_EQ(c.lookupDone, 1);
        if (r.result == kNextHopDirect) {
            EXPECT_EQ(c.console, "[B0000000001] GetSMTPServer = SMTP Direct Domain\n");
        }
    }
}

TEST_F(DnsE2E, DeadNameServers)
{
    Dnsmasq("127.0.0.2", kRotationZone);
    // 127.0.0.3, 127.0.0.4 and ::1 have no server: refused at once.
    double seconds = 0;
    HopCall c = TimedCall("127.0.0.3 127.0.0.2", "d.test", 0, 0, &seconds);
    EXPECT_EQ(c.result, kNextHopMx);
    EXPECT_EQ(c.host, "mx10.d.test");
    EXPECT_NE(c.console.find("There is no name server running on 127.0.0.3\n"), std::string::npos) << c.console;

    c = TimedCall("127.0.0.3 127.0.0.4 ::1", "d.test", 0, 0, &seconds);
    EXPECT_EQ(c.result, kNextHopOutage);
    EXPECT_EQ(c.host, "");
    EXPECT_EQ(c.lookupDone, 1);
    EXPECT_EQ(c.hopChosen, 0);
    EXPECT_LT(seconds, 60);
    for (const char* server : {"127.0.0.3", "127.0.0.4", "::1"}) {
        EXPECT_NE(c.console.find(std::string("There is no name server running on ") + server + "\n"),
                  std::string::npos)
            << c.console;
    }
    EXPECT_NE(c.console.find("[B0000000001] [d.test] not found queryMXRecode\n"), std::string::npos);

    // Only the first three entries count; a fourth is never asked.
    c = TimedCall("127.0.0.3 127.0.0.4 ::1 127.0.0.2", "d.test");
    EXPECT_EQ(c.result, kNextHopOutage);
    EXPECT_EQ(c.console.find("127.0.0.2"), std::string::npos);
}

TEST_F(DnsE2E, NameServerEntriesByNameOrBadAddress)
{
    Dnsmasq("127.0.0.1", kRotationZone);
    // A host name is looked up (here through the namespace's own files and
    // server); a bad IPv6 text is dropped before any query.
    HopCall c = TimedCall("::zz nohost.test localhost", "d.test");
    EXPECT_EQ(c.result, kNextHopMx) << c.console;
    EXPECT_EQ(c.host, "mx10.d.test");
    EXPECT_NE(c.console.find("getaddrinfo failed with error\n"), std::string::npos) << c.console;
    EXPECT_NE(c.console.find("There is no addres for nohost.test\n"), std::string::npos) << c.console;
    EXPECT_NE(c.console.find("[B0000000001] (localhost)->[d.test] queryMXRecode:resomake query\n"),
              std::string::npos);
    // Nothing could be asked: a configuration fault, not an outage.
    c = TimedCall("::zz nohost.test", "d.test");
    EXPECT_EQ(c.result, kNextHopNone) << c.console;
    EXPECT_EQ(c.lookupDone, 1);
}

TEST_F(DnsE2E, AnswersWithoutRecordsAreNoOutage)
{
    Dnsmasq("127.0.0.1", kRotationZone);
    // NXDOMAIN from dnsmasq (a name below its local zone), NODATA (a name
    // with an address and no MX).
    for (const char* domain : {"none.test", "mx10.d.test"}) {
        SCOPED_TRACE(domain);
        HopCall c = TimedCall("127.0.0.1", domain);
        EXPECT_EQ(c.result, kNextHopNone) << c.console;
        EXPECT_EQ(c.lookupDone, 1);
        EXPECT_EQ(c.hopChosen, 0);
        EXPECT_NE(c.console.find(std::string("[B0000000001] [") + domain + "] not found queryMXRecode\n"),
                  std::string::npos)
            << c.console;
    }
    HopCall c = TimedCall("127.0.0.1", "none.test");
    EXPECT_NE(c.console.find("127.0.0.1: NXDOMAIN response\n"), std::string::npos) << c.console;
}

struct BadCase {
    const char* mode;
    const char* arg;
    int result;
    std::string host;
    std::vector<std::string> console;   // lines the console trace must hold
};

const std::string kNotFound = "[B0000000001] [d.test] not found queryMXRecode\n";
const std::string kError = "[B0000000001] [d.test] error queryMXRecode\n";
const std::string kNoResponse = "There was no response from 127.0.0.1\n";

// glibc hands SERVFAIL, NOTIMP, REFUSED and lame answers (no records,
// neither AA nor RA) back as no answer at all: with one server, an outage.
TEST_F(DnsE2E, BadAnswersEndInTheirDefinedTrace)
{
    const std::string tcHost = "mx20-" + std::string(55, 'p') + ".q20" + std::string(18, 'q') + ".d.test";
    const std::vector<BadCase> cases = {
        {"cname-mx", "", kNextHopMx, "mx10.d.test",
         {"[B0000000001] [d.test] [2] IN MX 20 mx20.d.test\n", "[B0000000001] [d.test] [1] IN MX 10 mx10.d.test\n"}},
        {"truncated-rdata", "", kNextHopNone, "",
         {"dn_expand failed\n", "[B0000000001] [d.test] queryMXRecode:sts=FALSE\n", kError}},
        {"compression-loop", "", kNextHopNone, "", {"dn_expand failed\n", kError}},
        {"wrong-id", "", kNextHopMx, "right.d.test", {"[B0000000001] [d.test] [1] IN MX 5 right.d.test\n"}},
        // TC over UDP, then 2499 bytes over TCP: the first 20 records count.
        {"tc25", "", kNextHopMx, tcHost,
         {"responseLen=2048\n", "[B0000000001] [d.test] [20] IN MX 25 mx01-",
          "[B0000000001] [d.test] [1] IN MX 6 " + tcHost + "\n"}},
        {"nodata", "", kNextHopNone, "", {"/*mxNum=0\n", kNotFound}},
        {"nodata-ra", "", kNextHopNone, "", {"127.0.0.1 is not authpritaive for d.test\n", kNotFound}},
        {"nodata-lame", "", kNextHopOutage, "", {kNoResponse, kNotFound}},
        {"rcode", "1", kNextHopNone, "", {"127.0.0.1: FORMERR response\n", kNotFound}},
        {"rcode", "2", kNextHopOutage, "", {kNoResponse, kNotFound}},
        {"rcode", "3", kNextHopNone, "", {"127.0.0.1: NXDOMAIN response\n", kNotFound}},
        {"rcode", "4", kNextHopOutage, "", {kNoResponse, kNotFound}},
        {"rcode", "5", kNextHopOutage, "", {kNoResponse, kNotFound}},
        {"rcode", "9", kNextHopNone, "", {"127.0.0.1: Unexpected error\n", kNotFound}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.arg);
        Fake("127.0.0.1", c.mode, c.arg);
        double seconds = 0;
        HopCall call = TimedCall("127.0.0.1", "d.test", 0, 0, &seconds);
        EXPECT_EQ(call.result, c.result) << call.console;
        EXPECT_EQ(call.host, c.host);
        EXPECT_EQ(call.hopChosen, c.result == kNextHopMx ? 1 : 0);
        EXPECT_EQ(call.lookupDone, 1);
        EXPECT_LT(seconds, 60);
        for (const std::string& line : c.console) {
            EXPECT_NE(call.console.find(line), std::string::npos) << line << "\n---\n" << call.console;
        }
        peers_.clear();
    }
}

// A broken answer from the first server does not stop the second one from
// being asked; the walk's failure is forgotten once it answers.
TEST_F(DnsE2E, NextServerAfterABrokenOrEmptyAnswer)
{
    Fake("127.0.0.1", "compression-loop");
    Fake("127.0.0.2", "nodata");
    Dnsmasq("::1", kRotationZone);
    HopCall c = TimedCall("127.0.0.1 127.0.0.2 ::1", "d.test");
    EXPECT_EQ(c.result, kNextHopMx) << c.console;
    EXPECT_EQ(c.host, "mx10.d.test");
    EXPECT_NE(c.console.find("dn_expand failed\n"), std::string::npos);
    EXPECT_NE(c.console.find("[B0000000001] [d.test] queryMXRecode:sts=TRUE\n"), std::string::npos);
}

// A server that never answers costs its time-outs and no more; meanwhile
// the MX lookup lock is held, and a thread waiting for it gives up with 0
// as soon as a stop is requested.
TEST_F(DnsE2E, SilentServerHoldsTheLookupLockUntilItsTimeOut)
{
    Fake("127.0.0.5", "silent");
    Dnsmasq("127.0.0.1", kRotationZone);
    const std::string message = dir_ + "/spool/incoming/B0000000001.MSG";
    ::testing::internal::CaptureStdout();

    HopCall first;
    double firstSeconds = 0;
    std::thread lookup([&] {
        auto start = std::chrono::steady_clock::now();
        first.result = GetSMTPServer(ops_, "127.0.0.5 127.0.0.1", "d.test", message, &first.host, &first.port,
                                     &first.sslMark, &first.lookupDone, &first.hopChosen, {});
        firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    // The silent server has the query: the lookup holds the lock.
    bool asked = false;
    for (int i = 0; i < 600 && !asked; ++i) {
        asked = peers_[0]->Log().find("udp query") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(asked);

    std::stop_source stopping;
    stopping.request_stop();
    HopCall waiter;
    auto start = std::chrono::steady_clock::now();
    waiter.result = GetSMTPServer(ops_, "127.0.0.1", "d.test", message, &waiter.host, &waiter.port, &waiter.sslMark,
                                  &waiter.lookupDone, &waiter.hopChosen, stopping.get_token());
    const double waiterSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lookup.join();
    const std::string console = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(waiter.result, kNextHopNone);
    EXPECT_EQ(waiter.hopChosen, 0);
    EXPECT_EQ(waiter.lookupDone, 0);
    EXPECT_LT(waiterSeconds, 5);
    EXPECT_LT(waiterSeconds, firstSeconds);

    EXPECT_EQ(first.result, kNextHopMx);
    EXPECT_EQ(first.host, "mx10.d.test");
    EXPECT_LT(firstSeconds, 120);
    EXPECT_NE(console.find("There was no response from 127.0.0.5\n"), std::string::npos);
}

} // namespace
