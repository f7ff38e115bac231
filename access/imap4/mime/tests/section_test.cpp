// Body sections: part numbers, MIME headers, the header and text of
// encapsulated messages, header-field selection, partial ranges, missing
// sections, and literals handed out in chunks.
#include "access/imap4/mime/mime.h"

#include <gtest/gtest.h>

namespace {

// Part 1 is a text leaf and part 2 an encapsulated message. Lines end in CRLF because the cases
// count bytes: the outer header is 13 + 43 + 2 = 58, the inner one 16 + 8 + 2 = 26.
const std::string kMixed =
    "Subject: Hi\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n"
    "\r\n"
    "--b\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "one\r\n"
    "--b\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "Subject: inner\r\n"
    "X-A: 1\r\n"
    "\r\n"
    "inner body\r\n"
    "--b--\r\n";

// A 14-byte header, its empty line included, and a 6-byte body. The partial cases count from
// these: BODY[1]<2.100> starts at the LF after A and has 6 - 2 = 4 bytes left.
const std::string kSingle = "Subject: x\r\n\r\nA\r\nB\r\n";

// The fields try the name matching: a folded value that must travel with its field, a name that
// merely begins with Subject, and a second subject in lower case with a blank before the colon.
const std::string kFields =
    "Subject: first\r\n"
    "  folded\r\n"
    "Subject-Extra: not the subject\r\n"
    "From: a@b\r\n"
    "subject : obsolete form\r\n"
    "To: c@d\r\n"
    "\r\n"
    "body\r\n";

struct SectionCase {
    const char* name;
    const std::string* message;
    const char* item;
    // The whole expected prefix, literal count included; null skips the comparison.
    const char* prefix;
    // Null stands for the entire message; an empty string is for missing sections and a partial
    // past the end.
    const char* bytes;
};

// The prefixes pin how a request is echoed: keywords in upper case, PEEK dropped, a partial
// reduced to its start (<2.3> gives <2>), and field names in the client's spelling, quoted only
// where an atom will not do. A section that does not exist answers {2} with a bare CRLF, while one
// that exists but is empty answers {0}.
const SectionCase kCases[] = {
    {"WholeMessage", &kMixed, "BODY[]", nullptr, nullptr},
    {"Header", &kMixed, "BODY[HEADER]", "BODY[HEADER] {58}\r\n",
     "Subject: Hi\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"},
    {"TextKeepsBoundariesAndPartHeaders", &kMixed, "BODY[TEXT]", nullptr,
     "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
     "Subject: inner\r\nX-A: 1\r\n\r\ninner body\r\n--b--\r\n"},
    {"PartEndsBeforeTheLineEndOfItsDelimiter", &kMixed, "BODY[1]", "BODY[1] {3}\r\n", "one"},
    {"PartMime", &kMixed, "body.peek[1.mime]", "BODY[1.MIME] {28}\r\n", "Content-Type: text/plain\r\n\r\n"},
    {"MessagePartIsTheWholeInnerMessage", &kMixed, "BODY[2]", nullptr, "Subject: inner\r\nX-A: 1\r\n\r\ninner body"},
    {"MessagePartMime", &kMixed, "BODY[2.MIME]", nullptr, "Content-Type: message/rfc822\r\n\r\n"},
    {"InnerHeader", &kMixed, "BODY[2.HEADER]", "BODY[2.HEADER] {26}\r\n", "Subject: inner\r\nX-A: 1\r\n\r\n"},
    {"InnerText", &kMixed, "BODY[2.TEXT]", "BODY[2.TEXT] {10}\r\n", "inner body"},
    {"InnerHeaderFields", &kMixed, "BODY[2.HEADER.FIELDS (x-a)]", "BODY[2.HEADER.FIELDS (x-a)] {10}\r\n",
     "X-A: 1\r\n\r\n"},
    {"InnerSinglePartIsItsPartOne", &kMixed, "BODY[2.1]", nullptr, "inner body"},
    {"HeaderOfAPartThatIsNoMessage", &kMixed, "BODY[1.HEADER]", "BODY[1.HEADER] {2}\r\n\r\n", ""},
    {"PartPastTheLast", &kMixed, "BODY[3]", "BODY[3] {2}\r\n\r\n", ""},
    {"PartBelowALeaf", &kMixed, "BODY[1.1]", "BODY[1.1] {2}\r\n\r\n", ""},
    {"PartZero", &kMixed, "BODY[0]", "BODY[0] {2}\r\n\r\n", ""},
    {"PartNotANumber", &kMixed, "BODY[X]", "BODY[X] {2}\r\n\r\n", ""},
    {"SinglePartIsPartOne", &kSingle, "BODY[1]", "BODY[1] {6}\r\n", "A\r\nB\r\n"},
    {"SinglePartHasNoPartTwo", &kSingle, "BODY[2]", "BODY[2] {2}\r\n\r\n", ""},
    {"SinglePartMimeIsTheMessageHeader", &kSingle, "BODY[1.MIME]", nullptr, "Subject: x\r\n\r\n"},
    {"PartialOfWhole", &kSingle, "BODY[]<2.3>", "BODY[]<2> {3}\r\n", "bje"},
    {"PartialRunsToTheEnd", &kSingle, "BODY[1]<2.100>", "BODY[1]<2> {4}\r\n", "\nB\r\n"},
    {"PartialPastTheEndIsEmpty", &kSingle, "BODY[1]<6.10>", "BODY[1]<6> {0}\r\n", ""},
    {"PartialOfAPart", &kMixed, "BODY.PEEK[2.TEXT]<6.100>", "BODY[2.TEXT]<6> {4}\r\n", "body"},
    {"PartialOfHeaderFields", &kFields, "BODY[HEADER.FIELDS (To From)]<3.9>", "BODY[HEADER.FIELDS (To From)]<3> {9}\r\n",
     "m: a@b\r\nT"},
    {"Rfc822IsBodyAll", &kSingle, "RFC822", "BODY[] {20}\r\n", "Subject: x\r\n\r\nA\r\nB\r\n"},
    {"Rfc822Partial", &kSingle, "RFC822.PEEK<0.7>", "BODY[]<0> {7}\r\n", "Subject"},
    {"Rfc822Header", &kSingle, "RFC822.HEADER", "RFC822.HEADER {14}\r\n", "Subject: x\r\n\r\n"},
    {"Rfc822Text", &kSingle, "RFC822.TEXT", "BODY[TEXT] {6}\r\n", "A\r\nB\r\n"},
    {"FieldsWithContinuationsAndTheEmptyLine", &kFields, "BODY.PEEK[HEADER.FIELDS (SUBJECT)]",
     "BODY[HEADER.FIELDS (SUBJECT)] {53}\r\n", "Subject: first\r\n  folded\r\nsubject : obsolete form\r\n\r\n"},
    {"FieldsNot", &kFields, "BODY[HEADER.FIELDS.NOT (Subject To)]", nullptr,
     "Subject-Extra: not the subject\r\nFrom: a@b\r\n\r\n"},
    {"FieldNamesAsStrings", &kFields, "BODY[HEADER.FIELDS (\"to\" {4}\r\nFROM)]", "BODY[HEADER.FIELDS (to FROM)] {22}\r\n",
     "From: a@b\r\nTo: c@d\r\n\r\n"},
    {"FieldNameThatNeedsQuotes", &kFields, "BODY[HEADER.FIELDS (\"X Y\")]", "BODY[HEADER.FIELDS (\"X Y\")] {2}\r\n",
     "\r\n"},
    {"NoFieldMatches", &kFields, "BODY[HEADER.FIELDS (Cc)]", "BODY[HEADER.FIELDS (Cc)] {2}\r\n", "\r\n"},
};

// The ranges are offsets into the whole message, not into a part, so joining them in order gives
// the literal's content.
std::string Bytes(const MimeTree& tree, const FetchSection& s)
{
    std::string out;
    for (const MimeRange& r : s.ranges) {
        out += tree.text.substr(r.offset, r.length);
    }
    return out;
}

class Section : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Section, ResolvesToTheBytes)
{
    const SectionCase& c = GetParam();
    std::vector<FetchItem> items;
    ASSERT_EQ(ExpandFetchMacro(c.item, false, &items), FetchParse::Ok) << c.item;
    ASSERT_EQ(items.size(), 1u);
    MimeTree tree = ParseMime(*c.message);
    FetchSection s = FetchBodySection(tree, items[0]);
    std::string bytes = Bytes(tree, s);
    std::string expected = c.bytes ? c.bytes : *c.message;
    EXPECT_EQ(bytes, expected);
    if (c.prefix) {
        EXPECT_EQ(s.prefix, c.prefix);
    }
    // A missing section carries its CRLF inside the prefix, after the {2} line, so the check of
    // the prefix's end applies only to sections that exist. There the announced count, size() and
    // the joined ranges must agree, or a client would lose its place in the stream.
    if (!s.missing) {
        std::string count = "{" + std::to_string(bytes.size()) + "}\r\n";
        EXPECT_EQ(s.prefix.substr(s.prefix.size() - count.size()), count);
        EXPECT_EQ(s.size(), bytes.size());
    } else {
        EXPECT_TRUE(s.ranges.empty());
    }
}

// The case name becomes part of the test name, so it has to be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Section, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SectionEmpty, BodilessMessagesAnswerEmptyLiterals)
{
    // An empty body after the empty line, a header that never reaches one, and no bytes at all: in
    // each, part 1 exists with no content, hence {0} and not the {2} of a missing part.
    const std::string cases[] = {"Subject: x\r\n\r\n", "Subject: no empty line\r\n", ""};
    for (const std::string& message : cases) {
        std::vector<FetchItem> items;
        ASSERT_EQ(ExpandFetchMacro("(BODY[TEXT] BODY[1])", false, &items), FetchParse::Ok);
        MimeTree tree = ParseMime(message);
        EXPECT_EQ(FetchBodySection(tree, items[0]).prefix, "BODY[TEXT] {0}\r\n") << message;
        EXPECT_EQ(FetchBodySection(tree, items[1]).prefix, "BODY[1] {0}\r\n") << message;
    }
}

// Chunks stay below the limit, come in order, and join to the literal,
// also when many small ranges (selected header lines) are gathered.
TEST(SectionChunks, BelowTheLimitAndWhole)
{
    std::string big = "Subject: big\r\n";
    // Seven names in rotation put six other lines between two X-N3 fields, so the selection
    // gathers 429 scattered lines (i = 3, 10, up to 2999) besides the Subject.
    for (int i = 0; i < 3000; ++i) {
        big += "X-N" + std::to_string(i % 7) + ": value " + std::to_string(i) + "\r\n";
    }
    big += "\r\n" + std::string(20000, 'a') + "\r\n";
    MimeTree tree = ParseMime(big);
    // The whole, a gathered selection, and a partial cut inside the body; the 20002-byte text
    // leaves <100.9000> its full 9000 bytes.
    for (const char* text : {"BODY[]", "BODY[HEADER.FIELDS (X-N3 Subject)]", "BODY[TEXT]<100.9000>"}) {
        std::vector<FetchItem> items;
        ASSERT_EQ(ExpandFetchMacro(text, false, &items), FetchParse::Ok);
        FetchSection s = FetchBodySection(tree, items[0]);
        std::string joined;
        size_t chunks = 0;
        EXPECT_TRUE(SendSectionChunks(big, s, [&](std::string_view chunk) {
            EXPECT_LT(chunk.size(), kFetchChunkLimit);
            EXPECT_FALSE(chunk.empty());
            joined += chunk;
            ++chunks;
            return true;
        }));
        EXPECT_EQ(joined, Bytes(tree, s)) << text;
        EXPECT_EQ(joined.size(), s.size());
        // With every chunk shorter than the limit, n chunks hold fewer than n * limit bytes, so
        // even a size of exactly k * limit takes k + 1 of them.
        EXPECT_GE(chunks, s.size() / kFetchChunkLimit + 1) << text;
    }
    // A sender that fails stops the rest.
    std::vector<FetchItem> items;
    ASSERT_EQ(ExpandFetchMacro("BODY[]", false, &items), FetchParse::Ok);
    size_t calls = 0;
    EXPECT_FALSE(SendSectionChunks(big, FetchBodySection(tree, items[0]), [&](std::string_view) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1u);
}

} // namespace
