// The gateway table: the field rules of one line, and the file as a whole
// (first match wins, comments, CRLF lines, a missing file, edits seen at
// once) below a private root.
#include "delivery/nexthop/gateway.h"
#include "delivery/spool/settings.h"
#include "tests/support/temproot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Checks the gateway table at two levels: single lines given straight to MatchGatewayLine, and
// whole files that WriteTable puts below the private root for ReadGatewayTable to find. The
// settings are shared by the whole process, so the fixture resets them both before and after each
// test. PortNo is set to 587, a port that no table line here uses, so a 587 in a result can only
// have come from the settings.
class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // private root.
        ASSERT_TRUE(root_.ok());
        AgentSettings() = DeliveryAgentSettings{};
        AgentSettings().PortNo = 587;
        std::filesystem::create_directories(root_.path() + "/etc/zov");
    }
    void TearDown() override { AgentSettings() = DeliveryAgentSettings{}; }
    void WriteTable(const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next read. Binary mode keeps "\r\n" as written, and truncation makes a second
        // call replace the table.
        std::ofstream(root_.path() + "/etc/zov/gateway.dat", std::ios::binary | std::ios::trunc) << text;
    }
    ScopedZovRoot root_{"zov-gateway"};
};

TEST_F(GatewayTest, LineFields)
{
    struct Row {
        const char* line;
        const char* domain;
        bool match;
        const char* host;
        int port;
        int mark;
    };
    // A port field that is present but empty or not a number gives 0, while a line without a
    // second comma gives PortNo: "d.test,gw.test," expects 0 and "d.test,gw.test" expects 587.
    const Row rows[] = {
        {"d.test,gw.test,2525", "d.test", true, "gw.test", 2525, 0},
        {"D.Test,gw.test,2525", "d.TEST", true, "gw.test", 2525, 0},
        {"d.test,gw.test,2525*", "d.test", true, "gw.test", 2525, 1},
        {"d.test,gw.test,25 *", "d.test", true, "gw.test", 25, 1},
        {"d.test,gw.test,*", "d.test", true, "gw.test", 0, 1},
        {"d.test,gw.test,", "d.test", true, "gw.test", 0, 0},
        {"d.test,gw.test,abc", "d.test", true, "gw.test", 0, 0},
        {"d.test,gw.test", "d.test", true, "gw.test", 587, 0},
        {"d.test", "d.test", true, "", 587, 0},
        {"d.test,gw.test*", "d.test", true, "gw.test*", 587, 0},   // no second comma: no mark
        {"*,gw.test,26", "any.test", true, "gw.test", 26, 0},
        {"*.test,gw.test,26", "any.test", false, "", 587, 0},       // "*" only as the whole field
        {" d.test,gw.test,26", "d.test", false, "", 587, 0},        // nothing trimmed
        {"d.test ,gw.test,26", "d.test", false, "", 587, 0},
        {"d.test, gw.test ,26", "d.test", true, " gw.test ", 26, 0},
        {"d.test,gw.test,26\r", "d.test", true, "gw.test", 26, 0},
        {"d.test,gw.test\r", "d.test", true, "gw.test", 587, 0},
        {"d.test,gw.test,2525,x*", "d.test", true, "gw.test", 2525, 1},
        {"e.test,gw.test,26", "d.test", false, "", 587, 0},
        {"sub.d.test,gw.test,26", "d.test", false, "", 587, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        std::string host;
        // Starting at -1, a value no row expects, shows up a match that leaves the port or the
        // mark unset.
        int port = -1;
        int mark = -1;
        bool match = MatchGatewayLine(r.line, r.domain, &host, &port, &mark);
        EXPECT_EQ(match, r.match);
        // The outputs are compared only after a match, so the host, port and mark in the rows with
        // false are never checked.
        if (match) {
            EXPECT_EQ(host, r.host);
            EXPECT_EQ(port, r.port);
            EXPECT_EQ(mark, r.mark);
        }
    }
}

TEST_F(GatewayTest, FirstMatchingLineOfTheFileWins)
{
    WriteTable("' a comment\r\n"
               "\n"
               " d.test,blank.test,1\n"
               "d.test,first.test,2525\r\n"
               "*,star.test,26\n"
               "d.test,second.test,27\n");
    std::string host;
    int port = 0;
    int mark = 0;
    // The third line starts with a blank and so is not d.test's line; the fourth is the first to
    // match, ahead of both the "*" line and second.test.
    EXPECT_EQ(ReadGatewayTable("D.TEST", &host, &port, &mark), 1);
    EXPECT_EQ(host, "first.test");
    EXPECT_EQ(port, 2525);
    EXPECT_EQ(ReadGatewayTable("other.test", &host, &port, &mark), 1);
    EXPECT_EQ(host, "star.test");
    EXPECT_EQ(port, 26);

    // A "*" line before the domain's own line takes every domain; the file
    // is read afresh on each call.
    WriteTable("*,star.test,26\nd.test,first.test,2525\n");
    EXPECT_EQ(ReadGatewayTable("d.test", &host, &port, &mark), 1);
    EXPECT_EQ(host, "star.test");
}

TEST_F(GatewayTest, NoMatchOrNoFileGivesPortNoAndEmptyHost)
{
    // Stale values go in so that the checks prove a failed search resets all three outputs.
    std::string host = "stale";
    int port = 0;
    int mark = 1;
    EXPECT_EQ(ReadGatewayTable("d.test", &host, &port, &mark), 0);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 587);
    EXPECT_EQ(mark, 0);

    // The first line belongs to another domain and its "*" must not reach the mark; the second
    // would name d.test but for the leading quote that makes it a comment.
    WriteTable("e.test,gw.test,2525*\n'd.test,gw.test,1\n");
    host = "stale";
    EXPECT_EQ(ReadGatewayTable("d.test", &host, &port, &mark), 0);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 587);
    EXPECT_EQ(mark, 0);
}

TEST_F(GatewayTest, LongLinesAreReadIn255CharacterPieces)
{
    // The rest of an over-long line is read as a line of its own.
    std::string filler(255, 'x');
    // The 255 filler characters use up the first piece exactly, so the second begins at "d.test".
    // With 254 the first piece would also take the "d", and the rest would no longer name the
    // domain.
    WriteTable(filler + "d.test,tail.test,30\n");
    std::string host;
    int port = 0;
    int mark = 0;
    EXPECT_EQ(ReadGatewayTable("d.test", &host, &port, &mark), 1);
    EXPECT_EQ(host, "tail.test");
    EXPECT_EQ(port, 30);
}

} // namespace
