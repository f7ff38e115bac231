// ENVELOPE: the ten fields of a header, address lists with names, groups,
// comments, routes and JIS text, strings quoted or sent as literals.
#include "access/imap4/mime/mime.h"

#include <gtest/gtest.h>

namespace {

// Compares the exact text of FetchEnvelope for one header at a time. Each row of kCases holds a
// header and the expected list, and the parameterised test puts the name ENVELOPE in front before
// comparing. The ten fields are date, subject, from, sender, reply-to, to, cc, bcc, in-reply-to
// and message-id, so the position of a value in a row tells its field. The row's name becomes the
// test's name, so it must be unique and hold only letters, digits and underscores. A separate test
// covers where the header ends.
struct EnvelopeCase {
    const char* name;
    std::string header;
    std::string envelope;
};

// Must stay above kCases, which reads it while being built: globals of one file are initialised in
// the order of their definitions. The double quote in it makes the expected name a literal,
// counted in bytes, escape sequences included.
const std::string kJisName = "\x1b$B$3,$s\"K\x1b(B";  // JIS bytes holding "," and a double quote

// A quote or an 8-bit byte turns a value into a literal counted in bytes: say "hi" is {8}, caf and
// two more bytes are {5}, and A "B" C is {7} once its backslashes are gone. A NIL host opens a
// group and four NILs close it, so an address without a host has to show "" instead. A subject of
// 300 characters comes back as 255, and a leading weekday is taken off the date.
const EnvelopeCase kCases[] = {
    {"AllFields",
     "Date: Tue, 5 Jan 2027 10:00:00 +0900\r\n"
     "Subject: Greetings\r\n"
     "From: \"Ann Example\" <ann@example.org>\r\n"
     "To: bob@example.net,\r\n"
     "\tCarol <carol@example.com>\r\n"
     "Cc: dan@example.com\r\n"
     "Bcc: eve@example.com\r\n"
     "In-Reply-To: <prev@example.org>\r\n"
     "Message-ID: <id1@example.org>\r\n"
     "\r\n"
     "body\r\n",
     "(\"5 Jan 2027 10:00:00 +0900\" \"Greetings\" ((\"Ann Example\" NIL \"ann\" \"example.org\")) NIL NIL "
     "((NIL NIL \"bob\" \"example.net\")(\"Carol\" NIL \"carol\" \"example.com\")) ((NIL NIL \"dan\" \"example.com\")) "
     "((NIL NIL \"eve\" \"example.com\")) \"<prev@example.org>\" \"<id1@example.org>\")"},
    {"NoHeader", "\r\nbody\r\n", "(NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL)"},
    {"SenderAndReplyTo", "From: a@b\r\nSender: s@b\r\nReply-To: r@b\r\n\r\n",
     "(NIL NIL ((NIL NIL \"a\" \"b\")) ((NIL NIL \"s\" \"b\")) ((NIL NIL \"r\" \"b\")) NIL NIL NIL NIL NIL)"},
    {"DateWithoutWeekdayKeptWhole", "Date: 5 Jan 2027 10:00:00 +0000\r\n\r\n",
     "(\"5 Jan 2027 10:00:00 +0000\" NIL NIL NIL NIL NIL NIL NIL NIL NIL)"},
    {"SubjectWithQuoteIsALiteral", "Subject: say \"hi\"\r\n\r\n",
     "(NIL {8}\r\nsay \"hi\" NIL NIL NIL NIL NIL NIL NIL NIL)"},
    {"SubjectEightBitIsALiteral", "Subject: caf\xc3\xa9\r\n\r\n", "(NIL {5}\r\ncaf\xc3\xa9 NIL NIL NIL NIL NIL NIL NIL NIL)"},
    {"FoldedSubjectKeepsItsBlank", "Subject: first\r\n second\r\n\r\n",
     "(NIL \"first second\" NIL NIL NIL NIL NIL NIL NIL NIL)"},
    {"LaterFieldReplaces", "Subject: one\r\nSubject: two\r\n\r\n", "(NIL \"two\" NIL NIL NIL NIL NIL NIL NIL NIL)"},
    {"LongSubjectKeepsItsSize", "Subject: " + std::string(300, 's') + "\r\n\r\n",
     "(NIL \"" + std::string(255, 's') + "\" NIL NIL NIL NIL NIL NIL NIL NIL)"},
    {"CommentAsName", "From: ann@example.org (Ann Example)\r\n\r\n",
     "(NIL NIL ((\"Ann Example\" NIL \"ann\" \"example.org\")) NIL NIL NIL NIL NIL NIL NIL)"},
    {"QuotedCommaStaysInTheName", "To: \"Doe, Jane\" <jane@d.example>, x@y\r\n\r\n",
     "(NIL NIL NIL NIL NIL ((\"Doe, Jane\" NIL \"jane\" \"d.example\")(NIL NIL \"x\" \"y\")) NIL NIL NIL NIL)"},
    {"Group", "To: undisclosed-recipients:;\r\nCc: team: a@b, c@d;, e@f\r\n\r\n",
     "(NIL NIL NIL NIL NIL ((NIL NIL \"undisclosed-recipients\" NIL)(NIL NIL NIL NIL)) "
     "((NIL NIL \"team\" NIL)(NIL NIL \"a\" \"b\")(NIL NIL \"c\" \"d\")(NIL NIL NIL NIL)(NIL NIL \"e\" \"f\")) NIL NIL NIL)"},
    {"SourceRoute", "From: <@r1.example,@r2.example:a@b>\r\n\r\n",
     "(NIL NIL ((NIL \"@r1.example,@r2.example\" \"a\" \"b\")) NIL NIL NIL NIL NIL NIL NIL)"},
    {"NoHostIsEmptyNotAGroup", "To: postmaster\r\n\r\n",
     "(NIL NIL NIL NIL NIL ((NIL NIL \"postmaster\" \"\")) NIL NIL NIL NIL)"},
    {"JisNameIsNotSplit", "From: " + kJisName + " <j@example.jp>, k@example.jp\r\n\r\n",
     "(NIL NIL ((" + std::string("{") + std::to_string(kJisName.size()) + "}\r\n" + kJisName +
         " NIL \"j\" \"example.jp\")(NIL NIL \"k\" \"example.jp\")) NIL NIL NIL NIL NIL NIL NIL)"},
    {"EscapedQuoteInName", "From: \"A \\\"B\\\" C\" <a@b>\r\n\r\n",
     "(NIL NIL (({7}\r\nA \"B\" C NIL \"a\" \"b\")) NIL NIL NIL NIL NIL NIL NIL)"},
    {"EmptyListEntriesSkipped", "To: , a@b,,\r\n\r\n", "(NIL NIL NIL NIL NIL ((NIL NIL \"a\" \"b\")) NIL NIL NIL NIL)"},
};

class Envelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(Envelope, Fields)
{
    const EnvelopeCase& c = GetParam();
    EXPECT_EQ(FetchEnvelope(c.header), "ENVELOPE " + c.envelope);
}

INSTANTIATE_TEST_SUITE_P(Cases, Envelope, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The header ends at the empty line: fields in the body do not count, and a
// prefix of the message that holds the header is enough.
TEST(EnvelopeScope, StopsAtTheEmptyLine)
{
    std::string message = "Subject: real\r\n\r\nSubject: body text\r\n";
    // A later field replaces an earlier one, so reading on into the body would show here as "body
    // text".
    EXPECT_EQ(FetchEnvelope(message), "ENVELOPE (NIL \"real\" NIL NIL NIL NIL NIL NIL NIL NIL)");
    // 17 bytes are the 13 of the subject, its CRLF and the empty line.
    EXPECT_EQ(FetchEnvelope(message.substr(0, 17)), FetchEnvelope(message));
}

} // namespace
