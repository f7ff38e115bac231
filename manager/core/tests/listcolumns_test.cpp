// The account view's column sets, the texts of its rows and the header
// sort: its direction flag, its locale order of texts and the pass-by-pass
// exchanges of the descending number sort.
#include "manager/core/listcolumns.h"

#include <clocale>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "manager/core/tests/accountsession.h"

namespace {

// Runs the header sort on a session with example.test selected, under the en_US.UTF-8 collation
// that the text order depends on. Tests append rows, call OnSortColumn and read back s.doc.rows,
// the flag s.doc.sortAscending and what the fake ui recorded. ReferenceSort works on its own copy
// of the rows, so it has to be called before OnSortColumn changes them. The locale belongs to the
// whole process, which is why SetUp saves it and TearDown puts it back.
class ListColumnsTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        AccountSessionTest::SetUp();
        const char* old = std::setlocale(LC_COLLATE, nullptr);
        // The name is copied because a later setlocale call may overwrite the returned buffer. It
        // is stored before the assertion below, so TearDown has a value to restore even when that
        // assertion ends SetUp early.
        savedLocale_ = old ? old : "C";
        ASSERT_NE(std::setlocale(LC_COLLATE, "en_US.UTF-8"), nullptr) << "en_US.UTF-8 is not generated";
        AddDomain("example.test");
        Select("example.test");
    }
    void TearDown() override
    {
        std::setlocale(LC_COLLATE, savedLocale_.c_str());
        AccountSessionTest::TearDown();
    }
    void AddRow(const std::string& name, int boxLimit, int pop3Off = 0)
    {
        CAccountRecord r;
        r.kind = kKindUser;
        r.name = name;
        r.boxLimit = static_cast<unsigned>(boxLimit);
        r.pop3Off = pop3Off;
        s.doc.AppendRow(r);
    }
    // The rows as (name, index): the index tells apart rows of equal keys.
    std::vector<std::pair<std::string, int>> Order() const
    {
        std::vector<std::pair<std::string, int>> order;
        for (const CAccountRecord& r : s.doc.rows) {
            order.emplace_back(r.name, r.index);
        }
        return order;
    }

    std::string savedLocale_;
};

// The exchanges written out pass by pass, as the view is to make them.
std::vector<std::pair<std::string, int>> ReferenceSort(std::vector<CAccountRecord> rows, int column, bool ascending)
{
    // Column numbers count from 0 in the user column set: 7 is Box Limit and 8 is POP3. Any number
    // other than 0 and 7 ends up reading pop3Off here.
    auto number = [column](const CAccountRecord& r) {
        return column == 7 ? static_cast<int>(r.boxLimit) : r.pop3Off;
    };
    int n = static_cast<int>(rows.size());
    for (int p = 0; p < n; ++p) {
        // Each pass carries one row to its final place at the end, so pass p stops p places
        // earlier. With 8 rows the first pass makes 7 comparisons and the last makes none.
        for (int d = 1; d < n - p; ++d) {
            bool swap;
            if (column == 0) {
                int c = std::strcoll(rows[d - 1].name.c_str(), rows[d].name.c_str());
                swap = ascending ? c > 0 : c < 0;
            } else {
                // Ascending exchanges only on strictly less, so equal rows stay put. Descending
                // also exchanges on equal, and the >= must stay: with > the ties would keep their
                // order and the expected result would differ.
                swap = ascending ? number(rows[d]) < number(rows[d - 1]) : number(rows[d]) >= number(rows[d - 1]);
            }
            if (swap) {
                std::swap(rows[d - 1], rows[d]);
            }
        }
    }
    std::vector<std::pair<std::string, int>> order;
    for (const CAccountRecord& r : rows) {
        order.emplace_back(r.name, r.index);
    }
    return order;
}

TEST_F(ListColumnsTest, EachKindHasItsColumnSet)
{
    std::vector<std::string> headers;
    for (const ListColumn& c : ListColumnsOfKind(kKindUser)) {
        headers.push_back(c.header + std::string("/") + std::to_string(c.width));
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"account/100", "full name/150", "home/150", "domain/100",
                                                 "Mail Control/80", "SMTP-AUTH/80", "APOP/50", "Box Limit/80",
                                                 "POP3/50", "IMAP4/50"}));
    ASSERT_EQ(ListColumnsOfKind(kKindAliases).size(), 2u);
    EXPECT_STREQ(ListColumnsOfKind(kKindAliases)[1].header, "Address");
    ASSERT_EQ(ListColumnsOfKind(kKindMList).size(), 1u);
    EXPECT_STREQ(ListColumnsOfKind(kKindMList)[0].header, "List name");
    // Kinds are matched with case, so "user" is not the User kind and gets an empty set rather
    // than a default one.
    EXPECT_TRUE(ListColumnsOfKind("user").empty());
}

TEST_F(ListColumnsTest, RowsShowTheirKindsColumns)
{
    CAccountRecord user;
    user.kind = kKindUser;
    user.name = "ann";
    user.secondText = "Ann Example";
    user.home = "/home/ann";
    user.domain = "example.test";
    // The ten texts follow the header order. A mailControl of 2 reads "reply", a nonzero box limit
    // reads "Yes" instead of its number, and the two off flags are shown inverted: pop3Off 0 gives
    // "enable", imap4Off 1 gives "disable".
    user.mailControl = 2;
    user.firstPasswordFile = 1;
    user.boxLimit = 1;
    user.imap4Off = 1;
    EXPECT_EQ(AccountRowTexts(user), (std::vector<std::string>{"ann", "Ann Example", "/home/ann", "example.test",
                                                               "reply", "Yes", "No", "Yes", "enable", "disable"}));
    user.mailControl = 1;
    // A home that begins with a newline is shown as an empty text, not as the path behind the
    // newline.
    user.home = "\n/home/ann";
    EXPECT_EQ(AccountRowTexts(user)[2], "");
    EXPECT_EQ(AccountRowTexts(user)[4], "forward");
    user.mailControl = 0;
    EXPECT_EQ(AccountRowTexts(user)[4], "");

    // The copies keep every user field filled, so a text from a column outside the kind's own set
    // would show up as an extra entry.
    CAccountRecord alias = user;
    alias.kind = kKindAliases;
    EXPECT_EQ(AccountRowTexts(alias), (std::vector<std::string>{"ann", "Ann Example"}));
    CAccountRecord list = user;
    list.kind = kKindMList;
    EXPECT_EQ(AccountRowTexts(list), (std::vector<std::string>{"ann"}));
}

TEST_F(ListColumnsTest, TextColumnsSortInTheLocalesOrderBothWays)
{
    // The names tell locale order from byte order: strcmp would give Ann, Bob, ann, bob, carl,
    // while the locale puts both spellings of a name together, lower case first.
    for (const char* name : {"bob", "Ann", "ann", "carl", "Bob"}) {
        AddRow(name, 0);
    }
    s.doc.sortAscending = 0; // flipped before the sort: ascending
    OnSortColumn(s, 0);
    EXPECT_EQ(s.doc.sortAscending, 1);
    std::vector<std::string> names;
    for (const CAccountRecord& r : s.doc.rows) {
        names.push_back(r.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ann", "Ann", "bob", "Bob", "carl"}));

    OnSortColumn(s, 0);
    EXPECT_EQ(s.doc.sortAscending, 0);
    names.clear();
    for (const CAccountRecord& r : s.doc.rows) {
        names.push_back(r.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"carl", "Bob", "bob", "Ann", "ann"}));

    ASSERT_EQ(ui.progress.size(), 2u);
    EXPECT_EQ(ui.progress[0].text, "Sorting.....");
    EXPECT_EQ(ui.progress[0].range, 5u);
    // One step per pass, the last pass without comparisons included, so five rows give five steps.
    EXPECT_EQ(ui.progress[0].positions, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(ui.progress[0].closed);
    EXPECT_EQ(ui.waitDepth, 0);
    EXPECT_EQ(ui.fills, (std::vector<int>{5, 5}));
}

// Equal numbers exchange places on every descending pass, so ties end in
// an order of their own; ascending keeps them as they stood.
TEST_F(ListColumnsTest, NumberColumnsSortAsTheExchangesGo)
{
    const int limits[] = {5, 3, 5, 0, 3, 5, 7, 0};
    for (int i = 0; i < 8; ++i) {
        // pop3Off is 1 for r0, r3 and r6 and 0 for the rest, so column 8 consists of ties
        // throughout.
        AddRow("r" + std::to_string(i), limits[i], i % 3 == 0);
    }
    for (int column : {7, 8}) {
        // Two clicks per column cover both directions whatever the flag was before. Each sort
        // starts from the order the previous one left, which decides where ties land.
        for (int click = 0; click < 2; ++click) {
            bool ascending = !s.doc.sortAscending;
            auto expected = ReferenceSort(s.doc.rows, column, ascending);
            OnSortColumn(s, column);
            EXPECT_EQ(Order(), expected) << "column " << column << (ascending ? " ascending" : " descending");
        }
    }
    // The descending sort of the limits from the first order: the 5s
    // (r0, r2, r5) and the 0s (r3, r7) end reordered.
    s.doc.rows.clear();
    // The first pass gives r0 r2 r1 r4 r5 r6 r7 r3: r3 meets r7 with 0 against 0 and changes
    // places. The 5s keep changing places in later passes until r0, r5, r2 remain.
    for (int i = 0; i < 8; ++i) {
        AddRow("r" + std::to_string(i), limits[i]);
    }
    s.doc.sortAscending = 1;
    OnSortColumn(s, 7);
    std::vector<std::string> names;
    for (const CAccountRecord& r : s.doc.rows) {
        names.push_back(r.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"r6", "r0", "r5", "r2", "r1", "r4", "r7", "r3"}));
}

TEST_F(ListColumnsTest, NothingSortsWhileADomainItselfIsSelected)
{
    AddRow("b", 0);
    AddRow("a", 0);
    Select("example.test", "");
    OnSortColumn(s, 0);
    // The unchanged flag is the telling check: a click would have turned it to descending, and b,
    // a already stand in that order.
    EXPECT_EQ(s.doc.sortAscending, 1);
    EXPECT_EQ(s.doc.rows[0].name, "b");
    EXPECT_TRUE(ui.progress.empty());
    EXPECT_TRUE(ui.fills.empty());
}

} // namespace
