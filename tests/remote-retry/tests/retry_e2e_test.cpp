// The retry store and the failure reports end to end: zovds in the test's
// own network namespace, every domain routed by gateway.dat to an aiosmtpd
// peer that defers or refuses chosen recipients. Afterwards each recipient
// is in exactly one place: delivered, in the store, or reported.
#include "tests/support/loopback.h"
#include "tests/support/netns/netns.h"
#include "tests/zovds/tests/agent-e2e.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <set>

namespace {

using namespace agente2e;

const std::string kSink = std::string(ZOV_SOURCE_DIR) + "/tests/remote-retry/sink.py";
const std::string kParse = std::string(ZOV_SOURCE_DIR) + "/tests/support/parse_mail.py";
// Try numbers at which a group recorded with code 451 is expected to be due. The first test checks
// both directions: a look-up numbered 4 must lead to a try, one numbered 3 must be skipped.
constexpr unsigned kTryPoints[] = {0, 2, 4, 5, 7, 8, 10, 11, 15, 16, 29, 30, 59, 60, 119, 120};

// std::getline drops each '\n' and adds no empty element for a final one, so "a\nb\n" gives two
// lines. A '\r' would stay in the text.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// `line` is `label` followed by one or more digits.
bool Numbered(const std::string& line, const std::string& label)
{
    // The strict size comparison is what demands a digit: "Try-number: " alone fails, "Try-number:
    // 2" passes and "Try-number: 2x" fails on the x.
    return line.size() > label.size() && line.compare(0, label.size(), label) == 0 &&
           line.find_first_not_of("0123456789", label.size()) == std::string::npos;
}

// Each test starts the sink first, then queues its entry with Receive, then starts the agent. The
// sink has to be up by then, because gateway.dat sends all mail to port_, the failure reports
// included.
class RemoteRetryTest : public AgentTest {
protected:
    void SetUp() override
    {
        ZOV_REQUIRE_NETNS();
        AgentTest::SetUp();
        spool_ = root_ + "/var/spool/zov/mail/";
        sinkDir_ = root_ + "/sink";
        std::filesystem::create_directories(sinkDir_);
        // Entries are written before the agent first starts.
        std::filesystem::create_directories(queue_);
        // The same port goes into gateway.dat below and onto the sink's command line, so it is
        // chosen once, before either is used.
        port_ = loopback::FreePort();
        ASSERT_NE(port_, 0);
        SetDword(kAgentParameters, "Timeout", 1);
        // DeferredThenDeliveredAtTheTryPoints reads its evidence from the senderlog, so the log
        // must be on.
        SetDword(kAgentKey, "SenderlogEnabled", 1);
        SetDword(kAgentKey, "RetryRule", 1);
        SetDword(kAgentKey, "SendRefusalTime", 0);
        // ExpiredMessageIsReportedCannotResolve ages its entry by 25 hours to pass this 24; change
        // the two together.
        SetDword(kAgentKey, "SendOtherTime", 24);
        // Expected again as the envelope sender of the failure report.
        SetText(kSuiteKey, "PostMaster", "postmaster@here.test");
        SetText("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer", "127.0.0.1");
        std::filesystem::create_directories(root_ + "/etc/zov");
        // The temporary stream is closed at the end of this statement, so the line is on disk
        // before any agent can read it.
        std::ofstream(root_ + "/etc/zov/gateway.dat") << "*,127.0.0.1," << port_ << "\n";
    }
    void TearDown() override
    {
        // agent_ is still null when SetUp was skipped or failed, or a test ended before
        // StartAgent; gtest runs TearDown in those cases too.
        if (agent_) {
            Interrupt(*agent_);
        }
        AgentTest::TearDown();
    }

    void StartSink(const std::vector<std::string>& rules)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", kSink, std::to_string(port_), sinkDir_};
        argv.insert(argv.end(), rules.begin(), rules.end());
        sink_ = Start(argv, "sink");
        // Waiting for the sink's `ready` file keeps the agent's first connection from coming too
        // early, which would add a failure the tests don't count.
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(sinkDir_ + "/ready"); })) << Output("sink");
    }
    void StartAgent()
    {
        ASSERT_EQ(Run({kZovds, "-install"}).exitCode, 0);
        agent_ = Start({kZovds, "-debug"}, "agent");
    }

    // The envelope recipients of every message the sink took, by message.
    std::vector<std::string> Delivered()
    {
        std::vector<std::string> out;
        // Numbers are taken to run from 1 without a gap: the scan ends at the first missing file.
        // Element k therefore belongs to message k + 1, which MessageTo and the tests rely on.
        for (int n = 1; std::filesystem::exists(sinkDir_ + "/msg-" + std::to_string(n) + ".json"); ++n) {
            out.push_back(ReadFile(sinkDir_ + "/msg-" + std::to_string(n) + ".json"));
        }
        return out;
    }
    // The number of the sink's message whose envelope recipients hold
    // `address`; 0 when none.
    int MessageTo(const std::string& address)
    {
        std::vector<std::string> all = Delivered();
        for (std::size_t k = 0; k < all.size(); ++k) {
            const std::size_t to = all[k].find("\"to\": [");
            if (to != std::string::npos && all[k].find("\"" + address + "\"", to) != std::string::npos) {
                return static_cast<int>(k + 1);
            }
        }
        return 0;
    }
    std::string ParseMessage(int n)
    {
        Result r = Run({"/usr/bin/python3", kParse, "--json", sinkDir_ + "/msg-" + std::to_string(n) + ".eml"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    int RcptEvents(const std::string& address, int reply)
    {
        std::istringstream in(ReadFile(sinkDir_ + "/events.log"));
        std::string line;
        int n = 0;
        const std::string to = "\"to\": \"" + address + "\"";
        const std::string code = "\"reply\": " + std::to_string(reply);
        while (std::getline(in, line)) {
            // Adds 1 for a line holding both the address and the reply code. It counts attempts
            // and not deliveries, so a recipient accepted again on each retry is counted each
            // time.
            n += line.find(to) != std::string::npos && line.find(code) != std::string::npos;
        }
        return n;
    }
    int DataDeferrals()
    {
        std::istringstream in(ReadFile(sinkDir_ + "/events.log"));
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            n += line.find("\"data-command\"") != std::string::npos;
        }
        return n;
    }
    std::string SenderLog()
    {
        std::string text;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(spool_ + "senderlog")) {
            names.push_back(e.path().string());
        }
        // directory_iterator gives no fixed order. The try-point check pairs each skip line with
        // the look-up before it, so the logs are joined in name order.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            text += ReadFile(n);
        }
        return text;
    }
    bool StoreEmpty()
    {
        // is_empty throws when a directory does not exist, so call this only once the agent has
        // created both.
        return std::filesystem::is_empty(spool_ + "domains") && std::filesystem::is_empty(spool_ + "holding");
    }
    bool QueueEmpty() { return std::filesystem::is_empty(queue_); }

    std::string spool_;
    std::string sinkDir_;
    int port_ = 0;
    std::unique_ptr<Child> sink_;
    std::unique_ptr<Child> agent_;
};

TEST_F(RemoteRetryTest, DeferredThenDeliveredAtTheTryPoints)
{
    StartSink({"--defer-data", "2"});
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000001", {"one@retry.test"}));
    const std::int64_t received = time(nullptr);
    StartAgent();

    // The first deferral files the group with its record.
    const std::string dir = spool_ + "domains/retry.test-B0000000001-R0001/";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir + "Domain.mri"); })) << Output("agent");
    const std::string record = ReadFile(dir + "Domain.mri");
    std::vector<std::string> lines = Lines(record);
    // Fatal, because the lines are indexed below; it also rules out an empty record before back()
    // is called.
    ASSERT_EQ(lines.size(), 4u) << record;
    EXPECT_EQ(record.back(), '\n');
    EXPECT_EQ(record.find('\r'), std::string::npos);
    // The record names the gateway's address, not the recipient's domain, which shows in the
    // directory name.
    EXPECT_EQ(lines[0], "Domain-name: 127.0.0.1");
    ASSERT_TRUE(Numbered(lines[1], "Last-tried: ")) << record;
    EXPECT_TRUE(Numbered(lines[2], "Try-number: ")) << record;
    EXPECT_EQ(lines[3], "Err-code: 451");
    // The sum needs more than 32 bits and the cast keeps the low 32, as the record's number is
    // compared in that width.
    const std::uint32_t expected = static_cast<std::uint32_t>(received + 11644473600LL);
    // The label is 12 characters long. The unsigned difference accepts 0 to 30 seconds after
    // `received`; a time one second earlier wraps to 4294967295 and fails.
    EXPECT_LE(static_cast<std::uint32_t>(std::stoul(lines[1].substr(12)) - expected), 30u) << record;

    ASSERT_TRUE(WaitFor([&] { return MessageTo("one@retry.test") != 0; }, 120)) << Output("agent");
    EXPECT_EQ(DataDeferrals(), 2);
    // The sink accepts the recipient before it defers DATA, so two deferred attempts and the final
    // one make three.
    EXPECT_EQ(RcptEvents("one@retry.test", 250), 3);
    ASSERT_TRUE(WaitFor([&] { return StoreEmpty() && QueueEmpty(); })) << Output("agent");
    EXPECT_EQ(Delivered().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(spool_ + "dead"));

    // The senderlog names the try number of every look-up: the group was
    // tried only at try points (from its record: code 451), and skipped
    // at every other number.
    std::vector<std::pair<unsigned, bool>> looks; // N, due
    const std::string lookText = "GetRCPFile:nMaxTry = ";
    for (const std::string& line : Lines(SenderLog())) {
        const std::size_t at = line.find(lookText);
        if (at != std::string::npos && line.find(", code= 451") != std::string::npos) {
            // A look-up counts as due until a skip line follows it. std::stoul stops at the first
            // non-digit, so the rest of the line does no harm.
            looks.push_back({static_cast<unsigned>(std::stoul(line.substr(at + lookText.size()))), true});
        } else if (line.find("It is not the time of the retry.") != std::string::npos && !looks.empty()) {
            looks.back().second = false;
        }
    }
    std::vector<unsigned> tried;
    for (const auto& [n, due] : looks) {
        const bool point = std::find(std::begin(kTryPoints), std::end(kTryPoints), n) != std::end(kTryPoints);
        EXPECT_EQ(due, point) << "try number " << n;
        if (due) {
            tried.push_back(n);
        }
    }
    // Three attempts give only two due look-ups: the first attempt came before any record with
    // code 451 existed.
    ASSERT_EQ(tried.size(), 2u) << SenderLog();
    EXPECT_LT(tried[0], tried[1]);
}

TEST_F(RemoteRetryTest, ExpiredMessageIsReportedCannotResolve)
{
    StartSink({});
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000002", {"old@retry.test"}));
    const std::string msg = queue_ + "B0000000002.MSG";
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
    // The age is set after Receive has written the file and before the agent starts, so the agent
    // never sees the entry as fresh.
    std::filesystem::last_write_time(msg, old);
    StartAgent();

    ASSERT_TRUE(WaitFor([&] { return MessageTo("sender@remote.example") != 0; }, 120)) << Output("agent");
    const int n = MessageTo("sender@remote.example");
    // The wait above guarantees n is at least 1, so n - 1 is a valid index. This is the envelope
    // sender; the header's From, checked below, is a different address.
    EXPECT_NE(Delivered()[n - 1].find("\"from\": \"postmaster@here.test\""), std::string::npos)
        << Delivered()[n - 1];
    const std::string json = ParseMessage(n);
    for (const char* expected : {"\"crlf_only\": true", "\"defects\": 0", "\"subject\": \"Delivery failure\"",
                                 "\"from\": \"postmaster@receiver.example\"", "\"to\": \"sender@remote.example\"",
                                 "\"old@retry.test\"", "\"> Unable to deliver to destination domain\"",
                                 "\"> Cannot resolve retry.test\"", "\"Subject: entry B0000000002\""}) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
    }
    // The expired entry must not reach the sink as an accepted recipient, not even once.
    EXPECT_EQ(RcptEvents("old@retry.test", 250), 0);
    ASSERT_TRUE(WaitFor([&] { return StoreEmpty() && QueueEmpty(); })) << Output("agent");
}

TEST_F(RemoteRetryTest, RefusedRecipientIsReported)
{
    StartSink({"--refuse", "two@retry.test"});
    ASSERT_NO_FATAL_FAILURE(Receive("B0000000003", {"one@retry.test", "two@retry.test", "three@retry.test"}));
    StartAgent();

    // The report and the delivery may arrive in either order, so both are awaited and then found
    // by address, not by number.
    ASSERT_TRUE(WaitFor([&] { return MessageTo("sender@remote.example") != 0 && MessageTo("one@retry.test") != 0; },
                        120))
        << Output("agent");
    const int delivered = MessageTo("one@retry.test");
    EXPECT_NE(Delivered()[delivered - 1].find("\"three@retry.test\""), std::string::npos);
    // Searches the whole envelope record, so the refused address may not appear in any field of
    // the delivered message.
    EXPECT_EQ(Delivered()[delivered - 1].find("two@retry.test"), std::string::npos);

    const std::string json = ParseMessage(MessageTo("sender@remote.example"));
    for (const char* expected :
         {"\"crlf_only\": true", "\"defects\": 0", "\"subject\": \"Delivery failure\"",
          "\"to\": \"sender@remote.example\"", "\"message-id\": \"<B0000000003@receiver.example>\"",
          "\"two@retry.test\"", "\"> 550 5.1.1 <two@retry.test> no such user here\"",
          "\"Your message reads (in part):\"", "\"Subject: entry B0000000003\"", "\"body of B0000000003\""}) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
    }
    // Only the refused recipient is named as failed.
    EXPECT_NE(json.find("delivery problems to the following recipients:\", \"two@retry.test\", \"\""),
              std::string::npos)
        << json;
    ASSERT_TRUE(WaitFor([&] { return StoreEmpty() && QueueEmpty(); })) << Output("agent");
    // One delivery for the two accepted recipients plus one report; a third message would mean a
    // duplicate of either. It is counted after the store and queue have emptied, when nothing is
    // left to send.
    EXPECT_EQ(Delivered().size(), 2u);
}

} // namespace
