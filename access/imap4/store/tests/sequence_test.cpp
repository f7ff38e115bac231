// Sequence sets against the session's map, in message-number and UID mode,
// and the map's report of what a rescan found.
#include "access/imap4/store/tests/fixture.h"

namespace {

struct SeqCase {
    const char* set;
    bool uidMode;
    bool ok;
    std::vector<std::uint32_t> numbers;
};

TEST(SequenceSet, FollowsTheSessionMap)
{
    IMAP4_SESSION session;
    session.Uids = {3, 7, 12, 20, 21}; // message numbers 1..5
    const SeqCase cases[] = {
        {"1", false, true, {1}},
        {"*", false, true, {5}},
        {"2,4:5", false, true, {2, 4, 5}},
        {"4:2", false, true, {2, 3, 4}},
        {"3:*", false, true, {3, 4, 5}},
        {"*:3", false, true, {3, 4, 5}},
        {"5,1,5,2:3,1:2", false, true, {1, 2, 3, 5}}, // each once, ascending
        {"1:*", false, true, {1, 2, 3, 4, 5}},
        {"0", false, false, {}},
        {"0:3", false, false, {}},
        {"6", false, false, {}},
        {"2:6", false, false, {}},
        {"", false, false, {}},
        {"a", false, false, {}},
        {"1,", false, false, {}},
        {",1", false, false, {}},
        {"1:", false, false, {}},
        {"1:2:3", false, false, {}},
        {"-1", false, false, {}},
        {"+1", false, false, {}},
        {"1 ", false, false, {}},
        {"99999999999", false, false, {}},
        // UID mode: UIDs, missing ones left out.
        {"7", true, true, {2}},
        {"8", true, true, {}},
        {"7:20", true, true, {2, 3, 4}},
        {"20:7", true, true, {2, 3, 4}},
        {"*", true, true, {5}},
        {"13:*", true, true, {4, 5}},
        {"100:*", true, true, {5}}, // n:* always holds the last
        {"1:2,4:6,21", true, true, {5}},
        {"4294967295", true, true, {}},
        {"0", true, false, {}},
        {"0:*", true, false, {}},
        {"x:3", true, false, {}},
    };
    for (const SeqCase& c : cases) {
        std::vector<std::uint32_t> numbers{99};
        EXPECT_EQ(ParseSequenceSet(c.set, &session, c.uidMode, &numbers), c.ok)
            << "'" << c.set << "' uid " << c.uidMode;
        if (c.ok) {
            EXPECT_EQ(numbers, c.numbers) << "'" << c.set << "' uid " << c.uidMode;
        }
    }
}

TEST(SequenceSet, EmptyFolder)
{
    IMAP4_SESSION session;
    std::vector<std::uint32_t> numbers;
    EXPECT_FALSE(ParseSequenceSet("*", &session, false, &numbers));
    EXPECT_FALSE(ParseSequenceSet("1", &session, false, &numbers));
    EXPECT_TRUE(ParseSequenceSet("1:*", &session, true, &numbers));
    EXPECT_TRUE(numbers.empty());
}

FolderEntry Entry(std::uint32_t uid, bool recent = false, bool seen = true)
{
    FolderEntry e;
    e.uid = uid;
    e.flags.recent = recent;
    e.flags.seen = seen;
    return e;
}

TEST(SessionUids, ReportsVanishedNumbersHighestFirstAndNewUids)
{
    IMAP4_SESSION session;
    LoadSessionUids(&session, {Entry(3), Entry(7), Entry(12), Entry(20)});
    EXPECT_EQ(session.Uids, (std::vector<std::uint32_t>{3, 7, 12, 20}));
    EXPECT_EQ(session.nExists, 4u);

    // Another session expunged 7 and 20 and two messages came in.
    UidMapChanges changes;
    RefreshSessionUids(&session, {Entry(3), Entry(12), Entry(21, true, false), Entry(22, true, false)}, &changes);
    EXPECT_EQ(changes.expunged, (std::vector<std::uint32_t>{4, 2}));
    EXPECT_EQ(changes.added, (std::vector<std::uint32_t>{21, 22}));
    EXPECT_EQ(session.Uids, (std::vector<std::uint32_t>{3, 12, 21, 22}));
    EXPECT_EQ(session.nExists, 4u);
    EXPECT_EQ(session.nRecent, 2u);
    EXPECT_EQ(session.nUnseen, 2u);

    // Commands act by UID: message 2 is now UID 12.
    std::vector<std::uint32_t> numbers;
    ASSERT_TRUE(ParseSequenceSet("2", &session, false, &numbers));
    EXPECT_EQ(session.Uids[numbers[0] - 1], 12u);

    RefreshSessionUids(&session, {Entry(3), Entry(12), Entry(21), Entry(22)}, &changes);
    EXPECT_TRUE(changes.expunged.empty());
    EXPECT_TRUE(changes.added.empty());
    RefreshSessionUids(&session, {}, &changes);
    EXPECT_EQ(changes.expunged, (std::vector<std::uint32_t>{4, 3, 2, 1}));
    EXPECT_TRUE(session.Uids.empty());
}

} // namespace
