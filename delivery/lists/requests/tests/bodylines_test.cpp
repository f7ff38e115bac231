// The line reader of request messages: CR LF ends a line wherever the
// read buffer splits it, a NUL ends nothing, a long line is one line.
#include "delivery/lists/requests/bodylines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Feeds byte strings through BodyLineReader and compares the kept text and length of the lines it
// returns with a table. ReadAll wraps a string in a memory stream and collects lines until Next
// returns false; the test then compares the two vectors as a whole. The long cases put a line end
// or a short line at byte 65536, where one block stops and the next begins.
struct Line {
    std::string kept;
    std::size_t length;
    bool operator==(const Line&) const = default;
};

std::vector<Line> ReadAll(const std::string& data)
{
    // The size is passed along, so a NUL in the data is read as one more byte; the stream only
    // reads, so the cast lets nothing write to the string.
    std::FILE* f = ::fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
    std::vector<Line> out;
    BodyLineReader reader(f);
    Line line;
    while (reader.Next(&line.kept, &line.length)) {
        out.push_back(line);
    }
    std::fclose(f);
    return out;
}

TEST(BodyLinesTest, LineEndsAndLengths)
{
    const std::size_t block = 65536;
    const std::string a255(255, 'a');
    // 65534 line feeds put "ab" in bytes 65534 and 65535, so its CR LF opens the next block.
    std::vector<Line> emptyLines(block - 2, Line{"", 0});
    emptyLines.push_back({"ab", 2});
    emptyLines.push_back({"cd", 2});
    struct Case {
        const char* name;
        std::string data;
        std::vector<Line> lines;
    };
    // Kept text stops at 255 characters while the length counts on: 256 characters give 255 and
    // 256. The CR of a line end counts in neither.
    const Case cases[] = {
        {"crlf and lf", "ab\r\ncd\n\r\n", {{"ab", 2}, {"cd", 2}, {"", 0}}},
        {"last line without end", "x\r\ny", {{"x", 1}, {"y", 1}}},
        {"nul inside", std::string("a\0b\r\n", 5), {{std::string("a\0b", 3), 3}}},
        {"cr inside stays", "a\rb\r\n", {{"a\rb", 3}}},
        {"256 characters and cr", a255 + "b\r\n", {{a255, 256}}},
        {"255 characters and cr", a255 + "\r\n", {{a255, 255}}},
        {"cr at the end of the buffer", std::string(block - 1, 'h') + "\r\nHELP\r\n",
         {{std::string(255, 'h'), block - 1}, {"HELP", 4}}},
        {"lf at the start of the next buffer", "x\r\n" + std::string(block - 4, 'h') + "\r\nok\r\n",
         {{"x", 1}, {std::string(255, 'h'), block - 4}, {"ok", 2}}},
        {"short line split by the buffer", std::string(block - 2, '\n') + "ab\r\ncd\r\n", emptyLines},
    };
    for (const Case& c : cases) {
        std::vector<Line> got = ReadAll(c.data);
        EXPECT_TRUE(got == c.lines) << c.name << ": " << got.size() << " lines";
    }
}

} // namespace
