// Whole dialogues against a scripted server: the commands sent, the code
// returned, the result lists left and where the context stands in the
// recipient file afterwards.
#include "delivery/ops/script.h"
#include "delivery/smtp/smtpclient.h"
#include "delivery/smtp/smtpcodes.h"
#include "fakeserver.h"
#include "smtptest.h"

namespace {

// One exchange each: the text the server expects, then its reply. The greeting expects nothing
// because the server speaks first. Tests string these into a script and replace the step that is
// to fail.
const SmtpStep kGreet{"", "220 mx.test ready\r\n"};
const SmtpStep kEhlo{"EHLO ehlo.test", "250-mx.test\r\n250 8BITMIME\r\n"};
const SmtpStep kHelo{"HELO ehlo.test", "250 mx.test\r\n"};
const SmtpStep kMail{"MAIL From: <s@send.test>", "250 sender ok\r\n"};
const SmtpStep kData{"DATA", "354 go ahead\r\n"};
const SmtpStep kDot{".", "250 queued as 1\r\n"};
const SmtpStep kQuit{"QUIT", "221 bye\r\n"};

// The default reply accepts the recipient; a test passes a refusal, or "<close>" to break the
// connection at this address.
SmtpStep Rcpt(const std::string& address, const std::string& reply = "250 ok\r\n")
{
    return {"RCPT To: <" + address + ">", reply};
}

class SmtpDialogue : public SmtpTest {
protected:
    int Run(FakeSmtpServer& server)
    {
        context_.port = static_cast<DWORD>(server.port());
        return SendGlbalMail(&context_, {});
    }
    std::vector<std::string> Commands(FakeSmtpServer& server)
    {
        std::vector<std::string> out;
        for (const std::string& line : server.Lines()) {
            // Cuts at the first space, so "AUTH PLAIN ..." becomes "AUTH"; a line without a space,
            // such as a base64 answer, is kept whole.
            out.push_back(line.substr(0, line.find(' ')));
        }
        return out;
    }
    // The line the queue pass goes on with, as its address ("" at the end).
    std::string NextLine() const
    {
        return context_.lastRead ? RecipientAddress(EntryLineValue(*context_.lastRead)) : std::string();
    }
};

TEST_F(SmtpDialogue, BatchOfOneDomainIsDeliveredAndTheNextDomainWaits)
{
    Claim({"a@d.test", "b@D.TEST", "c@other.test", "d@d.test"});
    FakeSmtpServer server({kGreet, kHelo, kMail, Rcpt("a@d.test"), Rcpt("b@D.TEST"), kData, kDot, kQuit});
    EXPECT_EQ(Run(server), 1);
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"HELO ehlo.test", "MAIL From: <s@send.test>",
                                                          "RCPT To: <a@d.test>", "RCPT To: <b@D.TEST>", "DATA",
                                                          "QUIT"}));
    // The message file already ends in its dot line, which must arrive once and not be doubled.
    EXPECT_EQ(server.Data(), "Subject: t\r\n\r\nbody\r\n.\r\n");
    EXPECT_FALSE(Exists(context_.acceptedPath));
    EXPECT_FALSE(Exists(context_.refusedPath));
    // The context has moved on to the line that ended the batch, so the delivered addresses can be
    // read only from acceptedList.
    EXPECT_EQ(context_.recipient, "c@other.test");
    EXPECT_EQ(context_.recipientDomain, "other.test");
    EXPECT_EQ(NextLine(), "c@other.test");
    EXPECT_EQ(context_.acceptedList, "a@d.test b@D.TEST ");
    EXPECT_EQ(context_.acceptedCount, 2u);
}

TEST_F(SmtpDialogue, LastRecipientOfTheFileLeavesTheEndShown)
{
    Claim({"a@d.test"});
    FakeSmtpServer server({kGreet, kHelo, kMail, Rcpt("a@d.test"), kData, kDot, kQuit});
    EXPECT_EQ(Run(server), 1);
    // An empty lastRead is the sign that the file is used up; `recipient` keeps the old address,
    // as no line came to replace it, and so cannot serve as that sign.
    EXPECT_FALSE(context_.lastRead.has_value());
    EXPECT_EQ(context_.recipient, "a@d.test");
}

TEST_F(SmtpDialogue, OneRefusedRecipientAmongThree)
{
    Claim({"a@d.test", "b@d.test", "c@d.test"});
    FakeSmtpServer server({kGreet, kHelo, kMail, Rcpt("a@d.test"), Rcpt("b@d.test", "550 5.1.1 no such user b\r\n"),
                           Rcpt("c@d.test"), kData, kDot, kQuit});
    // The message was delivered to a and c, yet the one refusal decides the result. The accepted
    // list is gone because those two need nothing more; only b stays listed.
    EXPECT_EQ(Run(server), 553);
    EXPECT_FALSE(Exists(context_.acceptedPath));
    EXPECT_EQ(Refused(), "b@d.test\n");
    // The report quotes the refusal, not the QUIT reply.
    EXPECT_EQ(context_.replyText, "550 5.1.1 no such user b\r\n");
}

TEST_F(SmtpDialogue, RefusedBeforeTheRecipients)
{
    struct Row {
        const char* what;
        std::vector<SmtpStep> script;
        int code;
    };
    // Failures up to HELO give 0. From MAIL on the code tells more: 550 is passed on, 554 comes
    // out as 553 and a lost connection as 451.
    const Row rows[] = {
        {"421 greeting", {{"", "421 busy\r\n"}}, 0},
        {"554 greeting", {{"", "554 no service\r\n"}}, 0},
        {"closed at once", {{"", "<close>"}}, 0},
        {"HELO refused", {kGreet, {"HELO", "501 bad name\r\n"}}, 0},
        {"MAIL refused", {kGreet, kHelo, {"MAIL", "550 sender refused\r\n"}}, 550},
        {"554 to MAIL after HELO", {kGreet, kHelo, {"MAIL", "554 no\r\n"}}, 553},
        {"closed after MAIL", {kGreet, kHelo, {"MAIL", "<close>"}}, 451},
    };
    for (const Row& r : rows) {
        // Both share a domain, but the dialogue ends before any RCPT, so only the first is used up
        // and listed as refused.
        Claim({"a@d.test", "b@d.test"});
        FakeSmtpServer server(r.script);
        EXPECT_EQ(Run(server), r.code) << r.what;
        EXPECT_EQ(Refused(), "a@d.test\n") << r.what;
        EXPECT_FALSE(Exists(context_.acceptedPath)) << r.what;
        // The failed recipient is handled; the pass goes on with the next.
        EXPECT_EQ(NextLine(), "b@d.test") << r.what;
        // Claim opens the same paths again for the next row, and a refused list left behind would
        // mix into that row's result.
        context_.rcpFile.Close();
        std::filesystem::remove(context_.refusedPath);
    }
}

TEST_F(SmtpDialogue, DataRefusedOrBroken)
{
    struct Row {
        const char* what;
        SmtpStep data;
        SmtpStep dot;
        int code;
        const char* accepted; // what .$OK holds afterwards
        const char* refused;  // what .$NG holds afterwards
    };
    // A permanent refusal puts both recipients in the refused list, even when the reply names only
    // one of them. A 451 or a lost connection leaves them in the accepted list: accepted by RCPT,
    // but with no confirmed delivery. Here 554 stays 554, unlike at MAIL.
    const Row rows[] = {
        {"DATA refused", {"DATA", "554 no data\r\n"}, {"", ""}, 554, nullptr, "a@d.test\nb@d.test\n"},
        {"DATA deferred", {"DATA", "451 later\r\n"}, {"", ""}, 451, "a@d.test\nb@d.test\n", nullptr},
        {"final reply names one", kData, {".", "550 <a@d.test> mailbox full\r\n"}, 550, nullptr,
         "a@d.test\nb@d.test\n"},
        {"final reply refuses", kData, {".", "554 content refused\r\n"}, 554, nullptr, "a@d.test\nb@d.test\n"},
        {"dropped mid-DATA", {"DATA", "354<drop>"}, {"", ""}, 451, "a@d.test\nb@d.test\n", nullptr},
        {"dropped before the final reply", kData, {".", "<close>"}, 451, "a@d.test\nb@d.test\n", nullptr},
    };
    for (const Row& r : rows) {
        Claim({"a@d.test", "b@d.test"});
        std::vector<SmtpStep> script{kGreet, kHelo, kMail, Rcpt("a@d.test"), Rcpt("b@d.test"), r.data};
        // An empty `expect` marks a row that ends at DATA and so has no final reply to script.
        if (!r.dot.expect.empty()) {
            script.push_back(r.dot);
        }
        FakeSmtpServer server(script);
        EXPECT_EQ(Run(server), r.code) << r.what;
        // "-" stands for a missing file, since Accepted() would give "" for both a missing and an
        // empty one.
        EXPECT_EQ(Exists(context_.acceptedPath) ? Accepted() : std::string("-"), r.accepted ? r.accepted : "-")
            << r.what;
        EXPECT_EQ(Exists(context_.refusedPath) ? Refused() : std::string("-"), r.refused ? r.refused : "-")
            << r.what;
        // RCPT has used up both lines before DATA, so the pass stands at the end whichever way the
        // data fails.
        EXPECT_FALSE(context_.lastRead.has_value()) << r.what;
        context_.rcpFile.Close();
        // Removing a file that does not exist is no error, so both lists can be cleared whichever
        // one the row left.
        std::filesystem::remove(context_.acceptedPath);
        std::filesystem::remove(context_.refusedPath);
    }
}

TEST_F(SmtpDialogue, ReplyOutOfSequenceEndsTheDialogueAndDefers)
{
    struct Row {
        const char* what;
        const char* authMode; // nullptr: HELO, no AUTH
        std::vector<SmtpStep> script; // after the greeting
        const char* last;     // the last command the server got
        int code;
        const char* accepted; // what .$OK holds afterwards ("-": none)
        const char* refused;  // what .$NG holds afterwards
    };
    const SmtpStep ehloAuth{"EHLO", "250-mx.test\r\n250 AUTH LOGIN PLAIN\r\n"};
    const Row rows[] = {
        {"354 after the data", nullptr,
         {kHelo, kMail, Rcpt("a@d.test"), Rcpt("b@d.test"), kData, {".", "354 more\r\n"}}, "DATA", 451,
         "a@d.test\nb@d.test\n", "-"},
        {"250 to DATA", nullptr, {kHelo, kMail, Rcpt("a@d.test"), Rcpt("b@d.test"), {"DATA", "250 ok\r\n"}}, "DATA",
         451, "a@d.test\nb@d.test\n", "-"},
        {"334 to MAIL", nullptr, {kHelo, {"MAIL", "334 VXNlcm5hbWU6\r\n"}}, "MAIL From: <s@send.test>", 451, "-",
         "a@d.test\n"},
        {"354 to RCPT", nullptr, {kHelo, kMail, Rcpt("a@d.test"), Rcpt("b@d.test", "354 go ahead\r\n")},
         "RCPT To: <b@d.test>", 451, "a@d.test\n", "b@d.test\n"},
        {"354 to EHLO", "PLAIN", {{"EHLO", "354 go ahead\r\n"}}, "EHLO ehlo.test", 0, "-", "a@d.test\n"},
        {"235 to AUTH LOGIN", "LOGIN", {ehloAuth, {"AUTH LOGIN", "235 ok\r\n"}}, "AUTH LOGIN", 451, "-",
         "a@d.test\n"},
        {"334 after AUTH PLAIN", "PLAIN", {ehloAuth, {"AUTH PLAIN", "334 \r\n"}}, "AUTH PLAIN AHUAcA==", 451, "-",
         "a@d.test\n"},
    };
    for (const Row& r : rows) {
        AgentSettings().ESMTP = r.authMode ? 1 : 0;
        AgentSettings().SMTPAUTHMode = r.authMode ? r.authMode : "";
        AgentSettings().SMTPAUTHId = "u";
        AgentSettings().SMTPAUTHPass = "p";
        Claim({"a@d.test", "b@d.test"});
        std::vector<SmtpStep> script{kGreet};
        script.insert(script.end(), r.script.begin(), r.script.end());
        FakeSmtpServer server(script);
        const int code = Run(server);
        EXPECT_EQ(code, r.code) << r.what;
        // Deferred, whatever the retry count says.
        EXPECT_TRUE(FailureDefers(code, 0, 0, 0)) << r.what;
        // Nothing follows: neither the message as commands nor QUIT.
        ASSERT_FALSE(server.Lines().empty()) << r.what;
        EXPECT_EQ(server.Lines().back(), r.last) << r.what;
        EXPECT_EQ(Exists(context_.acceptedPath) ? Accepted() : std::string("-"), r.accepted) << r.what;
        EXPECT_EQ(Exists(context_.refusedPath) ? Refused() : std::string("-"), r.refused) << r.what;
        context_.rcpFile.Close();
        std::filesystem::remove(context_.acceptedPath);
        std::filesystem::remove(context_.refusedPath);
    }
    EXPECT_NE(SenderLog().find("reply out of sequence.(354 more)"), std::string::npos);
}

TEST_F(SmtpDialogue, MarkedLineSendsNothingInClear)
{
    AgentSettings().ESMTP = 1;
    AgentSettings().SMTPAUTHMode = "PLAIN";
    AgentSettings().SMTPAUTHId = "user";
    AgentSettings().SMTPAUTHPass = "s3cret-pw";
    Claim({"a@d.test", "b@d.test"});
    // A plain server on a line marked for TLS: the handshake fails.
    FakeSmtpServer server({kGreet, {"EHLO", "250-mx.test\r\n250 AUTH PLAIN\r\n"}, {"AUTH PLAIN", "235 ok\r\n"},
                           kMail, Rcpt("a@d.test"), Rcpt("b@d.test"), kData, kDot, kQuit});
    context_.sslMark = 1;
    EXPECT_EQ(Run(server), 0);
    for (const std::string& line : server.Lines()) {
        for (const char* command : {"EHLO", "HELO", "AUTH", "MAIL", "RCPT"}) {
            EXPECT_EQ(line.find(command), std::string::npos) << line;
        }
    }
    EXPECT_EQ(Refused(), "a@d.test\n");
    EXPECT_EQ(NextLine(), "b@d.test");
    const std::string log = SenderLog();
    const std::string failed = "ConnectHost: TLS with 127.0.0.1:" + std::to_string(server.port()) + " failed: ";
    EXPECT_NE(log.find(failed), std::string::npos) << log;
    EXPECT_NE(log.find("SendGlbalMail:return code=0"), std::string::npos);
}

TEST_F(SmtpDialogue, QuitFailureAfterAcceptedDataStillDelivers)
{
    Claim({"a@d.test"});
    FakeSmtpServer server({kGreet, kHelo, kMail, Rcpt("a@d.test"), kData, kDot, {"QUIT", "<close>"}});
    // The 250 after the dot settles the delivery. Counting the lost QUIT as a failure would send
    // the message a second time.
    EXPECT_EQ(Run(server), 1);
    EXPECT_FALSE(Exists(context_.acceptedPath));
    EXPECT_FALSE(Exists(context_.refusedPath));
}

TEST_F(SmtpDialogue, RcptBrokenLeavesEveryRecipientListed)
{
    Claim({"a@d.test", "b@d.test", "c@d.test", "x@other.test"});
    FakeSmtpServer server({kGreet, kHelo, kMail, Rcpt("a@d.test"), Rcpt("b@d.test", "<close>")});
    // Each recipient of the domain can still be found: a was accepted but got no data, b was being
    // asked when the connection closed, and c is still the next line of the file.
    EXPECT_EQ(Run(server), 451);
    EXPECT_EQ(Accepted(), "a@d.test\n");
    EXPECT_EQ(Refused(), "b@d.test\n");
    EXPECT_EQ(NextLine(), "c@d.test");
}

TEST_F(SmtpDialogue, OnlyRecipientDeferredByRcptBecomes553)
{
    Claim({"a@d.test"});
    FakeSmtpServer server({kGreet, kHelo, kMail, Rcpt("a@d.test", "451 try later\r\n"), kQuit});
    // With no recipient accepted the client skips DATA and quits. The result is 553 although the
    // server said 451; the server's own words survive in replyText.
    EXPECT_EQ(Run(server), 553);
    EXPECT_EQ(Refused(), "a@d.test\n");
    EXPECT_FALSE(Exists(context_.acceptedPath));
    EXPECT_EQ(context_.replyText, "451 try later\r\n");
}

TEST_F(SmtpDialogue, EhloFallsBackToHeloWithoutAuth)
{
    AgentSettings().ESMTP = 1;
    // PLAIN is configured, yet no AUTH may follow: the server offers mechanisms in its EHLO reply,
    // and the fallback to HELO has none.
    AgentSettings().SMTPAUTHMode = "PLAIN";
    Claim({"a@d.test"});
    std::string longReply;
    // Thirty lines of 66 bytes make 1980 bytes. If the client left part of them unread, HELO would
    // take a 500 line as its reply.
    for (int i = 0; i < 30; ++i) {
        longReply += "500-" + std::string(60, 'e') + "\r\n";
    }
    // An overflowing refusal: the HELO still gets its own reply.
    FakeSmtpServer server({kGreet, {"EHLO", longReply + "500 end\r\n"}, kHelo, kMail, Rcpt("a@d.test"), kData, kDot,
                           kQuit});
    EXPECT_EQ(Run(server), 1);
    EXPECT_EQ(Commands(server), (std::vector<std::string>{"EHLO", "HELO", "MAIL", "RCPT", "DATA", "QUIT"}));
}

TEST_F(SmtpDialogue, AuthMechanismsAndSecrets)
{
    struct Row {
        const char* mode;
        std::vector<SmtpStep> auth; // after EHLO
        std::vector<std::string> commands;
        int code;
    };
    const std::string ehloAll = "250-mx.test\r\n250 AUTH LOGIN PLAIN CRAM-MD5\r\n";
    const std::string plain = "AUTH PLAIN AHVzZXIAczNjcmV0LXB3";
    const Row rows[] = {
        {"PLAIN", {{"AUTH PLAIN", "235 ok\r\n"}}, {"EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"}, 1},
        {"LOGIN",
         {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}, {"dXNlcg==", "334 UGFzc3dvcmQ6\r\n"}, {"czNjcmV0LXB3", "235 ok\r\n"}},
         {"EHLO", "AUTH", "dXNlcg==", "czNjcmV0LXB3", "MAIL", "RCPT", "DATA", "QUIT"},
         1},
        {"CRAM-MD5",
         {{"AUTH CRAM-MD5", "334 PDEyMzQ1QG14LnRlc3Q+\r\n"},
          {"dXNlciA0OTgxYWY3MjM3MjU0NDY1OGNmOTFjYmY4YmU4MmRmMg==", "235 ok\r\n"}},
         {"EHLO", "AUTH", "dXNlciA0OTgxYWY3MjM3MjU0NDY1OGNmOTFjYmY4YmU4MmRmMg==", "MAIL", "RCPT", "DATA", "QUIT"},
         1},
        {"CRAM-MD5",
         {{"AUTH CRAM-MD5", "334 !!not base64!!\r\n"}, {"*", "501 cancelled\r\n"}},
         {"EHLO", "AUTH", "*", "QUIT"},
         451},
        {"PLAIN", {{"AUTH PLAIN", "535 bad credentials\r\n"}}, {"EHLO", "AUTH", "QUIT"}, 535},
        {"NO", {}, {"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}, 1},
    };
    for (const Row& r : rows) {
        AgentSettings().ESMTP = 1;
        AgentSettings().SMTPAUTHMode = r.mode;
        AgentSettings().SMTPAUTHId = "user";
        AgentSettings().SMTPAUTHPass = "s3cret-pw";
        Claim({"a@d.test"});
        std::vector<SmtpStep> script{kGreet, {"EHLO", ehloAll}};
        script.insert(script.end(), r.auth.begin(), r.auth.end());
        for (const SmtpStep& s : {kMail, Rcpt("a@d.test"), kData, kDot, kQuit}) {
            script.push_back(s);
        }
        FakeSmtpServer server(script);
        EXPECT_EQ(Run(server), r.code) << r.mode;
        EXPECT_EQ(Commands(server), r.commands) << r.mode;
        if (std::string(r.mode) == "PLAIN" && r.code == 1) {
            EXPECT_EQ(server.Lines()[1], plain);
        }
        context_.rcpFile.Close();
        std::filesystem::remove(context_.refusedPath);
    }
    const std::string log = SenderLog();
    EXPECT_NE(log.find("SendMailMess:MAIL From: <s@send.test>"), std::string::npos);
    for (const char* secret : {"s3cret-pw", "czNjcmV0LXB3", "AHVzZXIAczNjcmV0LXB3", "dXNlcg==",
                               "dXNlciA0OTgxYWY3MjM3MjU0NDY1OGNmOTFjYmY4YmU4MmRmMg=="}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SmtpDialogue, BracketedSenderIsSentOnce)
{
    Claim({"a@d.test"}, "<x@y.test>");
    FakeSmtpServer server(
        {kGreet, kHelo, {"MAIL From: <x@y.test>", "250 ok\r\n"}, Rcpt("a@d.test"), kData, kDot, kQuit});
    EXPECT_EQ(Run(server), 1);
    EXPECT_EQ(server.Lines()[1], "MAIL From: <x@y.test>");
}

TEST_F(SmtpDialogue, ConnectionRefusedAdvancesAndDefers)
{
    Claim({"a@d.test", "b@d.test"});
    int port = 0;
    {
        // Serves only to obtain a port: the scope ends the server, and the connection then finds
        // nobody listening.
        FakeSmtpServer gone({});
        port = gone.port();
    }
    context_.port = static_cast<DWORD>(port);
    EXPECT_EQ(SendGlbalMail(&context_, {}), 0);
    EXPECT_EQ(Refused(), "a@d.test\n");
    // The context already shows b, so savedRecipient is what still names the address that failed.
    EXPECT_EQ(context_.savedRecipient, "a@d.test");
    EXPECT_EQ(context_.recipient, "b@d.test");
}

TEST(SmtpStatus, TriesComeFromTheRetryStore)
{
    ScriptOps ops;
    ops.tries["odd.test"] = {3, 0};
    ops.tries["late.test"] = {20, 0};
    // A plain TEST has no fixture to reset the global settings, and values from an earlier test
    // could change the outcome.
    AgentSettings() = DeliveryAgentSettings{};
    // For a 55x code the stored tries decide: 3 give 1, 20 give 0, and a domain without an entry
    // gives 1. A 451 gives 1 even at 20.
    EXPECT_EQ(SendGlobalMailStatus(ops, "odd.test", "/q/B1.MSG", 554), 1);
    EXPECT_EQ(SendGlobalMailStatus(ops, "late.test", "/q/B1.MSG", 550), 0);
    EXPECT_EQ(SendGlobalMailStatus(ops, "new.test", "/q/B1.MSG", 550), 1);
    EXPECT_EQ(SendGlobalMailStatus(ops, "late.test", "/q/B1.MSG", 451), 1);
    EXPECT_EQ(ops.Calls()[0], "GetTryServer(odd.test,1)");
}

} // namespace
