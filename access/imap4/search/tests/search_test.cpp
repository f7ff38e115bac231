// The search keys against a small folder: flags, sets, dates, sizes,
// header and body text with encoded words and JIS text, the operators, and
// the key lists that must be refused.
#include "access/imap4/search/search.h"
#include "common/dates/standardtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

namespace {

// A message held in memory. With opens false the date, size and text calls return false, as for a
// file that cannot be opened, while number, UID and flags still answer.
class FixtureMessage : public SearchMessage {
public:
    FixtureMessage(std::uint32_t number, std::uint32_t uid, unsigned flags, std::time_t date, std::string text,
                   bool opens = true)
        : number_(number), uid_(uid), flags_(flags), date_(date), text_(std::move(text)), opens_(opens)
    {
    }

    std::uint32_t Number() override { return number_; }
    std::uint32_t Uid() override { return uid_; }
    unsigned Flags() override { return flags_; }
    bool InternalDate(std::time_t* date) override
    {
        ++dateReads;
        *date = date_;
        return opens_;
    }
    bool Size(std::uint64_t* size) override
    {
        ++sizeReads;
        *size = text_.size();
        return opens_;
    }
    // The view points into text_, so it holds only while this object stays where it is and its
    // text is unchanged.
    bool Text(std::string_view* text) override
    {
        ++textReads;
        *text = text_;
        return opens_;
    }

    int dateReads = 0;
    int sizeReads = 0;
    int textReads = 0;

private:
    std::uint32_t number_;
    std::uint32_t uid_;
    unsigned flags_;
    std::time_t date_;
    std::string text_;
    bool opens_;
};

// Sets TZ for one test and puts the one before back.
class Zone {
public:
    explicit Zone(const char* tz)
    {
        // The old value is copied before setenv runs, as setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        setenv("TZ", tz, 1);
        DatesLoadZone();
    }
    ~Zone()
    {
        // No saved value means TZ was unset, which is not the same as an empty TZ, so it is unset
        // again.
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        DatesLoadZone();
    }

private:
    std::optional<std::string> saved_;
};

// ISO-2022-JP: 山田太郎, 件名テスト and 日本語, each between ESC $ B and ESC ( B.
const std::string kJisName = "\x1b$B;3EDB@O:\x1b(B";
const std::string kJisSubject = "\x1b$B7oL>%F%9%H\x1b(B";
const std::string kJisBody = "\x1b$BF|K\\8l\x1b(B";

// Pads the end with x and closes with CR LF to give exactly size octets: for 1000, 998 octets and
// then 2. The size must be at least 2, and a longer text would be cut to fit.
std::string ExactSize(std::string text, size_t size)
{
    text.resize(size - 2, 'x');
    return text + "\r\n";
}

// Numbers run from 1 to 5 but the UIDs are 3, 5, 6, 9 and 12, so a key that mixes up the two hits
// the wrong messages.
std::vector<FixtureMessage> Folder()
{
    std::vector<FixtureMessage> folder;
    // The Date line says 30 December and the file time 31 December, so ON and SENTON cannot pass
    // for each other. The last line looks like a Subject field but is body: BODY Subject must hit
    // it, SUBJECT body must not.
    folder.emplace_back(1, 3, kSearchSeen, 1041336000, // 2002-12-31 12:00 UTC
                        "Date: Mon, 30 Dec 2002 10:00:00 +0900\r\n"
                        "From: Alice <alice@example.com>\r\n"
                        "To: bob@example.com\r\n"
                        "Subject: Hello world\r\n"
                        "\r\n"
                        "first body line\r\n"
                        "Subject: in the body\r\n");
    // The file time is the first second of 1 January in UTC, so BEFORE must miss it and ON must
    // hit. SUBJECT "folded tail" hits only if the continuation line is joined to its field.
    folder.emplace_back(2, 5, kSearchRecent, 1041379200, // 2003-01-01 00:00 UTC
                        "Date: 1 Jan 2003 09:00:00 +0000\r\n"
                        "From: bob@example.com\r\n"
                        "Cc: carol@example.com\r\n"
                        "Subject: hello\r\n"
                        "  folded tail\r\n"
                        "Content-Type: text/plain; charset=us-ascii\r\n"
                        "\r\n"
                        "the needle is here\r\n");
    // The last second of that same day. The Date line is already 2 January in UTC (23:00 plus 8
    // hours is 07:00), yet SENTON 1-Jan-2003 must hit: the date counts as written.
    folder.emplace_back(3, 6, kSearchAnswered | kSearchFlagged | kSearchSeen | kSearchDeleted,
                        1041465599, // 2003-01-01 23:59:59 UTC
                        "Date: Wed, 1 Jan 2003 23:00:00 -0800\r\n"
                        "From: =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?= <taro@example.jp>\r\n"
                        "Subject: =?iso-2022-jp?B?GyRCN29MPiVGJTklSBsoQg==?= report\r\n"
                        "Content-Type: text/plain;\r\n"
                        "\tcharset=ISO-2022-JP\r\n"
                        "\r\n" +
                            kJisBody + " text\r\n");
    // There is no Date line, so only NOT of a SENT key holds here. The encoded word in the body
    // must stay undecoded, and the length of exactly 1000 tests both size keys at their bound.
    folder.emplace_back(4, 9, kSearchDraft | kSearchRecent | kSearchSeen, 1044864000, // 2003-02-10 08:00 UTC
                        ExactSize("Subject: draft\r\n"
                                  "X-Tag: one\r\n"
                                  " two\r\n"
                                  "Bcc: hidden@example.com\r\n"
                                  "\r\n"
                                  "=?utf-8?B?c2VjcmV0?=\r\n",
                                  1000));
    // Shares the file time of message 2 but does not open, so ON 1-Jan-2003 gives 2 and 3 without
    // it, and NOT LARGER 0 gives it alone.
    folder.emplace_back(5, 12, 0, 1041379200, "Subject: gone\r\n\r\n", false);
    return folder;
}

// The last number and UID of the folder above; they must change with it. They make UID 13:* mean
// 13 to 12, which in either order takes in UID 12, message 5.
const SearchBounds kBounds{5, 12};

// Hits come out in folder order, thus ascending, which the comparisons with listed numbers and the
// set_union further down depend on.
std::vector<std::uint32_t> Hits(std::vector<FixtureMessage>& folder, const SearchQuery& query)
{
    std::vector<std::uint32_t> hits;
    for (FixtureMessage& message : folder) {
        if (MatchSearchKeys(query, message, kBounds)) {
            hits.push_back(message.Number());
        }
    }
    return hits;
}

// The count is of octets, not characters: "is here" becomes {7}, CR LF and the seven octets.
std::string Literal(const std::string& text) { return "{" + std::to_string(text.size()) + "}\r\n" + text; }

TEST(Imap4SearchTest, KeysAndHits)
{
    // Day bounds depend on TZ, so it is fixed: in a zone west of UTC message 2 would fall on 31
    // December and ON 1-Jan-2003 would lose it.
    Zone utc("UTC0");
    struct Case {
        std::string args;
        std::vector<std::uint32_t> hits;
    };
    // NEW is recent and not seen: 2 and 4 are recent, 4 is seen, so 2 is left. Keys side by side
    // must both hold: UID 3,12 gives messages 1 and 5, and 2:5 leaves 5. OR takes the next two
    // keys, so OR OR 1 2 3 reads as (1 or 2) or 3. NOT negates a whole list: 1 and 4 are SEEN
    // UNDELETED, so 2, 3 and 5 are hits.
    const std::vector<Case> cases = {
        // Flags, in any case of the key.
        {"ALL", {1, 2, 3, 4, 5}},
        {"SEEN", {1, 3, 4}},
        {"UNSEEN", {2, 5}},
        {"NOT SEEN", {2, 5}},
        {"NEW", {2}},
        {"OLD", {1, 3, 5}},
        {"RECENT", {2, 4}},
        {"DELETED", {3}},
        {"UNDELETED", {1, 2, 4, 5}},
        {"ANSWERED FLAGGED", {3}},
        {"UNANSWERED UNFLAGGED", {1, 2, 4, 5}},
        {"DRAFT", {4}},
        {"UNDRAFT", {1, 2, 3, 5}},
        {"seen unDeleted", {1, 4}},
        {"KEYWORD $Forwarded", {}},
        {"UNKEYWORD $Junk", {1, 2, 3, 4, 5}},
        {"NOT KEYWORD $Junk", {1, 2, 3, 4, 5}},
        // Message numbers, also alone, and UIDs; "*" is the last of either.
        {"1", {1}},
        {"2:4", {2, 3, 4}},
        {"4:2", {2, 3, 4}},
        {"3:*", {3, 4, 5}},
        {"*", {5}},
        {"2,4", {2, 4}},
        {"1:2,5", {1, 2, 5}},
        {"UID 5:6", {2, 3}},
        {"UID 9:*", {4, 5}},
        {"UID *", {5}},
        {"UID 4", {}},
        {"UID 13:*", {5}},
        {"UID 3,12 2:5", {5}},
        // Header fields: their value only, unfolded, octets as they are.
        {"SUBJECT Hello", {1}},
        {"SUBJECT hello", {2}},
        {"SUBJECT \"folded tail\"", {2}},
        {"SUBJECT body", {}},
        {"SUBJECT Subject", {}},
        {"FROM alice", {1}},
        {"FROM ALICE", {}},
        {"TO bob", {1}},
        {"CC carol", {2}},
        {"BCC hidden", {4}},
        {"HEADER X-Tag \"one two\"", {4}},
        {"HEADER X-TAG \"\"", {4}},
        {"HEADER Content-Type \"\"", {2, 3}},
        {"HEADER Subject: hello", {2}},
        {"HEADER Content-Type ISO-2022-JP", {3}},
        // Body and whole message.
        {"BODY Subject", {1}},
        {"BODY needle", {2}},
        {"TEXT needle", {2}},
        {"TEXT alice", {1}},
        {"BODY alice", {}},
        {"TEXT " + Literal("is here"), {2}},
        // An encoded word is decoded in the header only.
        {"TEXT secret", {}},
        {"BODY c2VjcmV0", {4}},
        // B words and JIS text: the encoded word is read in place, escapes
        // are passed over, JIS is matched on character bounds only.
        {"SUBJECT report", {3}},
        {"SUBJECT " + Literal(kJisSubject), {3}},
        {"FROM " + Literal(kJisName), {3}},
        {"TEXT " + Literal(kJisName), {3}},
        {"FROM taro", {3}},
        {"BODY " + Literal(kJisBody), {3}},
        {"BODY " + Literal("\x1b$BK\\8l\x1b(B"), {3}},
        {"BODY " + Literal("\x1b$B|K\x1b(B"), {}},
        {"BODY " + Literal("F|K"), {}},
        {"BODY text", {3}},
        // The character set names the mail's Content-Type, in any case.
        {"CHARSET ISO-2022-JP SUBJECT report", {3}},
        {"CHARSET iso-2022-jp ALL", {3}},
        {"CHARSET US-ASCII ALL", {2}},
        {"CHARSET \"UTF-8\" ALL", {}},
        // Internal dates by the local day; a message that cannot be opened
        // meets only the negated date, size and text keys.
        {"ON 1-Jan-2003", {2, 3}},
        {"BEFORE 1-Jan-2003", {1}},
        {"SINCE 1-Jan-2003", {2, 3, 4}},
        {"SINCE \"10-Feb-2003\"", {4}},
        {"ON 01-jan-2003", {2, 3}},
        {"NOT BEFORE 1-Jan-2003", {2, 3, 4, 5}},
        {"NOT TEXT xyz", {1, 2, 3, 4, 5}},
        // The Date line, with or without a weekday, as written.
        {"SENTON 30-Dec-2002", {1}},
        {"SENTON 1-Jan-2003", {2, 3}},
        {"SENTBEFORE 1-Jan-2003", {1}},
        {"SENTSINCE 1-Jan-2003", {2, 3}},
        {"NOT SENTSINCE 1-Jan-2003", {1, 4, 5}},
        // Sizes of the exact message: LARGER n is >= n, SMALLER n is <= n.
        {"LARGER 1000", {4}},
        {"LARGER 1001", {}},
        {"SMALLER 1000", {1, 2, 3, 4}},
        {"SMALLER 999", {1, 2, 3}},
        {"NOT LARGER 0", {5}},
        // OR, NOT and parentheses.
        {"OR DRAFT DELETED", {3, 4}},
        {"OR SUBJECT Hello FROM bob", {1, 2}},
        {"OR (SEEN DRAFT) NEW", {2, 4}},
        {"NOT (SEEN UNDELETED)", {2, 3, 5}},
        {"(OR 1 2) SEEN", {1}},
        {"OR OR 1 2 3", {1, 2, 3}},
        {"NOT NOT DRAFT", {4}},
        {"(SEEN (DELETED (ANSWERED)))", {3}},
    };
    std::vector<FixtureMessage> folder = Folder();
    for (const Case& c : cases) {
        SearchQuery query;
        ASSERT_EQ(ParseSearchKeys(c.args, &query), SearchParse::kOk) << c.args;
        EXPECT_EQ(Hits(folder, query), c.hits) << c.args;
    }
}

TEST(Imap4SearchTest, RefusedKeyLists)
{
    struct Case {
        std::string args;
        SearchParse result;
    };
    // Puts the separator between copies only: repeat("NOT", 2, " ") is "NOT NOT". A trailing blank
    // would itself get the list refused.
    auto repeat = [](const std::string& key, int count, const std::string& between) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += (i ? between : "") + key;
        }
        return text;
    };
    // Keys and depth are limited apart. Nineteen times OR SEEN plus a last SEEN is 19 deep but
    // holds 20 keys, so it is complex; nineteen NOT before one SEEN is as deep and passes. The
    // 100000 open parentheses are refused at the depth limit, before the missing closing ones
    // count, and twenty SUBJECT keys before FOO is read. 4294967296 is 2^32, one more than 32 bits
    // hold.
    const std::vector<Case> cases = {
        {"", SearchParse::kIllegal},
        {"FOO", SearchParse::kIllegal},
        {"NOTHING", SearchParse::kIllegal},
        {"SUBJECT", SearchParse::kIllegal},
        {"SUBJECT \"unterminated", SearchParse::kIllegal},
        {"SUBJECT {5}\r\nab", SearchParse::kIllegal},
        {"HEADER Subject", SearchParse::kIllegal},
        {"HEADER \"\" x", SearchParse::kIllegal},
        {"SINCE", SearchParse::kIllegal},
        {"SINCE 1-Jan", SearchParse::kIllegal},
        {"SINCE 32-Jan-2003", SearchParse::kIllegal},
        {"SINCE 1-Foo-2003", SearchParse::kIllegal},
        {"SINCE 1-Jan-03", SearchParse::kIllegal},
        {"LARGER", SearchParse::kIllegal},
        {"LARGER x", SearchParse::kIllegal},
        {"LARGER 4294967296", SearchParse::kIllegal},
        {"KEYWORD", SearchParse::kIllegal},
        {"NOT", SearchParse::kIllegal},
        {"OR SEEN", SearchParse::kIllegal},
        {"(SEEN", SearchParse::kIllegal},
        {"SEEN)", SearchParse::kIllegal},
        {"()", SearchParse::kIllegal},
        {"0", SearchParse::kIllegal},
        {"1:0", SearchParse::kIllegal},
        {"1,,2", SearchParse::kIllegal},
        {"1:", SearchParse::kIllegal},
        {"4294967296", SearchParse::kIllegal},
        {"1:2x", SearchParse::kIllegal},
        {"UID", SearchParse::kIllegal},
        {"UID SEEN", SearchParse::kIllegal},
        {"SEEN  DRAFT", SearchParse::kIllegal},
        {"SEEN ", SearchParse::kIllegal},
        {"CHARSET", SearchParse::kIllegal},
        {"CHARSET UTF-8", SearchParse::kIllegal},
        {"SEEN CHARSET UTF-8 ALL", SearchParse::kIllegal},
        // 19 keys at most, those inside OR, NOT and parentheses included,
        // and no deeper nesting than that.
        {repeat("SEEN", 19, " "), SearchParse::kOk},
        {repeat("SEEN", 20, " "), SearchParse::kComplex},
        {"CHARSET UTF-8 " + repeat("SEEN", 19, " "), SearchParse::kComplex},
        {"(" + repeat("SEEN", 20, " ") + ")", SearchParse::kComplex},
        {repeat("OR SEEN", 19, " ") + " SEEN", SearchParse::kComplex},
        {repeat("NOT", 19, " ") + " SEEN", SearchParse::kOk},
        {repeat("NOT", 20, " ") + " SEEN", SearchParse::kComplex},
        {repeat("(", 19, "") + "SEEN" + repeat(")", 19, ""), SearchParse::kOk},
        {repeat("(", 100000, "") + "SEEN", SearchParse::kComplex},
        {repeat("SUBJECT x", 20, " ") + " FOO", SearchParse::kComplex},
    };
    for (const Case& c : cases) {
        SearchQuery query;
        // A key left from before shows that a refused parse empties the query rather than leaving
        // old or half-read keys in it.
        query.keys.resize(1);
        EXPECT_EQ(ParseSearchKeys(c.args, &query), c.result) << c.args.substr(0, 80);
        if (c.result != SearchParse::kOk) {
            EXPECT_TRUE(query.keys.empty()) << c.args.substr(0, 80);
        }
    }
}

TEST(Imap4SearchTest, CharsetBecomesACaselessContentTypeKey)
{
    SearchQuery query;
    ASSERT_EQ(ParseSearchKeys("CHARSET {11}\r\nISO-2022-JP UID 1:*", &query), SearchParse::kOk);
    ASSERT_EQ(query.keys.size(), 2u);
    EXPECT_EQ(query.keys[0].kind, SearchKind::kText);
    EXPECT_EQ(query.keys[0].textScope, SearchScope::kField);
    EXPECT_EQ(query.keys[0].field, "Content-Type");
    EXPECT_EQ(query.keys[0].value, "ISO-2022-JP");
    EXPECT_TRUE(query.keys[0].caseless);
    EXPECT_EQ(query.keys[1].kind, SearchKind::kSequence);
    // Number sets and UID sets share one kind, so only this flag tells them apart.
    EXPECT_TRUE(query.keys[1].useUid);
}

TEST(Imap4SearchTest, SearchDates)
{
    struct Case {
        const char* text;
        unsigned date;
    };
    // An unknown month gives 2003 * 10000 + 0 * 100 + 1 = 20030001, and a day alone gives 1. A
    // two-digit year gets a century, 97 as 1997 and 03 as 2003. ParseSearchKeys refuses 1-Foo-2003
    // and 1-Jan-03, so a SEARCH key needs checks beyond this function.
    const std::vector<Case> cases = {
        {"1-Jan-2003", 20030101},
        {"01-jAN-2003", 20030101},
        {"31-Dec-1999", 19991231},
        {"10 Mar 2024 02:30:00 -0500", 20240310},
        {"  10  March 2024", 20240310},
        {"5 Mar 97 10:00 GMT", 19970305},
        {"5 Mar 03", 20030305},
        {"1-Foo-2003", 20030001},
        {"1", 1},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSearchDate(c.text), c.date) << c.text;
    }
}

TEST(Imap4SearchTest, InternalDatesAreLocalWallClockDays)
{
    // 2002-12-31 15:30 UTC is New Year's Day in Tokyo; 2024-06-30 22:30 UTC
    // is 1 July on a Central European summer clock, 30 June in its standard
    // time.
    struct Case {
        // A POSIX zone string counts hours west of UTC, so JST-9 is nine hours ahead and EST5 five
        // behind.
        const char* zone;
        std::time_t when;
        const char* key;
        bool hit;
    };
    // 15:30 UTC plus 9 hours is 00:30 on the next day; midnight UTC less 5 hours is 19:00 on the
    // day before. In the summer case 22:30 UTC plus 2 hours is 00:30 on 1 July, where the standard
    // offset of 1 hour would give 23:30 on 30 June.
    const std::vector<Case> cases = {
        {"JST-9", 1041348600, "ON 1-Jan-2003", true},
        {"UTC0", 1041348600, "ON 1-Jan-2003", false},
        {"UTC0", 1041348600, "ON 31-Dec-2002", true},
        {"EST5", 1041379200, "BEFORE 1-Jan-2003", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719786600, "ON 1-Jul-2024", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719786600, "SINCE 1-Jul-2024", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719786600, "BEFORE 1-Jul-2024", false},
    };
    for (const Case& c : cases) {
        Zone zone(c.zone);
        FixtureMessage message(1, 1, 0, c.when, "\r\n");
        SearchQuery query;
        ASSERT_EQ(ParseSearchKeys(c.key, &query), SearchParse::kOk);
        EXPECT_EQ(MatchSearchKeys(query, message, {1, 1}), c.hit) << c.zone << " " << c.key;
    }
}

TEST(Imap4SearchTest, MessagesAreReadOnlyAsFarAsTheKeysNeed)
{
    SearchQuery query;
    ASSERT_EQ(ParseSearchKeys("TEXT x BODY y SUBJECT z SENTON 1-Jan-2003 LARGER 1 SMALLER 9 SINCE 1-Jan-1990 DRAFT",
                              &query),
              SearchParse::kOk);
    // The flag rules the message out before anything is read.
    FixtureMessage plain(1, 1, 0, 0, "Subject: z\r\n\r\ny x\r\n");
    // DRAFT stands last in the list, yet no read is counted, so flag keys must be tested before
    // the ones that read, whatever the order written.
    EXPECT_FALSE(MatchSearchKeys(query, plain, {1, 1}));
    EXPECT_EQ(plain.textReads + plain.sizeReads + plain.dateReads, 0);

    // The query is used again, and the new keys must replace the old ones: SENTON from the first
    // list would fail for a message without a Date line.
    ASSERT_EQ(ParseSearchKeys("TEXT x BODY y SUBJECT z OR LARGER 100 SMALLER 50 NOT SINCE 1-Jan-2030 DRAFT", &query),
              SearchParse::kOk);
    FixtureMessage draft(1, 1, kSearchDraft, 0, "Subject: z\r\n\r\ny x\r\n");
    // The text is 19 octets, so LARGER 100 fails and OR goes on to SMALLER 50; time 0 lies well
    // before 2030.
    EXPECT_TRUE(MatchSearchKeys(query, draft, {1, 1}));
    // Three text keys share this one read, and the two size keys below share theirs, so what was
    // read is kept between the keys.
    EXPECT_EQ(draft.textReads, 1);
    EXPECT_EQ(draft.sizeReads, 1);
    EXPECT_EQ(draft.dateReads, 1);
}

TEST(Imap4SearchTest, HeaderAndBodyEdges)
{
    struct Case {
        const char* name;
        std::string text;
        std::string args;
        bool hit;
    };
    // Only the first B word of a field is decoded, hence the second one stands as written in the
    // expected value. The strings with a NUL carry their lengths, 7 and 3, because a plain literal
    // would end at the NUL. The Date "someday" lacks month and year; with zeros for them its
    // number would sort before 2003, so it must fail as a date and not be compared.
    const std::vector<Case> cases = {
        {"bare LF lines", "Subject: lf\n\nbody\n", "BODY body SUBJECT lf", true},
        {"no empty line: all header", "Subject: only\r\nbody-like\r\n", "BODY body", false},
        {"no empty line: header line searched by TEXT", "Subject: only\r\nbody-like\r\n", "TEXT body-like", true},
        {"empty header", "\r\nSubject: body\r\n", "SUBJECT body", false},
        {"blank before the colon", "Subject : spaced\r\n\r\n", "SUBJECT spaced", true},
        {"field name is whole", "Subject-Extra: x\r\n\r\n", "SUBJECT x", false},
        {"field repeated", "To: a\r\nTo: b\r\n\r\n", "TO b", true},
        {"text after the first B word stays", "Subject: =?utf-8?B?aGk=?= =?utf-8?B?dGhlcmU=?= end\r\n\r\n",
         "SUBJECT \"hi =?utf-8?B?dGhlcmU=?= end\"", true},
        {"a Q word before is skipped", "Subject: =?utf-8?Q?a?= =?utf-8?B?aGk=?=\r\n\r\n",
         "SUBJECT \"=?utf-8?Q?a?= hi\"", true},
        {"B word folded onto the next line", "Subject: x\r\n =?utf-8?b?aGk=?=\r\n\r\n", "SUBJECT \"x hi\"", true},
        {"unterminated word stays", "Subject: =?utf-8?B?aGk\r\n\r\n", "SUBJECT aGk", true},
        {"value spans a line break", "\r\none\r\ntwo\r\n", "BODY " + Literal("one\r\ntwo"), true},
        {"NUL in the body", std::string("\r\na\0b\r\n", 7), "BODY " + Literal(std::string("a\0b", 3)), true},
        {"Date without a month is no date", "Date: someday\r\n\r\n", "SENTBEFORE 1-Jan-2003", false},
        {"Date weekday without blank", "Date: Tue,7 Jan 2003 10:00 +0000\r\n\r\n", "SENTON 7-Jan-2003", true},
        {"two-digit year", "Date: 7 Jan 03 10:00 +0000\r\n\r\n", "SENTON 7-Jan-2003", true},
    };
    for (const Case& c : cases) {
        FixtureMessage message(1, 1, 0, 0, c.text);
        SearchQuery query;
        ASSERT_EQ(ParseSearchKeys(c.args, &query), SearchParse::kOk) << c.name;
        EXPECT_EQ(MatchSearchKeys(query, message, {1, 1}), c.hit) << c.name;
    }
}

TEST(Imap4SearchTest, RandomKeyListsParseOrFailAndNotIsTheComplement)
{
    // Token soup: every list parses or is refused, and where it parses,
    // NOT of it hits exactly the other messages.
    Zone utc("UTC0");
    // Whole keys are mixed with values and broken pieces, such as a literal that announces 3
    // octets and brings 2, or a lone quote.
    const std::vector<std::string> tokens = {
        "ALL", "SEEN", "UNSEEN", "NEW", "OLD", "DRAFT", "DELETED", "RECENT", "NOT", "OR", "(", ")", "1", "2:4",
        "*", "3:*", "UID", "5:9", "SUBJECT", "FROM", "TEXT", "BODY", "HEADER", "X-Tag", "hello", "Hello",
        "needle", "\"folded tail\"", "LARGER", "SMALLER", "1000", "0", "ON", "SINCE", "SENTON", "1-Jan-2003",
        "KEYWORD", "UNKEYWORD", "CHARSET", "us-ascii", Literal(kJisBody), "{3}\r\nab", "\"", "{", ",", ":",
    };
    std::vector<FixtureMessage> folder = Folder();
    std::mt19937 random(20030101);
    int parsed = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string args;
        int count = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i) {
            // About a quarter of the gaps get no blank: "(" and "SEEN" then join to a valid start,
            // while "SEEN" and "DRAFT" run together into an unknown key.
            if (i && random() % 4 != 0) {
                args += ' ';
            }
            args += tokens[random() % tokens.size()];
        }
        SearchQuery query;
        SearchParse result = ParseSearchKeys(args, &query);
        // kComplex cannot come up: at most 8 tokens make at most 8 keys, well under the 19
        // allowed.
        ASSERT_TRUE(result == SearchParse::kOk || result == SearchParse::kIllegal) << args;
        if (result != SearchParse::kOk) {
            continue;
        }
        ++parsed;
        std::vector<std::uint32_t> hits = Hits(folder, query);
        SearchQuery negated;
        // The wrapped list can be refused only for CHARSET, which must lead the arguments and is
        // no key inside parentheses.
        if (ParseSearchKeys("NOT (" + args + ")", &negated) != SearchParse::kOk) {
            ASSERT_NE(args.find("CHARSET"), std::string::npos) << args;
            continue;
        }
        std::vector<std::uint32_t> others = Hits(folder, negated);
        std::vector<std::uint32_t> all;
        std::set_union(hits.begin(), hits.end(), others.begin(), others.end(), std::back_inserter(all));
        // A message in both lists would appear once in the union but twice in the sum, so equal
        // sizes prove no overlap; the next check proves that no message is missing.
        EXPECT_EQ(all.size(), hits.size() + others.size()) << args;
        EXPECT_EQ(all, (std::vector<std::uint32_t>{1, 2, 3, 4, 5})) << args;
    }
    // Guards the test itself: if nearly every list were refused, the checks on NOT would hardly
    // run.
    EXPECT_GT(parsed, 5000);
}

TEST(Imap4SearchTest, ResponseLine)
{
    EXPECT_EQ(SearchResponse({}), "* SEARCH\r\n");
    // 4294967295 is the highest 32-bit value; printed as signed it would come out as -1.
    EXPECT_EQ(SearchResponse({2, 4294967295u}), "* SEARCH 2 4294967295\r\n");
}

} // namespace
