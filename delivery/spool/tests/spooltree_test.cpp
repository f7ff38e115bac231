// The spool tree, entry names and the context's initial state.
#include "delivery/spool/deliverycontext.h"
#include "delivery/spool/entrynames.h"

#include "spooltest.h"

namespace {

class SpoolTreeTest : public SpoolTest {};

TEST_F(SpoolTreeTest, TreeModesAndOptionalDirectories)
{
    EXPECT_EQ(spool_, root_ + "/var/spool/zov/mail/");
    EXPECT_EQ(Names(spool_), (std::vector<std::string>{"dead", "domains", "holding", "incoming", "lists", "outlog",
                                                       "senderlog", "temp"}));
    EXPECT_EQ(Mode(root_ + "/var/spool"), kSpoolDirMode);
    EXPECT_EQ(Mode(spool_ + "incoming"), kIncomingDirMode);
    for (const char* dir : {"dead", "domains", "holding", "lists", "temp", "outlog", "senderlog"}) {
        EXPECT_EQ(Mode(spool_ + dir), kSpoolDirMode) << dir;
    }

    // A second spool with other options; an existing level keeps its mode.
    std::string other = root_ + "/other/spool/";
    std::filesystem::create_directories(root_ + "/other");
    chmod((root_ + "/other").c_str(), 0755);
    SpoolTreeOptions options;
    options.viruslog = options.attach = true;
    EXPECT_TRUE(CreateSpoolTree(other, options));
    EXPECT_EQ(Names(other), (std::vector<std::string>{"attach", "dead", "domains", "holding", "incoming", "lists",
                                                      "temp", "viruslog"}));
    EXPECT_EQ(Mode(root_ + "/other"), 0755u);
    EXPECT_TRUE(CreateSpoolTree(other, options)); // again: all levels exist

    // A spool that cannot be made reports a missing queue.
    Write(root_ + "/blocked", "file");
    EXPECT_FALSE(CreateSpoolTree(root_ + "/blocked/spool/", options));
}

TEST(EntryNames, DerivedSuffixes)
{
    struct Case {
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        {RetryGroupSuffix(7), "-R0007"},        {RetryGroupSuffix(12345), "-R12345"},
        {FailureReportSuffix(3), "-E003"},      {PostmasterCopySuffix(3), "-EP003"},
        {ForwardSuffix(1), "-T001"},            {AutoReplySuffix(42), "-Y042"},
        {ListReplySuffix(9), "-L009"},          {kModeratorRequestSuffix, "-T0001"},
        {ChunkSuffix(0xabc), "-M00000abc"},     {TrimmedCopySuffix(77), "-C00000077"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_TRUE(IsListChunkName("B0123456789" + ChunkSuffix(1)));
    EXPECT_FALSE(IsListChunkName("B0123456789-R0001"));
    EXPECT_FALSE(IsListChunkName("B0123456789" + ChunkSuffix(1) + "x"));

    EXPECT_TRUE(EndsWithNoCase("B0123456789.rcp", kWaitingSuffix));
    EXPECT_TRUE(EndsWithNoCase("X.$cP", kClaimedSuffix));
    EXPECT_FALSE(EndsWithNoCase("X.RCPX", kWaitingSuffix));
    EXPECT_FALSE(EndsWithNoCase("CP", kClaimedSuffix));
    EXPECT_EQ(EntryBaseName("B0123456789.rcp"), "B0123456789");
    EXPECT_EQ(EntryBaseName("/q.d/B0123456789"), "/q.d/B0123456789");
    EntryPaths paths = MakeEntryPaths("/q/B1");
    EXPECT_EQ(paths.message, "/q/B1.MSG");
    EXPECT_EQ(paths.claimed, "/q/B1.$CP");
    EXPECT_EQ(paths.writing, "/q/B1.$WR");
}

TEST_F(SpoolTreeTest, EntryFilesFoundWithoutCaseOfTheSuffixOnly)
{
    Write(queue_ + "B0000000001.msg", "m");
    Write(queue_ + "B0000000002.MSG", "m");
    std::string actual;
    EXPECT_TRUE(EntryFileExists(queue_, "B0000000001", kMessageSuffix, &actual));
    EXPECT_EQ(actual, "B0000000001.msg");
    EXPECT_TRUE(EntryFileExists(queue_, "B0000000002", kMessageSuffix, &actual));
    EXPECT_EQ(actual, "B0000000002.MSG");
    EXPECT_FALSE(EntryFileExists(queue_, "b0000000001", kMessageSuffix));
    EXPECT_FALSE(EntryFileExists(queue_, "B0000000003", kMessageSuffix));
}

TEST_F(SpoolTreeTest, InitDeliveryContextClearsTheEntryFields)
{
    DeliveryContext context;
    for (std::string* text : {&context.ehloName, &context.messageId, &context.logTag, &context.sender,
                              &context.recipient, &context.savedRecipient, &context.recipientDomain, &context.nextHop,
                              &context.messagePath, &context.rcpPath}) {
        *text = "old";
    }
    context.replyText = "kept";
    EXPECT_EQ(InitDeliveryContext(&context), &context);
    EXPECT_TRUE(context.ehloName.empty() && context.messageId.empty() && context.logTag.empty() &&
                context.sender.empty() && context.recipient.empty() && context.savedRecipient.empty() &&
                context.recipientDomain.empty() && context.nextHop.empty() && context.messagePath.empty() &&
                context.rcpPath.empty());
    EXPECT_EQ(context.port, 2525u);
}

} // namespace
