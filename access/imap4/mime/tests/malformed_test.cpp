// Broken MIME: missing and unterminated boundaries, no empty line, bare LF
// and CR, NUL, deep nesting, huge header lines and many parts all give a
// structure that follows the grammar, ranges inside the message, and a
// bounded tree.
#include "access/imap4/mime/mime.h"

#include "access/imap4/mime/tests/imapvalue.h"
#include "tests/support/testfiles.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Feeds damaged messages to the MIME parser and checks that the result can still be used.
// CheckInvariants is the common measure: it checks the tree's ranges, writes the structure and the
// envelope, reads both back with ParseImapValue, and resolves a set of sections. The table test
// adds an exact structure where a row gives one, the bounds tests pin the limits on depth, parts
// and field size, and the last test repeats the check over thousands of edits of a nested message.
// The build has to define ZOV_SOURCE_DIR for its path.
const std::string kFixtures = std::string(ZOV_SOURCE_DIR) + "/access/imap4/mime/tests/fixtures/";

// Levels of lists that hold a body: the nesting a client sees.
size_t BodyDepth(const ImapValue& v)
{
    size_t deepest = 0;
    for (const ImapValue& item : v.items) {
        if (item.kind == ImapValue::List) {
            deepest = std::max(deepest, BodyDepth(item));
        }
    }
    // Strings and atoms add nothing: ("a" ("b")) gives 1 for the inner list and 2 in all.
    return deepest + 1;
}

// What holds for any message: ranges inside it and in order, the items
// readable by a client, every part's sections resolvable.
void CheckInvariants(const std::string& message, const MimeTree& tree)
{
    // ASSERT only leaves this function, which therefore returns void. A caller that must not go on
    // after a failure has to ask HasFatalFailure itself.
    ASSERT_FALSE(tree.parts.empty());
    ASSERT_LE(tree.parts.size(), kMaxMimeParts);
    for (const MimePart& part : tree.parts) {
        ASSERT_LE(part.header.end(), message.size());
        ASSERT_LE(part.header.end(), part.body.offset);
        ASSERT_LE(part.body.end(), message.size());
        ASSERT_LE(part.depth, kMaxMimeDepth + 1);
        for (size_t child : part.children) {
            // Checked before the index is used on the next line.
            ASSERT_LT(child, tree.parts.size());
            const MimePart& c = tree.parts[child];
            // A child lies inside its parent's body with its own header included, so it never
            // reaches into the parent's header.
            ASSERT_GE(c.header.offset, part.body.offset);
            ASSERT_LE(c.body.end(), part.body.end());
        }
    }
    for (bool extended : {true, false}) {
        std::string text = FetchBodyStructure(tree, extended);
        size_t name = text.find(' ') + 1;
        // This form of ParseImapValue also fails on text left over, so one closing parenthesis too
        // many is caught as well as one too few.
        ASSERT_TRUE(ParseImapValue(std::string_view(text).substr(name))) << text.substr(0, 300);
    }
    std::string envelope = FetchEnvelope(message);
    // 9 is the length of the name ENVELOPE and its blank.
    ASSERT_TRUE(ParseImapValue(std::string_view(envelope).substr(9))) << envelope.substr(0, 300);
    for (const char* item : {"BODY[]", "BODY[TEXT]", "BODY[HEADER]", "BODY[1]", "BODY[1.MIME]", "BODY[2.1.TEXT]",
                             "BODY[1.1.1.1]", "BODY[HEADER.FIELDS (Subject Content-Type)]<1.50>"}) {
        std::vector<FetchItem> items;
        ASSERT_EQ(ExpandFetchMacro(item, false, &items), FetchParse::Ok);
        // Many messages have no such part. The section is then missing and has no ranges, which is
        // a valid outcome here.
        FetchSection s = FetchBodySection(tree, items[0]);
        for (const MimeRange& r : s.ranges) {
            ASSERT_LE(r.end(), message.size());
        }
    }
}

struct MalformedCase {
    const char* name;
    std::string message;
    const char* bodystructure;  // checked when set
};

// Wraps one small body in the given number of levels. Each multipart opens in head, and its
// closing delimiter goes in front of tail, so the levels close from the inside out: depth 2 opens
// b0, b1 and closes b1, b0. Encapsulated messages have no end marker, and their tail stays empty.
std::string Nested(int depth, bool messages)
{
    std::string head, tail;
    for (int i = 0; i < depth; ++i) {
        if (messages) {
            head += "Content-Type: message/rfc822\r\n\r\n";
        } else {
            head += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                    std::to_string(i) + "\r\n";
            tail = "\r\n--b" + std::to_string(i) + "--\r\n" + tail;
        }
    }
    // The empty line before the text ends the header of the innermost part, which has no fields.
    return head + "\r\ncore\r\n" + tail;
}

// The sizes show where a part ends. The line break before a delimiter belongs to the delimiter, so
// in the unterminated row A has 1 byte, while B runs to the end and keeps its CRLF for 3. --q with
// blanks after it is a delimiter, but --qx is 4 bytes of text. A lone CR is content: body, CR,
// more and CRLF make 11 bytes and 1 line. The Nul row passes its length, 21, because the literal
// would otherwise end at its first zero byte.
const MalformedCase kCases[] = {
    {"NoBoundaryParameter", "Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\nA\r\n--x--\r\n",
     "(\"multipart\" \"mixed\" NIL NIL NIL \"7bit\" 17 NIL NIL NIL)"},
    {"BoundaryNeverSeen", "Content-Type: multipart/mixed; boundary=q\r\n\r\nno parts\r\n",
     "(\"multipart\" \"mixed\" (\"boundary\" \"q\") NIL NIL \"7bit\" 10 NIL NIL NIL)"},
    {"UnterminatedLastPartRunsToTheEnd", "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\nA\r\n--q\r\n\r\nB\r\n",
     "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 1 1 NIL NIL NIL)"
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 3 1 NIL NIL NIL) \"mixed\" (\"boundary\" \"q\") NIL NIL)"},
    {"DelimiterNeedsItsWholeLine",
     "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q \t\r\n\r\n--qx\r\n--q--\r\n",
     "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 4 1 NIL NIL NIL) \"mixed\" (\"boundary\" \"q\") NIL NIL)"},
    {"EmptyParts", "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n--q\r\n--q--",
     "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 0 0 NIL NIL NIL)"
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 0 0 NIL NIL NIL) \"mixed\" (\"boundary\" \"q\") NIL NIL)"},
    {"NoEmptyLine", "Subject: only a header\r\nContent-Type: text/plain", 
     "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 0 0 NIL NIL NIL)"},
    {"BodyWithoutEmptyLine", "Subject: x\r\nthis is body text\r\n",
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 19 1 NIL NIL NIL)"},
    {"LoneCrIsNoLineEnd", "Subject: a\rb\r\n\r\nbody\rmore\r\n",
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 11 1 NIL NIL NIL)"},
    {"LfOnly", "Content-Type: multipart/mixed; boundary=q\n\n--q\nContent-Type: text/html\n\n<p>\n--q--\n",
     "((\"text\" \"html\" NIL NIL NIL \"7bit\" 3 1 NIL NIL NIL) \"mixed\" (\"boundary\" \"q\") NIL NIL)"},
    {"Nul", std::string("Subject: a\0b\r\n\r\nx\0y\r\n", 21), 
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 5 1 NIL NIL NIL)"},
    {"UnreadableTypeIsTextPlain", "Content-Type: garbage; charset=utf-8\r\n\r\nx",
     "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 1 1 NIL NIL NIL)"},
    {"UnclosedQuoteInParameters", "Content-Type: text/plain; name=\"abc; charset=x\r\n\r\n", nullptr},
    {"MultipartDeep", Nested(1000, false), nullptr},
    {"MessageDeep", Nested(1000, true), nullptr},
    {"HugeHeaderLine", "Subject: " + std::string(1 << 20, 'x') + "\r\nContent-Type: text/plain; name=" +
                           std::string(1 << 20, 'n') + "\r\n\r\nbody\r\n",
     nullptr},
    {"HugeFoldedField", [] {
         // A single To field of 100001 addresses, each on a line of its own.
         std::string s = "To: a@b";
         for (int i = 0; i < 100000; ++i) {
             s += ",\r\n c" + std::to_string(i) + "@d";
         }
         return s + "\r\n\r\n";
     }(),
     nullptr},
    {"ManyParts", [] {
         // Each delimiter ends the empty part before it and opens the next; CheckInvariants holds
         // the number of parts to kMaxMimeParts.
         std::string s = "Content-Type: multipart/mixed; boundary=q\r\n\r\n";
         for (int i = 0; i < 30000; ++i) {
             s += "--q\r\n";
         }
         return s + "--q--\r\n";
     }(),
     nullptr},
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, GivesAStructure)
{
    const MalformedCase& c = GetParam();
    MimeTree tree = ParseMime(c.message);
    CheckInvariants(c.message, tree);
    // Rows without a structure rest on CheckInvariants alone.
    if (c.bodystructure) {
        EXPECT_EQ(FetchBodyStructure(tree, true), std::string("BODYSTRUCTURE ") + c.bodystructure);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Malformed, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedBounds, NestingStopsAtTheDepthLimit)
{
    for (bool messages : {false, true}) {
        std::string message = Nested(1000, messages);
        MimeTree tree = ParseMime(message);
        size_t deepest = 0;
        for (const MimePart& part : tree.parts) {
            deepest = std::max<size_t>(deepest, part.depth);
        }
        // Equal, not just at most: the 1000 levels go past the limit, so a parser that gave up too
        // early would fail as well.
        EXPECT_EQ(deepest, kMaxMimeDepth) << messages;
        std::string text = FetchBodyStructure(tree, true);
        // 14 is the length of BODYSTRUCTURE and its blank.
        std::optional<ImapValue> v = ParseImapValue(std::string_view(text).substr(14));
        ASSERT_TRUE(v);
        EXPECT_LE(BodyDepth(*v), 2 * kMaxMimeDepth + 2) << messages;  // envelopes and parameter lists add levels
    }
}

TEST(MalformedBounds, PartsStopAtTheLimitWithTheRestInTheLast)
{
    std::string message = "Content-Type: multipart/mixed; boundary=q\r\n\r\n";
    for (size_t i = 0; i < kMaxMimeParts + 50; ++i) {
        message += "--q\r\n\r\n" + std::to_string(i) + "\r\n";
    }
    message += "--q--\r\n";
    MimeTree tree = ParseMime(message);
    ASSERT_TRUE(tree.parts[0].multipart);
    // The multipart itself is one of the parts, so it has kMaxMimeParts - 1 children.
    EXPECT_EQ(tree.parts.size(), kMaxMimeParts);
    const MimePart& last = tree.parts[tree.parts[0].children.back()];
    // The last child takes everything that follows, later delimiters and the closing one included,
    // so no bytes drop out of the structure.
    EXPECT_EQ(last.body.end(), message.size());
}

TEST(MalformedBounds, HugeFieldsKeepTheirStoredSize)
{
    std::string message = "Subject: " + std::string(1 << 20, 'x') + "\r\n\r\n";
    std::string envelope = FetchEnvelope(message);
    EXPECT_EQ(envelope, "ENVELOPE (NIL \"" + std::string(255, 'x') + "\" NIL NIL NIL NIL NIL NIL NIL NIL)");
}

// Seeded mutations of a real nested message: cut, overwritten, duplicated
// and boundary-spliced bytes never break the invariants.
TEST(MalformedFuzz, MutatedNestedMessage)
{
    const std::string base = testfiles::ReadFile(kFixtures + "nested.eml");
    // With an empty base the edits would have next to nothing to damage.
    ASSERT_FALSE(base.empty());
    // The zero byte is built by count, as a plain "\0" would become an empty string.
    const std::string pieces[] = {"--outer=_b1\r\n", "--inner-b2--\r\n", "\r\n\r\n", "Content-Type: message/rfc822\r\n",
                                  "\r", "\n", std::string(1, '\0'), "Content-Type: multipart/x; boundary=\"",
                                  "(", "\"", "\x1b$B", ",;:<>"};
    std::mt19937 rng(20270102);
    for (int round = 0; round < 3000; ++round) {
        std::string message = base;
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // The + 1 lets an edit fall at the very end, where erase and insert are still valid,
            // and avoids a remainder by zero once a cut has emptied the message.
            size_t at = rng() % (message.size() + 1);
            switch (rng() % 4) {
            case 0:
                message.erase(at, rng() % 40);
                break;
            case 1:
                message.insert(at, pieces[rng() % std::size(pieces)]);
                break;
            case 2:
                // Overwriting, unlike the other edits, needs an existing byte.
                if (at < message.size()) {
                    message[at] = static_cast<char>(rng() % 256);
                }
                break;
            default:
                // Drops everything from here on; later edits of the same round work on the
                // shortened message.
                message.resize(at);
                break;
            }
        }
        MimeTree tree = ParseMime(message);
        CheckInvariants(message, tree);
        // A failed ASSERT in CheckInvariants returns only to this loop. Without the test the
        // remaining rounds would still run, and the failure would not name its round.
        if (::testing::Test::HasFatalFailure()) {
            FAIL() << "round " << round;
        }
    }
}

} // namespace
