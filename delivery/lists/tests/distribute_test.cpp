// The distribution of a post into a list directory: the chunk entries and
// their recipient files, the return path of each BounceAction, the results
// of lists without members or with unusable names, a request left to the
// request processor, the add-in module, and step 5 with what an earlier,
// killed run left (a ready or unready staging set, chunks already queued).
#include "delivery/lists/distribute.h"

#include "delivery/lists/listdir.h"
#include "delivery/lists/staging.h"
#include "delivery/lists/tests/liststest.h"
#include "delivery/retry/retrystore.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// Runs DistributeToList against a registry and spool set up by the ListsTest fixture, then reads
// back the chunk entries it left. Most tests make a list, post one message through the Distribute
// helper and compare names, recipients and message text; Loose checks that nothing besides chunks
// remains. Later tests plant leftovers of an interrupted run, post from several threads while the
// cleanups run, and load an add-in module. The expected chunk contents follow from the order of
// the members and the division settings.
const std::string kPost = "From: s@x.example\r\nSender: old@x.example\r\n\tfolded\r\nSubject: hi\r\n\r\nbody\r\n";
// What kPost becomes: the old Sender goes together with its folded continuation line, the list's
// own headers follow Subject, and the blank line and body stay as they were.
const std::string kListPost = "From: s@x.example\r\nSubject: hi\r\n"
                              "Sender: team-request@a.example\r\n"
                              "Resent-Message-Id: <B0000000001@a.example>\r\n"
                              "Resent-From: team@a.example\r\n"
                              "X-Unsub: To leave, send text 'LEAVE' to <team-request@a.example>\r\n"
                              "\r\nbody\r\n";

} // namespace

class DistributeTest : public ListsTest {
protected:
    // Uses a new context for each call, so no recipient or other state carries over from one post
    // to the next.
    ListHandOff Distribute(const std::string& base, const std::string& to, int index = 1,
                           const std::string& message = kPost)
    {
        DeliveryContext c;
        Post(&c, base, to, message);
        return DistributeToList(&c, "team", index, {});
    }
    // Collects what Chunks reports as not belonging to a chunk; the tests expect it to be empty
    // after a finished distribution.
    std::vector<std::string> Loose(const std::string& list = "team")
    {
        std::vector<std::string> loose;
        Chunks(ListDir(list), &loose);
        return loose;
    }
};

TEST_F(DistributeTest, EqualDivisionQueuesCompleteChunks)
{
    MakeList("team", {"m1@a.example", "m2@a.example", "m3@a.example", "m4@a.example", "m5@a.example", "m6@a.example",
                      "m7@a.example"});
    SetNumber(Key("team"), "MaxDivide", 3);
    ASSERT_EQ(Distribute("B0000000001", "team@a.example"), ListHandOff::Distributed);

    auto chunks = Chunks(ListDir("team"));
    ASSERT_EQ(chunks.size(), 3u);
    // Members are dealt by position modulo 3: m1, m4 and m7 have positions 0, 3 and 6 and share
    // the first chunk, which leaves two members for each of the others.
    const std::vector<std::vector<std::string>> expected = {
        {"m1@a.example", "m4@a.example", "m7@a.example"}, {"m2@a.example", "m5@a.example"}, {"m3@a.example", "m6@a.example"}};
    int n = 0;
    for (const auto& [name, entry] : chunks) {
        char want[32];
        // Chunk numbers in names start at 1 and are eight hex digits, so n = 0 expects
        // "B0000000001-M00000001".
        std::snprintf(want, sizeof want, "B0000000001-M%08x", n + 1);
        EXPECT_EQ(name, want);
        EXPECT_EQ(entry.messageId, "B0000000001@a.example");
        EXPECT_EQ(entry.sender, "");
        EXPECT_EQ(entry.recipients, expected[n]);
        EXPECT_EQ(Read(ListDir("team") + name + ".MSG"), kListPost) << name;
        ++n;
    }
    EXPECT_EQ(Loose(), std::vector<std::string>{}); // no lock file, no staging set
}

TEST_F(DistributeTest, BounceActionSetsTheReturnPath)
{
    struct Case {
        DWORD action;
        const char* bouncesTo;
        const char* returnPath;
    };
    // Action 0 leaves the return path empty even with BouncesTo set, 1 gives the address of the
    // post's From line, and 2 gives BouncesTo. The last value holds a line end: only the part
    // before it may be used, or the rest would become a Recipient line of its own.
    const Case cases[] = {{0, "b@x.example", ""},
                          {1, "b@x.example", "s@x.example"},
                          {2, "b@x.example", "b@x.example"},
                          {2, "", ""},
                          {2, "b@x.example\r\nRecipient: evil@x.example", "b@x.example"}};
    MakeList("team", {"m1@a.example"});
    int k = 0;
    for (const Case& c : cases) {
        SetNumber(Key("team"), "BounceAction", c.action);
        SetText(Key("team"), "BouncesTo", c.bouncesTo);
        char base[16];
        // Each case posts under its own base name, since chunks left by an earlier case would
        // share the name otherwise.
        std::snprintf(base, sizeof base, "B%010d", ++k);
        ASSERT_EQ(Distribute(base, "team@a.example"), ListHandOff::Distributed);
        QueueEntry entry;
        ASSERT_TRUE(ReadQueueEntry((ListDir("team") + base + "-M00000001.RCP").c_str(), &entry)) << base;
        EXPECT_EQ(entry.sender, c.returnPath) << c.action << " " << c.bouncesTo;
        // Also shows that the line hidden in the last BouncesTo value added no recipient.
        EXPECT_EQ(entry.recipients, std::vector<std::string>{"m1@a.example"});
    }
}

TEST_F(DistributeTest, ListsThatCannotBeTakenOut)
{
    MakeList("team", {});
    EXPECT_EQ(Distribute("B0000000001", "team@a.example"), ListHandOff::Failed);
    // Only members that cannot be a recipient line.
    MakeKey(Key("team") + "\\Members\\two words@a.example");
    // The only member has a blank in its address, so it is skipped and the list yields no chunks,
    // the same outcome as a list without members.
    EXPECT_EQ(Distribute("B0000000002", "team@a.example"), ListHandOff::Failed);
    EXPECT_EQ(Chunks(ListDir("team")).size(), 0u);

    // A list key that is no single path component names no directory.
    MakeList("up/../../x", {"m1@a.example"});
    // Calls DistributeToList directly because the helper always names the list "team".
    DeliveryContext c;
    Post(&c, "B0000000003", "up/../../x@a.example");
    EXPECT_EQ(DistributeToList(&c, "up/../../x", 1, {}), ListHandOff::Failed);
    // Joined to the lists directory, "up/../../x" would resolve to "x" beside it, so both that
    // path and the intermediate "up" must be absent.
    EXPECT_FALSE(std::filesystem::exists(spool_ + "x"));
    EXPECT_FALSE(std::filesystem::exists(spool_ + "lists/up"));
}

TEST(ListDirectoryName, Cases)
{
    struct Case {
        std::string name;
        bool safe;
    };
    // The limit sits between 255 and 256 characters. The last name is built with an explicit
    // length, as a plain literal would end at its zero byte and test only "a".
    const Case cases[] = {{"team", true},        {"team@a.example", true}, {".hidden", true},
                          {"", false},           {".", false},             {"..", false},
                          {"a/b", false},        {"a\\b", false},          {"a\nb", false},
                          {std::string(255, 'n'), true}, {std::string(256, 'n'), false}, {std::string("a\0b", 3), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeListDirectoryName(c.name), c.safe) << c.name;
    }
}

TEST_F(DistributeTest, BadMemberDomainStaysInTheListDirectory)
{
    // The domain "../../../etc" cannot be part of a file name, so that member is grouped under
    // "@baddomain"; its chunk comes second although the member is listed first.
    MakeList("team", {"m@../../../etc", "ok@a.example"});
    ASSERT_EQ(Distribute("B0000000001", "team@a.example"), ListHandOff::Distributed);
    auto chunks = Chunks(ListDir("team"));
    ASSERT_EQ(chunks.size(), 2u);
    // "@a.example" sorts before "@baddomain"; the address is kept.
    EXPECT_EQ(chunks["B0000000001-M00000001"].recipients, std::vector<std::string>{"ok@a.example"});
    EXPECT_EQ(chunks["B0000000001-M00000002"].recipients, std::vector<std::string>{"m@../../../etc"});
    EXPECT_EQ(Loose(), std::vector<std::string>{});
}

TEST_F(DistributeTest, RequestAddressMakesNoChunks)
{
    MakeList("team", {"m1@a.example"});
    // The request address is tried in another case and with a plural ending. The results are not
    // compared; the missing list directory is the proof that no chunk was made, and it also lets
    // the three posts share a base name.
    for (const char* to : {"team-request@a.example", "TEAM-Request@a.example", "team-requests@a.example"}) {
        Distribute("B0000000001", to);
        EXPECT_FALSE(std::filesystem::exists(ListDir("team"))) << to;
    }
}

TEST_F(DistributeTest, ListNameTakesTheStoredSpelling)
{
    MakeList("Team", {"m1@a.example"});
    DeliveryContext c;
    Post(&c, "B0000000001", "TEAM@a.example");
    // The list is asked for as "TEAM" but stored as "Team"; the directory and the Resent-From
    // header must both take the stored form.
    ASSERT_EQ(DistributeToList(&c, "TEAM", 1, {}), ListHandOff::Distributed);
    EXPECT_EQ(Chunks(ListDir("Team")).size(), 1u);
    EXPECT_EQ(Read(ListDir("Team") + "B0000000001-M00000001.MSG").find("Resent-From: Team@a.example\r\n") !=
                  std::string::npos,
              true);
}

TEST_F(DistributeTest, StepFiveWithWhatAnEarlierRunLeft)
{
    MakeList("team", {"m1@a.example", "m2@a.example"});
    SetNumber(Key("team"), "MaxDivide", 2);
    const std::string base = "B0000000001";
    const std::string stage = StagingDirectory(ListDir("team"), base);
    // The staged recipients differ from the list's members, so the result tells whether the staged
    // set was used or the members were read again.
    const std::string rcp1 = "Message-ID: <x>\nReturn-path: \nRecipient: staged1@a.example\n";
    const std::string rcp2 = "Message-ID: <x>\nReturn-path: \nRecipient: staged2@a.example\n";
    struct Case {
        const char* what;
        std::function<void()> leave;
        ListHandOff result;
        std::map<std::string, std::vector<std::string>> chunks; // name -> recipients
    };
    // With MaxDivide 2 the two members fall at positions 0 and 1, giving one chunk each.
    const std::map<std::string, std::vector<std::string>> fresh = {{base + "-M00000001", {"m1@a.example"}},
                                                                   {base + "-M00000002", {"m2@a.example"}}};
    const Case cases[] = {
        {"ready set: finished as staged",
         [&] {
             Write(stage + base + ".MSG", "list message");
             Write(stage + base + "-M00000001.MSG", "list message");
             Write(stage + base + "-M00000001.RCP", rcp1);
             Write(stage + base + "-M00000002.MSG", "list message");
             Write(stage + base + "-M00000002.RCP", rcp2);
             Write(stage + "READY", "");
         },
         ListHandOff::Distributed,
         {{base + "-M00000001", {"staged1@a.example"}}, {base + "-M00000002", {"staged2@a.example"}}}},
        {"ready set, half moved: a message lost after its move is copied again",
         [&] {
             // Only chunk 2 still has a recipient file in staging, so it alone is moved. Chunk 1
             // counts as already moved and must not be made again from the members.
             Write(stage + base + ".MSG", "list message");
             Write(stage + base + "-M00000002.MSG", "list message");
             Write(stage + base + "-M00000002.RCP", rcp2);
             Write(stage + "READY", "");
         },
         ListHandOff::Distributed,
         {{base + "-M00000002", {"staged2@a.example"}}}},
        {"unready set: dropped, distributed afresh",
         [&] {
             // Without the ready mark the set may be incomplete, so staged1 must not appear in the
             // result.
             Write(stage + base + ".MSG", "half");
             Write(stage + base + "-M00000001.RCP", rcp1);
         },
         ListHandOff::Distributed, fresh},
        {"own chunk in the queue: not again",
         [&] {
             // A queued chunk of this message shows that the distribution already got past
             // staging. The post still counts as distributed, but no new chunk may appear, or
             // members would get it twice.
             Write(queue_ + base + "-M00000001.MSG", "m");
             Write(queue_ + base + "-M00000001.RCP", rcp1);
         },
         ListHandOff::Distributed,
         {}},
        {"another list's chunk of this message in the queue",
         [&] {
             // The number 00100001 has the same five low hex digits as the list's own first chunk
             // and differs only above them, so it must not be taken for a chunk of this list.
             Write(queue_ + base + "-M00100001.MSG", "m");
             Write(queue_ + base + "-M00100001.RCP", rcp1);
         },
         ListHandOff::Distributed, fresh},
    };
    for (const Case& c : cases) {
        // Clears the previous case: the staging directory lies inside the list directory and goes
        // with it, while the planted queue files have to be removed by name.
        std::filesystem::remove_all(ListDir("team"));
        for (const char* suffix : {"-M00000001.MSG", "-M00000001.RCP", "-M00100001.MSG", "-M00100001.RCP"}) {
            std::filesystem::remove(queue_ + base + suffix);
        }
        // Gives the planted files a directory to go into; in the two queue cases it stays an
        // empty, unready staging set, which must be gone afterwards as well.
        std::filesystem::create_directories(stage);
        c.leave();
        ASSERT_EQ(Distribute(base, "team@a.example"), c.result) << c.what;
        std::map<std::string, std::vector<std::string>> got;
        for (const auto& [name, entry] : Chunks(ListDir("team"))) {
            got[name] = entry.recipients;
        }
        EXPECT_EQ(got, c.chunks) << c.what;
        EXPECT_EQ(Loose(), std::vector<std::string>{}) << c.what;
    }
}

// Checks that neither parallel posts nor the cleanups lose or repeat a recipient while chunks are
// being built and moved.
TEST_F(DistributeTest, ConcurrentPostsOfOneListWhileTheCleanupsRun)
{
    std::vector<std::string> members;
    for (int i = 0; i < 40; ++i) {
        // Spreads the 40 members over five domains, eight in each; m7, for example, is in
        // d2.example.
        members.push_back("m" + std::to_string(i) + "@d" + std::to_string(i % 5) + ".example");
    }
    MakeList("team", members);
    constexpr int kPosts = 6;
    // Counts the posts still at work; each thread lowers it after storing its result, so the
    // cleaner keeps running until the last post has finished.
    std::atomic<int> running{kPosts};
    std::thread cleaner([&] {
        while (running.load() > 0) {
            PurgeOrphanFiles("lists", {});
            RemoveFinishedRetryDirs("lists", {});
        }
    });
    std::vector<std::thread> posts;
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<ListHandOff> results(kPosts);
    for (int p = 0; p < kPosts; ++p) {
        // The post number is captured by value because the loop changes p while the threads run.
        posts.emplace_back([&, p] {
            DeliveryContext c;
            char base[16];
            std::snprintf(base, sizeof base, "C%010d", p);
            Post(&c, base, "team@a.example");
            results[p] = DistributeToList(&c, "team", 1, {});
            --running;
        });
    }
    for (std::thread& t : posts) {
        t.join();
    }
    cleaner.join();
    std::map<std::string, int> copies;
    for (const auto& [name, entry] : Chunks(ListDir("team"))) {
        for (const std::string& r : entry.recipients) {
            ++copies[name.substr(0, 11) + " " + r];
        }
    }
    for (int p = 0; p < kPosts; ++p) {
        EXPECT_EQ(results[p], ListHandOff::Distributed) << p;
    }
    // Expects 40 times 6, or 240, pairs of post and member. A lost recipient lowers this number,
    // and a repeated one shows as a count above 1 below.
    EXPECT_EQ(copies.size(), members.size() * kPosts);
    for (const auto& [key, n] : copies) {
        EXPECT_EQ(n, 1) << key;
    }
    EXPECT_EQ(Loose(), std::vector<std::string>{});
}

TEST_F(DistributeTest, AutoModuleRunsOnTheListMessageOnce)
{
    const std::string modules = root_ + "/usr/lib/zov/modules";
    std::filesystem::create_directories(modules);
    // The modes are set explicitly because those of newly created directories depend on the umask
    // of the test run.
    for (const char* level : {"", "/usr", "/usr/lib", "/usr/lib/zov", "/usr/lib/zov/modules"}) {
        ::chmod((root_ + level).c_str(), 0755);
    }
    std::filesystem::copy_file(std::string(ZOV_BIN_DIR) + "/../lib/samplemodule.so", modules + "/sample.so");
    ::chmod((modules + "/sample.so").c_str(), 0644);
    MakeList("team", {"m1@a.example", "m2@b.example"});
    struct Case {
        const char* module;
        bool marked;
    };
    // Only the bare file name gets the module run. A path and a missing module leave the message
    // unmarked, yet the post is still distributed.
    const Case cases[] = {{"sample.so", true}, {"/usr/lib/zov/modules/sample.so", false}, {"missing.so", false}};
    int k = 0;
    for (const Case& c : cases) {
        SetText(Key("team"), "AutoModule", c.module);
        char base[16];
        std::snprintf(base, sizeof base, "B%010d", ++k);
        ASSERT_EQ(Distribute(base, "team@a.example"), ListHandOff::Distributed) << c.module;
        // The two members have different domains, so each post makes two chunks, and the mark must
        // be the same in both.
        for (const char* chunk : {"-M00000001.MSG", "-M00000002.MSG"}) {
            const std::string text = Read(ListDir("team") + base + chunk);
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the mark is the first header line.
            EXPECT_EQ(text.rfind("X-Processed-By: samplemodule", 0) == 0, c.marked) << c.module << chunk;
            // The first and last occurrence coincide when the mark stands exactly once, and also
            // when it is absent, as both searches then return npos. A second run of the module on
            // a chunk would separate them.
            EXPECT_EQ(text.find("X-Processed-By"), text.rfind("X-Processed-By")) << c.module << chunk;
        }
    }
}
