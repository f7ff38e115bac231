// The recipient-file reader: CutToken, the line rules, whole entries
// (well-formed, cut short, bracketed, CR LF, very long lines) and the same
// rules over a context's open recipient file.
#include "delivery/spool/queueentry.h"

#include "spooltest.h"

#include <unistd.h>

namespace {

TEST(CutToken, StartAndEndSets)
{
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        const char* expected;
    };
    const Case cases[] = {
        {"Recipient: <a@b.example>\r\n", " ", "\r\n", "<a@b.example>"},
        {"<a@b.example>", "<", ">", "a@b.example"},
        {"a@b.example", "<", ">", "a@b.example"},       // no start character: only cut at the end set
        {"a@b.example>junk", "<", ">", "a@b.example"},
        {"x <a> <b>", "<", ">", "a"},                     // the first start character counts
        {"Recipient:", " ", "\r\n", "Recipient:"},        // no blank: the text up to the end set
        {"Recipient: \n", " ", "\r\n", ""},
        {"", " ", "\r\n", ""},
        {"one two three\n", " ", " \r\n", "two"},
        {"tail", " ", "\r\n", "tail"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        CutToken(text, c.start, c.end);
        EXPECT_EQ(text, c.expected) << "text: " << c.text;
    }
}

TEST(QueueEntryLines, RecipientAddressAndDomain)
{
    struct Case {
        const char* line;
        const char* address;
        const char* domain;
    };
    const Case cases[] = {
        {"Recipient: <User@Mixed.Example>\n", "User@Mixed.Example", "Mixed.Example"},
        {"Recipient: user@plain.example\r\n", "user@plain.example", "plain.example"},
        {"Recipient: <user@host.example> NOTIFY=NEVER\n", "user@host.example", "host.example"},
        {"Recipient: postmaster\n", "postmaster", ""},
        {"Recipient: <a@b@c.example>\n", "a@b@c.example", "b@c.example"},
        {"Recipient: <>\n", "", ""},
        {"Recipient:  two-blanks@x.example\n", "", ""}, // the value ends at the second blank
        {"To:<a@b.example>", "a@b.example", "b.example"}, // no blank: the whole line is the value
    };
    for (const Case& c : cases) {
        std::string value = EntryLineValue(c.line);
        EXPECT_EQ(RecipientAddress(value), c.address) << c.line;
        EXPECT_EQ(RecipientDomain(value), c.domain) << c.line;
    }
}

TEST(QueueEntryParse, WholeEntries)
{
    struct Case {
        const char* name;
        std::string text;
        const char* messageId;
        const char* tag;
        const char* ehlo;
        const char* sender;
        std::vector<std::string> recipients;
    };
    const Case cases[] = {
        {"well-formed",
         "Message-ID: <B0123456789@mx.example>\nReturn-path: <from@example.org>\n"
         "Recipient: <a@one.example>\nRecipient: b@two.example\n",
         "B0123456789@mx.example", "B0123456789", "mx.example", "<from@example.org>",
         {"a@one.example", "b@two.example"}},
        {"CR LF lines",
         "Message-ID: <T1@h.example>\r\nReturn-path: \r\nRecipient: <a@x.example>\r\nRecipient: <b@y.example>\r\n",
         "T1@h.example", "T1", "h.example", "", {"a@x.example", "b@y.example"}},
        {"empty line ends the recipients",
         "Message-ID: <T2@h>\nReturn-path: s@h\nRecipient: a@x\nRecipient: b@y\n\nRecipient: c@z\n", "T2@h", "T2",
         "h", "s@h", {"a@x", "b@y"}},
        {"label words are not tested",
         "X: <T3@h>\nY: s@h\nZ: <a@x>\n", "T3@h", "T3", "h", "s@h", {"a@x"}},
        {"cut short inside a recipient", "Message-ID: <T4@h>\nReturn-path: s@h\nRecipient: a@x\nRecipient: <b@y",
         "T4@h", "T4", "h", "s@h", {"a@x", "b@y"}},
        {"cut short after the sender", "Message-ID: <T5@h>\nReturn-path: s@h\n", "T5@h", "T5", "h", "s@h", {}},
        {"cut short inside the identifier", "Message-ID: <T6@h", "T6@h", "T6", "h", "", {}},
        {"empty file", "", "", "", "", "", {}},
        {"identifier without a domain", "Message-ID: <T7>\nReturn-path: <>\nRecipient: a@x\n", "T7", "T7", "",
         "<>", {"a@x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueEntry entry;
        ParseQueueEntry(c.text, &entry);
        EXPECT_EQ(entry.messageId, c.messageId);
        EXPECT_EQ(entry.logTag, c.tag);
        EXPECT_EQ(entry.ehloName, c.ehlo);
        EXPECT_EQ(entry.sender, c.sender);
        EXPECT_EQ(entry.recipients, c.recipients);
    }
}

TEST(QueueEntryParse, LongLinesStayOneRecipient)
{
    // Far past any fixed buffer: a long line must never split into two.
    std::string local(70000, 'l');
    std::string text = "Message-ID: <T@h>\nReturn-path: " + std::string(5000, 's') + "@h\nRecipient: <" + local +
                       "@long.example>\nRecipient: next@x\n";
    QueueEntry entry;
    ParseQueueEntry(text, &entry);
    ASSERT_EQ(entry.recipients.size(), 2u);
    EXPECT_EQ(entry.recipients[0], local + "@long.example");
    EXPECT_EQ(entry.recipients[1], "next@x");
    EXPECT_EQ(entry.sender.size(), 5002u);
}

class QueueEntryFile : public SpoolTest {};

TEST_F(QueueEntryFile, ContextReaderFollowsTheSameRules)
{
    std::string longAddress = std::string(9000, 'q') + "@Big.Example";
    std::string path = queue_ + "B0000000001.$CP";
    Write(path, "Message-ID: <B0000000001@mx.example>\r\nReturn-path: <from@example.org>\r\n"
                "Recipient: <" + longAddress + ">\r\nRecipient: c@Mixed.Example\n\nRecipient: never@x\n");
    DeliveryContext context;
    ASSERT_TRUE(context.rcpFile.Open(path.c_str()));
    ReadEntryHeader(&context);
    EXPECT_EQ(context.messageId, "B0000000001@mx.example");
    EXPECT_EQ(context.logTag, "B0000000001");
    EXPECT_EQ(context.ehloName, "mx.example");
    EXPECT_EQ(context.sender, "<from@example.org>");

    std::vector<std::pair<std::string, std::string>> seen;
    while (ReadRecipientLine(&context) && TakeRecipient(&context)) {
        seen.emplace_back(context.recipient, context.recipientDomain);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(longAddress, std::string("Big.Example")));
    EXPECT_EQ(seen[1], std::make_pair(std::string("c@Mixed.Example"), std::string("Mixed.Example")));
    // The empty line was read and ended the loop; the next line is still there.
    ASSERT_TRUE(context.lastRead.has_value());
    EXPECT_EQ(*context.lastRead, "\n");
    EXPECT_TRUE(ReadRecipientLine(&context));
    EXPECT_FALSE(ReadRecipientLine(&context));
    EXPECT_FALSE(context.lastRead.has_value());
    EXPECT_FALSE(TakeRecipient(&context));
    EXPECT_TRUE(context.recipient.empty());
}

TEST_F(QueueEntryFile, ReadQueueEntryRefusesSymlinksAndMissingFiles)
{
    std::string target = spool_ + "temp/elsewhere.RCP";
    Write(target, "Message-ID: <T@h>\nReturn-path: s@h\nRecipient: a@x\n");
    std::string link = queue_ + "B0000000002.RCP";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    QueueEntry entry;
    EXPECT_FALSE(ReadQueueEntry(link.c_str(), &entry));
    EXPECT_FALSE(ReadQueueEntry((queue_ + "missing.RCP").c_str(), &entry));
    EXPECT_TRUE(ReadQueueEntry(target.c_str(), &entry));
    EXPECT_EQ(entry.recipients, std::vector<std::string>{"a@x"});

    DeliveryContext context;
    EXPECT_FALSE(context.rcpFile.Open(link.c_str()));
    EXPECT_FALSE(context.rcpFile.IsOpen());

    // The scan's open below its directory descriptor keeps the same rules.
    int dir = open(queue_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    EXPECT_FALSE(context.rcpFile.OpenAt(dir, "B0000000002.RCP"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(context.rcpFile.OpenAt(dir, "missing.RCP"));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(mkfifo((queue_ + "B0000000003.RCP").c_str(), 0600), 0);
    EXPECT_FALSE(context.rcpFile.OpenAt(dir, "B0000000003.RCP"));
    EXPECT_FALSE(context.rcpFile.IsOpen());
    Write(queue_ + "B0000000004.RCP", "Message-ID: <T@h>\n");
    ASSERT_TRUE(context.rcpFile.OpenAt(dir, "B0000000004.RCP"));
    std::string line;
    EXPECT_TRUE(context.rcpFile.ReadLine(&line));
    EXPECT_EQ(line, "Message-ID: <T@h>\n");
    close(dir);
}

} // namespace
