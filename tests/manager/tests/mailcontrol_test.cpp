// The mail control editor end to end: the automatic reply set through the
// account manager's core on a user row is what zovds -debug acts on. The
// reply to a sender with an alias reaches the alias's target once; the
// second message of that sender gets none; the record files hold the
// sender. A failure report to a sender with an alias goes to the target,
// an aiosmtpd peer in the test's network namespace. The aliases are made
// by the manager's core too.
#include "tests/localdelivery/tests/local-e2e.h"
#include "tests/support/loopback.h"

#include <sstream>

#include "common/winaccount/messageport.h"
#include "manager/core/accountcommands.h"
#include "manager/core/aliascommands.h"
#include "manager/core/commands.h"
#include "manager/core/session.h"
#include "manager/core/tests/fakeui.h"
#include "manager/core/tests/fakeusercontrol.h"

namespace {

using namespace locale2e;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

class ManagerMailControl : public LocalE2ETest {
protected:
    void TearDown() override
    {
        SetManagerMessagePort(nullptr);
        LocalE2ETest::TearDown();
    }

    // The core's session on the "User" node of `domain` with one row.
    void SelectRow(const std::string& domain, const std::string& account)
    {
        ASSERT_TRUE(s.doc.AppendDomain(domain));
        TreeItem* root = s.tree.Append(nullptr, kDomainListsRoot, 0, 1);
        TreeItem* d = s.tree.Append(root, domain, 5, 5);
        TreeItem* user = s.tree.Append(d, kKindUser, 6, 7);
        s.tree.Append(d, kKindAliases, 6, 7);
        s.tree.Append(d, kKindMList, 6, 7);
        s.tree.Select(user);
        CAccountRecord row;
        row.kind = kKindUser;
        row.name = account;
        ASSERT_TRUE(s.doc.AppendRow(row));
        ui.selectedRows = {0};
        s.userControlDialog = &dialog;
        SetManagerMessagePort(&port);
    }

    FakeManagerUi ui;
    FakeAccountModeDialog setup;
    ManagerSession s{ui, setup};
    FakeUserControlDialog dialog;
    RecordingMessagePort port{IDOK};
};

TEST_F(ManagerMailControl, AutoReplyReachesTheSendersAliasOnce)
{
    ConfigureAgent();
    User("bob", "a.example");
    User("erin", "b.example");
    std::string key;
    ASSERT_TRUE(WriteAlias(&key, "dave@b.example", "erin@b.example"));
    WriteFile(Inbox("bob") + "AUTORPLY.TXT", "I am away this week.\r\n");

    SelectRow("a.example", "bob");
    dialog.answers.push_back([](UserControlDialogValues& v, const UserControlActions&) {
        v.enable = true;
        v.settings.mode = 2;
        v.settings.replySubject = "Away";
        v.settings.recordReplies = v.settings.copyReplies = true;
        return true;
    });
    RunAccountCommand(s, ID_MAIL_CONTROL);
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_TRUE(port.boxes().empty());
    EXPECT_EQ(s.doc.rows[0].mailControl, 2);
    EXPECT_EQ(ReadFile(Inbox("bob") + "NQT.CTL"),
              "[autoreply]\nSubject=Away\nRecordReplies=yes\nCopyReplies=yes\n\n[Delivery]\nDiscard=no\n");

    const std::string first = Message("C0000000001", "dave@b.example", "bob@a.example");
    Entry("C0000000001", "dave@b.example", {"bob@a.example"}, first);
    auto agent = Start({kZovds, "-debug"}, "agent");
    ASSERT_TRUE(WaitFor(
        [&] { return QueueEmpty() && Files(Inbox("bob")).size() == 1 && Files(Inbox("erin")).size() == 1; }, 120))
        << Output("agent");

    // Once bob holds the second message and the queue is empty, a reply to
    // it would have been queued and delivered already.
    Entry("C0000000002", "dave@b.example", {"bob@a.example"},
          Message("C0000000002", "dave@b.example", "bob@a.example"));
    Ring();
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && Files(Inbox("bob")).size() == 2; }, 120)) << Output("agent");
    Interrupt(*agent);

    std::set<std::string> replies = Files(Inbox("erin"));
    ASSERT_EQ(replies.size(), 1u);
    const std::string reply = ReadFile(Inbox("erin") + *replies.begin());
    EXPECT_NE(reply.find("Subject: Away"), std::string::npos) << reply;
    EXPECT_NE(reply.find("I am away this week."), std::string::npos) << reply;
    EXPECT_EQ(ReadFile(Inbox("bob") + "C0000000001.MSG"), first);

    for (const char* record : {"REPLIED.TXT", "NOREPLY.TXT"}) {
        std::vector<std::string> lines = Lines(ReadFile(Inbox("bob") + record));
        ASSERT_FALSE(lines.empty()) << record;
        // The sender as its return path names it.
        for (const std::string& line : lines) {
            EXPECT_EQ(line, "<dave@b.example>") << record;
        }
    }
}

TEST_F(ManagerMailControl, FailureReportToAnAliasedSenderReachesItsTarget)
{
    ConfigureAgent();
    User("bob", "a.example");
    std::string key;
    ASSERT_TRUE(WriteAlias(&key, "dave@b.example", "erin@remote.test"));
    const int port = loopback::FreePort();
    ASSERT_NE(port, 0);
    WriteFile(root_ + "/etc/zov/gateway.dat", "*,127.0.0.1," + std::to_string(port) + "\r\n");
    const std::string sinkDir = root_ + "/sink";
    std::filesystem::create_directories(sinkDir);
    auto sink = Start({"/usr/bin/python3", std::string(ZOV_SOURCE_DIR) + "/tests/remote-retry/sink.py",
                       std::to_string(port), sinkDir},
                      "sink");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(sinkDir + "/ready"); })) << Output("sink");

    Entry("C0000000003", "dave@b.example", {"nobody@a.example"},
          Message("C0000000003", "dave@b.example", "nobody@a.example"));
    auto agent = Start({kZovds, "-debug"}, "agent");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(sinkDir + "/msg-1.json"); }, 120)) << Output("agent");
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty(); }, 120)) << Output("agent");
    Interrupt(*agent);
    const std::string envelope = ReadFile(sinkDir + "/msg-1.json");
    EXPECT_NE(envelope.find("\"to\": [\"erin@remote.test\"]"), std::string::npos) << envelope;
    EXPECT_FALSE(std::filesystem::exists(sinkDir + "/msg-2.json"));
    const std::string report = ReadFile(sinkDir + "/msg-1.eml");
    EXPECT_NE(report.find("nobody@a.example"), std::string::npos) << report;
    EXPECT_NE(report.find("Subject: entry C0000000003"), std::string::npos) << report;
}

} // namespace
