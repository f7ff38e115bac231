// The mailing-list settings record: editor defaults, the mappings between
// the registry and the editor form, the writer's order and omissions, the
// list-existence test and the chunked loader with its export line.
#include "common/listrecord/listsettings.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "common/scramble/scramble.h"
#include "common/editreg/registryroot.h"
#include "tests/support/regreads.h"
#include "tests/support/temproot.h"

namespace {

// Checks the settings record against a registry in a temporary root: values are stored raw, read
// into the editor form, written back and compared. The helpers read single values with fallbacks
// no test stores, so a missing value can't pass for a stored one. Later tests fill the Lists key
// with many names and follow the loader through its calls, keeping position, count and rows
// between them as a caller must. RegistryReads supplies ValueNames, which shows which values exist
// and in what order.
class ListSettingsTest : public ::testing::Test, protected RegistryReads {
protected:
    void SetUp() override { ASSERT_TRUE(root_.ok()); }

    // Makes the list with its Members subkey but returns the path of the list key itself, which is
    // where the settings are stored.
    static std::string MakeList(const std::string& name)
    {
        RegEnsureKey(nullptr, (ListKeyPath(name) + "\\Members").c_str());
        return ListKeyPath(name);
    }
    static DWORD Dword(const std::string& key, const char* name)
    {
        return RegReadDwordRoot(nullptr, key.c_str(), name, 0xDEADBEEF);
    }
    static std::string Text(const std::string& key, const char* name)
    {
        char buf[256];
        RegReadStringRoot(nullptr, key.c_str(), name, "<none>", buf, sizeof buf);
        return buf;
    }

    ScopedZovRoot root_{"h1-lists"};
};

TEST_F(ListSettingsTest, EmptyListReadsAsEditorDefaults)
{
    std::string key = MakeList("team");
    CListSettings s = ReadListSettings(key.c_str());
    EXPECT_EQ(s.noFrom, 0);
    EXPECT_EQ(s.replyTo, 1);
    EXPECT_EQ(s.extendHeader, 1);
    EXPECT_EQ(s.counter, 0u);
    EXPECT_EQ(s.save, 0);
    EXPECT_EQ(s.bounceAction, 0);
    EXPECT_EQ(s.moderateJoin, 0);
    EXPECT_EQ(s.moderateLeave, 0);
    EXPECT_EQ(s.whoCanPost, kPostAnyone);
    EXPECT_EQ(s.noReply, 0);
    for (const std::string* t : {&s.subjectTag, &s.saveFolder, &s.addIn, &s.password, &s.bouncesTo, &s.moderator}) {
        EXPECT_EQ(*t, "");
    }

    // The division defaults come from the delivery agent's key.
    struct Case {
        // A MaxDivide other than zero selects equal division and gives the number, so {3, 7} reads
        // as 1 and 3 and the 7 goes unused. With zero the number comes from DomainDivide, as in
        // {0, 4}.
        long maxDivide, domainDivide; // -1: not set
        int equal;
        DWORD number;
    } cases[] = {{-1, -1, 0, 2}, {0, 4, 0, 4}, {3, -1, 1, 3}, {3, 7, 1, 3}};
    RegEnsureKey(nullptr, DELIVERY_AGENT_KEY);
    for (const Case& c : cases) {
        for (auto [name, v] : {std::pair{"MaxDivide", c.maxDivide}, std::pair{"DomainDivide", c.domainDivide}}) {
            if (v < 0) {
                // Removes what an earlier case stored, so that -1 really means a missing value.
                RegRemoveValue(nullptr, DELIVERY_AGENT_KEY, name);
            } else {
                RegWriteDwordRoot(nullptr, DELIVERY_AGENT_KEY, name, static_cast<DWORD>(v));
            }
        }
        // The list key still holds no values, so both division numbers come from the agent's key.
        s = ReadListSettings(key.c_str());
        EXPECT_EQ(s.equalDivision, c.equal) << c.maxDivide << " " << c.domainDivide;
        EXPECT_EQ(s.divisionNumber, c.number) << c.maxDivide << " " << c.domainDivide;
    }
}

// Stored values read into the editor form and written back.
TEST_F(ListSettingsTest, MappingsRoundTrip)
{
    // The way back isn't always the same number. WhoCanSend 0 becomes index 0 and is stored as 2,
    // and with equal division 5 the writer puts 5 into DomainDivide too, replacing the 2.
    struct Case {
        DWORD whoCanSend, maxDivide, domainDivide;
        int index, equal;
        DWORD number;
        DWORD backWho, backMax, backDomain;
    } cases[] = {
        {1, 0, 2, kPostMember, 0, 2, 1, 0, 2},
        {2, 0, 2, kPostAnyone, 0, 2, 2, 0, 2},
        {3, 0, 2, kPostModerator, 0, 2, 3, 0, 2},
        {0, 0, 2, 0, 0, 2, 2, 0, 2},   // 0 selects "Anyone"
        {5, 0, 2, 5, 0, 2, 5, 0, 2},   // no button: stored unchanged
        {2, 5, 2, kPostAnyone, 1, 5, 2, 5, 5},
        {2, 0, 9, kPostAnyone, 0, 9, 2, 0, 9},
    };
    for (const Case& c : cases) {
        // The same key serves each case; the three values under test are overwritten before every
        // read.
        std::string key = MakeList("m");
        RegWriteDwordRoot(nullptr, key.c_str(), "WhoCanSend", c.whoCanSend);
        RegWriteDwordRoot(nullptr, key.c_str(), "MaxDivide", c.maxDivide);
        RegWriteDwordRoot(nullptr, key.c_str(), "DomainDivide", c.domainDivide);
        CListSettings s = ReadListSettings(key.c_str());
        EXPECT_EQ(s.whoCanPost, c.index) << c.whoCanSend;
        EXPECT_EQ(s.equalDivision, c.equal) << c.maxDivide;
        EXPECT_EQ(s.divisionNumber, c.number) << c.maxDivide;
        WriteListSettings(s, key.c_str());
        EXPECT_EQ(Dword(key, "WhoCanSend"), c.backWho) << c.whoCanSend;
        EXPECT_EQ(Dword(key, "MaxDivide"), c.backMax) << c.maxDivide;
        EXPECT_EQ(Dword(key, "DomainDivide"), c.backDomain) << c.maxDivide;
    }
}

// The record keeps its editor form: writing it twice stores the same values.
TEST_F(ListSettingsTest, SecondWriteStoresTheSame)
{
    std::string key = MakeList("twice");
    CListSettings s;
    s.whoCanPost = kPostAnyone;
    s.equalDivision = 1;
    s.divisionNumber = 4;
    WriteListSettings(s, key.c_str());
    // If the first write had converted the caller's record in place, index 0 would have become 2,
    // and this write would take that as an index and store 3.
    WriteListSettings(s, key.c_str());
    EXPECT_EQ(s.whoCanPost, kPostAnyone);
    EXPECT_EQ(Dword(key, "WhoCanSend"), 2u);
    EXPECT_EQ(Dword(key, "MaxDivide"), 4u);
    EXPECT_EQ(Dword(key, "DomainDivide"), 4u);
}

TEST_F(ListSettingsTest, WriterOrderOmissionsAndLimits)
{
    std::string key = MakeList("order");
    CListSettings s;
    s.subjectTag = "[t]";
    s.password = "secret";
    s.bouncesTo = "b@example.test";
    s.moderator = "mod@example.test";
    s.counter = 41;
    WriteListSettings(s, key.c_str());
    const std::vector<std::string> all = {"NoFrom", "ReplyTo", "ExtendHeader", "MlId", "MlToken", "ListSave",
                                          "ListSaveFolder", "AutoModule", "ListPassword", "BounceAction",
                                          "BouncesTo", "ModeratorControlJoin", "ModeratorControlLeave",
                                          "Moderator", "NoReply", "WhoCanSend", "MaxDivide", "DomainDivide"};
    // Compares names and order together, so moving a write in WriteListSettings fails here.
    EXPECT_EQ(ValueNames(key), all);
    EXPECT_EQ(Text(key, "ListPassword"), "secret") << "stored as typed";
    EXPECT_EQ(Dword(key, "MlId"), 41u);

    // Cleared addresses are not written: the stored ones stay.
    s.bouncesTo.clear();
    s.moderator.clear();
    WriteListSettings(s, key.c_str());
    EXPECT_EQ(Text(key, "Moderator"), "mod@example.test");
    EXPECT_EQ(Text(key, "BouncesTo"), "b@example.test");
    // A new key has no earlier addresses, so leaving them out shows: 16 of the 18 names remain.
    std::string fresh = MakeList("fresh");
    WriteListSettings(s, fresh.c_str());
    std::vector<std::string> without = all;
    std::erase(without, "BouncesTo");
    std::erase(without, "Moderator");
    EXPECT_EQ(ValueNames(fresh), without);

    // No key is created; a name of 54 characters no longer fits the writers.
    WriteListSettings(s, ListKeyPath("absent").c_str());
    EXPECT_TRUE(ValueNames(ListKeyPath("absent")).empty());
    EXPECT_EQ(Text(ListKeyPath("absent"), "MlToken"), "<none>");
    // At 53 characters all 16 values are stored, at 54 none: a path that doesn't fit is dropped
    // whole, not cut to another key's name.
    for (size_t n : {kMaxListNameChars, kMaxListNameChars + 1}) {
        std::string k = MakeList(std::string(n, 'n'));
        WriteListSettings(s, k.c_str());
        EXPECT_EQ(ValueNames(k).size(), n == kMaxListNameChars ? without.size() : 0u) << n;
    }
}

TEST_F(ListSettingsTest, IsMailingListByDomainAndRequestSuffix)
{
    MakeList("sales@example.test");
    MakeList("team");
    MakeList("-request");
    // "sales-request" is looked up as "sales". "-request" has exactly eight characters and is
    // kept, so it finds the list of that name, while "x-request" is cut to "x", which doesn't
    // exist.
    struct Case {
        const char* name;
        const char* domain;
        int found;
    } cases[] = {
        {"sales", "example.test", 1},
        {"SALES", "EXAMPLE.TEST", 1},
        {"sales-request", "example.test", 1},
        {"sales-REQUEST", "example.test", 1},
        {"sales", "other.test", 0},
        {"sales", "", 0},
        {"team", "example.test", 1},     // a bare list serves every domain
        {"team", "", 1},
        {"team-request", nullptr, 1},
        {"-request", "", 1},             // exactly the suffix: not cut
        {"x-request", "", 0},
        {"team\\Members", "", 0},        // never a subkey
        {"", "", 0},
    };
    for (const Case& c : cases) {
        // The domain may be null, which must not be streamed as a C string.
        EXPECT_EQ(IsMailingList(c.name, c.domain), c.found) << c.name << " @ " << (c.domain ? c.domain : "null");
    }
}

TEST_F(ListSettingsTest, LoaderFiltersByDomainInChunks)
{
    ListNode node{"EXAMPLE.test", "MList"};
    std::vector<ListRow> rows;
    // `more` starts at 1 to show that the call clears it, and `total` holds -7 to show that it is
    // left untouched.
    int position = 0, count = 0, total = -7, more = 1;
    GetMailingLists(node, &rows, nullptr, &position, &count, &total, &more);
    EXPECT_EQ(more, 0) << "no Lists key";
    EXPECT_TRUE(rows.empty());

    std::vector<std::string> expected;
    {
        // Creates the 250 lists in one batch, committed and closed before the loader reads them.
        RegBatch batch(LISTS_KEY);
        for (int i = 0; i < 250; ++i) {
            char name[64];
            // The names rotate through three kinds: no domain, the node's domain in another case,
            // and a foreign domain. The first two belong to the node, 84 + 83 = 167 lists.
            if (i % 3 == 0) {
                std::snprintf(name, sizeof name, "l%03d", i);
            } else if (i % 3 == 1) {
                std::snprintf(name, sizeof name, "d%03d@example.TEST", i);
            } else {
                std::snprintf(name, sizeof name, "o%03d@other.test", i);
            }
            MakeList(name);
            if (i % 3 != 2) {
                expected.push_back(name);
            }
        }
        ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    // The rows are expected in the order of names without regard to case.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    position = 0;
    count = 0;
    more = 0;
    int calls = 0;
    std::vector<int> positions;
    do {
        GetMailingLists(node, &rows, nullptr, &position, &count, &total, &more);
        positions.push_back(position);
        // The limit of ten calls ends the loop even if `more` never becomes 0.
        ++calls;
    } while (more && calls < 10);
    // The position counts every key looked at, foreign ones too, so the steps are 100, 100 and the
    // remaining 50, not the number of rows added.
    EXPECT_EQ(positions, (std::vector<int>{100, 200, 250}));
    EXPECT_EQ(total, -7) << "total is not set";
    EXPECT_EQ(count, static_cast<int>(expected.size()));
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The index runs on across calls because the rows of all three go into the same vector.
        EXPECT_EQ(rows[i].index, static_cast<int>(i));
        EXPECT_EQ(rows[i].kind, "MList");
        EXPECT_EQ(rows[i].name, expected[i]);
    }
}

TEST_F(ListSettingsTest, ExportLineCarriesTheEditorForm)
{
    std::string key = MakeList("team@example.test");
    MakeList("other@elsewhere.test");
    RegWriteDwordRoot(nullptr, key.c_str(), "WhoCanSend", 3);
    RegWriteDwordRoot(nullptr, key.c_str(), "MaxDivide", 0);
    RegWriteDwordRoot(nullptr, key.c_str(), "DomainDivide", 2);
    RegWriteDwordRoot(nullptr, key.c_str(), "NoReply", 1);
    RegWriteDwordRoot(nullptr, key.c_str(), "MlId", 12);
    // The password is stored scrambled here, yet the line below carries "pw": reading turns it
    // back into plain text.
    RegWriteStringRoot(nullptr, key.c_str(), "ListPassword",
                       EncodeScrambledText("pw", [] { return 0; }).c_str());
    RegWriteStringRoot(nullptr, key.c_str(), "MlToken", "[team]");
    RegWriteStringRoot(nullptr, key.c_str(), "Moderator", "mod@example.test");
    RegWriteStringRoot(nullptr, key.c_str(), "AutoModule", "\"stamp.so\" x");

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::vector<ListRow> rows;
    int position = 0, count = 0, total = 0, more = 0;
    GetMailingLists({"example.test", "MList"}, &rows, f, &position, &count, &total, &more);
    EXPECT_EQ(more, 0);
    // The list of the other domain is passed over, neither counted nor written.
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(rows.empty()) << "an export adds no rows";
    // The stream was just written to; it must be set back to its start before it can be read.
    std::rewind(f);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    std::fclose(f);
    // The texts come first, the numbers after them, with empty texts keeping their tabs. The 2
    // after the four zeros is the index for WhoCanSend 3, so the line holds the editor form, not
    // the stored number.
    EXPECT_EQ(text, "team@example.test\tpw\t[team]\t\tmod@example.test\t\t\"stamp.so\" x\t"
                    "0\t1\t1\t12\t0\t0\t0\t0\t2\t1\t0\t2\n");

    CListSettings plain;
    plain.password = "typed";
    // An index of -1 is printed as an unsigned 32-bit number, 4294967295.
    plain.whoCanPost = -1;
    EXPECT_EQ(ListExportLine("x", plain), "x\ttyped\t\t\t\t\t\t0\t1\t1\t0\t0\t0\t0\t0\t4294967295\t0\t0\t2\n");
}

} // namespace
