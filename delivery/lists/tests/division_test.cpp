// SetListsUser and its rules: equal division by filed position, the
// domain index rule over last-write times, the chunk-name domain, and the
// filing of members (angle brackets, aliases, each address once, addresses
// that cannot be a recipient line).
#include "delivery/lists/setlistsuser.h"

#include "delivery/lists/tests/liststest.h"

namespace {

using Chunked = std::vector<std::vector<std::string>>;

} // namespace

class DivisionTest : public ListsTest {
protected:
    Chunked Divide(const std::vector<std::string>& members, unsigned maxDivide, unsigned domainDivide,
                   LONG* status = nullptr)
    {
        MakeList("team", members);
        DeliveryContext context;
        context.logTag = "B0000000001";
        ListChunks chunks;
        LONG rc = -1;
        int n = SetListsUser(Key("team") + "\\Members", &context, maxDivide, domainDivide, &chunks, &rc);
        EXPECT_EQ(n, static_cast<int>(chunks.recipients.size()));
        if (status) {
            *status = rc;
        }
        return chunks.recipients;
    }
};

TEST_F(DivisionTest, EqualDivisionSpreadsFiledMembersByPosition)
{
    // Seven members over three chunks: 1/4/7, 2/5, 3/6.
    EXPECT_EQ(Divide({"m1@a.example", "m2@a.example", "m3@a.example", "m4@a.example", "m5@a.example", "m6@a.example",
                      "m7@a.example"},
                     3, 2),
              (Chunked{{"m1@a.example", "m4@a.example", "m7@a.example"},
                       {"m2@a.example", "m5@a.example"},
                       {"m3@a.example", "m6@a.example"}}));
}

TEST_F(DivisionTest, MembersAreFiledByAddressOnceEach)
{
    Alias(1, "boss", "Chief <chief@b.example>");
    Alias(2, "twin", "m1@a.example");
    // In key order: "Ann <m1@a.example>", boss, m1 (a second copy), M2,
    // "odd one@a.example" (a blank), twin (mapped onto m1).
    Chunked chunks = Divide({"Ann <m1@a.example>", "m1@a.example", "M2@a.example", "boss", "odd one@a.example",
                             "twin"},
                            2, 2);
    // Positions count filed members only: m1, chief, M2 alternate.
    EXPECT_EQ(chunks, (Chunked{{"m1@a.example", "M2@a.example"}, {"chief@b.example"}}));
}

TEST_F(DivisionTest, MembersKeyStates)
{
    LONG status = 0;
    EXPECT_TRUE(Divide({}, 3, 2, &status).empty());
    EXPECT_EQ(status, ERROR_SUCCESS);

    DeliveryContext context;
    ListChunks chunks;
    EXPECT_EQ(SetListsUser(Key("none") + "\\Members", &context, 3, 2, &chunks, &status), 0);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(DivisionTest, DomainDivisionNumbersChunksInNameOrder)
{
    // b.example: first and third to index 0, second to index 1; the
    // lone a.example member's chunk sorts first; no domain is localhost.
    Chunked chunks = Divide({"b1@b.example", "b2@B.example", "b3@b.example", "z@a.example", "local"}, 0, 2);
    EXPECT_EQ(chunks, (Chunked{{"z@a.example"}, {"b1@b.example", "b3@b.example"}, {"b2@B.example"}, {"local"}}));
}

TEST_F(DivisionTest, DomainDivisionOfOneMakesOneChunkPerDomain)
{
    for (unsigned divide : {0u, 1u}) {
        EXPECT_EQ(Divide({"b1@b.example", "b2@b.example", "b3@b.example"}, 0, divide),
                  (Chunked{{"b1@b.example", "b2@b.example", "b3@b.example"}}))
            << divide;
    }
}

TEST(DomainIndexRule, Cases)
{
    struct Case {
        const char* what;
        std::vector<std::uint64_t> lastWrites;
        unsigned divide;
        unsigned expected;
    };
    const Case cases[] = {
        {"first file", {}, 2, 0},
        {"second file", {5}, 2, 1},
        {"same second: both equal", {5, 5}, 2, 0},
        {"same second, three", {5, 5, 5}, 3, 0},
        {"index 1 older than 0", {7, 6}, 2, 1},
        {"index 1 newer than 0", {6, 7}, 2, 0},
        {"middle older than its left", {8, 9, 7}, 3, 2},
        {"index 1 older wins first", {9, 8, 7}, 3, 1},
        {"last older than index 0 only", {7, 7, 6}, 3, 2},
        {"one index", {5}, 1, 0},
        {"none", {}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseDomainIndex(c.lastWrites, c.divide), c.expected) << c.what;
    }
}

TEST(ChunkDomainText, Cases)
{
    const std::string longDomain(201, 'd');
    struct Case {
        std::string address;
        std::string expected;
    };
    const Case cases[] = {
        {"a@b.example", "@b.example"},
        {"a", "@localhost"},
        {"a@", "@localhost"},
        {"a@../../etc", "@baddomain"},
        {"a@x\\y", "@baddomain"},
        {"a@x:y", "@baddomain"},
        {"a@x\ty", "@baddomain"},
        {"a@" + longDomain, "@baddomain"},
        {"a@" + longDomain.substr(1), "@" + longDomain.substr(1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChunkDomainText(c.address), c.expected) << c.address;
    }
}
