// Bad input on the wire: every command in each state where it is not
// allowed, unsafe and unknown logon names, twenty wrong passwords (one
// connection each, since failures on one connection pause longer), binary
// and NUL bytes; then a bounded 60 s loop of random lines from several
// clients, after which the maildrop is intact and the server answers.
#include <strings.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "tests/pop3d/tests/pop3-e2e.h"

namespace {

using namespace pop3test;

// Sends misplaced commands, odd names, raw bytes and random lines to a server with one user, fay,
// and three messages, and checks that neither the session state nor the maildrop suffers. The
// fixture takes a snapshot of the maildrop before the server starts, and each test compares
// against it once its clients are gone. Random sessions end by dropping the connection, since a
// QUIT would carry out their deletions and spoil that comparison.
const std::string kWrong = "-ERR unknown or invalid command in this state ";

class BadInput : public Pop3ServerTest {
protected:
    void SetUp() override
    {
        Pop3ServerTest::SetUp();
        maildrop_ = AddUser("fay", "fay-pw");
        WriteFile(maildrop_ + "apop.dat", Scramble("fay-pw", 0x61));
        WriteFile(maildrop_ + "1.MSG", "Subject: one\r\n\r\nfirst\r\n.\r\n");
        WriteFile(maildrop_ + "2.MSG", "Subject: two\r\n\r\n..second\r\n.\r\n");
        WriteFile(maildrop_ + "3.MSG", Scramble("Subject: three\r\n\r\nthird\r\n.\r\n", 0x33));
        // Taken before any session exists, so a changed, missing or additional file, a leftover
        // lock included, shows up later as a difference.
        before_ = Snapshot(maildrop_);
        StartServer();
    }
    // A fresh session brought to state 0, 1 or 2.
    void Reach(LineClient& c, int state)
    {
        ASSERT_TRUE(c.Connect(port_));
        ASSERT_EQ(c.ReadLine().rfind("+OK", 0), 0u);
        if (state >= 1) {
            ASSERT_EQ(c.Ask("USER fay"), "+OK Password required for fay\r\n");
        }
        if (state == 2) {
            // 83 is 26 + 29 + 28: stuffed dots and the closing dot line are counted, and the
            // scrambled 3.MSG counts with its decoded length.
            ASSERT_EQ(c.Ask("PASS fay-pw"), "+OK fay's mailbox has 3 message(s) (83 octets)\r\n");
        }
    }
    // Whether the maildrop is as it was, with no lock left.
    void ExpectIntact()
    {
        // The server notices a dropped client in its own time, so the lock is polled for before
        // the files are compared.
        ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(maildrop_ + "$LockFile"); }, 60));
        EXPECT_EQ(Snapshot(maildrop_), before_);
    }
    std::string maildrop_;
    std::map<std::string, std::string> before_;
};

TEST_F(BadInput, CommandsInTheirWrongStates)
{
    // Some commands are echoed with their arguments and others by name alone: "LIST 1" comes back
    // whole, "UIDL 1" as UIDL. For PASS and AUTH PLAIN the expected echo leaves out what follows.
    struct Case {
        int state;
        std::string line;
        std::string echo; // between the brackets of the wrong-state reply
    } cases[] = {
        {0, "PASS fay-pw", "PASS"}, {0, "STAT", "STAT"},     {0, "LIST", "LIST"},       {0, "LIST 1", "LIST 1"},
        {0, "UIDL 1", "UIDL"},      {0, "RETR 1", "RETR 1"}, {0, "TOP 1 0", "TOP 1 0"}, {0, "DELE 1", "DELE 1"},
        {0, "NOOP", "NOOP"},        {0, "LAST", "LAST"},     {0, "RSET", "RSET"},       {0, "CAPA", "CAPA"},
        {1, "USER gus", "USER"},    {1, "APOP fay 00", "APOP"}, {1, "STAT", "STAT"},     {1, "LIST", "LIST"},
        {1, "UIDL", "UIDL"},        {1, "RETR 1", "RETR 1"}, {1, "TOP 1 0", "TOP 1 0"}, {1, "DELE 1", "DELE 1"},
        {1, "NOOP", "NOOP"},        {1, "LAST", "LAST"},     {1, "RSET", "RSET"},
        {2, "USER fay", "USER"},    {2, "PASS fay-pw", "PASS"}, {2, "APOP fay 00", "APOP"},
        {2, "STLS", "STLS"},        {2, "AUTH PLAIN AGZheQBmYXktcHc=", "AUTH PLAIN ****"},
    };
    LineClient sessions[3];
    for (int state = 0; state < 3; ++state) {
        Reach(sessions[state], state);
    }
    // The cases of one state share a session, so a command that moved it to another state would
    // also upset the cases after it.
    for (const Case& c : cases) {
        EXPECT_EQ(sessions[c.state].Ask(c.line), kWrong + "[" + c.echo + "]\r\n") << c.state << " " << c.line;
    }
    // None of it moved a session out of its state.
    EXPECT_EQ(sessions[0].Ask("NOOP"), kWrong + "[NOOP]\r\n");
    // The overlap answer, instead of a failed logon, shows that session 1 still knows the name
    // from its USER and that session 2 still holds the maildrop.
    EXPECT_EQ(sessions[1].Ask("PASS fay-pw"), "-ERR fay's logon overlap.\r\n");
    EXPECT_EQ(sessions[2].Ask("STAT"), "+OK 3 83\r\n");
    for (LineClient& s : sessions) {
        s.Close();
    }
    ExpectIntact();
}

TEST_F(BadInput, NamesPasswordsAndBytes)
{
    // Failed logons pause more with each one on a connection: the names
    // and the twenty wrong passwords each take a connection of their own,
    // all at the same time.
    std::vector<std::string> names = {"../x", "a/b", "..", "nobody", "FAY/../fay"};
    std::vector<std::thread> threads;
    for (const std::string& name : names) {
        threads.emplace_back([&, name] {
            LineClient one;
            Reach(one, 0);
            EXPECT_EQ(one.Ask("USER " + name), "+OK Password required for " + name + "\r\n");
            EXPECT_EQ(one.Ask("PASS fay-pw"), "-ERR " + name + " logon failed (1326) in PASS\r\n");
            EXPECT_EQ(one.Ask("APOP " + name + " 0123456789abcdef0123456789abcdef"),
                      "-ERR " + name + " logon failed (-1) in PASS\r\n");
        });
    }
    for (int i = 0; i < 20; ++i) {
        threads.emplace_back([&, i] {
            LineClient one;
            Reach(one, 0);
            EXPECT_EQ(one.Ask("USER fay"), "+OK Password required for fay\r\n");
            EXPECT_EQ(one.Ask("PASS not-it-" + std::to_string(i)), "-ERR fay logon failed (1326) in PASS\r\n") << i;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    LineClient c;
    Reach(c, 0);
    // Binary and NUL bytes: the command ends at the NUL, nothing is lost.
    EXPECT_EQ(c.Ask(std::string("\x01\x02\xfe\xff binary", 11)), kWrong + "[\x01\x02\xfe\xff binary]\r\n");
    EXPECT_EQ(c.Ask(std::string("\0\0\0", 3)), kWrong + "[]\r\n");
    EXPECT_EQ(c.Ask(std::string("USER fay\0junk", 13)), "+OK Password required for fay\r\n");
    EXPECT_EQ(c.Ask("PASS fay-pw"), "+OK fay's mailbox has 3 message(s) (83 octets)\r\n");
    EXPECT_EQ(c.Ask(std::string("STAT\0 too many", 14)), "+OK 3 83\r\n");
    EXPECT_EQ(c.Ask(std::string("DELE\x00" "1", 6)), "-ERR command doesn't exist.\r\n");
    EXPECT_EQ(c.Ask("\r"), kWrong + "[]\r\n");
    c.Send("RETR 2\r\n");
    EXPECT_EQ(c.ReadMulti(), "+OK 29 octets\r\nSubject: two\r\n\r\n..second\r\n.\r\n");
    EXPECT_EQ(c.Ask("QUIT"), "+OK localhost POP3 server signing off (3 messages left)\r\n");
    ExpectIntact();
}

// The first word as the dispatcher sees it.
bool IsQuit(const std::string& line)
{
    // Length 3 puts the NUL itself into the set of separators. Without a match `end` is npos and
    // the whole line is the word; "quit\0x" counts as QUIT, "QUITX" does not.
    size_t end = line.find_first_of(std::string(" \r\0", 3));
    return strncasecmp(line.substr(0, end).c_str(), "QUIT", 5) == 0 && line.substr(0, end).size() == 4;
}

std::string RandomLine(std::mt19937& rng)
{
    static const char* words[] = {"USER", "PASS", "APOP", "STAT", "LIST", "RETR", "DELE", "NOOP", "LAST",
                                  "RSET", "TOP",  "UIDL", "user", "Top",  "AUTH", "CAPA", "",     "XX"};
    // 4294967297 is 2^32 + 1 and would become message 1 if cut to 32 bits; the number of twenty
    // nines does not fit 64 bits either.
    static const char* args[] = {"", " ", " 1", " 2", " 3", " 0", " -1", " 4294967297", " 99999999999999999999",
                                 " fay", " fay-pw", " ../x", " 1 0", " 2 -1", " 3 5", " x y z", "  1"};
    std::uniform_int_distribution<int> pick(0, 9);
    std::string line;
    // Six in ten lines are a command with an argument, three are up to 199 random bytes, and one
    // is a run of a single letter up to 19999 long.
    int kind = pick(rng);
    if (kind < 6) {
        line = std::string(words[rng() % std::size(words)]) + args[rng() % std::size(args)];
    } else if (kind < 9) {
        size_t n = rng() % 200;
        for (size_t i = 0; i < n; ++i) {
            line += static_cast<char>(rng() % 256);
        }
    } else {
        line = std::string(rng() % 20000, static_cast<char>('A' + rng() % 26));
    }
    // A newline inside would split the line into several commands, and a QUIT after it would get
    // past IsQuit, which looks at the first word only.
    for (char& ch : line) {
        if (ch == '\n') {
            ch = '.';
        }
    }
    return line;
}

TEST_F(BadInput, RandomLinesForSixtySeconds)
{
    std::atomic<long> lines{0};
    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            LineClient c;
            if (!c.Connect(port_) || c.ReadLine().empty()) {
                continue;
            }
            // About half of the sessions try to log on. All four workers use the same user, so a
            // logon may meet an overlap; the answers are not checked for that reason.
            if (rng() % 2) {
                c.Ask("USER fay");
                c.Ask("PASS fay-pw");
            }
            int count = 1 + static_cast<int>(rng() % 30);
            for (int i = 0; i < count && std::chrono::steady_clock::now() < end; ++i) {
                std::string line = RandomLine(rng);
                if (IsQuit(line)) {
                    continue; // a drop, never QUIT: marks must not be committed
                }
                if (!c.Send(line + "\r\n")) {
                    break;
                }
                c.ReadLine(2); // at least the first line of the answer
                ++lines;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 4; ++i) {
        threads.emplace_back(worker, 1234 + i);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Guards against a run in which the clients hardly got a line through and the checks below
    // would prove little.
    EXPECT_GT(lines.load(), 100);
    ASSERT_TRUE(server_->Running()) << Console().substr(0, 2000);
    ExpectIntact();
    LineClient c;
    Reach(c, 2);
    c.Send("RETR 3\r\n");
    EXPECT_EQ(c.ReadMulti(), "+OK 28 octets\r\nSubject: three\r\n\r\nthird\r\n.\r\n");
    EXPECT_EQ(c.Ask("QUIT"), "+OK localhost POP3 server signing off (3 messages left)\r\n");
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
