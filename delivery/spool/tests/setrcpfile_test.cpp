// SetRCPFile and the result lists: creation with the header lines and the
// count of new files, the duplicate test from the third line without case,
// ready lines written as they are, the result lists moved in, the missing
// retry levels, and the senderlog lines of each path.
#include "delivery/spool/rcpfile.h"

#include "delivery/spool/deliverylogs.h"

#include "spooltest.h"

#include <ctime>
#include <sstream>

namespace {

class SetRCPFileTest : public SpoolTest {
protected:
    void SetUp() override
    {
        SpoolTest::SetUp();
        context_.messageId = "B0000000001@mx.example";
        context_.logTag = "B0000000001";
        context_.sender = "from@example.org";
        context_.acceptedPath = queue_ + "B0000000001.$OK";
        context_.refusedPath = queue_ + "B0000000001.$NG";
    }
    int Set(const std::string& path, const std::string& recipient, int fromLists = 0)
    {
        context_.recipient = recipient;
        return SetRCPFile(&context_, path.c_str(), fromLists, &newFiles_, {});
    }

    DeliveryContext context_;
    int newFiles_ = 0;
};

TEST_F(SetRCPFileTest, CreatesRetryLevelsAndCountsOnlyCreations)
{
    std::string dir = spool_ + "domains/two.example-B0000000001-R0001";
    std::string path = dir + "/sub/B0000000001-R0001.RCP";
    ASSERT_EQ(Set(path, "a@two.example"), 1);
    EXPECT_EQ(newFiles_, 1);
    EXPECT_EQ(Mode(dir), kSpoolDirMode);
    EXPECT_EQ(Read(path), "Message-ID: <B0000000001@mx.example>\nReturn-path: from@example.org\n"
                          "Recipient: a@two.example\n");
    ASSERT_EQ(Set(path, "b@two.example"), 1);
    EXPECT_EQ(Set(path, "B@TWO.example"), 0);
    EXPECT_EQ(newFiles_, 1);
    EXPECT_EQ(Read(path), "Message-ID: <B0000000001@mx.example>\nReturn-path: from@example.org\n"
                          "Recipient: a@two.example\nRecipient: b@two.example\n");
    // Nothing but the file itself is left in the directory (no temporary names).
    EXPECT_EQ(Names(dir + "/sub"), std::vector<std::string>{"B0000000001-R0001.RCP"});
}

TEST_F(SetRCPFileTest, DuplicateTestSkipsTheTwoHeaderLines)
{
    const std::string header = "Message-ID: dup@x.example\nReturn-path: Dup@X.Example\n";
    const std::string listed = "Recipient: a@x.example\nRecipient: <b@x.example>\nRecipient: C@X.example\r\n";
    struct Case {
        const char* recipient;
        int result;
        const char* appended; // what the call adds to the file
    };
    const Case cases[] = {
        {"dup@x.example", 1, "Recipient: dup@x.example\n"}, // only in the header lines
        {"A@X.EXAMPLE", 0, ""},
        {"c@x.example", 0, ""},                              // CR LF is not part of the value
        {"b@x.example", 1, "Recipient: b@x.example\n"},       // the stored value has brackets
        {"new@y.example", 1, "Recipient: new@y.example\n"},
        {"Recipient: <ready@y.example> ORCPT=x\n", 1, "Recipient: <ready@y.example> ORCPT=x\n"},
        {"ready-no-lf@y.example", 1, "Recipient: ready-no-lf@y.example\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipient);
        std::string path = spool_ + "lists/l1/B0000000001-L001.RCP";
        std::filesystem::create_directories(spool_ + "lists/l1");
        Write(path, header + listed);
        EXPECT_EQ(Set(path, c.recipient), c.result);
        EXPECT_EQ(Read(path), header + listed + c.appended);
    }
    EXPECT_EQ(newFiles_, 0);
}

TEST_F(SetRCPFileTest, ReadyHeaderLinesAreWrittenUnchanged)
{
    context_.messageId = "Message-ID: <ready@mx.example>\n";
    context_.sender = "Return-path: <>\n";
    std::string path = queue_ + "B0000000001-E001.$WR";
    ASSERT_EQ(Set(path, "to@x.example"), 1);
    EXPECT_EQ(Read(path), "Message-ID: <ready@mx.example>\nReturn-path: <>\nRecipient: to@x.example\n");
}

TEST_F(SetRCPFileTest, ResultListsAreMovedInAndDeleted)
{
    std::string path = spool_ + "domains/x.example-B0000000001-R0002/B0000000001-R0002.RCP";
    // No list yet: a new file is still made with its header lines.
    ASSERT_EQ(Set(path, "first@x.example", 1), 1);
    EXPECT_EQ(Read(path), "Message-ID: <B0000000001@mx.example>\nReturn-path: from@example.org\n");
    // An existing file with no list to add gives 0.
    EXPECT_EQ(Set(path, "first@x.example", 1), 0);

    Write(context_.acceptedPath, "ok1@x.example\n\nok2@x.example");
    Write(context_.refusedPath, "ng1@x.example\n");
    EXPECT_EQ(Set(path, "first@x.example", 1), 1);
    EXPECT_EQ(Read(path), "Message-ID: <B0000000001@mx.example>\nReturn-path: from@example.org\n"
                          "Recipient: ok1@x.example\nRecipient: ok2@x.example\nRecipient: ng1@x.example\n");
    EXPECT_FALSE(Exists(context_.acceptedPath));
    EXPECT_FALSE(Exists(context_.refusedPath));

    // Into a new file, only the refused list present.
    std::string second = spool_ + "domains/x.example-B0000000001-R0003/B0000000001-R0003.RCP";
    Write(context_.refusedPath, "ng2@x.example\n");
    EXPECT_EQ(Set(second, "", 1), 1);
    EXPECT_EQ(Read(second), "Message-ID: <B0000000001@mx.example>\nReturn-path: from@example.org\n"
                            "Recipient: ng2@x.example\n");
    EXPECT_FALSE(Exists(context_.refusedPath));
    EXPECT_EQ(newFiles_, 2);
}

TEST_F(SetRCPFileTest, NothingWrittenWhenTheFileCannotBeMade)
{
    // A level below domains/ that is a file cannot become a directory.
    Write(spool_ + "domains/blocked", "x");
    EXPECT_EQ(Set(spool_ + "domains/blocked/B0000000001-R0001.RCP", "a@x"), 0);
    // Outside domains/ and lists/ no level is made.
    EXPECT_EQ(Set(spool_ + "nowhere/B0000000001.RCP", "a@x"), 0);
    EXPECT_FALSE(Exists(spool_ + "nowhere"));
    // A symlink in the place of the file is neither read nor written through.
    Write(spool_ + "temp/target", "Message-ID: <t@h>\nReturn-path: s@h\n");
    ASSERT_EQ(symlink((spool_ + "temp/target").c_str(), (queue_ + "L.RCP").c_str()), 0);
    EXPECT_EQ(Set(queue_ + "L.RCP", "a@x"), 0);
    EXPECT_EQ(Read(spool_ + "temp/target"), "Message-ID: <t@h>\nReturn-path: s@h\n");
    EXPECT_EQ(newFiles_, 0);
}

TEST_F(SetRCPFileTest, SenderlogLinesFollowEachPath)
{
    EnableLogs(0, 1);
    std::string path = spool_ + "lists/l2/B0000000001-L002.RCP";
    const std::string t = "B0000000001:";
    struct Step {
        const char* recipient;
        std::vector<std::string> lines;
    };
    const Step steps[] = {
        {"a@x", {t + "Start SetRCPFile:" + path + ", bmod=0", t + "SetRCPFile:Write open. " + path,
                 t + "End SetRCPFile:Success"}},
        {"b@x", {t + "Start SetRCPFile:" + path + ", bmod=0", t + "SetRCPFile:Read open.", t + "SetRCPFile:Read close.",
                 t + "SetRCPFile:Append recipient. b@x", t + "SetRCPFile:Write open. " + path,
                 t + "End SetRCPFile:Success"}},
        {"A@X", {t + "Start SetRCPFile:" + path + ", bmod=0", t + "SetRCPFile:Read open.",
                 t + "SetRCPFile:Mach addr. a@x:A@X", t + "SetRCPFile:Read close.", t + "End SetRCPFile:Failed"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.recipient);
        std::string log = SenderLogPathAt(std::time(nullptr));
        std::filesystem::remove(log);
        Set(path, step.recipient);
        std::vector<std::string> lines;
        std::istringstream in(Read(log));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        EXPECT_EQ(lines, step.lines);
    }
}

} // namespace
