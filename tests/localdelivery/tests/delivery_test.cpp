// Local delivery end to end: zovds -debug delivers entries written as the
// SMTP receiver writes them into the mailboxes of accounts made by zovnet,
// across two local domains, with a forward, an automatic reply, the sample
// module and failure reports; no file is ever written under its .MSG name.
#include "tests/localdelivery/tests/local-e2e.h"

namespace {

using namespace locale2e;

class LocalDeliveryTest : public LocalE2ETest {
protected:
    // Stored messages of `user` parsed by Python: path -> the four headers.
    std::map<std::string, std::vector<std::string>> Parsed(const std::string& user)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", kParseMail, "--transmission"};
        for (const std::string& f : Files(Inbox(user))) {
            argv.push_back(Inbox(user) + f);
        }
        std::map<std::string, std::vector<std::string>> out;
        if (argv.size() == 3) {
            return out;
        }
        Result r = Run(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::size_t pos = 0;
            for (;;) {
                std::size_t tab = line.find('\t', pos);
                fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
                if (tab == std::string::npos) {
                    break;
                }
                pos = tab + 1;
            }
            std::string name = std::filesystem::path(fields[0]).filename().string();
            fields.erase(fields.begin());
            out[name] = fields;
        }
        return out;
    }
};

TEST_F(LocalDeliveryTest, MailboxesForwardReplyModuleAndReports)
{
    ConfigureAgent();
    Reg({"set", kAgentKey, "SenderlogEnabled", "dword", "1"});
    User("postbox");
    User("free");
    User("abound", "a.example");
    User("bbound", "b.example");
    User("fwd");
    User("rep");
    User("mod");
    User("fresh", "", false); // its mailbox directory is made on delivery
    User("broken", "", false);
    WriteFile(Home("broken") + "/INETMAIL", "a file where a directory level should be");
    WriteFile(Inbox("fwd") + "NQT.CTL", "[AutoForward]\r\nForwardTo=free@b.example\r\n[Delivery]\r\nDiscard=yes\r\n");
    WriteFile(Inbox("rep") + "NQT.CTL", "[AutoReply]\r\nSubject=Away today\r\nCopyReplies=yes\r\n");
    WriteFile(Inbox("rep") + "AUTORPLY.TXT", "I am away.\r\n");
    WriteFile(Inbox("mod") + "NQT.CTL",
              "[AutoProcess]\r\nModule=samplemodule.so x-zov-test\r\n[AutoReply]\r\nSubject=Module reply\r\n");
    WriteFile(Inbox("mod") + "AUTORPLY.TXT", "Processed.\r\n");
    InstallSampleModule();

    const std::string from = "postbox@a.example";
    std::map<std::string, std::string> sent;
    auto entry = [&](const std::string& name, const std::vector<std::string>& to) {
        sent[name] = Message(name, from, to.front());
        Entry(name, from, to, sent[name]);
    };
    entry("B0000000001", {"free@a.example", "abound@a.example", "fresh@a.example"});
    entry("B0000000002", {"FREE@b.example", "bbound@b.example"});
    entry("B0000000003", {"abound@b.example"});  // bound to a.example: refused
    entry("B0000000004", {"fwd@a.example"});      // forwarded to free@b.example, discarded
    entry("B0000000005", {"rep@a.example"});
    entry("B0000000006", {"rep@b.example"});      // same sender: no second reply
    entry("B0000000007", {"mod@a.example", "bbound@b.example"});
    entry("B0000000008", {"nobody@a.example"});
    entry("B0000000009", {"broken@a.example"});

    // Watch every mailbox for writes before the agent starts.
    auto watcher = Start({"/usr/bin/inotifywait", "-m", "-r", "-e", "modify", "-e", "close_write", "-e", "create",
                          "-e", "moved_to", "--format", "%w%f %e", root_ + "/home"},
                         "inotify");
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(root_ + "/test-output/inotify.err").find("Watches established") != std::string::npos;
    }));

    auto agent = Start({kZovds, "-debug"}, "agent");
    // The originals, the forward, two replies and three reports.
    ASSERT_TRUE(WaitFor(
        [&] {
            return QueueEmpty() && Files(Inbox("postbox")).size() == 5 && Files(Inbox("free")).size() == 3;
        },
        120))
        << Output("agent");
    std::this_thread::sleep_for(std::chrono::seconds(3)); // nothing more arrives
    Result agentResult = Interrupt(*agent);
    kill(watcher->Pid(), SIGTERM);
    watcher->Wait();
    const std::string console = agentResult.out;

    // One byte-exact copy per recipient, 0600, with the queued write time.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"free", {"B0000000001", "B0000000002"}},
        {"abound", {"B0000000001"}},
        {"fresh", {"B0000000001"}},
        {"bbound", {"B0000000002", "B0000000007"}},
        {"rep", {"B0000000005", "B0000000006"}},
    };
    for (const auto& [user, names] : expected) {
        for (const std::string& name : names) {
            const std::string path = Inbox(user) + name + ".MSG";
            EXPECT_EQ(ReadFile(path), sent[name]) << path;
            EXPECT_EQ(Mode(path), 0600u) << path;
            EXPECT_EQ(MTime(path), queuedTime_) << path;
        }
    }
    EXPECT_EQ(Mode(Home("fresh") + "/INETMAIL"), 0700u);
    EXPECT_EQ(Mode(Inbox("fresh")), 0700u);
    EXPECT_TRUE(Files(Inbox("abound")).count("B0000000003.MSG") == 0);

    // The forward reached free; with Discard the owner kept none.
    EXPECT_TRUE(Files(Inbox("fwd")).empty());
    EXPECT_EQ(ReadFile(Inbox("free") + "B0000000004-T001.MSG"), sent["B0000000004"]);

    // The module changed its user's copy only; the other recipient of the
    // entry got the original.
    const std::string modCopy = ReadFile(Inbox("mod") + "B0000000007.MSG");
    EXPECT_EQ(modCopy.rfind("X-Processed-By: samplemodule", 0), 0u) << modCopy;
    EXPECT_NE(modCopy.find(sent["B0000000007"]), std::string::npos);
    EXPECT_EQ(ReadFile(Inbox("bbound") + "B0000000007.MSG"), sent["B0000000007"]);
    EXPECT_TRUE(Files(queue_, ".MSG").empty());

    // The sender's mailbox: two replies (one for rep's two messages, one
    // from mod with the module's charset) and three failure reports.
    auto parsed = Parsed("postbox");
    int awayReplies = 0;
    int moduleReplies = 0;
    std::vector<std::string> reports;
    for (const auto& [name, fields] : parsed) {
        if (fields[0] == "Away today") {
            ++awayReplies;
        } else if (fields[0] == "Module reply") {
            ++moduleReplies;
            EXPECT_NE(fields[3].find("x-zov-test"), std::string::npos) << fields[3];
        } else {
            reports.push_back(ReadFile(Inbox("postbox") + name));
        }
    }
    EXPECT_EQ(awayReplies, 1);
    EXPECT_EQ(moduleReplies, 1);
    ASSERT_EQ(reports.size(), 3u);
    const std::string all = reports[0] + reports[1] + reports[2];
    EXPECT_NE(all.find("Your message has encountered delivery problems to local user."), std::string::npos) << all;
    EXPECT_NE(all.find("(Originally addressed to abound@b.example)"), std::string::npos) << all;
    EXPECT_NE(all.find("(Originally addressed to nobody@a.example)"), std::string::npos) << all;
    EXPECT_NE(all.find("Your message could not be stored in the mailbox of local user."), std::string::npos) << all;
    EXPECT_NE(all.find("(Originally addressed to broken@a.example)"), std::string::npos) << all;
    EXPECT_NE(all.find("Not a directory"), std::string::npos) << all;
    // Forward, replies and trimmed copies parse as mail too.
    EXPECT_EQ(Parsed("free").size(), 3u);

    // The traces of local delivery.
    EXPECT_NE(console.find("This account local user\n"), std::string::npos);
    EXPECT_NE(console.find("Check To: address = nobody@a.example\n"), std::string::npos);
    EXPECT_NE(console.find("CopyFile("), std::string::npos);

    std::string senderlog;
    for (const auto& e : std::filesystem::directory_iterator(spool_ + "senderlog")) {
        senderlog += ReadFile(e.path().string());
    }
    EXPECT_NE(senderlog.find("[           ]:SendLocalMail:domain=fresh@a.example\n"), std::string::npos);

    // No write ever went to a .MSG name of a mailbox: files appear complete.
    std::istringstream events(ReadFile(root_ + "/test-output/inotify.out"));
    std::string line;
    int published = 0;
    while (std::getline(events, line)) {
        std::string path = line.substr(0, line.find(' '));
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".MSG") == 0) {
            EXPECT_NE(line.find("MOVED_TO"), std::string::npos) << line;
            published += line.find("MOVED_TO") != std::string::npos;
        }
    }
    EXPECT_GE(published, 12);
    for (const char* user : {"postbox", "free", "abound", "bbound", "rep", "mod", "fresh"}) {
        EXPECT_TRUE(Files(Inbox(user), ".$WR").empty()) << user;
    }
}

} // namespace
