// The report text: the quote's line budget and its end, the stuffing of
// the report's own lines, and the list-refusal form.
#include "delivery/reports/reporttext.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Numbers the lines from 1. `last` is appended as given and must bring its own line end, so
// Lines(19, ".\r\n") makes 20 lines.
std::string Lines(int count, const std::string& last = "")
{
    std::string text;
    for (int k = 1; k <= count; ++k) {
        text += "line " + std::to_string(k) + "\r\n";
    }
    return text + last;
}
// Counts complete CR LF pairs only, so a line end left as a bare LF makes the count fall short.
int CountCrlf(const std::string& text)
{
    int n = 0;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) {
        ++n;
    }
    return n;
}
} // namespace

TEST(ReportQuote, LineBudgetAndEnd)
{
    struct Case {
        const char* what;
        std::string message;
        int lines;
        bool dot;
    };
    // `lines` is the number of CR LF pairs expected in the quote. In the long-line case 255
    // characters plus the line end use two of the 151 pieces; 149 short lines follow, which makes
    // 150 line ends.
    const Case cases[] = {
        {"200 lines: the first 151", Lines(200), 151, false},
        {"20 lines ending in a dot line: whole", Lines(19, ".\r\n"), 20, true},
        {"dot line first: copying stops there", ".\r\nafter\r\n", 1, true},
        {"stuffed line is no end", "..x\r\nnext\r\n", 2, false},
        // 255 characters and the line end take two 255-character pieces.
        {"long line counts twice", std::string(255, 'a') + "\r\n" + Lines(200), 150, false},
        {"254 characters count once", std::string(254, 'a') + "\r\n" + Lines(200), 151, false},
        {"LF only, no last line end", "a\nb", 2, false},
    };
    for (const Case& c : cases) {
        bool dot = false;
        std::string quote = QuoteMessage(c.message, &dot);
        EXPECT_EQ(CountCrlf(quote), c.lines) << c.what;
        EXPECT_EQ(dot, c.dot) << c.what;
        // A doubled CR would show that a line kept its own CR and was then given a full CR LF.
        EXPECT_EQ(quote.find("\r\r"), std::string::npos) << c.what;
    }
    bool dot = false;
    EXPECT_EQ(QuoteMessage(Lines(200), &dot).substr(0, 16), "line 1\r\nline 2\r\n");
    // A line longer than the whole budget is cut at it.
    std::string cut = QuoteMessage(std::string(151 * 255 + 900, 'b'), &dot);
    // 151 * 255 = 38505 characters are kept, plus a single CR LF at the cut: pieces of one line
    // get no line ends between them. The remaining 900 characters are dropped.
    EXPECT_EQ(cut.size(), 151u * 255 + 2);
}

TEST(ReportQuote, StuffedLinesNormalisesEndsAndStuffsDots)
{
    // After "d" comes a lone CR and then a CR LF, which makes two line ends and so one empty line.
    // Both "." and ".x" gain a dot.
    EXPECT_EQ(StuffedLines("a\nb\r\nc\rd\r\r\n.\n.x\n"), "a\r\nb\r\nc\r\nd\r\n\r\n..\r\n..x\r\n");
    // Text without a final line end is not given one.
    EXPECT_EQ(StuffedLines("no end"), "no end");
}

// Compares whole reports, so the header order and blank lines are fixed as well. In the normal
// form the closing "." line comes from the quoted message.
TEST(ReportText, NormalAndListForms)
{
    ReportFields f;
    f.sender = "s@send.test";
    f.failedRecipient = "r@dest.test";
    f.ehloName = "mail.here.test";
    f.messageId = "tag@mail.here.test";
    f.date = "Mon, 1 Jan 2024 00:00:00 +0000";
    f.errorText = "550 no such user\r\n";
    const std::string message = "Subject: hi\r\n\r\nbody\r\n.\r\n";
    std::string normal = FormatFailureReport(f, &message);
    EXPECT_EQ(normal,
              "Subject: Delivery failure\r\nFrom: postmaster@mail.here.test\r\nTo: s@send.test\r\n"
              "Date: Mon, 1 Jan 2024 00:00:00 +0000\r\nMessage-Id: <tag@mail.here.test>\r\n\r\n"
              "Your message has encountered delivery problems to the following recipients:\r\n"
              "r@dest.test\r\n\r\n> 550 no such user\r\n\r\n\r\nYour message reads (in part):\r\n\r\n"
              "Subject: hi\r\n\r\nbody\r\n.\r\n");

    // An empty sender leaves out the "To:" line, and without a message the report writes its
    // closing "." itself. The list form takes the domain of "From:" from the failed recipient, not
    // from ehloName.
    f.sender = "";
    f.failedRecipient = "team@lists.test";
    f.errorText = "You are not a member; ask the moderator.";
    std::string list = FormatFailureReport(f, nullptr);
    EXPECT_EQ(list,
              "Subject: Your message to the team mailing list\r\nFrom: team-request@lists.test\r\n"
              "Date: Mon, 1 Jan 2024 00:00:00 +0000\r\nMessage-Id: <tag@mail.here.test>\r\n\r\n"
              "You are not a member; ask the moderator.\r\n\r\n.\r\n");
}
