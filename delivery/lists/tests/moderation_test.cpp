// A post refused under WhoCanSend 3 goes, unchanged, to the moderator as
// <base>-T%04d of the list directory with the request address as return
// path; the list pass takes it into the queue like the chunks.
#include "delivery/lists/moderation.h"

#include "delivery/lists/distribute.h"
#include "delivery/lists/tests/liststest.h"
#include "delivery/ops/script.h"
#include "delivery/retry/retrystore.h"

class ModerationTest : public ListsTest {
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        SetModerationHandler(ForwardToModerator);
        MakeList("mods", {"m1@a.example"});
        SetNumber(Key("mods"), "WhoCanSend", 3);
        SetText(Key("mods"), "Moderator", "boss@b.example");
    }
    void TearDown() override
    {
        SetModerationHandler(nullptr);
        ListsTest::TearDown();
    }
    int Check(const DeliveryContext* message, std::string* text)
    {
        int isList = 0;
        return ListTest(kListsKey, "s@x.example", "mods", "a.example", text, &isList, nullptr, message);
    }
};

TEST_F(ModerationTest, RefusedPostIsQueuedForTheModeratorUnchanged)
{
    const std::string post = "From: s@x.example\r\nSender: s@x.example\r\n\r\nplease\r\n";
    DeliveryContext c;
    Post(&c, "B0000000001", "mods@a.example", post);
    std::string text;
    ASSERT_EQ(Check(&c, &text), 0);
    EXPECT_NE(text.find("Your message has been forwarded to the moderator.\n"), std::string::npos);
    ASSERT_EQ(Check(&c, &text), 0); // handled again: a second copy by the next name

    auto entries = Chunks(ListDir("mods"));
    ASSERT_EQ(entries.size(), 2u);
    for (const char* name : {"B0000000001-T0001", "B0000000001-T0002"}) {
        ASSERT_TRUE(entries.count(name)) << name;
        EXPECT_EQ(entries[name].messageId, "B0000000001@a.example");
        EXPECT_EQ(entries[name].sender, "mods-request@a.example");
        EXPECT_EQ(entries[name].recipients, std::vector<std::string>{"boss@b.example"});
        EXPECT_EQ(Read(ListDir("mods") + name + ".MSG"), post);
    }
    std::vector<std::string> loose;
    Chunks(ListDir("mods"), &loose);
    EXPECT_EQ(loose, std::vector<std::string>{});
}

TEST_F(ModerationTest, NothingToForwardWithoutMessageOrModerator)
{
    std::string text;
    EXPECT_EQ(Check(nullptr, &text), 0);
    DeliveryContext c;
    Post(&c, "B0000000001", "mods@a.example");
    for (const char* moderator : {"", "two words@b.example", "boss@b.example\nRecipient: x@y"}) {
        SetText(Key("mods"), "Moderator", moderator);
        Check(&c, &text);
    }
    EXPECT_FALSE(std::filesystem::exists(ListDir("mods") + "B0000000001-T0001.RCP"));
}

TEST_F(ModerationTest, ListPassTakesModeratorCopyAndChunksIntoTheQueue)
{
    DeliveryContext c;
    Post(&c, "B0000000001", "mods@a.example");
    std::string text;
    ASSERT_EQ(Check(&c, &text), 0);
    SetNumber(Key("mods"), "WhoCanSend", 2);
    DeliveryContext d;
    Post(&d, "B0000000002", "mods@a.example");
    ASSERT_EQ(DistributeToList(&d, "mods", 1, {}), ListHandOff::Distributed);

    ScriptOps ops;
    QueuePassArgs args;
    args.queueDir = queue_;
    SMTPDLVLists(args, ops, {});
    for (const char* name : {"B0000000001-T0001", "B0000000002-M00000001"}) {
        EXPECT_TRUE(std::filesystem::exists(queue_ + name + std::string(".MSG"))) << name;
        EXPECT_TRUE(std::filesystem::exists(queue_ + name + std::string(".RCP"))) << name;
    }
}
