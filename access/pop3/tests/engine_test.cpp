// The POP3 command engine over a socket pair: wrong-state and argument
// replies, a whole transaction with marks, listings and LAST, message
// numbers, APOP, refused logons, the overlap, QUIT and the drop without
// QUIT, and the command log.
#include <chrono>
#include <climits>
#include <functional>
#include <vector>

#include "access/maildrop/logon.h"
#include "access/pop3/tests/engine_fixture.h"
#include "platform/base/asciicase.h"

namespace {

// Checks the engine by comparing whole replies byte for byte, then the files left in the maildrop
// and the logs. A typical test puts messages on disk, logs on as ann and plays command lines,
// often from a table that Expect sends in order through one session. Since a line acts on the
// state left by the line before, rows cannot be moved freely. Later checks look at the state
// number, the message files and $LockFile, which show whether deletions were committed and the
// lock released.
const std::string kWrong = "-ERR unknown or invalid command in this state ";

std::string Wrong(const std::string& echo) { return kWrong + "[" + echo + "]\r\n"; }

struct Exchange {
    std::string line;
    std::string reply;
};

void Expect(Pop3Session& s, const std::vector<Exchange>& table, const char* where)
{
    for (const Exchange& e : table) {
        EXPECT_EQ(s.Say(e.line), e.reply) << where << ": [" << e.line << "]";
    }
}

using Pop3Engine = Pop3EngineTest;

TEST_F(Pop3Engine, RepliesOutsideTheirState)
{
    // The body is 6 octets: "a" CR LF is 3 and the closing dot line is 3 more. Octet counts in
    // replies include that dot line.
    PutMessages({"a\r\n.\r\n"});
    const std::string tooFew = "-ERR too few arguments for the USER command\r\n";
    Pop3Session s;
    // Arguments are checked before the state: STAT x complains of its argument, plain STAT of the
    // state. Refusals differ in their echo: LIST 1 comes back whole, UIDL 1 as UIDL alone. The 200
    // letters are cut to 80. A leading blank makes PASS an unknown command, yet its argument is
    // still masked.
    Expect(s,
           {
               {"PASS secret", Wrong("PASS")},
               {"STAT", Wrong("STAT")},
               {"stat", Wrong("stat")},
               {"STAT x", "-ERR too many arguments for the STAT command\r\n"},
               {"last 1", "-ERR too many arguments for the last command\r\n"},
               {"LAST", Wrong("LAST")},
               {"LIST", Wrong("LIST")},
               {"LIST 1", Wrong("LIST 1")},
               {"UIDL 1", Wrong("UIDL")},
               {"RETR 1", Wrong("RETR 1")},
               {"TOP 1 2", Wrong("TOP 1 2")},
               {"DELE 1", Wrong("DELE 1")},
               {"NOOP", Wrong("NOOP")},
               {"RSET", Wrong("RSET")},
               {"", Wrong("")},
               {"CAPA", Wrong("CAPA")},
               {"XYZZY a b", Wrong("XYZZY a b")},
               {std::string(200, 'Z'), Wrong(std::string(80, 'Z'))},
               // Echoes never carry a credential.
               {"AUTH PLAIN AGFubgBhbm5wdw==", Wrong("AUTH PLAIN ****")},
               {" PASS secret", Wrong(" PASS ****")},
               {"USER", tooFew},
               {"USER ", tooFew},
               {"APOP", tooFew},
               {"APOP ann", tooFew},
               {"APOP ", tooFew},
           },
           "state 0");
    EXPECT_EQ(s.State().nState, 0);
    EXPECT_EQ(s.Say("user ann"), "+OK Password required for ann\r\n");
    Expect(s,
           {
               {"USER bob", Wrong("USER")},
               {"APOP ann 0123", Wrong("APOP")},
               {"STAT", Wrong("STAT")},
               {"RETR 1", Wrong("RETR 1")},
           },
           "state 1");
    EXPECT_EQ(s.State().nState, 1);
    EXPECT_EQ(s.Say("pass annpw"), "+OK ann's mailbox has 1 message(s) (6 octets)\r\n");
    Expect(s,
           {
               {"USER ann", Wrong("USER")},
               {"PASS annpw", Wrong("PASS")},
               {"APOP ann 0123", Wrong("APOP")},
               {"AUTH LOGIN", Wrong("AUTH LOGIN")},
               {"NOOP", "+OK\r\n"},
               {"noop", "+OK\r\n"},
           },
           "state 2");
    // The command text ends at a NUL byte.
    EXPECT_EQ(s.Say(std::string("STAT\0 junk\r\n", 12), true), "+OK 1 6\r\n");
    // The explicit length 7 covers the NUL, four letters and CR LF; a plain literal would end at
    // the NUL. With the NUL first, the command text is empty and NOOP is not run.
    EXPECT_EQ(s.Say(std::string("\0NOOP\r\n", 7), true), Wrong(""));
}

TEST_F(Pop3Engine, TransactionWithMarksListingsAndQuit)
{
    // The sizes are 6+2+5+3 = 16, 6+2+5+5+3 = 21 and 6+2+7+3 = 18 octets, 55 together; the replies
    // below build on them.
    PutMessages({"A: 1\r\n\r\none\r\n.\r\n", "B: 2\r\n\r\ntwo\r\ntwo\r\n.\r\n", "C: 3\r\n\r\nthree\r\n.\r\n"});
    Pop3Session s;
    EXPECT_EQ(s.Say("USER ANN"), "+OK Password required for ANN\r\n");
    EXPECT_EQ(s.Say("PASS annpw"), "+OK ANN's mailbox has 3 message(s) (55 octets)\r\n");
    // A marked message keeps its number but leaves the totals: without message 2 the size is 55 -
    // 21 = 34, and 1 and 3 are still listed under their own numbers. LAST reports the highest
    // number read, not the latest, so RETR 3 then RETR 1 gives 3. RSET clears the marks and LAST.
    // TOP counts as reading too.
    Expect(s,
           {
               {"STAT", "+OK 3 55\r\n"},
               {"LIST", "+OK 3 messages (55 octets)\r\n1 16\r\n2 21\r\n3 18\r\n.\r\n"},
               {"LIST 2", "+OK 2 21\r\n"},
               {"UIDL", "+OK unique-id listing follows\r\n1 1.MSG\r\n2 2.MSG\r\n3 3.MSG\r\n.\r\n"},
               {"UIDL 3", "+OK 3 3.MSG\r\n"},
               {"LAST", "+OK 0\r\n"},
               {"DELE 2", "+OK\r\n"},
               {"DELE 2", "-ERR command doesn't exist.\r\n"},
               {"RETR 2", "-ERR command doesn't exist.\r\n"},
               {"LIST 2", "-ERR command doesn't exist.\r\n"},
               {"STAT", "+OK 2 34\r\n"},
               {"LIST", "+OK 2 messages (34 octets)\r\n1 16\r\n3 18\r\n.\r\n"},
               {"UIDL", "+OK unique-id listing follows\r\n1 1.MSG\r\n3 3.MSG\r\n.\r\n"},
               {"RETR 3", "+OK 18 octets\r\nC: 3\r\n\r\nthree\r\n.\r\n"},
               {"RETR 1", "+OK 16 octets\r\nA: 1\r\n\r\none\r\n.\r\n"},
               {"LAST", "+OK 3\r\n"},
               {"RSET", "+OK\r\n"},
               {"LAST", "+OK 0\r\n"},
               {"STAT", "+OK 3 55\r\n"},
               {"TOP 2 0", "+OK\r\nB: 2\r\n\r\n.\r\n"},
               {"TOP 2 1", "+OK\r\nB: 2\r\n\r\ntwo\r\n.\r\n"},
               {"LAST", "+OK 2\r\n"},
               {"DELE 1", "+OK\r\n"},
               {"DELE 3", "+OK\r\n"},
           },
           "transaction");
    EXPECT_EQ(s.Say("QUIT"), "+OK localhost POP3 server signing off (1 messages left)\r\n");
    EXPECT_EQ(s.LastResult(), 0);
    EXPECT_EQ(s.State().nState, 5);
    // The session object is still open here, so the files and the lock are gone as soon as QUIT is
    // answered, without waiting for End.
    EXPECT_FALSE(Exists(dir_ + "1.MSG"));
    EXPECT_TRUE(Exists(dir_ + "2.MSG"));
    EXPECT_FALSE(Exists(dir_ + "3.MSG"));
    EXPECT_FALSE(Exists(dir_ + "$LockFile"));
}

TEST_F(Pop3Engine, MessageNumbersAreRangeChecked)
{
    PutMessages({"1\r\n.\r\n", "2\r\n.\r\n", "3\r\n.\r\n"});
    Pop3Session s;
    ASSERT_TRUE(s.LogOn("ann", "annpw"));
    const std::string bad = "-ERR command doesn't exist.\r\n";
    // 18446744073709551617 is 2^64 + 1 and would wrap to 1 in 64 bits, marking the first message.
    // Parsing skips extra blanks and stops at the first non-digit, so 3trailing means 3. For TOP,
    // a missing or negative line count is accepted but a huge one is refused. LIST with one blank
    // still lists everything.
    Expect(s,
           {
               {"RETR 0", bad},
               {"RETR -1", bad},
               {"RETR", bad},
               {"RETR ", bad},
               {"RETR x", bad},
               {"RETR 4", bad},
               {"RETR 4294967297", bad}, // would wrap to 1 in 32 bits
               {"RETR 99999999999999999999999", bad},
               {"DELE 18446744073709551617", bad},
               {"TOP", bad},
               {"TOP 1 99999999999999999999", bad},
               {"LIST  ", bad}, // long enough to hold a number, but none
               {"UIDL x", bad},
               {"RETR  2", "+OK 6 octets\r\n2\r\n.\r\n"},
               {"RETR 3trailing", "+OK 6 octets\r\n3\r\n.\r\n"},
               {"TOP 1", "+OK\r\n1\r\n.\r\n"},
               {"TOP 1 -5", "+OK\r\n1\r\n.\r\n"},
               {"LIST ", "+OK 3 messages (18 octets)\r\n1 6\r\n2 6\r\n3 6\r\n.\r\n"},
           },
           "numbers");
}

TEST_F(Pop3Engine, ApopOverTheGreetingStamp)
{
    PutMessages({"x\r\n.\r\n"});
    WriteFile(dir_ + "apop.dat", Scramble("annpw", 0x31));
    const char* stamp = "<77.5@localhost>";
    char digest[33];
    Md5Hex((std::string(stamp) + "annpw").c_str(), digest);
    std::string upper = FoldUpper(digest);
    {
        Pop3Session s(stamp);
        EXPECT_EQ(s.Say("APOP ann " + upper), "-ERR ann logon failed (-1) in PASS\r\n");
        EXPECT_EQ(s.Say("APOP bob " + std::string(digest)), "-ERR bob logon failed (-1) in PASS\r\n");
        EXPECT_EQ(s.Say("APOP ../x " + std::string(digest)), "-ERR ../x logon failed (-1) in PASS\r\n");
        // A retry is checked against the same stamp.
        EXPECT_EQ(s.Say("APOP ann " + std::string(digest)), "+OK ann's mailbox has 1 message(s) (6 octets)\r\n");
        EXPECT_EQ(std::string(s.State().szStamp), stamp);
        EXPECT_EQ(s.State().szPassword[0], '\0') << "no password kept after the logon";
    }
    // A file password that is not the account's fails the account check.
    WriteFile(dir_ + "APOP.DAT", "other");
    std::filesystem::remove(dir_ + "apop.dat");
    Md5Hex((std::string(stamp) + "other").c_str(), digest);
    Pop3Session s(stamp);
    EXPECT_EQ(s.Say("APOP ann " + std::string(digest)), "-ERR ann logon failed (1326) in PASS\r\n");
}

TEST_F(Pop3Engine, RefusedLogons)
{
    // nobatch will give the right password but is added with the flag false, which ends in 1385
    // instead of the 1326 of a wrong password.
    AddMailUser("nobatch", "pw", false);
    std::string offDir = AddMailUser("off", "pw");
    WriteFile(offDir + "$offpop3", "");
    struct Case {
        std::string user;
        std::string password;
        std::string reply;
    } cases[] = {
        {"ann", "wrong", "-ERR ann logon failed (1326) in PASS\r\n"},
        {"ann", "", "-ERR ann logon failed (1326) in PASS\r\n"},
        {"../x", "annpw", "-ERR ../x logon failed (1326) in PASS\r\n"},
        {"a/b", "annpw", "-ERR a/b logon failed (1326) in PASS\r\n"},
        {"..", "annpw", "-ERR .. logon failed (1326) in PASS\r\n"},
        {"nobody", "annpw", "-ERR nobody logon failed (1326) in PASS\r\n"},
        {"nobatch", "pw", "-ERR nobatch logon failed (1385) in PASS\r\n"},
        {"off", "pw", "-ERR off logon failed (-1) in PASS\r\n"},
    };
    // One session serves all the cases, since a refused PASS goes back to state 0 and the next
    // USER is accepted. Unknown users and names with path parts get the same 1326 as a wrong
    // password.
    Pop3Session s;
    for (const Case& c : cases) {
        EXPECT_EQ(s.Say("USER " + c.user), "+OK Password required for " + c.user + "\r\n");
        EXPECT_EQ(s.Say("PASS " + c.password), c.reply) << c.user;
        EXPECT_EQ(s.State().nState, 0) << c.user;
    }
    // Twenty wrong passwords in a row change nothing for the right one.
    for (int i = 0; i < 20; ++i) {
        s.Say("USER ann");
        ASSERT_EQ(s.Say("PASS wrong" + std::to_string(i)), "-ERR ann logon failed (1326) in PASS\r\n");
    }
    EXPECT_TRUE(s.LogOn("ann", "annpw"));
}

TEST(Pop3LogonDelay, DoublesUpToEightUnits)
{
    using std::chrono::milliseconds;
    const milliseconds expected[] = {milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                     milliseconds(8000), milliseconds(8000), milliseconds(8000)};
    for (unsigned n = 1; n <= std::size(expected); ++n) {
        EXPECT_EQ(LogonFailureDelay(n), expected[n - 1]) << n;
    }
    EXPECT_EQ(LogonFailureDelay(UINT_MAX), milliseconds(8000));
}

// Each failed PASS or APOP of a connection waits longer before its reply;
// a new connection starts again at one unit.
TEST_F(Pop3Engine, FailedLogonsAnswerAfterAGrowingPause)
{
    using namespace std::chrono;
    SetLogonDelayUnit(milliseconds(40));
    Pop3Session s;
    const milliseconds least[] = {milliseconds(40), milliseconds(80), milliseconds(160), milliseconds(320)};
    for (int i = 0; i < 4; ++i) {
        if (i != 2) {
            s.Say("USER ann");
        }
        auto begin = steady_clock::now();
        // APOP counts as PASS does.
        std::string reply = i == 2 ? s.Say("APOP ann 0123456789abcdef0123456789abcdef") : s.Say("PASS wrong");
        EXPECT_GE(steady_clock::now() - begin, least[i]) << i;
        EXPECT_EQ(reply.rfind("-ERR ann logon failed (", 0), 0u) << reply;
    }
    EXPECT_EQ(s.State().nLogonFailures, 4u);
    Pop3Session fresh;
    fresh.Say("USER ann");
    auto begin = steady_clock::now();
    fresh.Say("PASS wrong");
    EXPECT_GE(steady_clock::now() - begin, milliseconds(40));
    // A good password answers without a pause, whatever failed before.
    EXPECT_TRUE(s.LogOn("ann", "annpw"));
}

TEST_F(Pop3Engine, ExclusiveApopRefusesUserWithPasswordFile)
{
    AddMailUser("plain", "pw");
    WriteFile(dir_ + "apop.dat", Scramble("annpw", 0x40));
    Pop3dSettings.ExclusiveAPOP = 1;
    Pop3Session s;
    // ann has a password file, so USER is refused with the whole line echoed, not the bare verb of
    // a wrong-state refusal. The state stays 0, so plain, who has no such file, can follow.
    EXPECT_EQ(s.Say("USER ann"), Wrong("USER ann"));
    EXPECT_EQ(s.State().nState, 0);
    EXPECT_EQ(s.Say("USER plain"), "+OK Password required for plain\r\n");
}

TEST_F(Pop3Engine, OverlapGivesAnEmptyViewAndKeepsTheOthersLock)
{
    PutMessages({"a\r\n.\r\n", "b\r\n.\r\n"});
    Pop3Session first;
    ASSERT_TRUE(first.LogOn("ann", "annpw"));
    Pop3Session second;
    second.Say("USER Ann");
    EXPECT_EQ(second.Say("PASS annpw"), "-ERR Ann's logon overlap.\r\n");
    // Although PASS answers -ERR, the session is logged on in state 2 with no messages, so the
    // commands below work on an empty view.
    EXPECT_EQ(second.State().nState, 2);
    const std::string none = "-ERR no such message, only 0 messages in mailbox\r\n";
    Expect(second,
           {
               {"STAT", "+OK 0 0\r\n"},
               {"LIST", "+OK 0 messages (0 octets)\r\n.\r\n"},
               {"UIDL", "+OK unique-id listing follows\r\n.\r\n"},
               {"LIST 1", none},
               {"UIDL 1", none},
               {"RETR 1", none},
               {"TOP 1 0", none},
               {"DELE 1", none},
               {"LAST", "+OK 0\r\n"},
               {"RSET", "+OK\r\n"},
               {"QUIT", "+OK localhost POP3 server signing off (mailbox empty)\r\n"},
           },
           "overlap");
    // Ending the second session must leave $LockFile alone, because it belongs to the first one,
    // which goes on working and removes it at its own QUIT.
    second.End();
    EXPECT_TRUE(Exists(dir_ + "$LockFile"));
    EXPECT_EQ(first.Say("RETR 2"), "+OK 6 octets\r\nb\r\n.\r\n");
    EXPECT_EQ(first.Say("DELE 1"), "+OK\r\n");
    EXPECT_EQ(first.Say("QUIT"), "+OK localhost POP3 server signing off (1 messages left)\r\n");
    EXPECT_FALSE(Exists(dir_ + "1.MSG"));
    EXPECT_FALSE(Exists(dir_ + "$LockFile"));
}

// Unique ids are 0x21-0x7E only (RFC 1939): other bytes and "%" are
// escaped, the same way in every session; printable names up to 70
// characters stay as they are.
TEST_F(Pop3Engine, UniqueIdsArePrintableAndStable)
{
    const std::string seventy = std::string(66, 'n') + ".MSG";
    struct Case {
        std::string name;
        std::string id;
    } cases[] = {
        {"a b.MSG", "a%20b.MSG"},
        {"tab\t.MSG", "tab%09.MSG"},
        {"c\x7f\xe9.MSG", "c%7F%E9.MSG"},
        {"100%.MSG", "100%25.MSG"},
        {"plain-ok_!~.MSG", "plain-ok_!~.MSG"},
        {seventy, seventy},
        {std::string(80, 'z') + ".MSG", std::string(70, 'z')},
        {std::string(68, 'w') + " x.MSG", std::string(68, 'w') + "%2"},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ + c.name, "x\r\n.\r\n");
    }
    std::string first;
    for (int session = 0; session < 2; ++session) {
        Pop3Session s;
        ASSERT_TRUE(s.LogOn("ann", "annpw"));
        std::string all = s.Say("UIDL");
        for (const Case& c : cases) {
            EXPECT_NE(all.find(" " + c.id + "\r\n"), std::string::npos) << c.id << "\n" << all;
        }
        for (char ch : all) {
            unsigned char u = static_cast<unsigned char>(ch);
            EXPECT_TRUE(u == ' ' || u == '\r' || u == '\n' || (u >= 0x21 && u <= 0x7E)) << static_cast<int>(u);
        }
        // The listing and the single form agree.
        std::string one = s.Say("UIDL 1");
        EXPECT_NE(all.find("\r\n" + one.substr(4)), std::string::npos) << one;
        if (session == 0) {
            first = all;
        } else {
            EXPECT_EQ(all, first);
        }
        EXPECT_EQ(s.Say("QUIT").rfind("+OK", 0), 0u);
    }
}

// Only an overlap and a maildrop that is not there keep their replies; a
// maildrop that cannot be opened is no empty one.
TEST_F(Pop3Engine, MaildropFailuresAreNoEmptyMaildrop)
{
    AddMailUser("homeless", "pw", true, false);
    std::string real = Root() + "/elsewhere/";
    std::filesystem::create_directories(real);
    WriteFile(real + "1.MSG", "x\r\n.\r\n");
    std::string inbox = dir_.substr(0, dir_.size() - 1);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string user;
        std::string reply;
    } cases[] = {
        {"no directory yet", [] {}, "ann",
         "+OK ann's mailbox has 0 message(s) (0 octets)\r\n"},
        {"no home", [] {}, "homeless", "+OK homeless's mailbox has 0 message(s) (0 octets)\r\n"},
        {"symlinked maildrop", [&] { std::filesystem::create_directory_symlink(real, inbox); }, "ann",
         "-ERR ann's maildrop is not available (symbolic link in the path)\r\n"},
        {"a file in its place", [&] { WriteFile(inbox, "no directory"); }, "ann",
         "-ERR ann's maildrop is not available (not a directory)\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(inbox);
        c.arrange();
        Pop3Session s;
        s.Say("USER " + c.user);
        EXPECT_EQ(s.Say("PASS " + std::string(c.user == "ann" ? "annpw" : "pw")), c.reply) << c.what;
        EXPECT_EQ(s.State().nState, 2) << c.what;
        EXPECT_EQ(s.Say("STAT"), "+OK 0 0\r\n") << c.what;
        EXPECT_EQ(s.Say("QUIT"), "+OK localhost POP3 server signing off (mailbox empty)\r\n") << c.what;
    }
    EXPECT_TRUE(Exists(real + "1.MSG"));
    EXPECT_FALSE(Exists(real + "$LockFile"));
}

TEST_F(Pop3Engine, SessionEndsWithoutQuit)
{
    PutMessages({"a\r\n.\r\n", "b\r\n.\r\n"});
    {
        Pop3Session s;
        ASSERT_TRUE(s.LogOn("ann", "annpw"));
        EXPECT_EQ(s.Say("DELE 1"), "+OK\r\n");
        EXPECT_EQ(s.Say("DELE 2"), "+OK\r\n");
        // The state is still 2 here, so Pop3SessionEnd skips the commit, and the marks are dropped
        // with the directory. The destructor calls End again, which then does nothing.
        s.End(); // the connection dropped
    }
    EXPECT_TRUE(Exists(dir_ + "1.MSG"));
    EXPECT_TRUE(Exists(dir_ + "2.MSG"));
    EXPECT_FALSE(Exists(dir_ + "$LockFile"));
    // QUIT before logon or after deleting everything: the mailbox is empty.
    Pop3Session early;
    EXPECT_EQ(early.Say("QUIT"), "+OK localhost POP3 server signing off (mailbox empty)\r\n");
    Pop3Session all;
    ASSERT_TRUE(all.LogOn("ann", "annpw"));
    all.Say("DELE 1");
    all.Say("DELE 2");
    EXPECT_EQ(all.Say("QUIT"), "+OK localhost POP3 server signing off (mailbox empty)\r\n");
    EXPECT_FALSE(Exists(dir_ + "1.MSG"));
    EXPECT_FALSE(Exists(dir_ + "2.MSG"));
}

TEST_F(Pop3Engine, QuitTellsWhenMarkedMessagesStay)
{
    PutMessages({"a\r\n.\r\n", "b\r\n.\r\n"});
    Pop3Session s;
    ASSERT_TRUE(s.LogOn("ann", "annpw"));
    s.Say("DELE 1");
    std::filesystem::remove(dir_ + "1.MSG");
    // A directory with something in it takes the place of the message file, so neither unlink nor
    // rmdir can remove it. The failed deletion must still not keep the lock.
    std::filesystem::create_directories(dir_ + "1.MSG/sub");
    EXPECT_EQ(s.Say("QUIT"), "-ERR some deleted messages not removed\r\n");
    EXPECT_FALSE(Exists(dir_ + "$LockFile"));
}

TEST_F(Pop3Engine, MaildropThatCannotBeLockedOtherwise)
{
    // Without its directory the mailbox cannot be locked, but no other session holds it either:
    // the logon succeeds with no messages instead of giving the overlap error.
    std::filesystem::remove_all(dir_);
    Pop3Session s;
    s.Say("USER ann");
    EXPECT_EQ(s.Say("PASS annpw"), "+OK ann's mailbox has 0 message(s) (0 octets)\r\n");
    EXPECT_EQ(s.Say("STAT"), "+OK 0 0\r\n");
    EXPECT_EQ(s.Say("RETR 1"), "-ERR no such message, only 0 messages in mailbox\r\n");
    // An account without a home has no maildrop at all, never a shared one.
    AddMailUser("nohome", "pw", true, false);
    std::filesystem::create_directories(Root() + "/INETMAIL/INBOX");
    // If this message showed up in the counts below, the missing home would have led the user to a
    // shared maildrop.
    WriteFile(Root() + "/INETMAIL/INBOX/1.MSG", "shared?\r\n.\r\n");
    Pop3Session h;
    h.Say("USER nohome");
    EXPECT_EQ(h.Say("PASS pw"), "+OK nohome's mailbox has 0 message(s) (0 octets)\r\n");
    EXPECT_EQ(h.Say("LIST"), "+OK 0 messages (0 octets)\r\n.\r\n");
}

TEST_F(Pop3Engine, MessageThatVanishedIsAGeneralFailure)
{
    PutMessages({"a\r\n.\r\n"});
    Pop3Session s;
    ASSERT_TRUE(s.LogOn("ann", "annpw"));
    // The listing dates from the logon, so number 1 is still in range and the missing file is
    // noticed later. It has to be noticed before +OK is sent.
    std::filesystem::remove(dir_ + "1.MSG");
    EXPECT_EQ(s.Say("RETR 1"), "-ERR General failure on server\r\n");
    EXPECT_EQ(s.Say("TOP 1 0"), "-ERR General failure on server\r\n");
}

TEST_F(Pop3Engine, OneCommandLogLinePerCommand)
{
    Pop3dSettings.Pop3LogEnabled = 1;
    Pop3dSettings.AcceptlogEnabled = 1;
    std::filesystem::create_directories(Root() + "/spool/receivepop3");
    PutMessages({"a\r\n.\r\n"});
    Pop3Session s;
    // Nine lines, one of them empty, must give nine log lines. The indexes below follow this
    // order, so got[3] is the accepted PASS and got[6] the RETR that worked.
    std::vector<std::string> lines = {"USER ann", "PASS wrong", "USER ann", "PASS annpw", "STAT x",
                                      "RETR 9",   "RETR 1",     "",         "QUIT"};
    for (const std::string& l : lines) {
        s.Say(l);
    }
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(Root() + "/spool/pop3log")) {
        log += ReadFile(e.path());
    }
    std::vector<std::string> got;
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        got.push_back(log.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(got.size(), lines.size()) << log;
    EXPECT_EQ(log.find("wrong"), std::string::npos);
    EXPECT_EQ(log.find("annpw"), std::string::npos);
    // The traces of the logon name no password either.
    std::string trace;
    for (const auto& e : std::filesystem::directory_iterator(Root() + "/spool/receivepop3")) {
        trace += ReadFile(e.path());
    }
    EXPECT_NE(trace.find("CheckUser(ann, ****, 127.0.0.1)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("LockMailDirectory = ann, 127.0.0.1, GetBaseDirectory()"), std::string::npos);
    EXPECT_EQ(trace.find("annpw"), std::string::npos);
    EXPECT_EQ(trace.find("wrong"), std::string::npos);
    auto starts = [](const std::string& l, const std::string& p) { return l.rfind(p, 0) == 0; };
    auto ends = [](const std::string& l, const std::string& p) {
        return l.size() >= p.size() && l.compare(l.size() - p.size(), p.size(), p) == 0;
    };
    EXPECT_TRUE(starts(got[0], "ann from 127.0.0.9 USER ann [")) << got[0];
    // A command that worked has just a blank after the bracket; a failed one has its reply text
    // there, without CR LF.
    EXPECT_TRUE(ends(got[0], "] ")) << got[0];
    EXPECT_TRUE(starts(got[1], "ann from 127.0.0.9 PASS **** [")) << got[1];
    EXPECT_TRUE(ends(got[1], "] -ERR ann logon failed (1326) in PASS")) << got[1];
    EXPECT_TRUE(starts(got[3], "ann from 127.0.0.9 PASS **** OK [")) << got[3];
    EXPECT_TRUE(starts(got[4], "ann from 127.0.0.9 STAT [")) << got[4];
    EXPECT_TRUE(ends(got[4], "-ERR too many arguments for the STAT command")) << got[4];
    EXPECT_TRUE(ends(got[5], "-ERR command doesn't exist.")) << got[5];
    EXPECT_TRUE(starts(got[6], "ann from 127.0.0.9 RETR 1 [")) << got[6];
    EXPECT_TRUE(ends(got[6], "] ")) << got[6];
    EXPECT_TRUE(starts(got[8], "ann from 127.0.0.9 QUIT [")) << got[8];
}

} // namespace
