// Python's poplib against zovpop3d: USER/PASS and APOP, STAT, LIST, UIDL,
// RETR, TOP n 0 and TOP n 2, LAST, DELE, RSET and QUIT, with downloads
// byte-identical to the unstuffed messages for dot lines, 8-bit bytes, a
// scrambled file, an unterminated file and an empty one.
#include "tests/pop3d/tests/pop3-e2e.h"

namespace {

using namespace pop3test;

// Pairs each stored message file with the text a client should get for it, then lets a Python
// script hold a whole session and compares what it saved. The script leaves a summary.json and
// numbered .retr, .top0 and .top2 files in an output directory, which the tests read once it has
// exited. Fixture number i must be message i + 1 on the server, so the table stays in the order of
// its file names. Expected totals are worked out from the same table.
struct Fixture {
    std::string file;
    // The bytes on disk: dots stuffed and a closing dot line, except where a fixture leaves the
    // end out on purpose, or the scrambled form of such a text.
    std::string stored;
    std::string retr; // the message as the client gets it, unstuffed
    std::string top0;
    // Headers, blank line and the first two body lines, or the whole body where it is shorter, as
    // in 5.MSG.
    std::string top2;
};

// The scrambler is passed in because it is a protected member of the test fixture, which a free
// function cannot call.
std::vector<Fixture> Fixtures(const std::function<std::string(const std::string&, unsigned char)>& scramble)
{
    const std::string scrambled = "Subject: scrambled\r\n\r\nsecret text\r\nline2\r\nline3\r\n.\r\n";
    // 2.MSG holds a stuffed line that is a single dot once unstuffed and must not end the message
    // early. 5.MSG lacks its last line end, which the client must still receive. The empty 6.MSG
    // gives one bare line end for RETR but nothing for TOP.
    return {
        {"1.MSG", "From: a@example.test\r\nSubject: one\r\n\r\nbody 1\r\nbody 2\r\nbody 3\r\n.\r\n",
         "From: a@example.test\r\nSubject: one\r\n\r\nbody 1\r\nbody 2\r\nbody 3\r\n",
         "From: a@example.test\r\nSubject: one\r\n\r\n", "From: a@example.test\r\nSubject: one\r\n\r\nbody 1\r\nbody 2\r\n"},
        {"2.MSG", "Subject: dots\r\n\r\n..leading dot\r\n...two dots\r\n..\r\n.\r\n",
         "Subject: dots\r\n\r\n.leading dot\r\n..two dots\r\n.\r\n", "Subject: dots\r\n\r\n",
         "Subject: dots\r\n\r\n.leading dot\r\n..two dots\r\n"},
        {"3.MSG", "Subject: 8bit\r\n\r\n\xe4\xf6\xfc \x80\xff\x01\r\n.\r\n", "Subject: 8bit\r\n\r\n\xe4\xf6\xfc \x80\xff\x01\r\n",
         "Subject: 8bit\r\n\r\n", "Subject: 8bit\r\n\r\n\xe4\xf6\xfc \x80\xff\x01\r\n"},
        {"4.MSG", scramble(scrambled, 26), "Subject: scrambled\r\n\r\nsecret text\r\nline2\r\nline3\r\n",
         "Subject: scrambled\r\n\r\n", "Subject: scrambled\r\n\r\nsecret text\r\nline2\r\n"},
        {"5.MSG", "Subject: unterminated\r\n\r\nno end line", "Subject: unterminated\r\n\r\nno end line\r\n",
         "Subject: unterminated\r\n\r\n", "Subject: unterminated\r\n\r\nno end line\r\n"},
        {"6.MSG", "", "\r\n", "", ""},
    };
}

class Poplib : public Pop3ServerTest {};

TEST_F(Poplib, WholeSessionWithUserAndPass)
{
    std::string maildrop = AddUser("ann", "ann-secret");
    std::vector<Fixture> fixtures = Fixtures(Scramble);
    for (const Fixture& f : fixtures) {
        WriteFile(maildrop + f.file, f.stored);
    }
    StartServer();
    std::string out = dir_ + "/poplib-out";
    std::filesystem::create_directories(out);
    Result r = RunClient({kPython, kPoplibClient, "session", "127.0.0.1", std::to_string(port_), "ann", "ann-secret", out});
    ASSERT_EQ(r.exitCode, 0) << r.err << Console();

    std::string summary = ReadFile(out + "/summary.json");
    size_t total = 0;
    std::string list, uidl;
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const Fixture& f = fixtures[i];
        std::string n = std::to_string(i + 1);
        // Sizes are file sizes; a scrambled file counts its decoded bytes.
        size_t octets = f.stored.rfind("\xFF", 0) == 0 ? (f.stored.size() - 2) / 2 : f.stored.size();
        // The six sizes are 65, 52, 29, 52, 36 and 0, 234 in all. 5.MSG counts its 36 stored
        // bytes, without the line end added on sending. 3.MSG contains a 0xFF byte too, but not at
        // its start, so it is not halved.
        total += octets;
        // Builds the text as it stands in the JSON summary, with ", " between entries: "1 65", "2
        // 52" and so on.
        list += "\"" + n + " " + std::to_string(octets) + "\"" + (i + 1 < fixtures.size() ? ", " : "");
        uidl += "\"" + n + " " + f.file + "\"" + (i + 1 < fixtures.size() ? ", " : "");
        EXPECT_EQ(ReadFile(out + "/" + n + ".retr"), f.retr) << f.file;
        EXPECT_EQ(ReadFile(out + "/" + n + ".top0"), f.top0) << f.file;
        EXPECT_EQ(ReadFile(out + "/" + n + ".top2"), f.top2) << f.file;
    }
    EXPECT_NE(summary.find("\"welcome\": \"+OK ZOV POP3 Server (2.26)  Ready <"), std::string::npos) << summary;
    EXPECT_NE(summary.find("@localhost>\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"logon\": \"+OK ann's mailbox has 6 message(s) (" + std::to_string(total) + " octets)\""),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\"stat\": [6, " + std::to_string(total) + "]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"list\": [" + list + "]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"uidl\": [" + uidl + "]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"retr_first\": [\"+OK " + std::to_string(fixtures[0].stored.size()) + " octets\""),
              std::string::npos)
        << summary;
    // LAST gives the highest message number read so far: 0 on a new session, 6 once all six have
    // been fetched.
    EXPECT_NE(summary.find("\"last_before\": \"+OK 0\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"last_after\": \"+OK 6\""), std::string::npos) << summary;
    // With message 1 marked, 5 messages and 234 - 65 = 169 octets remain; RSET must bring back the
    // full figures.
    EXPECT_NE(summary.find("\"stat_dele\": [5, " + std::to_string(total - fixtures[0].stored.size()) + "]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"stat_rset\": [6, " + std::to_string(total) + "]"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"quit\": \"+OK localhost POP3 server signing off (5 messages left)\""), std::string::npos)
        << summary;

    // Only the message marked after RSET is gone; the others are unchanged.
    auto files = Snapshot(maildrop);
    EXPECT_EQ(files.count("2.MSG"), 0u);
    EXPECT_EQ(files.count("$LockFile"), 0u);
    for (const Fixture& f : fixtures) {
        if (f.file != "2.MSG") {
            EXPECT_EQ(files[f.file], f.stored) << f.file;
        }
    }
    EXPECT_EQ(StopServer(), 0);
}

TEST_F(Poplib, ApopWithThePasswordFile)
{
    std::string maildrop = AddUser("bob", "bob-secret");
    // Lets the server work out the APOP digest, for which it needs the password in recoverable
    // form.
    WriteFile(maildrop + "apop.dat", Scramble("bob-secret", 0x5c));
    WriteFile(maildrop + "1.MSG", "Subject: apop\r\n\r\nhello\r\n.\r\n");
    WriteFile(maildrop + "2.MSG", "Subject: two\r\n\r\nworld\r\n.\r\n");
    StartServer();
    std::string out = dir_ + "/apop-out";
    std::filesystem::create_directories(out);
    Result r = RunClient(
        {kPython, kPoplibClient, "session", "127.0.0.1", std::to_string(port_), "bob", "bob-secret", out, "apop"});
    ASSERT_EQ(r.exitCode, 0) << r.err << Console();
    std::string summary = ReadFile(out + "/summary.json");
    // 27 + 26 = 53. The password file lies in the same directory but must count neither as a
    // message nor in the octets.
    EXPECT_NE(summary.find("\"logon\": \"+OK bob's mailbox has 2 message(s) (53 octets)\""), std::string::npos)
        << summary;
    EXPECT_EQ(ReadFile(out + "/1.retr"), "Subject: apop\r\n\r\nhello\r\n");
    EXPECT_EQ(ReadFile(out + "/2.top0"), "Subject: two\r\n\r\n");
    // The script deletes message 2 here as well, so a session opened with APOP must carry out its
    // deletion like one opened with USER and PASS.
    EXPECT_FALSE(std::filesystem::exists(maildrop + "2.MSG"));
    EXPECT_TRUE(std::filesystem::exists(maildrop + "1.MSG"));
    // The secret never reaches the console or the logs.
    EXPECT_EQ(Console().find("bob-secret"), std::string::npos);
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
