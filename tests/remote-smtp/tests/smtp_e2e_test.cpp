// The SMTP client end to end: zovds in the test's own network namespace,
// routed by gateway.dat or SendGateway to python peers on 127.0.0.1, plain
// or with implicit TLS on lines marked "*". Each recipient ends in exactly
// one place: delivered, in the retry store, or in a failure report; no
// credential reaches any log or leaves in clear.
#include "tests/support/loopback.h"
#include "tests/support/netns/netns.h"
#include "tests/zovds/tests/agent-e2e.h"

#include <map>
#include <set>
#include <sstream>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace agente2e;

// The peer scripts are taken from the source tree through the ZOV_SOURCE_DIR macro, so starting
// them does not depend on the working directory of the test run.
const std::string kDir = std::string(ZOV_SOURCE_DIR) + "/tests/remote-smtp/";

class RemoteSmtpTest : public AgentTest {
protected:
    void SetUp() override
    {
        ZOV_REQUIRE_NETNS();
        AgentTest::SetUp();
        // The trailing slash is relied on: Empty and the log readers append bare directory names,
        // and Listing cuts spool_.size() characters from a path to leave it relative.
        spool_ = root_ + "/var/spool/zov/mail/";
        std::filesystem::create_directories(queue_);
        std::filesystem::create_directories(root_ + "/etc/zov");
        SetDword(kAgentParameters, "Timeout", 1);
        SetDword(kAgentKey, "SenderlogEnabled", 2);
        // The refusal tests rely on this 0: a refused recipient has to end in a report within the
        // test instead of waiting for another try.
        SetDword(kAgentKey, "SendRefusalTime", 0);
        SetText(kSuiteKey, "PostMaster", "postmaster@here.test");
        // Name lookups that follow this registry value stay on the loopback address as well.
        SetText("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer", "127.0.0.1");
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp or the body stopped early, so agent_ may still
        // be null here and must not be dereferenced.
        if (agent_) {
            Interrupt(*agent_);
        }
        AgentTest::TearDown();
    }

    // Starts a peer script writing into <root>/<name>/; returns its port.
    int StartPeer(const std::string& name, const std::string& script, const std::vector<std::string>& args)
    {
        const std::string dir = root_ + "/" + name;
        std::filesystem::create_directories(dir);
        int port = loopback::FreePort();
        std::vector<std::string> argv = {"/usr/bin/python3", kDir + script, std::to_string(port), dir};
        argv.insert(argv.end(), args.begin(), args.end());
        peers_.push_back(Start(argv, name));
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(dir + "/ready"); })) << Output(name);
        return port;
    }
    // The table, replaced whole: a pass never reads half of it.
    void Gateway(const std::string& lines)
    {
        const std::string path = root_ + "/etc/zov/gateway.dat";
        std::ofstream(path + ".new") << lines;
        std::filesystem::rename(path + ".new", path);
    }
    // `env` entries ("NAME=value") are added to the agent's environment.
    void StartAgent(const std::vector<std::string>& env = {})
    {
        ASSERT_EQ(Run({kZovds, "-install"}).exitCode, 0);
        agent_ = std::make_unique<Child>(std::vector<std::string>{kZovds, "-debug"}, root_ + "/test-output", "agent",
                                         std::nullopt, env);
        started_.push_back(agent_->Pid());
    }

    // The envelopes ("from"/"to" JSON) of the messages a peer took.
    std::vector<std::string> Delivered(const std::string& name)
    {
        std::vector<std::string> out;
        const std::string dir = root_ + "/" + name + "/msg-";
        for (int n = 1; std::filesystem::exists(dir + std::to_string(n) + ".json"); ++n) {
            out.push_back(ReadFile(dir + std::to_string(n) + ".json"));
        }
        return out;
    }
    // The number of the first message of `name` with `address` among its
    // envelope recipients; 0 when none.
    int MessageTo(const std::string& name, const std::string& address)
    {
        std::vector<std::string> all = Delivered(name);
        for (std::size_t k = 0; k < all.size(); ++k) {
            const std::size_t to = all[k].find("\"to\":");
            if (to != std::string::npos && all[k].find("\"" + address + "\"", to) != std::string::npos) {
                return static_cast<int>(k + 1);
            }
        }
        return 0;
    }
    std::string Message(const std::string& name, int n)
    {
        return ReadFile(root_ + "/" + name + "/msg-" + std::to_string(n) + ".eml");
    }
    std::string Events(const std::string& name) { return ReadFile(root_ + "/" + name + "/events.log"); }
    // The agent's console, the event log, the service consoles and the
    // spool's logs.
    std::string AllLogs()
    {
        std::string text = Output("agent");
        std::error_code ec;
        for (const std::string& dir : {root_ + "/var/log", spool_ + "senderlog", spool_ + "outlog"}) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
                if (e.is_regular_file()) {
                    text += ReadFile(e.path().string());
                }
            }
        }
        return text;
    }
    // Every file below the spool, for failure messages.
    std::string Listing()
    {
        std::string text;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(spool_, ec)) {
            text += e.path().string().substr(spool_.size()) + "\n";
        }
        return text;
    }
    std::string SenderLog()
    {
        std::string text;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(spool_ + "senderlog", ec)) {
            text += ReadFile(e.path().string());
        }
        return text;
    }
    bool Empty(const std::string& sub)
    {
        std::error_code ec;
        return std::filesystem::is_empty(spool_ + sub, ec) || !std::filesystem::exists(spool_ + sub);
    }
    bool Settled() { return Empty("incoming") && Empty("domains") && Empty("holding"); }
    // Adds to *seen the recipients of every deferred group (a "-R" entry)
    // now in the retry store or taken from it into the queue for a try.
    void AddStored(std::set<std::string>* seen)
    {
        std::error_code ec;
        for (const char* kind : {"domains", "incoming"}) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(spool_ + kind, ec)) {
                const std::string name = e.path().filename().string();
                const std::string suffix = name.size() > 4 ? name.substr(name.size() - 4) : "";
                if (name.find("-R") == std::string::npos || (suffix != ".RCP" && suffix != ".$CP")) {
                    continue;
                }
                std::istringstream in(ReadFile(e.path().string()));
                for (std::string line; std::getline(in, line);) {
                    if (line.rfind("Recipient: ", 0) == 0) {
                        std::string address = line.substr(11);
                        address.erase(0, address.find_first_not_of('<'));
                        seen->insert(address.substr(0, address.find('>')));
                    }
                }
            }
        }
    }
    // How many times `address` is among the envelope recipients of `name`.
    int TimesDelivered(const std::string& name, const std::string& address)
    {
        int n = 0;
        for (const std::string& envelope : Delivered(name)) {
            const std::size_t to = envelope.find("\"to\":");
            n += to != std::string::npos && envelope.find("\"" + address + "\"", to) != std::string::npos;
        }
        return n;
    }

    std::string spool_;
    // Members are destroyed in reverse order, so agent_ goes before the peers it talks to.
    std::vector<std::unique_ptr<Child>> peers_;
    std::unique_ptr<Child> agent_;
};

// ---- Authentication ----

const char* kUser = "relayuser";
const char* kPassword = "Pw-s3cret-42";

// The parameter is the mechanism name, used both as the agent's setting and as the text expected
// in the sink's events.
class SmtpAuthTest : public RemoteSmtpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SmtpAuthTest, EachMechanismIsAccepted)
{
    const std::string mechanism = GetParam();
    int port = StartPeer("sink", "authsink.py", {"--auth", std::string(kUser) + ":" + kPassword});
    SetDword(kAgentKey, "ESMTP", 1);
    SetText(kAgentKey, "SMTPAUTHMode", mechanism);
    SetText(kAgentKey, "SMTPAUTHId", kUser);
    SetText(kAgentKey, "SMTPAUTHPass", kPassword);
    Gateway("*,127.0.0.1," + std::to_string(port) + "\n");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"to@auth.test"}));
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return MessageTo("sink", "to@auth.test") != 0; })) << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return Settled(); })) << Output("agent");
    EXPECT_NE(Events("sink").find("\"mechanism\": \"" + mechanism + "\", \"ok\": true"), std::string::npos)
        << Events("sink");
    EXPECT_EQ(Delivered("sink").size(), 1u);
    const std::string logs = AllLogs();
    EXPECT_NE(logs.find("SendMailMess:MAIL From: <sender@remote.example>"), std::string::npos);
    for (const char* secret : {kPassword, "UHctczNjcmV0LTQy", "cmVsYXl1c2Vy", "AHJlbGF5dXNlcgBQdy1zM2NyZXQtNDI="}) {
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    }
}

// GoogleTest allows only letters, digits and underscores in a parameter's name, so the hyphen of
// CRAM-MD5 has to be replaced.
INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpAuthTest, ::testing::Values("CRAM-MD5", "LOGIN", "PLAIN"),
                         [](const auto& info) { return std::string(info.param) == "CRAM-MD5" ? "CRAM_MD5" : info.param; });

// The sink knows one password and the agent is given another, so the login fails and nothing can
// be delivered, not even the failure report.
TEST_F(RemoteSmtpTest, WrongPasswordIsRefusedAndReported)
{
    int port = StartPeer("sink", "authsink.py", {"--auth", std::string(kUser) + ":" + kPassword});
    SetDword(kAgentKey, "ESMTP", 1);
    SetText(kAgentKey, "SMTPAUTHMode", "CRAM-MD5 LOGIN PLAIN");
    SetText(kAgentKey, "SMTPAUTHId", kUser);
    SetText(kAgentKey, "SMTPAUTHPass", "wrong-Secret-7");
    Gateway("*,127.0.0.1," + std::to_string(port) + "\n");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"to@auth.test"}));
    StartAgent();
    // Waiting for the refusal first ensures that the state of the spool examined next results from
    // a failed login.
    ASSERT_TRUE(WaitFor([&] { return Events("sink").find("\"ok\": false") != std::string::npos; }))
        << Output("agent");
    // Refused for good (SendRefusalTime 0): reported; the report cannot be
    // sent either and is kept in dead/.
    ASSERT_TRUE(WaitFor([&] { return Settled() && !Empty("dead"); })) << Listing() << Output("agent");
    EXPECT_TRUE(Delivered("sink").empty());
    // Three mechanisms are configured; this requires that CRAM-MD5 was tried and refused, whatever
    // else was tried.
    EXPECT_NE(Events("sink").find("\"mechanism\": \"CRAM-MD5\", \"ok\": false"), std::string::npos);
    EXPECT_EQ(AllLogs().find("wrong-Secret-7"), std::string::npos);
}

// ---- A batch to an independent sink ----

// Twenty entries of three recipients in two domains, through the gateway
// table to postfix's smtp-sink (which dumps every transaction with its
// envelope): each recipient arrives exactly once, following lines of one
// domain (in any letter case) in one transaction, and the spool is left
// empty.
TEST_F(RemoteSmtpTest, BatchReachesSmtpSinkOncePerRecipient)
{
    if (!std::filesystem::exists("/usr/sbin/smtp-sink")) {
        GTEST_SKIP() << "smtp-sink (package postfix) is not installed";
    }
    const std::string dump = root_ + "/smtpsink/";
    std::filesystem::create_directories(dump);
    // smtp-sink refuses to run as root; as nobody it must reach its dump.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_exec);
    // The sink runs as nobody and has to create its dump files in this directory.
    std::filesystem::permissions(dump, std::filesystem::perms::all);
    const int port = loopback::FreePort();
    // smtp-sink expands the -d template with strftime and adds a suffix of its own, so each mail
    // transaction gets a separate file. The final 16 is its listen backlog.
    peers_.push_back(Start({"/usr/sbin/smtp-sink", "-u", "nobody", "-d", dump + "%M.", "127.0.0.1:" + std::to_string(port),
                            "16"},
                           "smtpsink"));
    // smtp-sink writes no ready file, so a successful connection is the sign that it listens. The
    // probe closes without sending any mail and so adds no dump file, which the count of
    // transactions depends on.
    ASSERT_TRUE(WaitFor([&] {
        int fd = loopback::Connect(port);
        if (fd < 0) {
            return false;
        }
        close(fd);
        return true;
    })) << Output("smtpsink");
    Gateway("*,127.0.0.1," + std::to_string(port) + "\n");
    // Maps a recipient, in the angle brackets the dump uses, to its expected number of arrivals.
    std::map<std::string, int> expected;
    for (int k = 1; k <= 20; ++k) {
        char name[16];
        // Gives B0000000001 to B0000000020: eleven characters and the terminator, which fit the 16
        // bytes.
        std::snprintf(name, sizeof name, "B%010d", k);
        // The first two addresses share a domain in different letter case and are neighbours, so
        // they should travel together; the third needs a transaction of its own. Twenty entries
        // thus make 60 recipients in 40 transactions.
        std::vector<std::string> to = {"a" + std::to_string(k) + "@one.test", "c" + std::to_string(k) + "@ONE.test",
                                       "b" + std::to_string(k) + "@two.test"};
        for (const std::string& t : to) {
            expected["<" + t + ">"] = 1;
        }
        ASSERT_NO_FATAL_FAILURE(Receive(name, to));
    }
    SetDword(kAgentKey, "MaxThread", 4);
    StartAgent();
    std::map<std::string, int> seen;
    int transactions = 0;
    auto collect = [&] {
        // Each poll counts from zero. Adding to the previous result would count the same dump
        // files again and look like duplicate deliveries.
        seen.clear();
        transactions = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dump, ec)) {
            ++transactions;
            std::istringstream in(ReadFile(e.path().string()));
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("X-Rcpt-Args: ", 0) == 0) {
                    ++seen[line.substr(13)];
                }
            }
        }
        // Compares the number of distinct recipients, which is enough to end the wait. A recipient
        // that arrived twice does not change it and is caught by the comparison of the maps.
        return seen.size() == expected.size();
    };
    ASSERT_TRUE(WaitFor(collect)) << Listing() << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return Settled(); })) << Listing();
    // Collects once more now that the spool is empty, to include transactions dumped after the
    // wait had ended.
    collect();
    // The maps differ on a missing recipient, an unexpected one, or a count other than 1.
    EXPECT_EQ(seen, expected);
    // The two one.test lines of an entry go in one dialogue.
    EXPECT_EQ(transactions, 40);
    EXPECT_TRUE(Empty("dead"));
}

// ---- Routing ----

TEST_F(RemoteSmtpTest, GatewayTableAndGatewayHost)
{
    int portA = StartPeer("sinkA", "authsink.py", {});
    int portB = StartPeer("sinkB", "authsink.py", {});
    // The domain line wins for its domain; "*" takes the rest; the table
    // comes before SendGateway.
    Gateway("' comment line\n gw.test,127.0.0.1,1\nGW.test,127.0.0.1," + std::to_string(portB) + "\n*,127.0.0.1," +
            std::to_string(portA) + "\n");
    SetText(kAgentKey, "SendGateway", "127.0.0.9");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"one@gw.test", "two@else.test"}));
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return MessageTo("sinkB", "one@gw.test") && MessageTo("sinkA", "two@else.test"); }))
        << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return Settled(); })) << Output("agent");
    EXPECT_EQ(Delivered("sinkA").size(), 1u);
    EXPECT_EQ(Delivered("sinkB").size(), 1u);
    EXPECT_NE(SenderLog().find("GetSMTPServer = SMTP GateWay(127.0.0.1:" + std::to_string(portB) + ")"),
              std::string::npos);
}

// No gateway.dat is written here. The host comes from SendGateway, and the port from PortNo
// because the SendGateway value holds just an address.
TEST_F(RemoteSmtpTest, SendGatewayTakesEveryDomain)
{
    int port = StartPeer("sink", "authsink.py", {});
    SetText(kAgentKey, "SendGateway", "127.0.0.1");
    SetDword(kAgentParameters, "PortNo", static_cast<DWORD>(port));
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"a@one.test", "b@one.test", "c@two.test"}));
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return MessageTo("sink", "a@one.test") && MessageTo("sink", "c@two.test"); }))
        << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return Settled(); })) << Output("agent");
    // One dialogue per domain: a and b together.
    ASSERT_EQ(Delivered("sink").size(), 2u);
    EXPECT_NE(Delivered("sink")[MessageTo("sink", "a@one.test") - 1].find("\"b@one.test\""), std::string::npos);
}

// ---- Refusals ----

TEST_F(RemoteSmtpTest, OneOfThreeRecipientsRefusedGetsAReport)
{
    int port = StartPeer("sink", "authsink.py", {"--refuse", "two@r.test"});
    Gateway("*,127.0.0.1," + std::to_string(port) + "\n");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"one@r.test", "two@r.test", "three@r.test"}));
    StartAgent();
    // The report goes back to the entry's sender through the same gateway, so it shows up in the
    // sink as a message to that address.
    ASSERT_TRUE(WaitFor([&] { return MessageTo("sink", "sender@remote.example") != 0; })) << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return Settled(); })) << Output("agent");
    ASSERT_EQ(Delivered("sink").size(), 2u);
    // The original and the report are told apart by their recipients, not by their numbers.
    const int original = MessageTo("sink", "one@r.test");
    ASSERT_NE(original, 0);
    const std::string envelope = Delivered("sink")[original - 1];
    EXPECT_NE(envelope.find("\"three@r.test\""), std::string::npos);
    // Here the address is searched without quotes and in the whole envelope, so that it is found
    // absent in any form.
    EXPECT_EQ(envelope.find("two@r.test"), std::string::npos);

    const int report = MessageTo("sink", "sender@remote.example");
    Result parsed = Run({"/usr/bin/python3", kDir + "parse_report.py",
                         root_ + "/sink/msg-" + std::to_string(report) + ".eml"});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.out << Message("sink", report);
    EXPECT_NE(parsed.out.find("To: sender@remote.example"), std::string::npos) << parsed.out;
    // The report has to carry the peer's reply to the refused recipient word for word.
    EXPECT_NE(parsed.out.find("550 5.1.1 <two@r.test> no such user here"), std::string::npos) << parsed.out;
    // 221 is the SMTP reply to QUIT. It comes at the end of the dialogue and must not get into the
    // report beside the refusal.
    EXPECT_EQ(parsed.out.find("221"), std::string::npos) << parsed.out;
    EXPECT_TRUE(Empty("dead"));
}

TEST_F(RemoteSmtpTest, RefusedDataReportsEveryAcceptedRecipient)
{
    int port = StartPeer("sink", "authsink.py", {"--refuse-data", "one@d.test"});
    Gateway("*,127.0.0.1," + std::to_string(port) + "\n");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"one@d.test", "two@d.test"}));
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return Delivered("sink").size() >= 2 && Settled(); })) << Output("agent");
    std::string reports;
    for (int n = 1; n <= static_cast<int>(Delivered("sink").size()); ++n) {
        // Each message the sink took must be a report to the sender; the refused original must not
        // be among them.
        EXPECT_NE(Delivered("sink")[n - 1].find("sender@remote.example"), std::string::npos);
        reports += Message("sink", n);
    }
    EXPECT_EQ(Delivered("sink").size(), 2u);
    // The reports were joined into one text, so the test does not fix which of them names which
    // recipient.
    for (const char* address : {"one@d.test", "two@d.test"}) {
        EXPECT_NE(reports.find(address), std::string::npos) << address;
    }
    EXPECT_NE(reports.find("554 5.6.0 content refused"), std::string::npos) << reports;
}

// ---- Awkward peers ----

class AwkwardPeerTest : public RemoteSmtpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AwkwardPeerTest, MessageIsDelivered)
{
    const std::string mode = GetParam();
    const std::vector<std::string> recipients = {"a@peer.test", "b@peer.test"};
    int port = StartPeer("peer", "badpeer.py", {mode});
    SetDword(kAgentKey, "ESMTP", 1);
    Gateway("*,127.0.0.1," + std::to_string(port) + "\n");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", recipients));
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return MessageTo("peer", "a@peer.test") && MessageTo("peer", "b@peer.test"); }, 90))
        << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return Settled(); })) << Output("agent");
    const std::string commands = ReadFile(root_ + "/peer/commands.log");
    for (const std::string& r : recipients) {
        EXPECT_EQ(TimesDelivered("peer", r), 1) << r << "\n" << commands;
    }
    const int messages = static_cast<int>(Delivered("peer").size());
    for (int n = 1; n <= messages; ++n) {
        const std::string body = Message("peer", n);
        EXPECT_NE(body.find("Subject: entry B0000000001\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find("body of B0000000001\r\n"), std::string::npos) << body;
    }
    // No failure report: the deferral is no refusal.
    EXPECT_EQ(MessageTo("peer", "sender@remote.example"), 0) << commands;
    EXPECT_TRUE(Empty("dead"));
    if (mode == "dropdata") {
        // Deferred after the broken transfer, delivered by later tries. The
        // try schedule is judged per recipient against the clock, so a retry
        // pass that crosses a try point between the two may send them in two
        // dialogues; the dropped session itself took nothing.
        EXPECT_NE(commands.find("\"session\": 2"), std::string::npos) << commands;
        EXPECT_NE(SenderLog().find("SendGlbalMail:return code=451"), std::string::npos);
    } else {
        // One dialogue carries both recipients.
        EXPECT_EQ(messages, 1) << commands;
    }
    if (mode == "overflow") {
        // The overflowing EHLO reply is dropped whole and HELO follows.
        EXPECT_NE(commands.find("\"EHLO receiver.example\", \"HELO receiver.example\", \"MAIL"), std::string::npos)
            << commands;
    }
}

// The mode names consist of letters alone and can serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(Modes, AwkwardPeerTest,
                         ::testing::Values("multiline", "bare", "split", "overflow", "dropdata"),
                         [](const auto& info) { return std::string(info.param); });

// ---- Replies out of sequence ----

// A peer that answers a step with a reply of another class than the step
// awaits (354 to the end of the data, 250 to DATA, 334 to MAIL): each
// recipient goes to the retry store and none counts as delivered or is
// reported; once the table names a sound server, the retry delivers every
// recipient there exactly once.
class OutOfSequencePeerTest : public RemoteSmtpTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutOfSequencePeerTest, DeferredThenDeliveredBySoundServer)
{
    const int bad = StartPeer("peer", "badpeer.py", {GetParam()});
    const int good = StartPeer("sink", "authsink.py", {});
    SetDword(kAgentKey, "ESMTP", 1);
    Gateway("*,127.0.0.1," + std::to_string(bad) + "\n");
    const std::vector<std::string> recipients = {"a@peer.test", "b@peer.test"};
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", recipients));
    StartAgent();
    std::set<std::string> stored;
    ASSERT_TRUE(WaitFor([&] {
        AddStored(&stored);
        return stored.size() == recipients.size();
    })) << Listing() << Output("agent");
    EXPECT_EQ(stored, std::set<std::string>(recipients.begin(), recipients.end()));
    const std::string before = SenderLog();
    EXPECT_NE(before.find("reply out of sequence"), std::string::npos) << before;
    EXPECT_EQ(before.find("SendGlbalMail:return code=1\n"), std::string::npos) << before;
    EXPECT_NE(before.find("SendGlbalMail:return code=451\n"), std::string::npos) << before;
    EXPECT_TRUE(Empty("dead"));

    Gateway("*,127.0.0.1," + std::to_string(good) + "\n");
    ASSERT_TRUE(WaitFor([&] { return MessageTo("sink", "a@peer.test") && MessageTo("sink", "b@peer.test"); }, 120))
        << Listing() << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return Settled(); })) << Listing() << Output("agent");
    for (const std::string& r : recipients) {
        EXPECT_EQ(TimesDelivered("sink", r), 1) << r;
    }
    // No failure report anywhere.
    EXPECT_EQ(MessageTo("sink", "sender@remote.example"), 0);
    EXPECT_EQ(ReadFile(root_ + "/peer/commands.log").find("sender@remote.example\", \"RCPT To: <sender"),
              std::string::npos);
    EXPECT_TRUE(Empty("dead"));
}

INSTANTIATE_TEST_SUITE_P(Replies, OutOfSequencePeerTest, ::testing::Values("dot354", "data250", "mail334"),
                         [](const auto& info) { return std::string(info.param); });

// ---- TLS on marked lines ----

// A line marked "*" speaks implicit TLS to aiosmtpd, which asks for AUTH
// PLAIN; the test CA reaches zovds through SSL_CERT_FILE. A certificate
// the name or the trust store does not vouch for, or a server without TLS,
// defers the recipient with the reason in the log, and the server never
// sees AUTH.
struct TlsCase {
    const char* name;
    const char* pem;    // the server's certificate; nullptr: no TLS
    const char* host;   // the gateway's name in the table
    const char* reason; // nullptr: delivered
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class TlsGatewayTest : public RemoteSmtpTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsGatewayTest, DeliveredOnlyToAVerifiedServer)
{
    const TlsCase& c = GetParam();
    const std::string certs = root_ + "/certs/";
    ASSERT_EQ(Run({"/bin/bash", std::string(ZOV_SOURCE_DIR) + "/tests/support/makecerts.sh", certs}).exitCode, 0);
    std::vector<std::string> args = {"--auth", std::string(kUser) + ":" + kPassword};
    if (c.pem) {
        args.insert(args.end(), {"--tls", certs + c.pem});
    }
    const int port = StartPeer("sink", "authsink.py", args);
    SetDword(kAgentKey, "ESMTP", 1);
    SetText(kAgentKey, "SMTPAUTHMode", "PLAIN");
    SetText(kAgentKey, "SMTPAUTHId", kUser);
    SetText(kAgentKey, "SMTPAUTHPass", kPassword);
    Gateway(std::string("*,") + c.host + "," + std::to_string(port) + "*\n");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"to@tls.test"}));
    StartAgent({"SSL_CERT_FILE=" + certs + "ca.pem"});
    const std::string logs = [&] {
        if (c.reason == nullptr) {
            EXPECT_TRUE(WaitFor([&] { return MessageTo("sink", "to@tls.test") != 0 && Settled(); }))
                << Listing() << Output("agent");
        } else {
            EXPECT_TRUE(WaitFor([&] {
                return std::filesystem::exists(spool_ + "domains/tls.test-B0000000001-R0001/Domain.mri");
            })) << Listing() << Output("agent");
        }
        return AllLogs();
    }();
    const std::string events = Events("sink");
    if (c.reason == nullptr) {
        EXPECT_EQ(Delivered("sink").size(), 1u);
        EXPECT_NE(events.find("\"mechanism\": \"PLAIN\", \"ok\": true, \"tls\": true"), std::string::npos)
            << events;
        EXPECT_NE(logs.find("ConnectHost: TLS TLSv1."), std::string::npos);
    } else {
        EXPECT_EQ(events.find("\"auth\""), std::string::npos) << events;
        EXPECT_TRUE(Delivered("sink").empty());
        EXPECT_NE(ReadFile(spool_ + "domains/tls.test-B0000000001-R0001/Domain.mri").find("Err-code: 0\n"),
                  std::string::npos);
        const std::string failed =
            std::string("TLS with ") + c.host + ":" + std::to_string(port) + " failed: " + c.reason;
        EXPECT_NE(logs.find("ConnectHost: " + failed), std::string::npos) << logs;
        // The administrator sees it without the traces too.
        EXPECT_FALSE(LogLines(failed).empty()) << ReadFile(root_ + "/var/log/zov/Application.log");
        if (c.pem) {
            // The client did ask for TLS with the gateway's name.
            EXPECT_NE(events.find("\"server_name\": \"localhost\""), std::string::npos) << events;
        }
        EXPECT_TRUE(Empty("dead"));
    }
    for (const char* secret : {kPassword, "AHJlbGF5dXNlcgBQdy1zM2NyZXQtNDI="}) {
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TlsGatewayTest,
    ::testing::Values(TlsCase{"Trusted", "good.pem", "localhost", nullptr},
                      TlsCase{"AddressLiteral", "good.pem", "127.0.0.1", nullptr},
                      TlsCase{"WrongName", "wrongname.pem", "localhost",
                              "certificate verify failed: hostname mismatch"},
                      TlsCase{"Untrusted", "selfsigned.pem", "localhost",
                              "certificate verify failed: self-signed certificate"},
                      TlsCase{"PlainServer", nullptr, "localhost", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal in the greeting concerns the connection, not a recipient. The entry must therefore
// stay queued, with neither a report nor anything in dead/, although SendRefusalTime is 0.
TEST_F(RemoteSmtpTest, RefusedGreetingDefers)
{
    int port = StartPeer("peer", "badpeer.py", {"greet554"});
    Gateway("*,127.0.0.1," + std::to_string(port) + "\n");
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"a@peer.test"}));
    StartAgent();
    // The deferred group is kept in a directory named after the domain, the entry and R0001. This
    // test does not wait for Settled, since domains/ is meant to stay occupied.
    const std::string group = spool_ + "domains/peer.test-B0000000001-R0001/Domain.mri";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(group); })) << Listing() << Output("agent");
    EXPECT_NE(ReadFile(group).find("Err-code: 0\n"), std::string::npos) << ReadFile(group);
    EXPECT_NE(SenderLog().find("SendGlbalMail:return code=0"), std::string::npos);
    EXPECT_TRUE(Delivered("peer").empty());
    EXPECT_TRUE(Empty("dead"));
}

} // namespace
