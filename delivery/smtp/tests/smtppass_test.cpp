// The SMTP client inside the queue pass: the real client against a
// scripted server, every other hand-off scripted. What the pass does with
// the lists and the context the dialogue leaves: the group is deferred
// under the dialogue's domain (not the line read ahead), and a failure
// reports accepted-but-unconfirmed recipients as well as refused ones.
#include "delivery/ops/script.h"
#include "delivery/queue/engine.h"
#include "delivery/smtp/smtpclient.h"
#include "fakeserver.h"
#include "smtptest.h"

#include <algorithm>

namespace {

class RealSmtpOps : public ScriptOps {
public:
    int port = 0;
    std::vector<std::string> retryDomains;

    int GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                      DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop) override
    {
        int r = ScriptOps::GetSMTPServer(nameServers, domain, messagePath, context, lookupDone, hopChosen, stop);
        context->port = static_cast<DWORD>(port);
        return r;
    }
    int SendGlbalMail(DeliveryContext* context, std::stop_token stop) override
    {
        return ::SendGlbalMail(context, stop);
    }
    bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop) override
    {
        retryDomains.push_back(context->recipientDomain);
        return ScriptOps::SetRetry(context, errorCode, recipientIndex, stop);
    }
};

const std::vector<SmtpStep> kPartlyRefusedThenDataDeferred = {
    {"", "220 mx.test\r\n"},
    {"HELO", "250 mx.test\r\n"},
    {"MAIL", "250 ok\r\n"},
    {"RCPT To: <a@d.test>", "250 ok\r\n"},
    {"RCPT To: <b@d.test>", "550 no such user\r\n"},
    {"DATA", "451 try later\r\n"},
};

class SmtpPass : public SmtpTest {
protected:
    void Entry()
    {
        Write(queue_ + "B0000000001.MSG", "Subject: t\r\n\r\nbody\r\n.\r\n");
        Write(queue_ + "B0000000001.RCP", "Message-ID: <tag1@ehlo.test>\nReturn-path: <s@send.test>\n"
                                          "Recipient: <a@d.test>\nRecipient: <b@d.test>\n"
                                          "Recipient: <c@other.test>\n");
    }
    // One pass over Entry() with d.test served by a peer that refuses
    // b@d.test and defers the data; c@other.test is local.
    void PassPartlyRefused(RealSmtpOps& ops)
    {
        AgentSettings().RetryRule = 0;
        Entry();
        FakeSmtpServer server(kPartlyRefusedThenDataDeferred);
        ops.port = server.port();
        ops.hops["d.test"].host = "127.0.0.1";
        ops.localDomains.insert("other.test");
        GetRCPFile("", queue_, 258, ops);
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& prefix)
    {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; });
    }
};

TEST_F(SmtpPass, DeferredGroupKeepsTheDialoguesDomain)
{
    RealSmtpOps ops;
    ops.retriedCodes.insert(553);
    PassPartlyRefused(ops);
    const auto calls = ops.Calls();
    EXPECT_TRUE(Has(calls, "SetRetry(553,1,[a@d.test b@d.test],127.0.0.1)")) << ::testing::PrintToString(calls);
    EXPECT_EQ(ops.retryDomains, std::vector<std::string>{"d.test"});
    EXPECT_TRUE(Has(calls, "SendLocalMail(c@other.test")) << ::testing::PrintToString(calls);
    EXPECT_FALSE(Exists(queue_ + "B0000000001.MSG"));
}

TEST_F(SmtpPass, FailureReportsAcceptedAndRefused)
{
    RealSmtpOps ops;
    PassPartlyRefused(ops);
    const auto calls = ops.Calls();
    EXPECT_TRUE(Has(calls, "SendGlobalMailStatus(d.test,553)")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(Has(calls, "ReturnMail(a@d.test,2,550 no such user")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(Has(calls, "ReturnMail(b@d.test,1,550 no such user")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(Has(calls, "SendLocalMail(c@other.test")) << ::testing::PrintToString(calls);
    EXPECT_FALSE(Exists(queue_ + "B0000000001.$OK"));
    EXPECT_FALSE(Exists(queue_ + "B0000000001.$NG"));
}

} // namespace
