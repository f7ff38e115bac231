// getmail6's SimpleIMAPRetriever from two folders of zovimap4d into a
// Maildir, keeping the mail and remembering what it took: the first run
// delivers every message equal to the stored text but for line ends (only
// the delivery's Return-Path added); the second delivers only the message
// that came between, which shows the UIDs and UIDVALIDITY held across
// sessions.
#include <pwd.h>
#include <unistd.h>

#include <set>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;

std::string Unix(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

class Getmail : public Imap4ServerTest {
protected:
    // Runs getmail once; the texts delivered by this run, Return-Path off.
    std::multiset<std::string> Retrieve(const std::string& run)
    {
        std::set<std::string> old;
        for (const auto& e : std::filesystem::directory_iterator(maildir_ + "new")) {
            old.insert(e.path().string());
        }
        Result r = RunClient({"/usr/bin/getmail", "--rcfile=" + rc_, "--getmaildir=" + home_}, {"HOME=" + home_});
        EXPECT_EQ(r.exitCode, 0) << run << ": " << r.out << r.err << Console();
        std::multiset<std::string> got;
        for (const auto& e : std::filesystem::directory_iterator(maildir_ + "new")) {
            if (old.count(e.path().string())) {
                continue;
            }
            std::string text = Unix(ReadFile(e.path()));
            const std::string returnPath = "Return-Path: <unknown>\n";
            EXPECT_TRUE(text.starts_with(returnPath)) << run << ": " << text.substr(0, 200);
            got.insert(text.substr(text.starts_with(returnPath) ? returnPath.size() : 0));
        }
        return got;
    }

    std::string home_, rc_, maildir_;
};

TEST_F(Getmail, DeliversEachMessageOnceIntoAMaildir)
{
    if (!std::filesystem::exists("/usr/bin/getmail")) {
        GTEST_SKIP() << "getmail6 is not installed";
    }
    std::string maildrop = AddUser("gina", "gina-pw");
    std::filesystem::create_directories(maildrop + "INBOX");
    std::filesystem::create_directories(maildrop + "Lists");
    const std::vector<std::string> texts = {
        "From: a@example.test\r\nSubject: one\r\n\r\nbody\r\n.dot line\r\n.\r\nFrom here\r\nend\r\n",
        "Subject: nested\r\nContent-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\nContent-Type: message/rfc822\r\n\r\n"
        "Subject: inner\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nplain\r\n--b--\r\n"
        "\r\n--a--\r\n",
        "Subject: read already\r\n\r\nold\r\n",
        "Subject: 8bit \xe9\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\xe9t\xe9\r\n" + std::string(300000, 'z') + "\r\n",
        "Subject: scrambled\r\n\r\nsecret\r\n",
    };
    WriteFile(maildrop + "INBOX/0000000001-100000.MSG", texts[0]);
    WriteFile(maildrop + "INBOX/0000000003-000000.MSG", texts[1]);
    WriteFile(maildrop + "INBOX/0000000006-000010.MSG", texts[2]);
    WriteFile(maildrop + "Lists/0000000002-100000.MSG", texts[3]);
    WriteFile(maildrop + "Lists/0000000005-100000.MSG", scrambled::Scramble(texts[4], 0x2b));
    StartServer();

    home_ = dir_ + "/home/gina";
    maildir_ = dir_ + "/Maildir/";
    for (const char* sub : {"cur", "new", "tmp"}) {
        std::filesystem::create_directories(maildir_ + sub);
    }
    // getmail delivers as no root: the Maildir belongs to nobody.
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(maildir_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const auto& e : std::filesystem::directory_iterator(maildir_)) {
        ASSERT_EQ(chown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    rc_ = home_ + "/getmailrc";
    WriteFile(rc_, "[retriever]\ntype = SimpleIMAPRetriever\nserver = 127.0.0.1\nport = " + std::to_string(port_) +
                       "\nusername = gina\npassword = gina-pw\nmailboxes = (\"INBOX\", \"Lists\")\n"
                       "record_mailbox = false\n"
                       "[destination]\ntype = Maildir\npath = " + maildir_ + "\nuser = nobody\n"
                       "[options]\nread_all = false\ndelete = false\ndelivered_to = false\nreceived = false\n"
                       "verbose = 2\n");

    std::multiset<std::string> want;
    for (const std::string& text : texts) {
        want.insert(Unix(text));
    }
    EXPECT_EQ(Retrieve("first"), want);

    // The second run takes only the new message, by its UID.
    const std::string late = "Subject: late\r\n\r\nnew\r\n";
    WriteFile(maildrop + "Lists/0000000009-100000.MSG", late);
    EXPECT_EQ(Retrieve("second"), std::multiset<std::string>{Unix(late)});
}

} // namespace
