// curl and fetchmail against zovpop3d: curl's LIST, RETR, UIDL and TOP
// after the APOP logon it picks from the greeting's stamp (a line longer
// than poplib accepts comes through whole), and fetchmail emptying a
// maildrop, after which no message and no lock is left.
#include "tests/pop3d/tests/pop3-e2e.h"

namespace {

using namespace pop3test;

// Drives two real mail clients against the server and compares what they deliver with the files
// put into the maildrop. Curl() runs one curl process, and so one session, per call: the path
// picks a message and extra options replace the command. The curl test only reads, so the files
// must stay as they were; the fetchmail test removes each message and then logs on again with the
// raw client to see that the maildrop is free.
class Clients : public Pop3ServerTest {
protected:
    Result Curl(const std::vector<std::string>& extra, const std::string& path = "")
    {
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-S", "--max-time", "60", "-u", "carl:carl-pw",
                                         "pop3://127.0.0.1:" + std::to_string(port_) + "/" + path};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunClient(argv);
    }
};

TEST_F(Clients, CurlListRetrUidlTopOverApop)
{
    std::string maildrop = AddUser("carl", "carl-pw");
    // APOP sends a digest of the greeting's stamp and the password, so the server needs the
    // password itself and not just a hash of it; this file supplies it.
    WriteFile(maildrop + "apop.dat", Scramble("carl-pw", 0x2b));
    std::string longLine(5000, 'w');
    const std::string first = "Subject: first\r\nX-A: 1\r\n\r\nbody\r\n..dotted\r\n.\r\n";
    const std::string second = "Subject: long\r\n\r\n" + longLine + "\r\n\xc3\xa4\xff\r\n.\r\n";
    WriteFile(maildrop + "1.MSG", first);
    WriteFile(maildrop + "2.MSG", second);
    StartServer();

    Result list = Curl({});
    ASSERT_EQ(list.exitCode, 0) << list.err << Console();
    // The sizes are those of the stored files, 45 and 5027 bytes, with the stuffed dot and the
    // closing dot line that curl removes from a download.
    EXPECT_EQ(list.out, "1 " + std::to_string(first.size()) + "\r\n2 " + std::to_string(second.size()) + "\r\n");

    Result retr = Curl({}, "2");
    ASSERT_EQ(retr.exitCode, 0) << retr.err;
    EXPECT_EQ(retr.out, "Subject: long\r\n\r\n" + longLine + "\r\n\xc3\xa4\xff\r\n");
    Result retr1 = Curl({}, "1");
    EXPECT_EQ(retr1.out, "Subject: first\r\nX-A: 1\r\n\r\nbody\r\n.dotted\r\n");

    Result uidl = Curl({"-X", "UIDL"});
    ASSERT_EQ(uidl.exitCode, 0) << uidl.err;
    EXPECT_EQ(uidl.out, "1 1.MSG\r\n2 2.MSG\r\n");

    Result top = Curl({"-X", "TOP 1 0"});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    EXPECT_EQ(top.out, "Subject: first\r\nX-A: 1\r\n\r\n");

    // Every logon was APOP: no USER and no password on the wire.
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/var/spool/zov/mail/pop3log")) {
        log += ReadFile(e.path());
    }
    // The log directory is filled because the base fixture sets Pop3LogEnabled before the server
    // starts.
    EXPECT_NE(log.find("carl from 127.0.0.1 APOP carl "), std::string::npos) << log;
    EXPECT_EQ(log.find("USER carl"), std::string::npos) << log;
    EXPECT_EQ(log.find("carl-pw"), std::string::npos) << log;
    // Nothing was deleted.
    EXPECT_EQ(ReadFile(maildrop + "1.MSG"), first);
    EXPECT_EQ(ReadFile(maildrop + "2.MSG"), second);
    EXPECT_EQ(StopServer(), 0);
}

TEST_F(Clients, FetchmailEmptiesTheMaildrop)
{
    std::string maildrop = AddUser("dora", "dora-pw");
    for (int i = 1; i <= 5; ++i) {
        WriteFile(maildrop + "m" + std::to_string(i) + ".MSG",
                  "Subject: fetch " + std::to_string(i) + "\r\n\r\nmarker-" + std::to_string(i) + "\r\n..dot\r\n.\r\n");
    }
    StartServer();
    std::string home = dir_ + "/fetchhome";
    std::filesystem::create_directories(home);
    std::string mbox = dir_ + "/fetched.mbox";
    std::string rc = home + "/fetchmailrc";
    // The mda line appends each message to one mbox file, so no mail server is needed for
    // delivery. Nothing here asks to keep messages, so fetchmail deletes what it has fetched.
    WriteFile(rc, "set no syslog\n"
                  "poll 127.0.0.1 with protocol pop3 port " + std::to_string(port_) + " auth password timeout 60:\n"
                  "  user \"dora\" there with password \"dora-pw\" is \"dora\" here sslproto \"\"\n"
                  "  mda \"/bin/sh -c 'cat >> " + mbox + "'\"\n");
    // fetchmail refuses a control file that other users can access.
    chmod(rc.c_str(), 0600);
    // -d0 and -N make it poll once in the foreground, so its exit marks the end of the session.
    // Exit code 0 means that mail was fetched; an empty mailbox would give 1.
    Result r = RunClient({"/usr/bin/fetchmail", "-f", rc, "--pidfile", home + "/fetchmail.pid", "-N", "-d0", "-v"},
                         {"HOME=" + home});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << Console();

    std::string fetched = ReadFile(mbox);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NE(fetched.find("marker-" + std::to_string(i)), std::string::npos) << i;
    }
    // The stored line begins with two dots. A copy still stuffed would read "\n..dot", which this
    // search does not match.
    EXPECT_NE(fetched.find("\n.dot"), std::string::npos) << "unstuffed on the way";
    // Right after it ends: no message, no lock, and a new logon is no overlap.
    auto files = Snapshot(maildrop);
    // The message after << is evaluated only on failure, when the map has a first entry to name.
    EXPECT_TRUE(files.empty()) << files.begin()->first;
    LineClient c;
    LogOn(c, "dora", "dora-pw");
    EXPECT_EQ(c.Ask("STAT"), "+OK 0 0\r\n");
    EXPECT_EQ(c.Ask("QUIT"), "+OK localhost POP3 server signing off (mailbox empty)\r\n");
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
