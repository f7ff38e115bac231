// The filter table template: thirty comment lines in CR LF, with the blanks
// and spellings the receiver's administrators know from the tables.
#include "common/tabletemplates/tabletemplates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The lines without their CR LF; a line end other than CR LF, or a last
// line without one, leaves a mark ("<bare LF>", "<no line end>").
std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            lines.push_back(std::string(text.substr(at)) + "<no line end>");
            break;
        }
        if (lf == at || text[lf - 1] != '\r') {
            lines.push_back(std::string(text.substr(at, lf - at)) + "<bare LF>");
        } else {
            lines.push_back(std::string(text.substr(at, lf - 1 - at)));
        }
        at = lf + 1;
    }
    return lines;
}

} // namespace

TEST(FilterFileTemplate, ThirtyCommentLinesEndingInCrLf)
{
    std::vector<std::string> lines = Lines(kFilterFileTemplate);
    ASSERT_EQ(lines.size(), 30u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_FALSE(line.empty()) << "line " << i + 1;
        EXPECT_EQ(line[0], '\'') << "line " << i + 1 << ": " << line;
        for (unsigned char c : line) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "line " << i + 1 << ": " << line;
        }
    }
    EXPECT_EQ(kFilterFileTemplate.size(), 1978u);
}

TEST(FilterFileTemplate, LinesKeepTheirBlanksAndSpellings)
{
    // The lines whose blanks, missing blanks and spellings are easy to
    // "correct" by mistake, with the ones around them.
    struct Case {
        size_t line;
        const char* text;
    };
    const Case cases[] = {
        {1, "'------------------------------------------------------------------"},
        {2, "'As for this file, the characteristic of the virus and "},
        {3, "'the filter object mail is described."},
        {9, "'Virus:<name>"},
        {10, "'Received:<token> (It defines the characteristic of the \"Received\". In case of \"not being in the "
             "item\" or \"the blank\", it defines as '#blank'.)"},
        {13, "'To:<address>   (It defines the characteristic of the \"To\". In case of \"not being in the item\" or "
             "\"the blank\", it defines as '#blank'.)"},
        {14, "'Content-Type:<token> (It defines the characteristic of the \"Content-Type\".In case of \"not being in "
             "the item\"or \"the blank\",it defines as '#blank'.)"},
        {16, "'X-UIDL:<token> (It defines the characteristic of the \"X-UIDL\".In case of \"not being in the item\"or "
             "\"the blank\",it defines as '#blank'.)"},
        {21, "'       n=x0 It doesn't backup a mail."},
        {25, "'       n=2x The attachment of the warning message"},
        {27, "'<warning messeges> (It enters a warning sentence to the mail to restrain here A maximum of 5 lines.)"},
        {29, "'VirusEnd:"},
        {30, "'------------------------------------------------------"},
    };
    std::vector<std::string> lines = Lines(kFilterFileTemplate);
    ASSERT_EQ(lines.size(), 30u);
    for (const Case& c : cases) {
        EXPECT_EQ(lines[c.line - 1], c.text) << "line " << c.line;
    }
}
