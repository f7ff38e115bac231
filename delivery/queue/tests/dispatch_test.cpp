// The per-recipient dispatch of a queue scan under scripted operations:
// which hand-off each recipient gets, in which order, with which index,
// next hop and reply text, and what is left of the entry afterwards.
#include "delivery/ops/pending.h"
#include "delivery/ops/script.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/entrynames.h"
#include "queuetest.h"

#include <functional>

namespace {

// Writes queue entries, runs GetRCPFile over them and compares the calls that ScriptOps recorded
// with a list of expected call strings. The order inside a test matters: settings first, then the
// scripted answers, then the entry files, then the scan, and last the checks on calls and on the
// file names left in the queue. BranchTable runs one entry for each DispatchCase, while the tests
// after it cover what a row can't show, such as a refused hand-off, a stop in the middle of an
// entry or two pass modes in turn. The settings and the stop state are global, so QueueTest resets
// them around each test.
struct DispatchCase {
    const char* name;
    std::string entry;                          // entry name
    std::vector<std::string> recipients;
    std::function<void(ScriptOps&, DeliveryAgentSettings&)> script;
    std::vector<std::string> expected;          // calls, without the lookups' bookkeeping
    std::string sender = "<s@send.test>";
};

// The calls that show a decision; GetTryServer, RetryDomain and
// IsLocalDomain are asked for every recipient and only clutter the lists.
std::vector<std::string> Decisions(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        // rfind with start position 0 can match at the very beginning or not at all, which makes
        // it a prefix test. A call that merely carries one of these names in its arguments is
        // kept.
        if (c.rfind("GetTryServer", 0) == 0 || c.rfind("RetryDomain", 0) == 0 || c.rfind("IsLocalDomain", 0) == 0) {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

const std::string kE = "B0000000001";
// Start of the reply text for a domain that gets no hand-off. A row appends the domain and a line
// feed, so a changed wording in the engine breaks these rows together.
const std::string kCannot = "Unable to deliver to destination domain\n> Cannot resolve ";

std::vector<DispatchCase> Cases()
{
    // Each row gives name, entry, recipients, script and expected calls, and two-list rows may add
    // a sender as the last value. A null script keeps the ScriptOps defaults, under which a
    // domain's next hop is "mx." plus the domain and a remote send returns 1.
    return {
        {"local accepted", kE, {"a@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.localDomains = {"local.test"}; },
         {"GetSMTPServer(local.test,0)", "CheckLocalRecipient(a@local.test)", "SendLocalMail(a@local.test,1," + kE + ")"}},
        {"local refused reports", kE, {"x@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             o.localDomains = {"local.test"};
             // The reply text set here has to come back unchanged as the last argument of
             // ReturnMail. The next row also refuses the recipient, but with 1, 1 in the middle in
             // place of 0, 0.
             o.locals["x@local.test"] = {0, 0, 0, "550 no such user"};
         },
         {"GetSMTPServer(local.test,0)", "CheckLocalRecipient(x@local.test)", "ReturnMail(x@local.test,1,550 no such user)"}},
        {"local refused without report", kE, {"x@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             o.localDomains = {"local.test"};
             // With these values the check is the last call: the recipient is dropped with no
             // report, and the entry still counts as handled because its files must be gone.
             o.locals["x@local.test"] = {0, 1, 1, "550 closed list"};
         },
         {"GetSMTPServer(local.test,0)", "CheckLocalRecipient(x@local.test)"}},
        {"MailForward sends local domains by SMTP", kE, {"a@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings& s) {
             o.localDomains = {"local.test"};
             // The domain stays listed as local, yet neither CheckLocalRecipient nor SendLocalMail
             // may appear. The setting wins over the local domain list.
             s.MailForward = 1;
         },
         {"GetSMTPServer(local.test,0)", "SendGlbalMail(a@local.test,mx.local.test)=1", "outlog(a@local.test )"}},
        {"remote batches by domain", kE, {"a@r.test", "b@R.TEST", "c@s.test"}, nullptr,
         {"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test b@R.TEST,mx.r.test)=1", "outlog(a@r.test b@R.TEST )",
          "GetSMTPServer(s.test,0)", "SendGlbalMail(c@s.test,mx.s.test)=1", "outlog(c@s.test )"}},
        {"remote failure deferred", kE, {"a@r.test", "b@r.test", "c@s.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.smtpResults["r.test"] = 451; },
         {"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test b@r.test,mx.r.test)=451", "SendGlobalMailStatus(r.test,451)",
          "SetRetry(451,1,[a@r.test b@r.test],mx.r.test)", "GetSMTPServer(s.test,0)",
          "SendGlbalMail(c@s.test,mx.s.test)=1", "outlog(c@s.test )"}},
        {"remote failure bounced from its index", kE, {"z@s.test", "a@r.test", "b@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.smtpResults["r.test"] = 550; },
         {"GetSMTPServer(s.test,0)", "SendGlbalMail(z@s.test,mx.s.test)=1", "outlog(z@s.test )",
          "GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test b@r.test,mx.r.test)=550", "SendGlobalMailStatus(r.test,550)",
          "ReturnMail(a@r.test,2,)", "ReturnMail(b@r.test,3,)"}},
        {"bad domain reported without lookup", kE, {"a@x|y.test", "b@ok.test"}, nullptr,
         {"ReturnMail(a@x|y.test,1," + kCannot + "x|y.test\n)", "GetSMTPServer(ok.test,0)",
          "SendGlbalMail(b@ok.test,mx.ok.test)=1", "outlog(b@ok.test )"}},
        {"expired message reported", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.retryDomain = -1; },
         {"GetSMTPServer(r.test,0)", "ReturnMail(a@r.test,1," + kCannot + "r.test\n)"}},
        {"not due goes back to the store", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.tries["r.test"] = {3, 0}; },
         {"SetRetry(0,1,[a@r.test],)"}},
        {"not due keeps the stored code", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.tries["r.test"] = {6, 451}; },
         {"SetRetry(451,1,[a@r.test],)"}},
        {"try point 4 is position 2 and tried", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.tries["r.test"] = {4, 0}; },
         {"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test,mx.r.test)=1", "outlog(a@r.test )"}},
        {"try point 5 is odd position 3: the domain itself", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             // The first number is the try count and the second the stored reply code. Try 5 is
             // due, and as an odd position it skips the mail exchanger: the next hop is r.test,
             // not mx.r.test.
             o.tries["r.test"] = {5, 0};
             o.hops["r.test"] = {0, 1, 1, ""};
         },
         {"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test,r.test)=1", "outlog(a@r.test )"}},
        {"odd try without a lookup is reported", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             o.tries["r.test"] = {5, 0};
             // Same try as in the row before, but with 0, 0 in the middle of the lookup answer.
             // That difference alone turns a send to the domain itself into a report.
             o.hops["r.test"] = {0, 0, 0, ""};
         },
         {"GetSMTPServer(r.test,0)", "ReturnMail(a@r.test,1," + kCannot + "r.test\n)"}},
        {"no hop on an even try tries the domain", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.hops["r.test"] = {0, 0, 0, ""}; },
         {"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test,r.test)=1", "outlog(a@r.test )"}},
        {"no hop past max passes is reported", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             // The row before has the same empty lookup answer and still sends to r.test. At a
             // count of 240 the passes are used up, so the same answer ends in a report.
             o.tries["r.test"] = {240, 0};
             o.hops["r.test"] = {0, 0, 0, ""};
         },
         {"GetSMTPServer(r.test,0)", "ReturnMail(a@r.test,1," + kCannot + "r.test\n)"}},
        {"code set and N 11 tries every pass", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             // A stored code alone does not make a try due: count 6 with 451 goes back through
             // SetRetry in an earlier row, while count 11 with 451 is sent.
             o.tries["r.test"] = {11, 451};
             o.hops["r.test"] = {0, 1, 1, ""};
         },
         {"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test,r.test)=1", "outlog(a@r.test )"}},
        {"RetryRule 0 tries every pass", kE, {"a@r.test"},
         [](ScriptOps& o, DeliveryAgentSettings& s) {
             o.tries["r.test"] = {3, 0};
             // Count 3 is not due under the default rule and would end in SetRetry, as an earlier
             // row shows. With RetryRule 0 the same count is sent at once.
             s.RetryRule = 0;
         },
         {"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test,mx.r.test)=1", "outlog(a@r.test )"}},
        {"request mail between lists goes to the postmaster", kE, {"list2-request@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.localDomains = {"local.test"}; },
         {"GetSMTPServer(local.test,0)", "CheckLocalRecipient(list2-request@local.test)",
          "SendLocalMail(postmaster@ehlo.test,1," + kE + ")"},
         "<list1-request@local.test>"},
        {"request mail from a plain sender stays", kE, {"list2-request@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) { o.localDomains = {"local.test"}; },
         {"GetSMTPServer(local.test,0)", "CheckLocalRecipient(list2-request@local.test)",
          "SendLocalMail(list2-request@local.test,1," + kE + ")"}},
        {"list chunk goes by SMTP", "B0000000001-M0000000a", {"m@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             o.localDomains = {"local.test"};
             // This row and the next one script the same answer for the member. The entry name
             // makes the difference: with the -M part the mail leaves by SMTP although the domain
             // is local.
             o.locals["m@local.test"] = {1, 1, 0, ""};
         },
         {"GetSMTPServer(local.test,0)", "CheckLocalRecipient(m@local.test)",
          "SendGlbalMail(m@local.test,mx.local.test)=1", "outlog(m@local.test )"}},
        {"list member outside a chunk is delivered locally", kE, {"m@local.test"},
         [](ScriptOps& o, DeliveryAgentSettings&) {
             o.localDomains = {"local.test"};
             o.locals["m@local.test"] = {1, 1, 0, ""};
         },
         {"GetSMTPServer(local.test,0)", "CheckLocalRecipient(m@local.test)",
          "SendLocalMail(m@local.test,1," + kE + ")"}},
    };
}

class DispatchTest : public QueueTest {};

TEST_F(DispatchTest, BranchTable)
{
    for (const DispatchCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ScriptOps ops;
        // A script may change settings, as MailForward = 1 or RetryRule = 0 do, so each row starts
        // from defaults again or it would inherit the row before. The reset also wipes what SetUp
        // stored, which is why the spool directory and the postmaster are set once more. It has to
        // run before the script.
        AgentSettings() = DeliveryAgentSettings{};
        AgentSettings().SpoolDir = spool_;
        AgentSettings().PostMaster = "postmaster";
        if (c.script) {
            c.script(ops, AgentSettings());
        }
        MakeEntry(c.entry, c.recipients, c.sender);
        GetRCPFile("127.0.0.1", queue_, kPassModeAll, ops);
        // Comparing whole lists checks the order too, and makes an extra call fail as surely as a
        // missing one.
        EXPECT_EQ(Decisions(ops.Calls()), c.expected);
        // Handled: every file of the entry is gone.
        EXPECT_EQ(Names(queue_), std::vector<std::string>{});
    }
}

TEST_F(DispatchTest, SingleThreadTypeDefersFromTheTwentiethRecipient)
{
    AgentSettings().ThreadType = 0;
    std::vector<std::string> recipients;
    // Each recipient gets a domain of its own. Recipients that share a domain would be sent as one
    // batch, and the calls would no longer show where the limit falls.
    for (int k = 1; k <= 25; ++k) {
        recipients.push_back("u@d" + std::to_string(k) + ".test");
    }
    MakeEntry(kE, recipients);
    ScriptOps ops;
    GetRCPFile("", queue_, kPassModeAll, ops);
    std::vector<std::string> decisions = Decisions(ops.Calls());
    std::vector<std::string> expected;
    for (int k = 1; k <= 19; ++k) {
        std::string d = "d" + std::to_string(k) + ".test";
        expected.push_back("GetSMTPServer(" + d + ",0)");
        expected.push_back("SendGlbalMail(u@" + d + ",mx." + d + ")=1");
        expected.push_back("outlog(u@" + d + " )");
    }
    // From position 20 on, not even the server lookup is made: each recipient goes straight to
    // SetRetry with code 0, its own index and the plain domain as next hop. A recipient that is
    // merely not due has an empty next hop there instead.
    for (int k = 20; k <= 25; ++k) {
        std::string d = "d" + std::to_string(k) + ".test";
        expected.push_back("SetRetry(0," + std::to_string(k) + ",[u@" + d + "]," + d + ")");
    }
    EXPECT_EQ(decisions, expected);
}

TEST_F(DispatchTest, EmptyRecipientLineEndsTheRecipients)
{
    Write(queue_ + kE + ".MSG", "x\r\n.\r\n");
    // RcpText already ends with a line feed, so the one added here forms an empty line. The third
    // recipient behind it has the same domain as the first two: if it were read, it would turn up
    // in their batch.
    Write(queue_ + kE + ".RCP", RcpText({"a@r.test", "b@r.test"}) + "\nRecipient: <c@r.test>\n");
    ScriptOps ops;
    ops.smtpResults["r.test"] = 1;
    GetRCPFile("", queue_, kPassModeAll, ops);
    EXPECT_EQ(Decisions(ops.Calls()),
              (std::vector<std::string>{"GetSMTPServer(r.test,0)", "SendGlbalMail(a@r.test b@r.test,mx.r.test)=1",
                                        "outlog(a@r.test b@r.test )"}));
}

// A hand-off that is not taken puts the whole entry back: the waiting
// name returns, the message stays, the result lists go, and the same scan
// does not claim it again.
TEST_F(DispatchTest, NotTakenPutsTheEntryBack)
{
    struct NotTaken {
        const char* name;
        std::function<void(ScriptOps&)> script;
        const char* lastCall;
    };
    // Two of the cases end in ReturnMail by different paths. A retryDomain of -1 leads to the
    // report without any SMTP attempt, while 550 leads to it after the attempt has failed.
    std::vector<NotTaken> cases = {
        {"local delivery", [](ScriptOps& o) { o.localDomains = {"r.test"}; o.localTaken = false; }, "SendLocalMail"},
        {"deferral", [](ScriptOps& o) { o.smtpResults["r.test"] = 0; o.setRetryTaken = false; }, "SetRetry"},
        {"report", [](ScriptOps& o) { o.retryDomain = -1; o.returnTaken = false; }, "ReturnMail"},
        {"bounce", [](ScriptOps& o) { o.smtpResults["r.test"] = 550; o.returnTaken = false; }, "ReturnMail"},
    };
    for (const NotTaken& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptOps ops;
        c.script(ops);
        MakeEntry(kE, {"a@r.test", "b@r.test"});
        // Kept from before the scan, so that the file put back can be compared byte for byte and
        // not just by name.
        const std::string rcp = Read(queue_ + kE + ".RCP");
        GetRCPFile("", queue_, kPassModeAll, ops);
        EXPECT_EQ(Names(queue_), (std::vector<std::string>{kE + ".MSG", kE + ".RCP"}));
        EXPECT_EQ(Read(queue_ + kE + ".RCP"), rcp);
        std::vector<std::string> calls = Decisions(ops.Calls());
        // back() on an empty vector is undefined, so the test has to end here if nothing was
        // recorded.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().rfind(c.lastCall, 0), 0u) << calls.back();
        int handOffs = 0;
        for (const std::string& call : calls) {
            handOffs += call.rfind(c.lastCall, 0) == 0;
        }
        EXPECT_EQ(handOffs, 1);
        // The entry is meant to survive the scan, so the case has to clear it away itself before
        // the next one writes the same names.
        std::filesystem::remove(queue_ + kE + ".RCP");
        std::filesystem::remove(queue_ + kE + ".MSG");
    }
}

TEST_F(DispatchTest, StopLeavesTheEntryClaimed)
{
    struct StopOps : ScriptOps {
        bool SendLocalMail(const std::string& ns, DeliveryContext* c, const std::string& e, int i,
                           std::stop_token s) override
        {
            RequestAgentStop();
            return ScriptOps::SendLocalMail(ns, c, e, i, s);
        }
    } ops;
    ops.localDomains = {"r.test"};
    MakeEntry(kE, {"a@r.test", "b@r.test"});
    MakeEntry("B0000000002", {"c@r.test"});
    GetRCPFile("", queue_, kPassModeAll, ops);
    // The first entry keeps its claimed name .$CP and is not put back to .RCP, unlike after a
    // refused hand-off. Turning it back is the job of the recovery at the next start. The second
    // entry was never claimed.
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{kE + ".$CP", kE + ".MSG", "B0000000002.MSG", "B0000000002.RCP"}));
    int local = 0;
    for (const std::string& call : ops.Calls()) {
        local += call.rfind("SendLocalMail", 0) == 0;
    }
    EXPECT_EQ(local, 1);
}

// The pending operations take no hand-off: every entry, whatever its
// recipients, waits again unchanged after a pass.
TEST_F(DispatchTest, PendingOpsLeaveEveryEntryWaiting)
{
    // The three entries cover different ways through the dispatch: two domains with a batch of
    // two, a domain with a forbidden character, and an empty return path.
    MakeEntry("B0000000001", {"a@r.test", "b@r.test", "c@s.test"});
    MakeEntry("B0000000002", {"a@bad|domain.test"});
    MakeEntry("B0000000003", {"x@local.test"}, "<>");
    const std::string before1 = Read(queue_ + "B0000000001.RCP");
    PendingOps ops;
    // The second pass proves that the first one left the entries in a state that can be claimed
    // again.
    for (int pass = 0; pass < 2; ++pass) {
        GetRCPFile("", queue_, kPassModeAll, ops);
    }
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000001.MSG", "B0000000001.RCP", "B0000000002.MSG",
                                                       "B0000000002.RCP", "B0000000003.MSG", "B0000000003.RCP"}));
    EXPECT_EQ(Read(queue_ + "B0000000001.RCP"), before1);
}

TEST_F(DispatchTest, ModeOneTakesOnlyReceiverEntries)
{
    ScriptOps ops;
    MakeEntry("B0000000001", {"a@r.test"});
    MakeEntry("B0000000001-E001", {"b@r.test"});
    MakeEntry("B000000001", {"c@r.test"});   // nine characters
    MakeEntry("X0000000001", {"d@r.test"});
    // Of the four names, the receiver mode takes the one made of B and ten digits. A suffix such
    // as -E001, a missing digit or another first letter keeps an entry waiting.
    GetRCPFile("", queue_, kPassModeReceiver, ops);
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000001-E001.MSG", "B0000000001-E001.RCP", "B000000001.MSG",
                                                       "B000000001.RCP", "X0000000001.MSG", "X0000000001.RCP"}));
    // The other mode has no such name rule, so the three entries left over are handled now.
    GetRCPFile("", queue_, kPassModeAll, ops);
    EXPECT_EQ(Names(queue_), std::vector<std::string>{});
}

TEST(DomainNames, ForbiddenCharacters)
{
    // Each character is put in the middle of an otherwise good name, so a failure can have no
    // other cause. The streamed character tells which one slipped through.
    for (char c : std::string("\\/:,;*?\"<>|")) {
        EXPECT_EQ(IsValidDomainName(std::string("a") + c + "b.test"), 0) << c;
    }
    EXPECT_EQ(IsValidDomainName("a-b.example.test"), 1);
    // The check looks for forbidden characters and finds none in an empty name. A caller that
    // can't use an empty domain has to test for that itself.
    EXPECT_EQ(IsValidDomainName(""), 1);
}

} // namespace
