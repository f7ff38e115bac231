// SetRetry: the group's message copy, recipient file and record.
#include "retrytest.h"

#include <filesystem>

using SetRetryTest = RetryTest;

TEST_F(SetRetryTest, FirstDeferralWritesGroupCopyAndRecord)
{
    DeliveryContext c;
    Claim(&c, "B0123456789", {"c@Mixed.Example"}, {"a@mixed.example"});
    Age(c.messagePath, 5000);
    c.recipient = "c@Mixed.Example";
    c.recipientDomain = "Mixed.Example";
    c.nextHop = "mx.mixed.example";
    ASSERT_TRUE(SetRetry(&c, 451, 3, {}));

    const std::string dir = "mixed.example-B0123456789-R0003";
    const std::string held = holding_ + "B0123456789-R0003.MSG";
    EXPECT_EQ(Read(held), Read(c.messagePath));
    EXPECT_EQ(MTime(held), MTime(c.messagePath)); // the copy keeps the message's times
    EXPECT_EQ(Read(domains_ + dir + "/B0123456789-R0003.RCP"),
              "Message-ID: <tag1@ehlo.test>\nReturn-path: <s@send.test>\nRecipient: a@mixed.example\n"
              "Recipient: c@Mixed.Example\n");
    EXPECT_FALSE(Exists(c.acceptedPath));
    EXPECT_FALSE(Exists(c.refusedPath));
    RetryRecord r = Record(dir);
    EXPECT_EQ(r.domainName, "mx.mixed.example");
    EXPECT_EQ(r.tryNumber, 0);
    EXPECT_EQ(r.errCode, 451);
    EXPECT_LE(std::llabs(static_cast<long long>(WidenLastTried(r.lastTried, NowSeconds1601()) - NowSeconds1601())), 5);
    EXPECT_EQ(Read(domains_ + dir + "/Domain.mri").back(), '\n');
}

// A group that comes back from the store keeps its name; deferred again
// it keeps its first Domain-name and Last-tried lines and its try count,
// and only the error code changes.
TEST_F(SetRetryTest, DeferredAgainKeepsFirstLinesAndChangesCode)
{
    MakeGroup("example.org-B0000000001-R0002", "B0000000001-R0002", {}, 6, 0, false);
    RetryRecord before = Record("example.org-B0000000001-R0002");
    DeliveryContext c;
    Claim(&c, "B0000000001-R0002", {"x@example.org"});
    c.nextHop = "other.hop";
    ASSERT_TRUE(SetRetry(&c, 452, 9, {}));
    RetryRecord after = Record("example.org-B0000000001-R0002");
    EXPECT_EQ(after.domainName, before.domainName);
    EXPECT_EQ(after.lastTried, before.lastTried);
    EXPECT_EQ(after.tryNumber, 6);
    EXPECT_EQ(after.errCode, 452);
    EXPECT_TRUE(Exists(holding_ + "B0000000001-R0002.MSG"));
    EXPECT_FALSE(Exists(domains_ + "example.org-B0000000001-R0002-R0009"));

    // Listed already (in another case): nothing is written, the code stays.
    Claim(&c, "B0000000001-R0002", {"X@EXAMPLE.ORG"});
    std::string rcp = Read(domains_ + "example.org-B0000000001-R0002/B0000000001-R0002.RCP");
    ASSERT_TRUE(SetRetry(&c, 421, 9, {}));
    EXPECT_EQ(Read(domains_ + "example.org-B0000000001-R0002/B0000000001-R0002.RCP"), rcp);
    EXPECT_EQ(Record("example.org-B0000000001-R0002").errCode, 452);
}

// After a dialogue the context already holds the next recipient's domain;
// the group is filed under the domain of the recipients it holds.
TEST_F(SetRetryTest, GroupFiledUnderTheDomainOfItsRecipients)
{
    DeliveryContext c;
    Claim(&c, "B0000000002", {"a@first.test", "b@first.test"});
    c.recipient = "n@next.test";
    c.recipientDomain = "next.test";
    ASSERT_TRUE(SetRetry(&c, 0, 1, {}));
    EXPECT_TRUE(Exists(domains_ + "first.test-B0000000002-R0001/B0000000002-R0001.RCP"));
    EXPECT_FALSE(Exists(domains_ + "next.test-B0000000002-R0001"));
}

TEST_F(SetRetryTest, InvalidOrEmptyDomainGoesToBaddomain)
{
    for (const std::string& address : {std::string("a@bad:domain"), std::string("nodomain")}) {
        DeliveryContext c;
        Claim(&c, "B0000000003", {address});
        ASSERT_TRUE(SetRetry(&c, 0, 4, {})) << address;
        EXPECT_NE(Read(domains_ + "baddomain/B0000000003-R0004.RCP").find(address), std::string::npos) << address;
    }
}

// Without its message a group could never be sent: it is not taken, and
// the result lists stay for the entry's own handling.
TEST_F(SetRetryTest, MissingMessageIsNotTaken)
{
    DeliveryContext c;
    Claim(&c, "B0000000004", {"a@x.test"});
    ::unlink(c.messagePath.c_str());
    EXPECT_FALSE(SetRetry(&c, 451, 1, {}));
    EXPECT_TRUE(Exists(c.refusedPath));
    EXPECT_FALSE(Exists(domains_ + "x.test-B0000000004-R0001"));
}
