// ReturnMail: the report entries it queues, who gets them, and the text
// as a receiving server parses it.
#include "delivery/reports/returnmail.h"

#include "delivery/local/aliases.h"
#include "delivery/ops/script.h"
#include "delivery/queue/tests/queuetest.h"
#include "delivery/spool/queueentry.h"

#include "platform/registry/registry.h"

#include <cstdio>

class ReturnMailTest : public QueueTest {
protected:
    void SetUp() override
    {
        QueueTest::SetUp();
        AgentSettings().PostMaster = "admin";
        AgentSettings().MaxPasses = 240;
    }
    // The claimed entry B0000000001 with a message of `message`.
    void Failed(DeliveryContext* c, const std::string& message, const std::string& sender = "<s@send.test>")
    {
        base_ = queue_ + "B0000000001";
        Write(base_ + ".MSG", message);
        c->messageId = "tag1@ehlo.test";
        c->logTag = "tag1";
        c->ehloName = "ehlo.test";
        c->sender = sender;
        c->recipient = "r@dest.test";
        c->recipientDomain = "dest.test";
        c->messagePath = base_ + ".MSG";
        c->rcpPath = base_ + ".$CP";
        c->acceptedPath = base_ + ".$OK";
        c->refusedPath = base_ + ".$NG";
        c->replyText = "550 5.1.1 <r@dest.test> unknown\r\n";
    }
    // The JSON the parser prints for a report file.
    static std::string Parse(const std::string& path)
    {
        std::string command = "/usr/bin/python3 " ZOV_SOURCE_DIR "/delivery/reports/tests/parse_report.py '" + path + "'";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buf[4096];
        while (p && fgets(buf, sizeof buf, p)) {
            out += buf;
        }
        if (p) {
            EXPECT_EQ(pclose(p), 0) << path;
        }
        return out;
    }
    static void Alias(const std::string& number, const std::string& alias, const std::string& mapped)
    {
        HKEY key = nullptr;
        const std::string path = std::string(kAliasesKey) + "\\" + number;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(key, "Alias", 0, REG_SZ, reinterpret_cast<const BYTE*>(alias.data()),
                      static_cast<DWORD>(alias.size()));
        RegSetValueEx(key, "MappedTo", 0, REG_SZ, reinterpret_cast<const BYTE*>(mapped.data()),
                      static_cast<DWORD>(mapped.size()));
        RegCloseKey(key);
    }
    std::vector<std::string> Queue() { return Names(queue_); }

    ScriptOps ops_;
    std::string base_;
};

TEST_F(ReturnMailTest, ReportParsesAsMail)
{
    std::string message = "Subject: original\r\nFrom: s@send.test\r\n\r\n";
    for (int k = 1; k <= 200; ++k) {
        message += (k == 7 ? ".. stuffed line " : "line ") + std::to_string(k) + "\r\n";
    }
    message += ".\r\n";
    DeliveryContext c;
    Failed(&c, message);
    c.replyText = "451 first\r\n.\r\nMAIL FROM:<evil@x>\r\n"; // a "." line inside the error text
    ASSERT_TRUE(ReturnMail(ops_, "", c, 2, {}));

    EXPECT_EQ(Queue(), (std::vector<std::string>{"B0000000001-E002.MSG", "B0000000001-E002.RCP",
                                                 "B0000000001.MSG"}));
    EXPECT_EQ(Read(base_ + "-E002.RCP"),
              "Message-ID: <tag1@ehlo.test>\nReturn-path: admin@ehlo.test\nRecipient: s@send.test\n");
    const std::string json = Parse(base_ + "-E002.MSG");
    for (const char* expected : {
             "\"crlf_only\": true", "\"dot_lines\": 1", "\"dot_is_last\": true", "\"defects\": 0",
             "\"subject\": \"Delivery failure\"", "\"from\": \"postmaster@ehlo.test\"", "\"to\": \"s@send.test\"",
             "\"message-id\": \"<tag1@ehlo.test>\"", "\"r@dest.test\"", "\"> 451 first\"", "\".\", \"MAIL FROM:<evil@x>\"",
             "\"Your message reads (in part):\"", "\"Subject: original\"", "\". stuffed line 7\"", "\"line 148\"",
         }) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
    }
    EXPECT_EQ(json.find("\"line 149\""), std::string::npos) << json; // 151 lines: 3 headers/blank + 148
    EXPECT_NE(json.find("\"date\": "), std::string::npos);
}

// A report or postmaster copy that fails goes to dead/ with an error
// event naming its recipient, and nothing else is written; a report whose
// message is gone is named in the event too.
TEST_F(ReturnMailTest, FailedReportGoesToDead)
{
    for (const char* name : {"B0000000001-E001", "B0000000001-EP003"}) {
        DeliveryContext c;
        Failed(&c, "report text\r\n.\r\n");
        ::rename((base_ + ".MSG").c_str(), (queue_ + name + ".MSG").c_str());
        c.messagePath = queue_ + name + ".MSG";
        c.recipient = "no address";
        ASSERT_TRUE(ReturnMail(ops_, "", c, 1, {})) << name;
        EXPECT_EQ(Read(spool_ + "dead/" + name + ".MSG"), "report text\r\n.\r\n");
        EXPECT_EQ(Queue(), std::vector<std::string>{std::string(name) + ".MSG"});
        EXPECT_NE(EventLog().find("The failure report to no address could not be delivered, moved to the dead "
                                  "letters: " + c.messagePath + " -> " + spool_ + "dead/" + name + ".MSG"),
                  std::string::npos)
            << EventLog();
        ::unlink((queue_ + name + ".MSG").c_str());
    }
    DeliveryContext gone;
    Failed(&gone, "");
    gone.messagePath = queue_ + "B0000000002-E001.MSG";
    gone.recipient = "x@bad|domain";
    ASSERT_TRUE(ReturnMail(ops_, "", gone, 1, {}));
    EXPECT_NE(EventLog().find("The failure report to x@bad|domain could not be delivered, could not be moved to "
                              "the dead letters: " + gone.messagePath),
              std::string::npos)
        << EventLog();
    EXPECT_TRUE(ops_.Calls().empty());
}

// Who gets what: an empty sender gets nothing, the postmaster copy still
// goes; a "-request" sender reported with a "-request" return path is
// replaced by the postmaster; an alias maps the report's recipient.
TEST_F(ReturnMailTest, RecipientsOfTheReport)
{
    struct Case {
        const char* what;
        std::string sender;
        std::string error;
        DWORD toPostmaster;
        std::vector<std::string> queued; // report files besides the failed message
        std::string senderRcp;           // "Recipient:" line of -E001 when queued
    };
    const Case cases[] = {
        {"empty sender", "", "550 no\r\n", 0, {}, ""},
        {"empty sender, postmaster copy", "<>", "550 no\r\n", 1, {"B0000000001-EP001.MSG", "B0000000001-EP001.RCP"}, ""},
        {"request sender", "team-request@ehlo.test", "refused: ask the moderator", 0,
         {"B0000000001-E001.MSG", "B0000000001-E001.RCP"}, "Recipient: admin@ehlo.test\n"},
        {"alias", "bob@send.test", "550 no\r\n", 0, {"B0000000001-E001.MSG", "B0000000001-E001.RCP"},
         "Recipient: robert@elsewhere.test\n"},
    };
    Alias("00000001", "bob@send.test", "robert@elsewhere.test");
    for (const Case& k : cases) {
        std::filesystem::remove_all(queue_);
        std::filesystem::create_directories(queue_);
        AgentSettings().LocalFailuresToPostmaster = k.toPostmaster;
        DeliveryContext c;
        Failed(&c, "m\r\n.\r\n", k.sender);
        c.replyText = k.error;
        c.recipient = "team@lists.test";
        ASSERT_TRUE(ReturnMail(ops_, "", c, 1, {})) << k.what;
        std::vector<std::string> expected = k.queued;
        expected.push_back("B0000000001.MSG");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Queue(), expected) << k.what;
        if (!k.senderRcp.empty()) {
            std::string rcp = Read(base_ + "-E001.RCP");
            EXPECT_NE(rcp.find(k.senderRcp), std::string::npos) << k.what << ": " << rcp;
        }
    }
    // The list refusal's return path names the list's request address.
    EXPECT_NE(Read(base_ + "-E001.RCP").find("Return-path: admin@ehlo.test"), std::string::npos);
}

TEST_F(ReturnMailTest, ListRefusalReturnPath)
{
    DeliveryContext c;
    Failed(&c, "m\r\n.\r\n");
    c.recipient = "team@lists.test";
    c.replyText = "Only members may post; write to the moderator.";
    ASSERT_TRUE(ReturnMail(ops_, "", c, 1, {}));
    EXPECT_NE(Read(base_ + "-E001.RCP").find("Return-path: team-request@ehlo.test\n"), std::string::npos);
    const std::string json = Parse(base_ + "-E001.MSG");
    EXPECT_NE(json.find("\"subject\": \"Your message to the team mailing list\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"from\": \"team-request@lists.test\""), std::string::npos) << json;
}

// An unreachable sender (no next hop looked up, tries used up) gets no
// report; the postmaster copy, when due, still gets the whole text.
TEST_F(ReturnMailTest, UnreachableSender)
{
    ops_.hops["send.test"] = ScriptOps::Hop{0, 0, 0, ""};
    ops_.tries["send.test"] = ScriptOps::Try{240, 0};
    for (DWORD toPostmaster : {0u, 1u}) {
        std::filesystem::remove_all(queue_);
        std::filesystem::create_directories(queue_);
        AgentSettings().LocalFailuresToPostmaster = toPostmaster;
        DeliveryContext c;
        Failed(&c, "quoted body\r\n.\r\n");
        ASSERT_TRUE(ReturnMail(ops_, "", c, 1, {}));
        if (toPostmaster == 0) {
            EXPECT_EQ(Queue(), std::vector<std::string>{"B0000000001.MSG"});
        } else {
            EXPECT_EQ(Queue(), (std::vector<std::string>{"B0000000001-EP001.MSG", "B0000000001-EP001.RCP",
                                                         "B0000000001.MSG"}));
            EXPECT_NE(Read(base_ + "-EP001.RCP").find("Recipient: admin\n"), std::string::npos);
            EXPECT_NE(Read(base_ + "-EP001.MSG").find("quoted body\r\n"), std::string::npos);
        }
    }
    // One still below max passes counts as reachable.
    ops_.tries["send.test"] = ScriptOps::Try{239, 0};
    AgentSettings().LocalFailuresToPostmaster = 0;
    DeliveryContext c;
    Failed(&c, "m\r\n.\r\n");
    ASSERT_TRUE(ReturnMail(ops_, "", c, 1, {}));
    EXPECT_TRUE(Exists(base_ + "-E001.RCP"));
}

// Report names never collide: an earlier report of the same number stays
// untouched and the new one takes the next free number.
TEST_F(ReturnMailTest, NextFreeNumber)
{
    DeliveryContext c;
    Failed(&c, "m\r\n.\r\n");
    Write(base_ + "-E001.MSG", "earlier\r\n.\r\n");
    Write(base_ + "-E002.RCP", "waiting\n");
    ASSERT_TRUE(ReturnMail(ops_, "", c, 1, {}));
    EXPECT_EQ(Read(base_ + "-E001.MSG"), "earlier\r\n.\r\n");
    EXPECT_EQ(Read(base_ + "-E002.RCP"), "waiting\n");
    EXPECT_TRUE(Exists(base_ + "-E003.MSG"));
    EXPECT_TRUE(Exists(base_ + "-E003.RCP"));
}

// A failed message that is gone gets a report without the quote.
TEST_F(ReturnMailTest, MissingMessageReportHasNoQuote)
{
    DeliveryContext c;
    Failed(&c, "x");
    ::unlink(c.messagePath.c_str());
    ASSERT_TRUE(ReturnMail(ops_, "", c, 4, {}));
    const std::string json = Parse(base_ + "-E004.MSG");
    EXPECT_NE(json.find("\"dot_is_last\": true"), std::string::npos) << json;
    EXPECT_EQ(json.find("Your message reads"), std::string::npos) << json;
}
