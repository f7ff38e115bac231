// A post to a list of 5,000 local members, with the agent killed by
// SIGKILL at points of its work and started again each time: in the end
// every member holds exactly one copy, all copies alike, no file is left
// half-written and nothing went to `dead`.
#include "tests/lists/tests/lists-e2e.h"

#include <random>

namespace {

using namespace listse2e;

constexpr int kMembers = 5000;

std::string MemberName(int k)
{
    char name[16];
    std::snprintf(name, sizeof name, "m%04d", k);
    return name;
}

class PostScaleTest : public ListsE2ETest {
protected:
    void MakeMembers(const std::vector<ListValue>& values)
    {
        ConfigureLists(4);
        std::vector<std::string> members;
        for (int k = 0; k < kMembers; ++k) {
            LocalUser(MemberName(k));
            members.push_back(MemberName(k) + "@" + kListDomain);
        }
        MakeList("all", values, members);
        ASSERT_EQ(Members("all").size(), static_cast<std::size_t>(kMembers));
    }
    // Mailbox files of all members.
    std::size_t Delivered()
    {
        std::size_t n = 0;
        for (int k = 0; k < kMembers; ++k) {
            n += Count(MemberName(k));
        }
        return n;
    }
    // Whether the distribution has begun: a file in the list directory (or
    // below it), or a copy delivered already.
    bool Distributing()
    {
        return !FilesBelow(lists_, "").empty() || Delivered() > 0;
    }
    // Whether a chunk is in the queue or delivered already.
    bool ChunkQueued()
    {
        for (const std::string& f : Files(queue_, "")) {
            if (f.find("-M") != std::string::npos) {
                return true;
            }
        }
        return Delivered() > 0;
    }

    // Posts once, kills the agent at each of `kills` (a stage it has
    // reached) and restarts it, then checks every member's copy.
    void PostAcrossKills(const std::vector<std::function<bool()>>& kills)
    {
        const std::string from = "poster@" + kRemoteDomain;
        const std::string to = "all@" + kListDomain;
        const std::string post = Post("B0000000001", from, to);
        Queue("B0000000001", from, {to}, post);
        StartAgent("agent0");
        for (std::size_t k = 0; k < kills.size(); ++k) {
            ASSERT_TRUE(WaitFor(kills[k], 240)) << "kill " << k << "\n" << Output("agent" + std::to_string(k));
            KillAgent();
            StartAgent("agent" + std::to_string(k + 1));
        }
        ASSERT_TRUE(WaitSettled([&] { return Delivered() >= static_cast<std::size_t>(kMembers); }, 240))
            << Output("agent" + std::to_string(kills.size()));
        StopAgent();

        std::string first;
        std::vector<std::string> wrong;
        for (int k = 0; k < kMembers; ++k) {
            const std::set<std::string> box = Files(Inbox(MemberName(k)));
            if (box.size() != 1 || box.begin()->rfind("B0000000001-M", 0) != 0) {
                wrong.push_back(MemberName(k) + ": " + std::to_string(box.size()) + " files");
                continue;
            }
            const std::string copy = ReadFile(Inbox(MemberName(k)) + *box.begin());
            if (first.empty()) {
                first = copy;
            } else if (copy != first) {
                wrong.push_back(MemberName(k) + ": a different copy");
            }
            if (!Files(Inbox(MemberName(k)), ".$WR").empty()) {
                wrong.push_back(MemberName(k) + ": a file being written");
            }
        }
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong.front();
        EXPECT_EQ(BodyOf(first), BodyOf(post));
        EXPECT_NE(first.find("\r\nX-Unsub: To leave, send text 'LEAVE' to <all-request@" + kListDomain + ">\r\n"),
                  std::string::npos);
        EXPECT_TRUE(FilesBelow(spool_ + "dead", "").empty()) << *FilesBelow(spool_ + "dead", "").begin();
    }
};

TEST_F(PostScaleTest, FiveThousandMembersEachOnce)
{
    MakeMembers({});
    PostAcrossKills({});
}

// Kills while distributing, once a chunk is queued, and twice while
// copies are being stored, at counts drawn at random (the seed is printed).
TEST_F(PostScaleTest, FiveThousandMembersEachOnceAcrossKills)
{
    MakeMembers({Dword("MaxDivide", 4)});
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> early(1, kMembers / 2);
    std::uniform_int_distribution<int> late(kMembers / 2, kMembers - 1);
    const std::size_t first = static_cast<std::size_t>(early(random));
    const std::size_t second = static_cast<std::size_t>(late(random));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kills at " + std::to_string(first) + " and " +
                 std::to_string(second) + " copies");
    PostAcrossKills({
        [&] { return Distributing(); },
        [&] { return ChunkQueued(); },
        [&] { return Delivered() >= first; },
        [&] { return Delivered() >= second; },
    });
}

} // namespace
