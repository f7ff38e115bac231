// How a post is divided over distribution chunks, seen from outside: the
// sink takes one SMTP dialogue per chunk of remote members, so its
// envelopes are the chunks. Equal division spreads members by position,
// domain division keeps each chunk to one domain; posts distributed at the
// same time each reach every member once.
#include "tests/lists/tests/lists-e2e.h"

namespace {

using namespace listse2e;

using Chunks = std::set<std::set<std::string>>;

class PostDivisionTest : public ListsE2ETest {
protected:
    static std::string At(const std::string& local, const std::string& domain) { return local + "@" + domain; }
};

TEST_F(PostDivisionTest, ChunksFollowMaxDivideOrTheDomains)
{
    const std::string r = kRemoteDomain;
    const std::string o = "other.test";
    struct Case {
        const char* name;
        std::vector<ListValue> values;
        std::vector<std::string> members; // in enumeration order
        Chunks chunks;
    };
    const std::vector<Case> cases = {
        // Positions 1/4/7, 2/5, 3/6.
        {"equal",
         {Dword("MaxDivide", 3)},
         {At("r1", r), At("r2", r), At("r3", r), At("r4", r), At("r5", r), At("r6", r), At("r7", r)},
         {{At("r1", r), At("r4", r), At("r7", r)}, {At("r2", r), At("r5", r)}, {At("r3", r), At("r6", r)}}},
        // More chunks than members: one member each.
        {"equal-wide", {Dword("MaxDivide", 5)}, {At("s1", r), At("s2", r)}, {{At("s1", r)}, {At("s2", r)}}},
        // Each domain over at most two chunks: the first member of a domain
        // starts chunk 0, the second chunk 1, the third joins chunk 0 (the
        // later-written chunk 1 is not older than chunk 0).
        {"domains",
         {Dword("DomainDivide", 2)},
         {At("d1", r), At("d2", r), At("d3", r), At("e1", o), At("e2", o)},
         {{At("d1", r), At("d3", r)}, {At("d2", r)}, {At("e1", o)}, {At("e2", o)}}},
        // DomainDivide 1: one chunk per domain.
        {"one-per-domain",
         {Dword("DomainDivide", 1)},
         {At("f1", r), At("f2", r), At("g1", o), At("g2", o)},
         {{At("f1", r), At("f2", r)}, {At("g1", o), At("g2", o)}}},
    };
    ConfigureLists();
    std::size_t dialogues = 0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        MakeList(c.name, c.values, c.members);
        char base[24];
        std::snprintf(base, sizeof base, "B%010zu", k + 1);
        const std::string to = std::string(c.name) + "@" + kListDomain;
        Queue(base, "poster@" + kRemoteDomain, {to}, Post(base, "poster@" + kRemoteDomain, to));
        dialogues += c.chunks.size();
    }
    StartAgent();
    ASSERT_TRUE(WaitSettled([&] { return SinkCount() >= static_cast<int>(dialogues); }));
    StopAgent();

    // The dialogues of each list, known by the copies' Resent-From.
    std::map<std::string, Chunks> byList;
    std::map<std::string, std::string> bodies;
    for (const Mail& m : SinkMail()) {
        std::set<std::string> to;
        for (const std::string& r : m.envelopeTo) {
            to.insert(Lower(r));
        }
        const std::string list = m.Get("Resent-From");
        byList[list].insert(to);
        // Every chunk of a post is the same list message.
        auto [kept, first] = bodies.emplace(list, m.body);
        EXPECT_TRUE(first || kept->second == m.body) << m.path;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(byList[std::string(c.name) + "@" + kListDomain], c.chunks);
    }
    EXPECT_EQ(SinkCount(), static_cast<int>(dialogues));
}

// Several posts to one list queued together and handled by four threads:
// each member gets each post once, in either division.
TEST_F(PostDivisionTest, SimultaneousPostsEachReachEveryoneOnce)
{
    const int kPosts = 4;
    ConfigureLists(4);
    std::vector<std::string> locals = {"la", "lb", "lc", "ld", "le"};
    for (const std::string& u : locals) {
        LocalUser(u);
    }
    std::vector<std::string> members;
    for (const std::string& u : locals) {
        members.push_back(At(u, kListDomain));
    }
    for (const char* m : {"ra", "rb", "rc"}) {
        members.push_back(At(m, kRemoteDomain));
    }
    members.push_back(At("oa", "other.test"));
    MakeList("bydomain", {}, members);
    MakeList("byposition", {Dword("MaxDivide", 3)}, members);
    std::vector<std::string> bases;
    int n = 0;
    for (const char* list : {"bydomain", "byposition"}) {
        for (int k = 0; k < kPosts; ++k) {
            char base[16];
            std::snprintf(base, sizeof base, "B%010d", ++n);
            const std::string to = std::string(list) + "@" + kListDomain;
            Queue(base, "poster@" + kRemoteDomain, {to}, Post(base, "poster@" + kRemoteDomain, to));
            bases.push_back(base);
        }
    }
    const int remote = 4;
    StartAgent();
    ASSERT_TRUE(WaitSettled([&] {
        std::size_t n = 0;
        for (const std::string& u : locals) {
            n += Count(u);
        }
        int r = 0;
        for (const auto& [to, times] : SinkRecipients()) {
            r += times;
        }
        return n >= locals.size() * bases.size() && r >= remote * static_cast<int>(bases.size());
    }));
    StopAgent();

    for (const std::string& u : locals) {
        std::map<std::string, int> perPost;
        for (const std::string& f : Files(Inbox(u))) {
            ++perPost[f.substr(0, 11)];
        }
        for (const std::string& b : bases) {
            EXPECT_EQ(perPost[b], 1) << u << " " << b;
        }
        EXPECT_EQ(perPost.size(), bases.size()) << u;
    }
    // Remote members: count per post by the copy's Resent-Message-Id.
    std::map<std::string, int> remoteCopies;
    for (const Mail& m : SinkMail()) {
        for (const std::string& to : m.envelopeTo) {
            ++remoteCopies[Lower(to) + " " + m.Get("Resent-Message-Id")];
        }
    }
    EXPECT_EQ(remoteCopies.size(), static_cast<std::size_t>(remote) * bases.size());
    for (const auto& [key, times] : remoteCopies) {
        EXPECT_EQ(times, 1) << key;
    }
    EXPECT_TRUE(Files(spool_ + "dead", "").empty());
}

} // namespace
