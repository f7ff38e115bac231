// The trimmed copy of forwards with datadiscard: what stays of multipart
// and single-part messages, the datasize cut, and the boundary taken from
// the top header only.
#include "delivery/usercontrol/tests/fixture.h"

namespace {

// Has MakeTrimmedCopy shorten a queued message and compares the complete result. From a multipart
// message the copy keeps the top header without its Content-Type, then the first part with its own
// header lines; a single-part message stays as it is. A datasize limit shortens the body in both
// cases, and the closing dot line is written again after the cut. Trim queues the message, removes
// any earlier copy and reads the new one back, so a test can call it repeatedly.
class TrimmedCopyTest : public uctest::ActionTest {
protected:
    // The copy of `message` with the given limit (-1: no datasize line).
    std::string Trim(const std::string& message, int dataSize = -1)
    {
        Queue(message);
        UserControl control;
        control.dataDiscard = 1;
        // Keeps a limit of 0, which removes the whole body, apart from no limit at all.
        control.dataSizeGiven = dataSize >= 0;
        control.dataSize = dataSize >= 0 ? dataSize : 0;
        std::string out = TrimmedCopyPath(context_.messagePath, 3);
        // The path is the same for each call, so a copy left by an earlier one could otherwise be
        // taken for the new result.
        std::filesystem::remove(out);
        // A fatal check can't be used in a method that returns a string; after a failure the
        // comparison of the text follows anyway.
        EXPECT_EQ(MakeTrimmedCopy(control, context_.messagePath, out), 1);
        return uctest::ReadFile(out);
    }

    const std::string top_ = "From: bob@remote.example\r\nSubject: report\r\nMIME-Version: 1.0\r\n";
};

TEST_F(TrimmedCopyTest, KeepsHeaderAndFirstPartOnly)
{
    // The Content-Type is folded, so its second line with the boundary has to go as well. The
    // preamble is dropped, while the empty line inside the first part belongs to the text and
    // stays.
    std::string message = top_ +
                          "Content-Type: multipart/mixed;\r\n"
                          "\tboundary=\"XyZ\"\r\n"
                          "\r\n"
                          "This is a preamble.\r\n"
                          "\r\n"
                          "--XyZ\r\n"
                          "Content-Type: text/plain\r\n"
                          "\r\n"
                          "first line\r\n"
                          "\r\n"
                          "second line\r\n"
                          "--XyZ\r\n"
                          "Content-Type: application/octet-stream\r\n"
                          "\r\n"
                          "QUFBQQ==\r\n"
                          "--XyZ--\r\n"
                          ".\r\n";
    EXPECT_EQ(Trim(message), top_ +
                                 "Content-Type: text/plain\r\n"
                                 "\r\n"
                                 "first line\r\n"
                                 "\r\n"
                                 "second line\r\n"
                                 ".\r\n");
    // The index is written with eight digits behind "-C", before the extension.
    EXPECT_EQ(TrimmedCopyPath(context_.messagePath, 3), Q("Babcdefghij-C00000003.MSG"));
}

TEST_F(TrimmedCopyTest, DataSizeCutsTheCountedBody)
{
    // Counted bytes are the text lines with one line end each: three lines
    // of 30 characters count 93, the fourth is cut after 7.
    std::string line(30, 'a');
    std::string text = line + "\r\n" + line + "\r\n" + line + "\r\n" + "0123456789abcdef\r\n" + line + "\r\n";
    std::string multipart = top_ + "Content-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\n"
                                   "Content-Type: text/plain\r\n\r\n" +
                            text + "--b1\r\nother\r\n--b1--\r\n.\r\n";
    // Each full line counts 31 bytes. After three of them 100 - 93 = 7 bytes are left, which gives
    // "0123456". The part's header lines don't count, so the single-part message is cut at the
    // same place.
    std::string kept = line + "\r\n" + line + "\r\n" + line + "\r\n" + "0123456";
    EXPECT_EQ(Trim(multipart, 100), top_ + "Content-Type: text/plain\r\n\r\n" + kept + "\r\n.\r\n");

    std::string single = top_ + "\r\n" + text + ".\r\n";
    EXPECT_EQ(Trim(single, 100), top_ + "\r\n" + kept + "\r\n.\r\n");
    // With a limit of 0 the header and its blank line stay, followed by the line end that closes
    // the cut body and the dot line.
    EXPECT_EQ(Trim(single, 0), top_ + "\r\n\r\n.\r\n");
    // Within the limit nothing is cut.
    EXPECT_EQ(Trim(single, 100000), single);
    EXPECT_EQ(Trim(single), single);
}

TEST_F(TrimmedCopyTest, BoundaryComesFromTheTopHeaderOnly)
{
    // The first part is a multipart with a boundary of its own. It has to survive whole, up to the
    // next "--outer", even though its header also names a boundary.
    std::string firstPart = "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
                            "\r\n"
                            "--inner\r\n"
                            "Content-Type: text/plain\r\n"
                            "\r\n"
                            "plain text\r\n"
                            "--inner\r\n"
                            "Content-Type: text/html\r\n"
                            "\r\n"
                            "<p>html</p>\r\n"
                            "--inner--\r\n";
    struct Case {
        const char* contentType; // the top header's line
    };
    // The boundary is found without quotes, before a further parameter, with the names in other
    // letter case and on a folded line.
    const Case cases[] = {
        {"Content-Type: multipart/mixed; boundary=outer\r\n"},
        {"Content-Type: multipart/mixed; boundary=outer; charset=x\r\n"},
        {"content-type: MULTIPART/mixed; BOUNDARY=\"outer\"\r\n"},
        {"Content-Type: multipart/mixed;\r\n boundary=outer\r\n"},
    };
    for (const Case& c : cases) {
        std::string message = std::string("Subject: nested\r\n") + c.contentType + "\r\n--outer\r\n" + firstPart +
                              "--outer\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--outer--\r\n.\r\n";
        EXPECT_EQ(Trim(message), "Subject: nested\r\n" + firstPart + ".\r\n") << c.contentType;
    }
}

// A missing source returns 1 and creates no file, while a destination that can't be created
// returns 0. A result of 1 alone is therefore no proof that a copy exists.
TEST_F(TrimmedCopyTest, MissingSourceAndUncreatableDestination)
{
    UserControl control;
    control.dataDiscard = 1;
    std::string out = Q("x-C00000001.MSG");
    EXPECT_EQ(MakeTrimmedCopy(control, Q("missing.MSG"), out), 1);
    EXPECT_FALSE(uctest::Exists(out));
    Queue("Subject: a\r\n\r\nb\r\n.\r\n");
    EXPECT_EQ(MakeTrimmedCopy(control, context_.messagePath, Q("no-such-dir/x.MSG")), 0);
}

TEST_F(TrimmedCopyTest, LongLinesStayWhole)
{
    // A header line longer than the analysed piece neither splits into
    // false header lines nor loses its tail.
    std::string longValue(3000, 'v');
    std::string message = "Subject: " + longValue + "\r\nX-Other: 1\r\n\r\nbody " + longValue + "\r\n.\r\n";
    EXPECT_EQ(Trim(message), message);
    // "body " takes five of the ten bytes, so five letters of the long value remain. The header of
    // more than 3000 characters doesn't count towards the limit.
    std::string cut = Trim(message, 10);
    EXPECT_EQ(cut, "Subject: " + longValue + "\r\nX-Other: 1\r\n\r\nbody vvvvv\r\n.\r\n");
}

} // namespace
