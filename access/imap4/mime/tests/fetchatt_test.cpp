// The FETCH item grammar: item texts and what they parse into, the
// macros, the UID added in UID mode, the item limit and the errors.
#include "access/imap4/mime/fetchatt.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Checks how ExpandFetchMacro turns the text of a FETCH request into a list of items. Each table
// row gives the text, the UID mode, the expected result and the items, and the test flattens every
// parsed item into a string such as BODY[TEXT]+seen, so that whole lists compare at once. A
// further test looks at the fields of one parsed section, and a seeded random test feeds in mixes
// of tokens. A refused text must leave the item list empty, which both the table and the random
// test check.
struct GrammarCase {
    const char* name;
    std::string text;
    bool uidMode;
    FetchParse result;
    // Each item as "name" (FetchItemName) with "+peek", "+seen" when it
    // marks the message read; empty unless Ok.
    std::vector<std::string> items;
};

// A macro counts only as the entire text; inside a list ALL is kept like an unknown item. The name
// of a partial shows the origin without the count, so <0.10> comes back as <0>. RFC822 and
// RFC822.TEXT take the names BODY[] and BODY[TEXT], while RFC822.HEADER keeps its own and does not
// mark the message read. A field name sent as a literal is echoed as a plain word, but "X Y" keeps
// its quotes because of the blank. Sections that name nothing, such as BODY[0], are still Ok here,
// whereas a broken field list or partial is Bad.
const GrammarCase kCases[] = {
    {"Single", "FLAGS", false, FetchParse::Ok, {"FLAGS"}},
    {"AnyCase", "(flags Uid rfc822.size)", false, FetchParse::Ok, {"FLAGS", "UID", "RFC822.SIZE"}},
    {"All", "ALL", false, FetchParse::Ok, {"FLAGS", "INTERNALDATE", "RFC822.SIZE", "ENVELOPE"}},
    {"Fast", "fast", false, FetchParse::Ok, {"FLAGS", "INTERNALDATE", "RFC822.SIZE"}},
    {"Full", "Full", false, FetchParse::Ok, {"FLAGS", "INTERNALDATE", "RFC822.SIZE", "ENVELOPE", "BODY"}},
    {"MacroInUidMode", "FAST", true, FetchParse::Ok, {"FLAGS", "INTERNALDATE", "RFC822.SIZE", "UID"}},
    {"MacroOnlyAsTheWholeText", "(ALL)", false, FetchParse::Ok, {"ALL"}},
    {"MacroNotFoundInsideAWord", "(FLAGS XFULLY)", false, FetchParse::Ok, {"FLAGS", "XFULLY"}},
    {"UidAdded", "(FLAGS)", true, FetchParse::Ok, {"FLAGS", "UID"}},
    {"UidNotAddedTwice", "(UID FLAGS)", true, FetchParse::Ok, {"UID", "FLAGS"}},
    {"BodyAndStructure", "(BODY BODYSTRUCTURE ENVELOPE INTERNALDATE)", false, FetchParse::Ok,
     {"BODY", "BODYSTRUCTURE", "ENVELOPE", "INTERNALDATE"}},
    {"Sections", "(BODY[] BODY[TEXT] body[header] BODY[1.2.MIME] BODY[3.TEXT] BODY[2.HEADER] BODY[4.1])", false,
     FetchParse::Ok,
     {"BODY[]+seen", "BODY[TEXT]+seen", "BODY[HEADER]+seen", "BODY[1.2.MIME]+seen", "BODY[3.TEXT]+seen",
      "BODY[2.HEADER]+seen", "BODY[4.1]+seen"}},
    {"PeekNeverEchoed", "(BODY.PEEK[] BODY.PEEK[1.MIME] body.peek[TEXT]<0.10>)", false, FetchParse::Ok,
     {"BODY[]+peek", "BODY[1.MIME]+peek", "BODY[TEXT]<0>+peek"}},
    {"HeaderFields", "BODY.PEEK[HEADER.FIELDS (Subject FROM \"X Y\" {4}\r\ndate)]", false, FetchParse::Ok,
     {"BODY[HEADER.FIELDS (Subject FROM \"X Y\" date)]+peek"}},
    {"HeaderFieldsNot", "BODY[2.HEADER.FIELDS.NOT (Received)]<5.7>", false, FetchParse::Ok,
     {"BODY[2.HEADER.FIELDS.NOT (Received)]<5>+seen"}},
    {"FieldNameWithBracket", "BODY[HEADER.FIELDS (X]Y)]", false, FetchParse::Ok, {"BODY[HEADER.FIELDS (X]Y)]+seen"}},
    {"Rfc822Forms", "(RFC822 RFC822.PEEK RFC822.HEADER RFC822.TEXT RFC822.TEXT.PEEK RFC822<3.4>)", false,
     FetchParse::Ok,
     {"BODY[]+seen", "BODY[]+peek", "RFC822.HEADER+peek", "BODY[TEXT]+seen", "BODY[TEXT]+peek", "BODY[]<3>+seen"}},
    {"SectionsThatNameNothing", "(BODY[0] BODY[X] BODY[1.] BODY[MIME] BODY[HEADER.FIELDSX])", false, FetchParse::Ok,
     {"BODY[0]+seen", "BODY[X]+seen", "BODY[1.]+seen", "BODY[MIME]+seen", "BODY[HEADER.FIELDSX]+seen"}},
    {"UnknownItemsKept", "(FLAGS RFC822.HEADER.LINES BINARY[1] X-GM-MSGID)", false, FetchParse::Ok,
     {"FLAGS", "RFC822.HEADER.LINES", "BINARY[1]", "X-GM-MSGID"}},
    {"ExtraBlanksTolerated", "( FLAGS  UID )", false, FetchParse::Ok, {"FLAGS", "UID"}},
    {"NineteenItems", "(" + [] {
         // Nineteen items are the most that pass. Repeated items are not merged, so each FLAGS
         // counts, and the next row fails with twenty.
         std::string s;
         for (int i = 0; i < 19; ++i) {
             s += (i ? " " : "") + std::string("FLAGS");
         }
         return s;
     }() + ")",
     false, FetchParse::Ok, std::vector<std::string>(19, "FLAGS")},
    {"TwentyItems", "(FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS "
                    "FLAGS FLAGS FLAGS FLAGS)",
     false, FetchParse::TooComplex, {}},
    {"EighteenPlusUid", "(FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS "
                        "FLAGS FLAGS)",
     true, FetchParse::Ok, [] {
         // The UID added in UID mode counts against the limit: 18 and UID make 19 and pass, while
         // 19 and UID in the next row make 20 and are refused.
         std::vector<std::string> v(18, "FLAGS");
         v.push_back("UID");
         return v;
     }()},
    {"NineteenPlusUidTooMany", "(FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS FLAGS "
                               "FLAGS FLAGS FLAGS FLAGS FLAGS)",
     true, FetchParse::TooComplex, {}},
    {"FullMacroCountsFive", "FULL", true, FetchParse::Ok,
     {"FLAGS", "INTERNALDATE", "RFC822.SIZE", "ENVELOPE", "BODY", "UID"}},
    {"Empty", "", false, FetchParse::Bad, {}},
    {"EmptyList", "()", false, FetchParse::Bad, {}},
    {"UnclosedList", "(FLAGS UID", false, FetchParse::Bad, {}},
    {"TextAfterList", "(FLAGS) UID", false, FetchParse::Bad, {}},
    {"TwoItemsWithoutList", "FLAGS UID", false, FetchParse::Bad, {}},
    {"UnclosedSection", "BODY[TEXT", false, FetchParse::Bad, {}},
    {"FieldListUnclosed", "BODY[HEADER.FIELDS (Subject]", false, FetchParse::Bad, {}},
    {"FieldListMissing", "BODY[HEADER.FIELDS ]", false, FetchParse::Bad, {}},
    {"FieldListEmpty", "BODY[HEADER.FIELDS ()]", false, FetchParse::Bad, {}},
    {"PartialWithoutCount", "BODY[]<5>", false, FetchParse::Bad, {}},
    {"PartialNotNumbers", "BODY[]<a.b>", false, FetchParse::Bad, {}},
    {"PartialOnAnItemWithoutText", "FLAGS<0.1>", false, FetchParse::Bad, {}},
    {"PartialTooLarge", "BODY[]<4294967296.1>", false, FetchParse::Bad, {}},
    {"QuotedItem", "(\"FLAGS\")", false, FetchParse::Bad, {}},
    // A text that names no section is echoed, so it must not unbalance the
    // answer: blanks, parentheses, quotes, literals and 8-bit octets refuse.
    {"NoSectionWithParenthesis", "BODY[1.2(.3]", false, FetchParse::Bad, {}},
    {"NoSectionSwallowingItems", "(BODY.PEEK[3.HEADER<1.1>> RFC822 ) BODY[1])", false, FetchParse::Bad, {}},
    {"FieldListClosedByTheItemList", "(BODY.PEEK[HEADER.FIELDS (A {2}\r\nbc :])", false, FetchParse::Bad, {}},
    {"NoSectionWithQuote", "BODY[\"X\"]", false, FetchParse::Bad, {}},
    {"NoSectionWith8Bit", "BODY[\xe9]", false, FetchParse::Bad, {}},
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, Parses)
{
    const GrammarCase& c = GetParam();
    std::vector<FetchItem> items;
    // Stops here on a wrong result, since the comparison of the items would then say nothing more.
    ASSERT_EQ(ExpandFetchMacro(c.text, c.uidMode, &items), c.result);
    std::vector<std::string> got;
    for (const FetchItem& item : items) {
        std::string name = FetchItemName(item);
        // The name never shows whether the item peeks or marks the message read, so both are
        // appended. FLAGS has neither, and a wrong pair would show as +peek+seen.
        if (item.peek) {
            name += "+peek";
        }
        if (FetchItemMarksSeen(item)) {
            name += "+seen";
        }
        got.push_back(name);
    }
    // Rows that expect Bad or TooComplex list no items, so this also catches items left over from
    // a text refused halfway.
    EXPECT_EQ(got, c.items);
}

INSTANTIATE_TEST_SUITE_P(Cases, Grammar, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GrammarDetail, SectionFields)
{
    std::vector<FetchItem> items;
    // Covers what a name cannot show: the count, the part numbers as a vector, and the field names
    // without their quotes.
    ASSERT_EQ(ExpandFetchMacro("BODY.PEEK[1.2.HEADER.FIELDS (A \"b c\")]<10.20>", false, &items), FetchParse::Ok);
    ASSERT_EQ(items.size(), 1u);
    const FetchItem& item = items[0];
    EXPECT_EQ(item.kind, FetchAtt::BodySection);
    EXPECT_TRUE(item.peek);
    EXPECT_EQ(item.section.part, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(item.section.text, SectionText::HeaderFields);
    EXPECT_EQ(item.section.fields, (std::vector<std::string>{"A", "b c"}));
    EXPECT_FALSE(item.section.invalid);
    EXPECT_TRUE(item.partial);
    EXPECT_EQ(item.origin, 10u);
    EXPECT_EQ(item.count, 20u);
    // The text stays as it was requested, with .PEEK and the count, both of which FetchItemName
    // leaves out.
    EXPECT_EQ(item.text, "BODY.PEEK[1.2.HEADER.FIELDS (A \"b c\")]<10.20>");
}

// Seeded random item texts built from the grammar's own pieces: every
// answer is one of the three, and an accepted list keeps the limit and
// names each item.
TEST(GrammarFuzz, RandomItemTexts)
{
    // {3} comes with its three bytes, while {9} announces nine that the pieces after it may or may
    // not supply. 4294967296 is one more than 32 bits can hold.
    const char* pieces[] = {"(", ")", " ", "  ", "BODY", "BODY.PEEK", "[", "]", "<", ">", ".", "1", "0", "42",
                            "4294967296", "HEADER", "HEADER.FIELDS", "HEADER.FIELDS.NOT", "TEXT", "MIME", "\"",
                            "{3}\r\nabc", "{9}\r\n", "FLAGS", "UID", "RFC822", "ALL", "FULL", "\\", "\r\n", "\x80"};
    // The seed is fixed and the standard prescribes the output of mt19937, so a failing text comes
    // up again on each run. Adding a piece or another draw changes the texts that follow.
    std::mt19937 rng(4711);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // One to twelve pieces, none of them empty, so the text is never empty; the table covers
        // that case.
        int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            text += pieces[rng() % std::size(pieces)];
        }
        std::vector<FetchItem> items;
        FetchParse r = ExpandFetchMacro(text, rng() % 2 == 0, &items);
        ASSERT_TRUE(r == FetchParse::Ok || r == FetchParse::Bad || r == FetchParse::TooComplex) << text;
        if (r == FetchParse::Ok) {
            ASSERT_FALSE(items.empty()) << text;
            // The limit holds for the finished list, with the UID that UID mode may have added.
            ASSERT_LE(items.size(), kMaxFetchItems) << text;
            for (const FetchItem& item : items) {
                ASSERT_FALSE(FetchItemName(item).empty()) << text;
            }
        } else {
            // The vector is new in each round, so anything in it now was left by the refused
            // parse.
            ASSERT_TRUE(items.empty()) << text;
        }
    }
}

} // namespace
