// SendLocalMail with a scripted seam for SetRetry, ReturnMail and the list
// pass: stored copies, the deferred and failed outcomes of mailboxes that
// cannot be written, list recipients, and the control-file cases that
// decide whether the user's own copy is kept.
#include "delivery/local/sendlocal.h"

#include "delivery/local/lists.h"
#include "delivery/local/listseam.h"
#include "delivery/local/tests/localtest.h"
#include "delivery/ops/script.h"

#include "common/mailboxdir/mailboxdir.h"

#include <cstring>

namespace {

// The tests run SendLocalMail on a real queue file and a real mailbox directory, while ScriptOps
// records the retry, return and list calls instead of carrying them out. SetUp prepares the
// accounts, the queued message and the context, and Send makes the call and checks that the
// context comes back unchanged. Each test then compares the outcome, the files on disk and the
// recorded calls. The list distributor and MailInBoxDir live outside the fixture, so TearDown
// resets them.
ListHandOff DistributeFails(DeliveryContext*, const std::string&, int, std::stop_token) { return ListHandOff::Failed; }
ListHandOff DistributeOk(DeliveryContext*, const std::string&, int, std::stop_token)
{
    return ListHandOff::Distributed;
}

// Compares only the start of each call, as recorded calls carry further arguments that a test may
// want to leave open. With no calls recorded the answer is false.
bool AnyCallStarts(const std::vector<std::string>& calls, const std::string& prefix)
{
    for (const std::string& c : calls) {
        if (c.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

class SendLocalTest : public LocalTest {
protected:
    void SetUp() override
    {
        // Must come first, because the paths below are built from root_.
        LocalTest::SetUp();
        // Inbox() spells out the same levels below home_, so the two have to be changed together.
        std::strcpy(MailInBoxDir, "%HOME%/INETMAIL/INBOX");
        home_ = root_ + "/home/ann";
        // The account gets a home path, but the directory itself is not created. Tests that store
        // mail must create it or switch on autoCreateInboxDir.
        AddUser("Ann", home_);
        AddMember("NQTUsers", "Ann");
        AddUser("nohome");
        AddMember("NQTUsers", "nohome");
        queue_ = root_ + "/spool/incoming/";
        std::filesystem::create_directories(queue_);
        body_ = "From: s@x.example\r\nTo: ann@a.example\r\nSubject: hello\r\n\r\nbody\r\n..dot\r\n.\r\n";
        Write(queue_ + "B0000000001.MSG", body_);
        // Has to follow Write, which would set a new time. The old time lets a test tell a kept
        // time from the moment of copying.
        SetOldTimes(queue_ + "B0000000001.MSG");
        config_.domainNamesAreLocal = {"a.example"};
        config_.queueDir = queue_;
        context_.logTag = "B0000000001";
        context_.messageId = "B0000000001@a.example";
        context_.sender = "s@x.example";
        context_.messagePath = queue_ + "B0000000001.MSG";
        context_.rcpPath = queue_ + "B0000000001.$CP";
        context_.acceptedPath = queue_ + "B0000000001.$OK";
        context_.refusedPath = queue_ + "B0000000001.$NG";
    }
    void TearDown() override
    {
        // Without this a distributor set by one test would still be in place for the next, and the
        // case that expects none would fail.
        SetListDistributor(nullptr);
        MailInBoxDir[0] = '\0';
    }

    LocalResult Send(const std::string& recipient, int index = 1)
    {
        context_.recipient = recipient;
        // The index shows up again in the recorded ReturnMail call and in the name of a forwarded
        // entry, so tests pass different values to tell their calls apart.
        LocalResult r = SendLocalMail("", &context_, "B0000000001", index, ops_, config_, {});
        // The context is handed over by pointer. Its recipient, sender and message path must read
        // the same after each call, whatever the outcome, including list and forwarding cases.
        EXPECT_EQ(context_.recipient, recipient);
        EXPECT_EQ(context_.sender, "s@x.example");
        EXPECT_EQ(context_.messagePath, queue_ + "B0000000001.MSG");
        return r;
    }
    std::string Inbox() const { return home_ + "/INETMAIL/INBOX/"; }

    std::string home_;
    std::string queue_;
    std::string body_;
    LocalConfig config_;
    DeliveryContext context_;
    ScriptOps ops_;
};

TEST_F(SendLocalTest, StoresOneExactCopyPerEntry)
{
    // Neither the home nor the mailbox exists yet, so delivery succeeds only because the levels
    // are created on the way.
    config_.autoCreateInboxDir = 1;
    LocalResult r = Send("ANN@a.example");
    EXPECT_EQ(r.outcome, LocalOutcome::Delivered);
    EXPECT_TRUE(r.taken);
    const std::string stored = Inbox() + "B0000000001.MSG";
    EXPECT_EQ(Read(stored), body_);
    EXPECT_EQ(MTime(stored).tv_sec, MTime(queue_ + "B0000000001.MSG").tv_sec);
    EXPECT_EQ(Mode(stored), 0600u);

    // A second recipient line for the same account finds the copy there.
    r = Send("ann@a.example", 2);
    // The file name comes from the queue entry and not from the recipient line, so the second call
    // meets the first copy and counts as delivered.
    EXPECT_EQ(r.outcome, LocalOutcome::Delivered);
    // One entry in the directory also means that no temporary file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Inbox()), {}), 1);
    EXPECT_TRUE(ops_.Calls().empty());
}

TEST_F(SendLocalTest, MailboxThatCannotBeWrittenIsDeferredOrFailedNeverLost)
{
    // No directory and no automatic creation: retried later.
    LocalResult r = Send("ann@a.example");
    EXPECT_EQ(r.outcome, LocalOutcome::Deferred);
    ASSERT_EQ(ops_.Calls().size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test, and the
    // remaining arguments are left open.
    EXPECT_EQ(ops_.Calls()[0].rfind("SetRetry(0,1,[ann@a.example]", 0), 0u) << ops_.Calls()[0];

    // An account without home directory: no mailbox, retried later.
    ops_.ClearCalls();
    // Recorded calls pile up until cleared, so each step clears them to see only its own.
    r = Send("nohome@a.example");
    EXPECT_EQ(r.outcome, LocalOutcome::Deferred);
    EXPECT_TRUE(AnyCallStarts(ops_.Calls(), "SetRetry(0,1,[nohome@a.example]"));

    // A file where a level should be: a failure report naming the cause.
    ops_.ClearCalls();
    config_.autoCreateInboxDir = 1;
    std::filesystem::create_directories(home_);
    // With creation switched on, a plain file in the way gives ENOTDIR. This is reported to the
    // sender at once and not retried, and the system's text for the error ends up in the report.
    Write(home_ + "/INETMAIL", "not a directory");
    r = Send("ann@a.example", 3);
    EXPECT_EQ(r.outcome, LocalOutcome::Failed);
    ASSERT_EQ(ops_.Calls().size(), 1u);
    EXPECT_EQ(ops_.Calls()[0], "ReturnMail(ann@a.example,3, Your message could not be stored in the mailbox of "
                               "local user.\n> (Originally addressed to ann@a.example)\n> Not a directory\n)");

    // A hand-off that is not taken is reported as such.
    ops_.returnTaken = false;
    // The message still cannot be stored, but now the scripted ReturnMail declines the report. The
    // taken flag passes that on, so a caller can tell it from a report that was accepted.
    EXPECT_FALSE(Send("ann@a.example", 4).taken);
}

TEST_F(SendLocalTest, ListRecipientsGoToTheListHandOff)
{
    MakeKey(std::string(kListsKey) + "\\team\\Members");
    LocalResult r = Send("team@a.example");
    EXPECT_EQ(r.outcome, LocalOutcome::Deferred); // no distribution yet
    std::vector<std::string> calls = ops_.Calls();
    // Without a distributor the recipient is put up for retry first, and the list pass is still
    // called after it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("SetRetry(0,1,[team@a.example]", 0), 0u);
    EXPECT_EQ(calls[1], "SMTPDLVLists");

    ops_.ClearCalls();
    SetListDistributor(DistributeFails);
    r = Send("team-request@a.example", 2);
    EXPECT_EQ(r.outcome, LocalOutcome::Failed);
    EXPECT_EQ(ops_.Calls()[0], "ReturnMail(team-request@a.example,2,It wasn't possible to deliver to the list "
                               "user(It wasn't possible to have taken out a list).\n)");

    ops_.ClearCalls();
    SetListDistributor(DistributeOk);
    // A distributed list counts as delivered, with the list pass as the only call. No mailbox is
    // created for it.
    EXPECT_EQ(Send("team@a.example").outcome, LocalOutcome::Delivered);
    EXPECT_EQ(ops_.Calls(), std::vector<std::string>{"SMTPDLVLists"});
    EXPECT_FALSE(Exists(Inbox()));
}

TEST_F(SendLocalTest, ControlFileDecidesTheOwnCopy)
{
    struct Case {
        const char* name;
        const char* control;
        bool stored;
        bool forwarded;
    };
    // With discard set, the own copy is dropped only when a forward was really made. The address
    // with a space yields no forward, so the copy stays despite "discard yes". In reply mode and
    // under the Delivery header discard does not drop it either, so in no case is the message
    // neither stored nor forwarded.
    const Case cases[] = {
        {"forward with discard", "[autoforward]\r\nforwardto bob@x.example\r\ndiscard yes\r\n", false, true},
        {"forward keeping the copy", "[autoforward]\r\nforwardto bob@x.example\r\n", true, true},
        {"discard without a forward made", "[autoforward]\r\nforwardto bad address@x.example\r\ndiscard yes\r\n", true,
         false},
        {"reply mode with discard", "[autoreply]\r\ndiscard yes\r\n", true, false},
        {"Delivery header alone is inactive", "[Delivery]\r\ndiscard=yes\r\n", true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        ++index;
        // Each case stores under the same file name, so a copy left by the case before would make
        // the stored check pass wrongly.
        std::filesystem::remove_all(Inbox());
        std::filesystem::create_directories(Inbox());
        Write(Inbox() + "NQT.CTL", c.control);
        char suffix[16];
        // Index 1 gives "-T001", so the forward is B0000000001-T001 with a .RCP and a .MSG file.
        // The queue is not emptied between cases, and the changing index keeps earlier forwards
        // out of the check.
        std::snprintf(suffix, sizeof suffix, "-T%03d", index);
        const std::string forward = queue_ + "B0000000001" + suffix;

        LocalResult r = Send("ann@a.example", index);
        EXPECT_EQ(r.outcome, LocalOutcome::Delivered) << c.name;
        EXPECT_EQ(Exists(Inbox() + "B0000000001.MSG"), c.stored) << c.name;
        EXPECT_EQ(Exists(forward + ".RCP"), c.forwarded) << c.name;
        if (c.forwarded) {
            // The forwarded message is a byte-exact copy of the queued one, including the dot
            // lines.
            EXPECT_EQ(Read(forward + ".MSG"), body_) << c.name;
        }
    }
}
