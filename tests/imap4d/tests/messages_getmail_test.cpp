// getmail6's SimpleIMAPRetriever against zovimap4d into a Maildir: every
// message of INBOX delivered equal to the stored text but for line ends,
// with no header added but the delivery's Return-Path.
#include <pwd.h>
#include <unistd.h>

#include <set>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;

// Drops a CR only when an LF follows at once. A lone CR stays, also as the last byte: "a\r\r\nb"
// becomes "a\r\nb".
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

class MessagesGetmail : public Imap4ServerTest {};

TEST_F(MessagesGetmail, DeliversEveryMessageIntoAMaildir)
{
    if (!std::filesystem::exists("/usr/bin/getmail")) {
        GTEST_SKIP() << "getmail6 is not installed";
    }
    std::string maildrop = AddUser("gina", "gina-pw");
    std::string inbox = maildrop + "INBOX/";
    std::filesystem::create_directories(inbox);
    // The first text has lines that start with a dot and one that is only a dot, which must come
    // through unchanged and must not end the message early.
    const std::vector<std::string> texts = {
        "From: a@example.test\r\nSubject: one\r\n\r\nbody\r\n.dot line\r\n.\r\nend\r\n",
        "Subject: two\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\npart\r\n--b--\r\n",
        "Subject: scrambled\r\n\r\nsecret\r\n",
    };
    WriteFile(inbox + "0000000001-100000.MSG", texts[0]);
    // The 1 in the flag digits marks this message as seen; it has to be delivered like the others.
    // The numbers 1, 3 and 8 leave gaps on purpose of the check that messages are not assumed to
    // be consecutive.
    WriteFile(inbox + "0000000003-000010.MSG", texts[1]);
    // Stored scrambled but compared below with the plain texts[2], so the test passes only if the
    // server restores the text.
    WriteFile(inbox + "0000000008-100000.MSG", scrambled::Scramble(texts[2], 0x2b));
    StartServer();

    std::string home = dir_ + "/home/gina";
    std::string maildir = dir_ + "/Maildir/";
    // getmail doesn't create a Maildir; all three subdirectories must be there before it runs.
    for (const char* sub : {"cur", "new", "tmp"}) {
        std::filesystem::create_directories(maildir + sub);
    }
    // getmail delivers as no root: the Maildir belongs to nobody.
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const auto& e : std::filesystem::recursive_directory_iterator(maildir)) {
        ASSERT_EQ(chown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // The recursive iterator yields what is below the directory but not the directory itself, so
    // the top needs its own chown.
    ASSERT_EQ(chown(maildir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    std::string rc = home + "/getmailrc";
    // delivered_to and received are switched off because getmail would otherwise add those headers
    // and no text would match.
    WriteFile(rc, "[retriever]\ntype = SimpleIMAPRetriever\nserver = 127.0.0.1\nport = " + std::to_string(port_) +
                      "\nusername = gina\npassword = gina-pw\nmailboxes = (\"INBOX\",)\nrecord_mailbox = false\n"
                      "[destination]\ntype = Maildir\npath = " + maildir +
                      "\nuser = nobody\n[options]\nread_all = true\ndelete = false\ndelivered_to = false\nreceived = false\n"
                      "verbose = 2\n");
    Result r = RunClient({"/usr/bin/getmail", "--rcfile=" + rc, "--getmaildir=" + home}, {"HOME=" + home});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << Console();

    // A multiset ignores the order of the files but counts copies, so a message delivered twice
    // fails as surely as a lost one.
    std::multiset<std::string> fetched;
    for (const auto& e : std::filesystem::directory_iterator(maildir + "new")) {
        // The Return-Path line is the delivery's own, not the server's.
        std::string text = Unix(ReadFile(e.path()));
        const std::string returnPath = "Return-Path: <unknown>\n";
        EXPECT_TRUE(text.starts_with(returnPath)) << text;
        // The EXPECT above doesn't stop the test, so the prefix is cut only if it is there;
        // otherwise the whole text goes into the comparison.
        fetched.insert(text.substr(text.starts_with(returnPath) ? returnPath.size() : 0));
    }
    std::multiset<std::string> want;
    for (const std::string& text : texts) {
        want.insert(Unix(text));
    }
    EXPECT_EQ(fetched, want) << r.out;
}

} // namespace
