// Recipient files of the store: merging without duplicates, and a claim
// that goes back to waiting beside a waiting file that appeared meanwhile.
#include "delivery/retry/storefiles.h"
#include "retrytest.h"

using StoreFilesTest = RetryTest;

TEST_F(StoreFilesTest, MergeRecipientsCreatesAndAddsOnlyNewAddresses)
{
    const std::string path = domains_ + "g.RCP";
    QueueEntry header;
    header.messageId = "id@h";
    header.sender = "<s@x>";
    // "A@X" repeats an address from the same call, so three inputs add two lines and the first
    // spelling stays.
    EXPECT_EQ(MergeRecipients(path, header, {"a@x", "b@x", "A@X"}), 2);
    EXPECT_EQ(Read(path), "Message-ID: <id@h>\nReturn-path: <s@x>\nRecipient: a@x\nRecipient: b@x\n");
    QueueEntry other;
    other.messageId = "other@h";
    // `path` exists by now, so the header lines of `other` are ignored. The result 0 means nothing
    // new was listed, which is distinct from the -1 of a failed write.
    EXPECT_EQ(MergeRecipients(path, other, {"B@x"}), 0);
    EXPECT_EQ(MergeRecipients(path, other, {"c@x"}), 1);
    EXPECT_EQ(Read(path), "Message-ID: <id@h>\nReturn-path: <s@x>\nRecipient: a@x\nRecipient: b@x\nRecipient: c@x\n");
    // The parent directory is not created on demand, so the write fails.
    EXPECT_EQ(MergeRecipients(domains_ + "missing/g.RCP", header, {"a@x"}), -1);
}

TEST_F(StoreFilesTest, UndoClaimRenamesOrMerges)
{
    const std::string claimed = domains_ + "g.$CP";
    const std::string waiting = domains_ + "g.RCP";
    Write(claimed, RcpText({"a@x"}));
    EXPECT_TRUE(UndoClaim(claimed, waiting, {}));
    EXPECT_EQ(Read(waiting), RcpText({"a@x"}));
    EXPECT_FALSE(Exists(claimed));

    // The claim overlaps the waiting file. The merge keeps the waiting file's order and appends
    // only b@x.
    Write(claimed, RcpText({"b@x", "a@x"}));
    EXPECT_TRUE(UndoClaim(claimed, waiting, {}));
    QueueEntry e;
    ASSERT_TRUE(ReadQueueEntry(waiting.c_str(), &e));
    EXPECT_EQ(e.recipients, (std::vector<std::string>{"a@x", "b@x"}));
    EXPECT_FALSE(Exists(claimed));
    // The claim is already gone, so there is nothing to put back.
    EXPECT_FALSE(UndoClaim(claimed, waiting, {}));
}
