// The automatic reply and notice: composition, loop guards, entry names
// and recipient files, and the reply mode step with its record files and
// its lock.
#include "delivery/usercontrol/tests/fixture.h"

#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>

namespace {

// Python's email package reads a file: its Subject, From, To, charset and
// text, one a line; "" when python fails.
std::string ParseWithPython(const std::string& path)
{
    // The shell passes the script as one single-quoted word, so the Python text may use double
    // quotes only. The path follows without quotes and must therefore hold no blanks or shell
    // characters. Five header values are printed one to a line, then the body follows unchanged.
    std::string command = "/usr/bin/python3 -c '"
                          "import email,sys\n"
                          "m=email.message_from_binary_file(open(sys.argv[1],\"rb\"))\n"
                          "print(m[\"Subject\"]);print(m[\"From\"]);print(m[\"To\"]);"
                          "print(m.get_content_charset());print(m[\"Auto-Submitted\"])\n"
                          "sys.stdout.write(m.get_payload())' " +
                          path;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        return {};
    }
    std::string out;
    char buf[4096];
    std::size_t n;
    // fread returns 0 at the end of the output as well as on an error; the exit status below tells
    // whether the script succeeded.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    // A script that fails halfway has its partial output thrown away, so the caller's comparison
    // fails clearly.
    return ::pclose(p) == 0 ? out : std::string();
}

// The message with its Date line's value blanked.
std::string WithoutDate(const std::string& text)
{
    // The date changes from run to run and can't be compared. A message without a Date line comes
    // back unchanged and then fails against the expected "Date: *", so the line's presence is
    // still checked.
    return std::regex_replace(text, std::regex("\r\nDate: [^\r\n]+\r\n"), "\r\nDate: *\r\n");
}

// Calls AutoReply directly, below the no-reply list and the record files. AutoReply restores the
// sender and the message path but leaves the reply's addressee in context_.recipient, so a test
// that composes several messages sets the recipient back before each one.
class ReplyTest : public uctest::ActionTest {
protected:
    void SetUp() override
    {
        uctest::ActionTest::SetUp();
        Queue(message_);
        // Covers the rules for the reply text in one file: mixed line ends become CRLF, a line
        // starting with a dot gets a second one, and a lone dot ends the text, so "not sent" must
        // not appear. text_ holds the result.
        uctest::WriteFile(M("AUTORPLY.TXT"), "I am away.\r\n.signature\nBack soon.\n.\nnot sent\n");
    }

    bool Reply(const UserControl& control, int notice = 0, int index = 1)
    {
        // SetUp writes only AUTORPLY.TXT. A notice still goes out without RPLYUSER.TXT, so only a
        // test that checks the notice's text has to write it.
        std::string text = M(notice ? "RPLYUSER.TXT" : "AUTORPLY.TXT");
        return AutoReply(&context_, control, text, notice, index, std::stop_token());
    }

    UserControl ReplyMode()
    {
        UserControl control;
        control.mode = kControlReply;
        return control;
    }

    // The folded Subject shows whether continuation lines are copied along, and the doubled dot
    // whether a quote keeps the transmission form.
    const std::string message_ = "Received: from x\r\n"
                                 "Subject: Quarterly\r\n"
                                 "\tfigures\r\n"
                                 "From: Bob <bob@remote.example>\r\n"
                                 "\r\n"
                                 "Line one.\r\n"
                                 "..dotted\r\n"
                                 ".\r\n";
    const std::string text_ = "I am away.\r\n..signature\r\nBack soon.\r\n";
};

// Without options the roles are swapped: the recipient becomes From and return path, the original
// sender becomes To and recipient. An empty line follows the text before the closing dot.
TEST_F(ReplyTest, PlainReply)
{
    ASSERT_TRUE(Reply(ReplyMode()));
    EXPECT_EQ(WithoutDate(uctest::ReadFile(Q("Babcdefghij-Y001.MSG"))),
              "Subject: Automatic reply\r\n"
              "From: ann@example.org\r\n"
              "To: bob@remote.example\r\n"
              "Date: *\r\n"
              "Auto-Submitted: auto-replied\r\n"
              "\r\n" +
                  text_ + "\r\n\r\n.\r\n");
    EXPECT_EQ(uctest::ReadFile(Q("Babcdefghij-Y001.RCP")),
              "Message-ID: <Babcdefghij@mx.example.org>\nReturn-path: ann@example.org\nRecipient: bob@remote.example\n");
    // The message path and sender are back; the recipient is the caller's.
    EXPECT_EQ(context_.sender, "bob@remote.example");
    EXPECT_EQ(context_.messagePath, Q("Babcdefghij.MSG"));
    EXPECT_EQ(context_.recipient, "bob@remote.example");
}

// Shows how the options shape the message. echoSubject copies the original Subject with its folded
// line, and echoMessage appends the original message. With deleteHeader added in the third case
// only the body is quoted, without the "Your message reads:" line. The original's closing dot is
// never copied, because it would end the reply early.
TEST_F(ReplyTest, CompositionTable)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*set)(UserControl*);
        const char* expected; // with "$TEXT" for the reply text
    };
    const Case cases[] = {
        {"own subject, addresses and charset",
         [](UserControl* c) {
             c->subject = "Out of office";
             c->replyFrom = "Ann Example <ann.e@example.org>";
             c->replyTo = "Bob's desk <desk@remote.example>";
             c->charset = "iso-2022-jp";
         },
         "Subject: Out of office\r\nFrom: Ann Example <ann.e@example.org>\r\nTo: Bob's desk <desk@remote.example>\r\n"
         "Content-Type: text/plain; charset=\"iso-2022-jp\"\r\nDate: *\r\nAuto-Submitted: auto-replied\r\n\r\n"
         "$TEXT\r\n\r\n.\r\n"},
        {"quote with header",
         [](UserControl* c) { c->echoMessage = 1; },
         "Subject: Automatic reply\r\nFrom: ann@example.org\r\nTo: bob@remote.example\r\nDate: *\r\n"
         "Auto-Submitted: auto-replied\r\n\r\n$TEXT\r\n\r\nYour message reads:\r\n\r\n"
         "Received: from x\r\nSubject: Quarterly\r\n\tfigures\r\nFrom: Bob <bob@remote.example>\r\n\r\n"
         "Line one.\r\n..dotted\r\n\r\n\r\n.\r\n"},
        {"echoed subject, body quoted alone",
         [](UserControl* c) {
             c->echoSubject = 1;
             c->echoMessage = 1;
             c->deleteHeader = 1;
         },
         "Subject: Quarterly\r\n\tfigures\r\nFrom: ann@example.org\r\nTo: bob@remote.example\r\nDate: *\r\n"
         "Auto-Submitted: auto-replied\r\n\r\n$TEXT"
         "Line one.\r\n..dotted\r\n\r\n\r\n.\r\n"},
        {"echoed subject without quote keeps its Subject",
         [](UserControl* c) { c->echoSubject = 1; },
         "Subject: Quarterly\r\n\tfigures\r\nFrom: ann@example.org\r\nTo: bob@remote.example\r\nDate: *\r\n"
         "Auto-Submitted: auto-replied\r\n\r\n$TEXT\r\n\r\n.\r\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        UserControl control = ReplyMode();
        c.set(&control);
        // The previous reply left its addressee here; without the reset the next From line would
        // name the wrong person.
        context_.recipient = "ann@example.org";
        ++index;
        ASSERT_TRUE(Reply(control, 0, index)) << c.name;
        char name[40];
        std::snprintf(name, sizeof name, "Babcdefghij-Y%03d.MSG", index);
        // text_ serves as the replacement pattern, where a dollar sign has a special meaning, so
        // the reply text must not contain one.
        std::string expected = std::regex_replace(std::string(c.expected), std::regex("\\$TEXT"), text_);
        EXPECT_EQ(WithoutDate(uctest::ReadFile(Q(name))), expected) << c.name;
    }
    // The return path is the address inside replyfrom's brackets; the
    // recipient the one inside replyto's.
    EXPECT_EQ(uctest::ReadFile(Q("Babcdefghij-Y001.RCP")),
              "Message-ID: <Babcdefghij@mx.example.org>\nReturn-path: ann.e@example.org\n"
              "Recipient: desk@remote.example\n");
}

// A notice goes to the recordForward address and names the original sender in From, while its
// return path is the postmaster. Without recordForward there is nobody to notify and the call
// returns false.
TEST_F(ReplyTest, NoticeToRecordForward)
{
    uctest::WriteFile(M("RPLYUSER.TXT"), "A reply went out.\n");
    // Without a domain here, the return path below shows that example.org is added to the bare
    // name.
    AgentSettings().PostMaster = "administrator";
    UserControl control = ReplyMode();
    EXPECT_FALSE(Reply(control, 1)) << "no recordforward: no notice";
    control.recordForward = "Log <log@example.org>";
    context_.recipient = "ann@example.org";
    ASSERT_TRUE(Reply(control, 1, 2));
    EXPECT_EQ(WithoutDate(uctest::ReadFile(Q("Babcdefghij-YN002.MSG"))),
              "Subject: Automatic reply address (success)\r\nFrom: bob@remote.example\r\nTo: log@example.org\r\n"
              "Date: *\r\nAuto-Submitted: auto-replied\r\n\r\nA reply went out.\r\n\r\n\r\n.\r\n");
    EXPECT_EQ(uctest::ReadFile(Q("Babcdefghij-YN002.RCP")),
              "Message-ID: <Babcdefghij@mx.example.org>\nReturn-path: administrator@example.org\n"
              "Recipient: log@example.org\n");
    // The reply of the same recipient has its own name: both stay queued.
    ASSERT_TRUE(Reply(control, 0, 2));
    EXPECT_TRUE(uctest::Exists(Q("Babcdefghij-Y002.RCP")));
    EXPECT_NE(uctest::ReadFile(Q("Babcdefghij-Y002.MSG")), uctest::ReadFile(Q("Babcdefghij-YN002.MSG")));
}

// Replies and notices pass the same guards. An empty sender, "<>" and the postmaster in any case
// get no answer, nor does a message with an Auto-Submitted value other than "no" or with
// Precedence bulk, junk or list.
TEST_F(ReplyTest, NoAnswerToBouncesRespondersAndLists)
{
    struct Case {
        const char* sender;
        const char* header; // extra header line of the message
        bool answered;
    };
    // The fifth case has its value on a folded line. The last one has "Precedence: bulk" inside
    // another header's value, which must not count.
    const Case cases[] = {
        {"", "", false},
        {"<>", "", false},
        {"ADMINISTRATOR@example.org", "", false},
        {"bob@remote.example", "Auto-Submitted: auto-replied\r\n", false},
        {"bob@remote.example", "auto-submitted:\r\n auto-generated\r\n", false},
        {"bob@remote.example", "Auto-Submitted: no\r\n", true},
        {"bob@remote.example", "Auto-Submitted: No (comment)\r\n", true},
        {"bob@remote.example", "Precedence: bulk\r\n", false},
        {"bob@remote.example", "Precedence: JUNK\r\n", false},
        {"bob@remote.example", "Precedence: list\r\n", false},
        {"bob@remote.example", "Precedence: first-class\r\n", true},
        {"bob@remote.example", "X-Note: Precedence: bulk\r\n", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The header text is either empty or a complete line, so the CRLF after it forms the blank
        // line before the body in both cases.
        Queue(std::string("Subject: s\r\n") + c.header + "\r\nbody\r\n.\r\n");
        UserControl control = ReplyMode();
        // Without this address each notice would be refused for lack of a target, and the guards
        // would go untested.
        control.recordForward = "log@example.org";
        ++index;
        for (int notice = 0; notice < 2; ++notice) {
            // Both fields are set for each call, because an answered reply changes the recipient
            // before the notice is made.
            context_.sender = c.sender;
            context_.recipient = "ann@example.org";
            EXPECT_EQ(Reply(control, notice, index), c.answered) << c.sender << " " << c.header << notice;
        }
        char name[40];
        std::snprintf(name, sizeof name, "Babcdefghij-Y%03d.RCP", index);
        EXPECT_EQ(uctest::Exists(Q(name)), c.answered) << c.header;
    }
}

// The address is taken from inside the brackets if there are any, cut at a line break, looked up
// in the aliases and then checked. One that still contains a blank refuses the whole reply.
TEST_F(ReplyTest, AddressesAreCutAndChecked)
{
    AddAlias("0001", "bob@remote.example", "robert@remote.example");
    struct Case {
        const char* replyTo;
        const char* recipient; // "" when refused
    };
    const Case cases[] = {
        {"", "robert@remote.example"}, // the sender, through its alias
        {"Desk <desk@x.example>", "desk@x.example"},
        {"<desk@x.example>", "desk@x.example"},
        {"desk@x.example", "desk@x.example"},
        {"Desk <de sk@x.example>", ""},
        {"Desk <desk@x.example\rRecipient: evil@x>", "desk@x.example"}, // cut at the CR
    };
    int index = 0;
    for (const Case& c : cases) {
        UserControl control = ReplyMode();
        control.replyTo = c.replyTo;
        context_.sender = "bob@remote.example";
        context_.recipient = "ann@example.org";
        ++index;
        bool sent = Reply(control, 0, index);
        EXPECT_EQ(sent, *c.recipient != '\0') << c.replyTo;
        char name[40];
        std::snprintf(name, sizeof name, "Babcdefghij-Y%03d.RCP", index);
        if (sent) {
            std::string rcp = uctest::ReadFile(Q(name));
            // The line feeds on both sides make this a match of the whole line, so an address with
            // extra text behind it would fail.
            EXPECT_NE(rcp.find(std::string("\nRecipient: ") + c.recipient + "\n"), std::string::npos) << rcp;
            // Drops the four characters of ".RCP" to reach the message of the same entry.
            std::string msg = uctest::ReadFile(Q(std::string(name, std::strlen(name) - 4) + ".MSG"));
            EXPECT_FALSE(std::regex_search(msg, std::regex("\r[^\n]"))) << "no bare CR in the header";
        } else {
            EXPECT_FALSE(uctest::Exists(Q(name)));
        }
    }
}

// An independent parser confirms that the headers are well formed, which a comparison with a fixed
// text can't show.
TEST_F(ReplyTest, PythonReadsReplyAndNotice)
{
    UserControl control = ReplyMode();
    control.charset = "utf-8";
    control.echoMessage = 1;
    control.recordForward = "log@example.org";
    ASSERT_TRUE(Reply(control, 0, 1));
    // The reply left bob as recipient; the notice has to start from ann again.
    context_.recipient = "ann@example.org";
    ASSERT_TRUE(Reply(control, 1, 1));
    std::string reply = ParseWithPython(Q("Babcdefghij-Y001.MSG"));
    // The quoted message follows the reply text, so only the part before it is compared: Subject,
    // From, To, charset and Auto-Submitted.
    EXPECT_EQ(reply.substr(0, reply.find("I am away")),
              "Automatic reply\nann@example.org\nbob@remote.example\nutf-8\nauto-replied\n");
    EXPECT_NE(reply.find("Your message reads:"), std::string::npos);
    std::string notice = ParseWithPython(Q("Babcdefghij-YN001.MSG"));
    // No RPLYUSER.TXT exists here, so there is no text to search for and the cut is made at the
    // line end after the fifth header value.
    EXPECT_EQ(notice.substr(0, notice.find("\n", notice.find("auto-replied"))),
              "Automatic reply address (success)\nbob@remote.example\nlog@example.org\nutf-8\nauto-replied");
}

// Tests the complete reply step: the look-up in the no-reply list, the reply, the notice and the
// record files. The results show in the number of queued entries and in the text files of the
// mailbox.
class ReplyModeTest : public ReplyTest {
protected:
    // RunReplyMode, unlike AutoReply, gives the recipient back as well, so the caller can go on
    // working with the same context. Each run checks this.
    void Run(const UserControl& control, int index = 1)
    {
        context_.sender = sender_;
        context_.recipient = "ann@example.org";
        RunReplyMode(&context_, control, mailbox_, index, std::stop_token());
        EXPECT_EQ(context_.sender, sender_);
        EXPECT_EQ(context_.recipient, "ann@example.org");
        EXPECT_EQ(context_.messagePath, Q("Babcdefghij.MSG"));
    }

    // Counts recipient files only, so a reply with its .MSG counts once. Notices are included,
    // because "-YN" contains "-Y".
    int Replies()
    {
        int n = 0;
        for (const std::string& name : uctest::Names(queue_)) {
            // The length test comes before compare, since size() - 4 would wrap round for a
            // shorter name and make compare throw.
            n += name.find("-Y") != std::string::npos && name.size() > 4 &&
                 name.compare(name.size() - 4, 4, ".RCP") == 0;
        }
        return n;
    }

    std::string sender_ = "bob@remote.example";
};

TEST_F(ReplyModeTest, NoReplyListInAnyCaseStillRecorded)
{
    // Both the file name and the listed address differ in case from what the step looks for, and
    // the sender below has brackets that the list lacks. The match has to hold all the same.
    uctest::WriteFile(M("noreply.txt"), "someone@else\r\nBOB@Remote.Example\r\n");
    sender_ = "<bob@remote.example>"; // as the receiver writes the return path
    UserControl control = ReplyMode();
    control.recordReplies = 1;
    control.recordForward = "log@example.org";
    Run(control);
    EXPECT_EQ(Replies(), 0) << "neither reply nor notice";
    // recordReplies notes the sender even though nothing was sent, and writes it as it stands,
    // brackets included.
    EXPECT_EQ(uctest::ReadFile(M("REPLIED.TXT")), "<bob@remote.example>\r\n");
    EXPECT_FALSE(uctest::Exists(M("NOREPLY.TXT"))) << "the existing spelling is used";
}

// copyReplies adds the sender to NOREPLY.TXT, which is what silences the second message. The first
// run queues a reply and a notice, the second neither, but both append to the record files, so
// each file ends with two lines.
TEST_F(ReplyModeTest, RecordsAndOneReplyPerSender)
{
    UserControl control = ReplyMode();
    control.recordReplies = 1;
    control.recordDate = 1;
    control.copyReplies = 1;
    control.recordForward = "log@example.org";
    Run(control, 1);
    EXPECT_EQ(Replies(), 2) << "reply and notice";
    Run(control, 2);
    EXPECT_EQ(Replies(), 2) << "the second message of the sender gets none";
    EXPECT_EQ(uctest::ReadFile(M("NOREPLY.TXT")), "bob@remote.example\r\nbob@remote.example\r\n");
    std::string replied = uctest::ReadFile(M("REPLIED.TXT"));
    EXPECT_TRUE(std::regex_match(replied, std::regex("(bob@remote\\.example [A-Z][a-z]{2}, [0-9]{1,2} [A-Z][a-z]{2} "
                                                     "[0-9]{4} [0-9:]{8} [-+A-Z0-9]+\r\n){2}")))
        << replied;
    EXPECT_EQ(IsAddressInFile("Bob@REMOTE.example", mailbox_, kNoReplyFile), 1);
    EXPECT_EQ(IsAddressInFile("<bob@remote.example>", mailbox_, kNoReplyFile), 1);
    // Whole addresses are compared, so the beginning of a listed one is no match. A missing file,
    // as in the next check, counts as not listed.
    EXPECT_EQ(IsAddressInFile("bob@remote", mailbox_, kNoReplyFile), 0);
    EXPECT_EQ(IsAddressInFile("bob@remote.example", mailbox_, "MISSING.TXT"), 0);
}

// Looking up the sender and adding it to the list must happen as one step. Otherwise several
// threads could find the list without the sender and each send a reply.
TEST_F(ReplyModeTest, ConcurrentMessagesOfOneSenderGetOneReply)
{
    UserControl control = ReplyMode();
    control.copyReplies = 1;
    // Eight entries of one sender delivered at once on eight threads.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        std::string path = Q("Bthread0000" + std::to_string(i) + ".MSG");
        uctest::WriteFile(path, message_);
        // path is copied because the loop's string is gone before the thread may run. The rest is
        // captured by reference, which holds because the threads are joined before the test
        // returns.
        threads.emplace_back([&, path] {
            DeliveryContext context;
            context.messageId = context_.messageId;
            context.sender = context_.sender;
            context.recipient = context_.recipient;
            context.recipientDomain = context_.recipientDomain;
            context.messagePath = path;
            RunReplyMode(&context, control, mailbox_, 1, std::stop_token());
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // No recordForward is set, so no notice adds to the count.
    EXPECT_EQ(Replies(), 1);
    // Each thread appends one line of 20 bytes, so 160 bytes mean that no append was lost.
    EXPECT_EQ(uctest::ReadFile(M("NOREPLY.TXT")).size(), 8 * std::string("bob@remote.example\r\n").size());
}

TEST_F(ReplyModeTest, AppendRefusesLineBreaks)
{
    // The record files hold one address a line, so an address with a line break is not written at
    // all, and the file isn't even created.
    AppendAddressFile("evil@x\r\nsecond@line", mailbox_, kRepliedFile, 0);
    EXPECT_FALSE(uctest::Exists(M("REPLIED.TXT")));
    AppendAddressFile("ok@x", mailbox_, kRepliedFile, 0);
    // The lower-case name has to find the existing REPLIED.TXT, so both addresses end up in one
    // file.
    AppendAddressFile("ok2@x", mailbox_, "replied.txt", 0);
    EXPECT_EQ(uctest::ReadFile(M("REPLIED.TXT")), "ok@x\r\nok2@x\r\n");
}

} // namespace
