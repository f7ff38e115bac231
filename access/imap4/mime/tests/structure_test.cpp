// BODYSTRUCTURE and BODY: the structure of nested multipart and encapsulated
// message fixtures as a client reads it back, against what Python's email
// package parses from the same files; the text of the simple cases.
#include "access/imap4/mime/mime.h"

#include "access/imap4/mime/tests/imapvalue.h"
#include "platform/base/asciicase.h"
#include "tests/support/child.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const std::string kFixtures = std::string(ZOV_SOURCE_DIR) + "/access/imap4/mime/tests/fixtures/";
const std::string kHelper = std::string(ZOV_SOURCE_DIR) + "/access/imap4/mime/tests/mime_parts.py";

// Bytes go into the tab-separated lines as hex, since a body may hold tabs and line ends: A and
// CRLF become 410d0a. The loop variable is unsigned so that bytes from 0x80 up do not become
// negative digit indexes.
std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The section {2, 1} gives 2.1; the empty section of the top level gives a hyphen, so the column
// is never blank.
std::string SectionText(const std::vector<unsigned>& section)
{
    std::string out;
    for (unsigned n : section) {
        out += (out.empty() ? "" : ".") + std::to_string(n);
    }
    return out.empty() ? "-" : out;
}

std::string Bytes(const MimeTree& tree, const FetchSection& s)
{
    std::string out;
    for (const MimeRange& r : s.ranges) {
        out += tree.text.substr(r.offset, r.length);
    }
    return out;
}

// Reads the structure back the way mime_parts.py prints Python's parse:
// one line per part; a leaf's bytes are fetched as BODY[section], and its
// announced size must be their count.
class StructureWalk {
public:
    // Keeps a reference, so the tree has to outlive the walk.
    explicit StructureWalk(const MimeTree& tree) : tree_(tree) {}

    // `self` false: the parts of an encapsulated multipart, numbered below
    // the message part and without a line of their own (as Python walks).
    void Walk(const ImapValue& body, const std::vector<unsigned>& section, bool self = true)
    {
        // A fatal assertion only leaves this call, not the callers of a nested Walk; they go on
        // with the next part.
        ASSERT_EQ(body.kind, ImapValue::List);
        // A multipart entry opens with its parts as lists and has its subtype after them, while
        // any other entry opens with a type string; the first element therefore tells them apart.
        if (body[0].kind == ImapValue::List) {
            size_t n = 0;
            while (body[n].kind == ImapValue::List) {
                ++n;
            }
            if (self) {
                // The entry of a multipart has no encoding field, so the column is filled with a
                // constant 7bit.
                Emit(section, "multipart/" + body[n].text, "7bit", Params(body[n + 1]), "-");
            }
            for (size_t i = 0; i < n; ++i) {
                // Parts count from 1 below their parent: the second part of section 2 is 2.2, that
                // of the top level is 2.
                std::vector<unsigned> child = section;
                child.push_back(static_cast<unsigned>(i + 1));
                Walk(body[i], child);
            }
            return;
        }
        // Positions in a non-multipart entry: 0 type, 1 subtype, 2 parameters, 3 id, 4
        // description, 5 encoding, 6 size; a message continues with 7 envelope, 8 body and 9 line
        // count.
        std::string type = FoldLower(body[0].text + "/" + body[1].text);
        std::string encoding = FoldLower(body[5].text);
        ASSERT_EQ(body[6].kind, ImapValue::Atom);  // a number, never NIL
        size_t size = std::stoul(body[6].text);
        if (type == "message/rfc822") {
            Emit(section, type, encoding, Params(body[2]), "-");
            // A message/rfc822 at the top level has its body as part 1, so the parts of the
            // message inside are 1.1, 1.2 and so on.
            std::vector<unsigned> prefix = section.empty() ? std::vector<unsigned>{1} : section;
            const ImapValue& inner = body[8];
            if (inner[0].kind == ImapValue::List) {
                Walk(inner, prefix, false);
                return;
            }
            // An inner message that is no multipart has its body as part 1 below the message: one
            // in section 2 is fetched as 2.1. Its line carries just the bytes, and its own
            // announced size is checked here.
            prefix.push_back(1);
            std::string bytes = Fetch(prefix);
            EXPECT_EQ(std::stoul(inner[6].text), bytes.size()) << SectionText(prefix);
            Emit(prefix, "-", "-", "-", Hex(bytes));
            return;
        }
        // The body of a message that is no multipart is section 1, though its line is printed
        // under the empty section's hyphen.
        std::string bytes = Fetch(section.empty() ? std::vector<unsigned>{1} : section);
        EXPECT_EQ(size, bytes.size()) << SectionText(section);
        Emit(section, type, encoding, Params(body[2]), Hex(bytes));
    }

    std::vector<std::string> lines_;

private:
    // Fills the item by hand instead of parsing a request. The section number was derived from the
    // structure, so a missing section means that structure and section lookup disagree on the
    // numbering.
    std::string Fetch(const std::vector<unsigned>& section)
    {
        FetchItem item;
        item.kind = FetchAtt::BodySection;
        item.section.part = section;
        FetchSection s = FetchBodySection(tree_, item);
        EXPECT_FALSE(s.missing) << SectionText(section);
        return Bytes(tree_, s);
    }

    // Joins name and value pairs: charset, us-ascii, format, flowed gives
    // charset=us-ascii;format=flowed. Names are folded because their case carries no meaning,
    // values are kept as they are; NIL gives an empty string.
    static std::string Params(const ImapValue& list)
    {
        std::string out;
        if (list.IsNil()) {
            return out;
        }
        for (size_t i = 0; i + 1 < list.items.size(); i += 2) {
            out += (out.empty() ? "" : ";") + FoldLower(list[i].text) + "=" + list[i + 1].text;
        }
        return out;
    }

    void Emit(const std::vector<unsigned>& section, const std::string& type, const std::string& encoding,
              const std::string& params, const std::string& body)
    {
        lines_.push_back(SectionText(section) + "\t" + type + "\t" + encoding + "\t" + params + "\t" + body);
    }

    const MimeTree& tree_;
};

// The line end after the last line adds no empty entry, so the helper's output compares one to one
// with lines_.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

class PythonStructure : public ::testing::TestWithParam<const char*> {};

TEST_P(PythonStructure, PartsMatchPythonsParse)
{
    ScopedZovRoot dir("mime-structure");
    ASSERT_TRUE(dir.ok());
    std::string path = kFixtures + GetParam();
    testchild::Result python = testchild::Child({"/usr/bin/python3", kHelper, path}, dir.path(), "py").Wait();
    ASSERT_EQ(python.exitCode, 0) << python.err;

    std::string message = testfiles::ReadFile(path);
    ASSERT_FALSE(message.empty());
    MimeTree tree = ParseMime(message);
    std::string text = FetchBodyStructure(tree, true);
    ASSERT_EQ(text.rfind("BODYSTRUCTURE ", 0), 0u);
    // 14 is the length of BODYSTRUCTURE and its blank, whose presence was asserted just before.
    std::optional<ImapValue> body = ParseImapValue(std::string_view(text).substr(14));
    ASSERT_TRUE(body) << text;
    StructureWalk walk(tree);
    walk.Walk(*body, {});
    EXPECT_EQ(walk.lines_, Lines(python.out)) << text;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PythonStructure,
                         ::testing::Values("nested.eml", "nested-lf.eml", "digest.eml", "forwarded.eml", "plain.eml"),
                         [](const auto& info) {
                             // Test names allow neither dots nor hyphens, so the extension is cut
                             // and nested-lf renamed: nested.eml runs as nested.
                             std::string name = info.param;
                             return name.substr(0, name.find('.')) == "nested-lf" ? std::string("nested_lf")
                                                                                  : name.substr(0, name.find('.'));
                         });

struct TextCase {
    const char* name;
    const char* message;
    const char* bodystructure;
    // Null skips the BODY form, which is the same entry without the extension fields.
    const char* body;
};

// The sizes are counted bytes: 23 + 11 + 13 = 47 in the first case, and 13 + 11 + 2 + 4 = 30 for
// the encapsulated message, whose 4 after the inner body is the line count of that whole message.
// A part cut before its delimiter's line end still counts its last line, so Text is 4 bytes and 1
// line. A value with a quote inside is written as a literal, here of 3 bytes.
const TextCase kTextCases[] = {
    {"DefaultTypeAndNumbers", "Subject: x\r\n\r\nLine one of the body.\r\nLine two.\r\nLine three.\r\n",
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 47 3 NIL NIL NIL)",
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 47 3)"},
    {"EmptyBodyCountsZero", "Subject: x\r\n\r\n",
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 0 0 NIL NIL NIL)",
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 0 0)"},
    {"TypeWithoutParameters", "Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lG\r\n",
     "(\"image\" \"gif\" NIL NIL NIL \"base64\" 6 NIL NIL NIL)", "(\"image\" \"gif\" NIL NIL NIL \"base64\" 6)"},
    {"EveryParameterQuoted",
     "Content-Type: text/plain; charset=\"iso-2022-jp\"; format=flowed; delsp=yes\r\n\r\nA\r\n",
     "(\"text\" \"plain\" (\"charset\" \"iso-2022-jp\" \"format\" \"flowed\" \"delsp\" \"yes\") NIL NIL \"7bit\" 3 1 "
     "NIL NIL NIL)",
     nullptr},
    {"CommentsAroundValues", "Content-Type: text/plain (body) ; charset=us-ascii (Plain text); name=\"x (y)\"\r\n\r\n",
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\" \"name\" \"x (y)\") NIL NIL \"7bit\" 0 0 NIL NIL NIL)", nullptr},
    {"ValueNeedingLiteral", "Content-Type: text/plain; name=\"a\\\"b\"\r\n\r\n",
     "(\"text\" \"plain\" (\"name\" {3}\r\na\"b) NIL NIL \"7bit\" 0 0 NIL NIL NIL)", nullptr},
    {"FoldedDisposition",
     "Content-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\n\r\nText\r\n--XX\r\n"
     "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n filename=\"r.bin\"\r\n"
     "Content-ID: <id1@h>\r\nContent-Language: en, ja\r\n\r\nABC\r\n--XX--\r\n",
     "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 4 1 NIL NIL NIL)"
     "(\"application\" \"octet-stream\" NIL \"<id1@h>\" NIL \"7bit\" 3 NIL (\"attachment\" (\"filename\" \"r.bin\")) "
     "(\"en\" \"ja\")) \"mixed\" (\"boundary\" \"XX\") NIL NIL)",
     "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 4 1)"
     "(\"application\" \"octet-stream\" NIL \"<id1@h>\" NIL \"7bit\" 3) \"mixed\")"},
    {"MessagePartCarriesEnvelopeBodyAndLines",
     "Content-Type: message/rfc822\r\n\r\nSubject: in\r\nFrom: a@b\r\n\r\nHi\r\n",
     "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 30 (NIL \"in\" ((NIL NIL \"a\" \"b\")) NIL NIL NIL NIL NIL NIL NIL) "
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 4 1 NIL NIL NIL) 4 NIL NIL NIL)",
     "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 30 (NIL \"in\" ((NIL NIL \"a\" \"b\")) NIL NIL NIL NIL NIL NIL NIL) "
     "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 4 1) 4)"},
};

class StructureText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StructureText, WritesTheEntry)
{
    const TextCase& c = GetParam();
    MimeTree tree = ParseMime(c.message);
    EXPECT_EQ(FetchBodyStructure(tree, true), std::string("BODYSTRUCTURE ") + c.bodystructure);
    if (c.body) {
        EXPECT_EQ(FetchBodyStructure(tree, false), std::string("BODY ") + c.body);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StructureText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
