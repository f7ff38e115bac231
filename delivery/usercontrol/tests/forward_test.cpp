// The automatic forward: entry names, return path, recipients (aliases,
// "file:" lists, unusable addresses) and the forward mode step with its
// trimmed copy.
#include "delivery/usercontrol/tests/fixture.h"

namespace {

// Runs AutoTransfar and RunForwardMode on a message from bob and reads back what they leave in the
// queue. A finished forward is a pair of files, .MSG and .RCP, named after the source message with
// "-T" and a three-digit index. An existing .RCP makes a forward count as done, so a test uses a
// new index or removes the old pair for each one it wants written. AutoTransfar also leaves its
// return path in the context as the sender, so the tests set the sender again between forwards.
class ForwardTest : public uctest::ActionTest {
protected:
    void SetUp() override
    {
        uctest::ActionTest::SetUp();
        Queue(message_);
    }

    // Leaves forwardFrom empty, which makes the postmaster the return path unless a test sets it.
    UserControl Forward(const std::string& to)
    {
        UserControl control;
        control.mode = kControlForward;
        control.forwardTo = to;
        return control;
    }

    // A forward of the queued message from bob, as the local delivery
    // makes it (which gives the context its sender back after each one).
    bool Transfar(const UserControl& control, int index)
    {
        // Without this a second forward would start with the postmaster as sender, left there by
        // the first, and be refused as one from postmaster to postmaster.
        context_.sender = "bob@remote.example";
        return AutoTransfar(&context_, control, mailbox_, index, std::stop_token());
    }

    std::string Rcp(const std::string& name) { return uctest::ReadFile(Q(name + ".RCP")); }

    const std::string message_ = "From: bob@remote.example\r\nSubject: hello\r\n\r\nbody\r\n.\r\n";
    // Lines of the recipient file end in a bare LF, while the message keeps CRLF.
    const std::string idLine_ = "Message-ID: <Babcdefghij@mx.example.org>\n";
};

TEST_F(ForwardTest, WritesCompleteEntryWithQueuedCopy)
{
    ASSERT_TRUE(AutoTransfar(&context_, Forward("carl@other.example"), mailbox_, 4, std::stop_token()));
    EXPECT_EQ(Rcp("Babcdefghij-T004"), idLine_ + "Return-path: administrator@example.org\n"
                                                  "Recipient: carl@other.example\n");
    EXPECT_EQ(uctest::ReadFile(Q("Babcdefghij-T004.MSG")), message_);
    EXPECT_EQ(context_.sender, "administrator@example.org") << "the context carries the forward's return path";
    // Only the finished entry is left: no half-written recipient file.
    EXPECT_EQ(uctest::Names(queue_), (std::vector<std::string>{"Babcdefghij-T004.MSG", "Babcdefghij-T004.RCP",
                                                                "Babcdefghij.MSG"}));
}

TEST_F(ForwardTest, ReturnPathFromForwardFrom)
{
    struct Case {
        const char* forwardFrom;
        const char* returnPath;
    };
    // An empty value means the postmaster, a single blank an empty return path and "*" the sender
    // as it stands. Other text is taken as the address. The blank row therefore expects
    // "Return-path: " with nothing after it.
    const Case cases[] = {
        {"", "administrator@example.org"},
        {" ", ""},
        {"*", "bob@remote.example"},
        {"owner@example.org", "owner@example.org"},
    };
    int index = 0;
    for (const Case& c : cases) {
        context_.sender = "bob@remote.example";
        UserControl control = Forward("carl@other.example");
        control.forwardFrom = c.forwardFrom;
        // A new index for each row: with a used one the call would find the earlier entry, return
        // true and leave the first row's return path in place.
        ++index;
        ASSERT_TRUE(AutoTransfar(&context_, control, mailbox_, index, std::stop_token())) << c.forwardFrom;
        char name[32];
        std::snprintf(name, sizeof name, "Babcdefghij-T%03d", index);
        EXPECT_EQ(Rcp(name), idLine_ + "Return-path: " + c.returnPath + "\nRecipient: carl@other.example\n")
            << "[" << c.forwardFrom << "]";
    }
}

// A forward is refused when the sender and the resulting return path are both the postmaster,
// compared without regard to case. "*" does not help, as it keeps the postmaster as return path,
// whereas ann's address does.
TEST_F(ForwardTest, NoForwardFromPostmasterToPostmaster)
{
    context_.sender = "Administrator@Example.org";
    EXPECT_FALSE(AutoTransfar(&context_, Forward("carl@other.example"), mailbox_, 1, std::stop_token()));
    EXPECT_FALSE(uctest::Exists(Q("Babcdefghij-T001.RCP")));
    // With its own return path the forward goes.
    context_.sender = "Administrator@Example.org";
    UserControl control = Forward("carl@other.example");
    control.forwardFrom = "*";
    EXPECT_FALSE(AutoTransfar(&context_, control, mailbox_, 1, std::stop_token())) << "sender kept: postmaster";
    context_.sender = "Administrator@Example.org";
    control.forwardFrom = "ann@example.org";
    EXPECT_TRUE(AutoTransfar(&context_, control, mailbox_, 1, std::stop_token()));
}

TEST_F(ForwardTest, FileListAliasesAndUnusableAddresses)
{
    AddAlias("0001", "team@lists.example", "leader@lists.example");
    // The lines mix CRLF and LF endings. One address is replaced through its alias, and the blank
    // line, the one with a bare CR and the one with a space are dropped without spoiling the rest,
    // which leaves three recipients in file order.
    uctest::WriteFile(M("FORWARD.LST"), "one@a.example\r\n"
                                        "team@lists.example\n"
                                        "\n"
                                        "bad\rinjected@x.example\n"
                                        "two words@b.example\n"
                                        "three@c.example\n");
    // Neither the prefix nor the file name depends on case: both spellings find FORWARD.LST.
    for (const char* to : {"file:forward.lst", "FILE:Forward.lst"}) {
        // Clears the pair of the previous pass, since a present .RCP would let the second spelling
        // succeed without being read. In the first pass there is nothing to remove, which is no
        // error.
        std::filesystem::remove(Q("Babcdefghij-T001.RCP"));
        std::filesystem::remove(Q("Babcdefghij-T001.MSG"));
        ASSERT_TRUE(Transfar(Forward(to), 1)) << to;
        EXPECT_EQ(Rcp("Babcdefghij-T001"), idLine_ + "Return-path: administrator@example.org\n"
                                                      "Recipient: one@a.example\n"
                                                      "Recipient: leader@lists.example\n"
                                                      "Recipient: three@c.example\n");
    }
    // A single address is mapped as well, and one with a bare CR or a blank
    // makes no forward at all.
    ASSERT_TRUE(Transfar(Forward("team@lists.example"), 2));
    EXPECT_EQ(Rcp("Babcdefghij-T002"),
              idLine_ + "Return-path: administrator@example.org\nRecipient: leader@lists.example\n");
    // A CR inside the address could be read as a line end and turn the rest into a further
    // "Recipient:" line. In a list such an address is skipped, but here it is the sole one, so
    // nothing is queued.
    for (const char* bad : {"carl@other.example\rRecipient: evil@x", "carl@other.example extra"}) {
        EXPECT_FALSE(Transfar(Forward(bad), 3));
        EXPECT_FALSE(uctest::Exists(Q("Babcdefghij-T003.RCP")));
        EXPECT_FALSE(uctest::Exists(Q("Babcdefghij-T003.MSG")));
    }
}

TEST_F(ForwardTest, FileListOnlyFromTheMailboxDirectory)
{
    // The three lists hold different addresses, so reading the wrong file would show up in the
    // recipient line.
    uctest::WriteFile(root_.path() + "/list.txt", "x@y.example\n");
    uctest::WriteFile(M("list.txt"), "in@box.example\n");
    std::filesystem::create_directories(M("sub"));
    uctest::WriteFile(M("sub/list.txt"), "sub@box.example\n");
    ASSERT_EQ(::symlink((root_.path() + "/list.txt").c_str(), M("link.txt").c_str()), 0);
    struct Case {
        std::string to;
        bool forwarded;
    };
    // The mailbox lies four levels below the root, so "../../../../list.txt" really reaches the
    // outer list and is refused for its path, not for being missing. A subdirectory and a link are
    // refused too. A full path is accepted when it names a file directly in the mailbox directory,
    // with either separator.
    const Case cases[] = {
        {"file:" + root_.path() + "/list.txt", false},
        {"file:../../../../list.txt", false},
        {"file:sub/list.txt", false},
        {"file:link.txt", false},
        {"file:missing.txt", false},
        {"file:" + mailbox_ + "/list.txt", true},
        {"file:" + mailbox_ + "\\list.txt", true},
        {"file:LIST.TXT", true},
    };
    // Raised before use, so the eight rows write T011 to T018 and none meets the entry of another.
    int index = 10;
    for (const Case& c : cases) {
        ++index;
        char name[32];
        std::snprintf(name, sizeof name, "Babcdefghij-T%03d", index);
        EXPECT_EQ(Transfar(Forward(c.to), index), c.forwarded) << c.to;
        EXPECT_EQ(uctest::Exists(Q(std::string(name) + ".RCP")), c.forwarded) << c.to;
        if (c.forwarded) {
            EXPECT_EQ(Rcp(name), idLine_ + "Return-path: administrator@example.org\nRecipient: in@box.example\n");
        } else {
            // A refused list must not leave a message copy without its recipient file.
            EXPECT_FALSE(uctest::Exists(Q(std::string(name) + ".MSG"))) << c.to;
        }
    }
}

TEST_F(ForwardTest, QueuedBeforeARestartIsNotQueuedAgain)
{
    uctest::WriteFile(Q("Babcdefghij-T001.MSG"), "earlier copy");
    uctest::WriteFile(Q("Babcdefghij-T001.RCP"), "earlier entry");
    // The .RCP marks the entry as complete, so the call reports success and touches neither file.
    // Reporting failure would tell the caller that the message was not forwarded.
    EXPECT_TRUE(Transfar(Forward("carl@other.example"), 1));
    EXPECT_EQ(Rcp("Babcdefghij-T001"), "earlier entry");
    EXPECT_EQ(uctest::ReadFile(Q("Babcdefghij-T001.MSG")), "earlier copy");
    // A complete .MSG of a run that stopped before its .RCP stands, and a
    // stale .$WR is replaced.
    uctest::WriteFile(Q("Babcdefghij-T002.MSG"), message_);
    // A .MSG without its .RCP is no finished entry, so this call still has to write the recipient
    // file. The leftover .$WR must neither block that nor survive it.
    uctest::WriteFile(Q("Babcdefghij-T002.$WR"), "half");
    EXPECT_TRUE(Transfar(Forward("carl@other.example"), 2));
    EXPECT_EQ(Rcp("Babcdefghij-T002"),
              idLine_ + "Return-path: administrator@example.org\nRecipient: carl@other.example\n");
    EXPECT_FALSE(uctest::Exists(Q("Babcdefghij-T002.$WR")));
}

TEST_F(ForwardTest, ForwardModeWithTrimmedCopy)
{
    // The trimmed form keeps the text part and drops the image. The multipart type in the header
    // gives way to the part's own type, and the boundary lines vanish.
    Queue("Subject: big\r\nContent-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\n"
          "Content-Type: text/plain\r\n\r\nhello\r\n--zz\r\nContent-Type: image/png\r\n\r\niVBOR\r\n--zz--\r\n.\r\n");
    UserControl control = Forward("carl@other.example");
    control.dataDiscard = 1;
    const std::string queued = context_.messagePath;
    context_.sender = "bob@remote.example";
    ASSERT_TRUE(RunForwardMode(&context_, control, mailbox_, 5, std::stop_token()));
    EXPECT_EQ(context_.messagePath, queued);
    // Unlike AutoTransfar alone, the mode step gives the context back its sender and its message
    // path.
    EXPECT_EQ(context_.sender, "bob@remote.example");
    // The name shows the two steps: the trimmed copy adds "-C00000005" to the queued name, and the
    // forward made from that copy adds "-T005". Both come from index 5.
    EXPECT_EQ(uctest::ReadFile(Q("Babcdefghij-C00000005-T005.MSG")),
              "Subject: big\r\nContent-Type: text/plain\r\n\r\nhello\r\n.\r\n");
    EXPECT_TRUE(uctest::Exists(Q("Babcdefghij-C00000005-T005.RCP")));
    EXPECT_FALSE(uctest::Exists(Q("Babcdefghij-C00000005.MSG"))) << "the trimmed copy is removed";

    // Nothing to forward: no copy, no entry, and the caller keeps the message.
    EXPECT_FALSE(RunForwardMode(&context_, Forward(""), mailbox_, 6, std::stop_token()));
    EXPECT_FALSE(RunForwardMode(&context_, Forward("file:nothing.txt"), mailbox_, 6, std::stop_token()));
    // The names are those left by index 5 and the queued message, so the two calls with index 6
    // added nothing.
    EXPECT_EQ(uctest::Names(queue_), (std::vector<std::string>{"Babcdefghij-C00000005-T005.MSG",
                                                                "Babcdefghij-C00000005-T005.RCP",
                                                                "Babcdefghij.MSG"}));
}

} // namespace
