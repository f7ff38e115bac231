// Bad input end to end: odd control-file keys and values, forward
// addresses with a line break or a blank, module names that are paths or
// quoted, and recipients whose local part would leave the mailbox tree.
// Each case leaves a clear line in the agent's trace and loses nothing.
#include "tests/localdelivery/tests/local-e2e.h"

namespace {

using namespace locale2e;

class BadInputTest : public LocalE2ETest {};

TEST_F(BadInputTest, OddControlFilesAndRecipientsLoseNothing)
{
    ConfigureAgent();
    User("postbox");
    User("free");
    InstallSampleModule();
    struct Case {
        const char* user;
        std::string control;
        const char* logText;     // a line of the trace
        bool forwardArrives;     // a forward reaches free
    };
    const std::string longLine = "subject " + std::string(300, 'x');
    const Case cases[] = {
        {"caps", "[AUTOFORWARD]\r\nFORWARDTO   =   free@b.example\r\n", "start AutoTransfar", true},
        {"prefixes", "[autoforward]\r\nforwardtoall=free@b.example\r\ndiscardable=no\r\n", "read as \"forwardto\"",
         true},
        {"negsize", "[autoforward]\r\nforwardto free@b.example\r\ndatadiscard yes\r\ndatasize -5\r\n",
         "datasize \"-5\" out of range", true},
        {"hugesize", "[autoforward]\r\nforwardto free@b.example\r\ndatadiscard yes\r\ndatasize 99999999999\r\n",
         "datasize \"99999999999\" out of range", true},
        {"lettersize", "[autoforward]\r\nforwardto free@b.example\r\ndatadiscard yes\r\ndatasize many\r\n",
         "datasize \"many\" is not a number", true},
        {"longline", "[autoreply]\r\n" + longLine + "\r\n", "line over 255 characters ignored", false},
        {"crfwd", "[autoforward]\r\nforwardto free@b.example\rx@evil.example\r\ndiscard yes\r\n",
         "dropped: it holds a line break", false},
        {"blankfwd", "[autoforward]\r\nforwardto free@b.example x@evil.example\r\ndiscard yes\r\n",
         "dropped: it holds a line break, a control character or a blank", false},
        {"slashmod", "[autoprocess]\r\nmodule /tmp/samplemodule.so\r\n", "only a bare name of the modules directory",
         false},
        {"dotmod", "[autoprocess]\r\nmodule ../modules/samplemodule.so\r\n",
         "only a bare name of the modules directory", false},
        {"quotedmod", "[autoprocess]\r\nmodule \"/usr/lib/zov/modules/samplemodule.so\" utf-8\r\n",
         "only a bare name of the modules directory", false},
    };
    std::map<std::string, std::string> sent;
    int n = 0;
    for (const Case& c : cases) {
        User(c.user);
        WriteFile(Inbox(c.user) + "NQT.CTL", c.control);
        char name[16];
        std::snprintf(name, sizeof name, "B%010d", ++n);
        sent[c.user] = Message(name, "postbox@a.example", std::string(c.user) + "@a.example");
        Entry(name, "postbox@a.example", {std::string(c.user) + "@a.example"}, sent[c.user]);
    }
    Entry("B0000000100", "postbox@a.example", {"../../x@a.example"},
          Message("B0000000100", "postbox@a.example", "../../x@a.example"));
    Entry("B0000000101", "postbox@a.example", {"a/b@a.example"},
          Message("B0000000101", "postbox@a.example", "a/b@a.example"));

    auto agent = Start({kZovds, "-debug"}, "agent");
    const std::size_t forwards = 5;
    ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && Files(Inbox("free")).size() == forwards; }, 120))
        << Output("agent");
    // Two failure reports and the automatic reply of "longline".
    ASSERT_TRUE(WaitFor([&] { return Files(Inbox("postbox")).size() == 3; }, 60)) << Output("agent");
    const std::string console = Interrupt(*agent).out;

    n = 0;
    for (const Case& c : cases) {
        char name[16];
        std::snprintf(name, sizeof name, "B%010d", ++n);
        // The user's own copy, unchanged (no module ran, no discard applied).
        EXPECT_EQ(ReadFile(Inbox(c.user) + name + ".MSG"), sent[c.user]) << c.user;
        EXPECT_NE(console.find(c.logText), std::string::npos) << c.user << ": " << c.logText;
        // The forward of a trimmed copy carries the copy's name.
        bool forwarded = false;
        for (const std::string& f : Files(Inbox("free"))) {
            forwarded |= f.rfind(name, 0) == 0 && f.find("-T001.MSG") != std::string::npos;
        }
        EXPECT_EQ(forwarded, c.forwardArrives) << c.user;
    }
    EXPECT_NE(console.find("discard ignored for crfwd@a.example"), std::string::npos);

    // Unsafe local parts are refused before any lookup and answered.
    for (const char* r : {"../../x@a.example", "a/b@a.example"}) {
        EXPECT_NE(console.find(std::string("CheckLocalRecipient: refused local part of ") + r), std::string::npos) << r;
    }
    std::string reports;
    for (const std::string& f : Files(Inbox("postbox"))) {
        reports += ReadFile(Inbox("postbox") + f);
    }
    EXPECT_NE(reports.find("(Originally addressed to ../../x@a.example)"), std::string::npos) << reports;
    EXPECT_NE(reports.find("(Originally addressed to a/b@a.example)"), std::string::npos) << reports;
    EXPECT_FALSE(std::filesystem::exists(root_ + "/x"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/home/x"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/home/a"));
    EXPECT_TRUE(std::filesystem::is_empty(spool_ + "dead"));
}

} // namespace
