// curl's imap:// against zovimap4d: the folder listing it asks for by
// default, logged on by CRAM-MD5 and by AUTH=LOGIN, and custom CREATE,
// STATUS and NAMESPACE requests, whose untagged answers curl prints.
#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;

class MailboxCurl : public Imap4ServerTest {
protected:
    // The maildrop is filled before StartServer, so the server meets the message and both folder
    // trees at its first logon.
    void SetUp() override
    {
        Imap4ServerTest::SetUp();
        maildrop_ = AddUser("carl", "carl-pw", "carl-pw");
        WriteFile(maildrop_ + "B1.MSG", "Subject: one\r\n\r\nbody\r\n.\r\n");
        // One call makes Lists and Lists/zov, and the listing must show both, the parent as a
        // folder of its own.
        std::filesystem::create_directories(maildrop_ + "Lists/zov");
        std::filesystem::create_directories(maildrop_ + "Sent Items");
        StartServer();
    }
    // Each call is a new curl process with its own logon. The URL names no mailbox, so curl sends
    // its default LIST unless `extra` brings -X with another command.
    Result Curl(const std::vector<std::string>& extra)
    {
        // With -s and -S curl drops the progress meter but still writes errors to stderr, which
        // the tests print; --max-time ends a transfer that hangs.
        std::vector<std::string> argv = {"/usr/bin/curl",
                                         "-s",
                                         "-S",
                                         "--max-time",
                                         "60",
                                         "-u",
                                         "carl:carl-pw",
                                         "imap://127.0.0.1:" + std::to_string(port_) + "/"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunClient(argv);
    }
    std::string maildrop_;
};

// Compared as one string, so the order of the folders, the quotes and the line ends all count.
const std::string kListing = "* LIST () \"/\" \"INBOX\"\r\n"
                             "* LIST () \"/\" \"Lists\"\r\n"
                             "* LIST () \"/\" \"Lists/zov\"\r\n"
                             "* LIST () \"/\" \"Sent Items\"\r\n";

TEST_F(MailboxCurl, ListByCramMd5AndByAuthLogin)
{
    for (const char* mechanism : {"AUTH=CRAM-MD5", "AUTH=LOGIN"}) {
        Result r = Curl({"--login-options", mechanism});
        ASSERT_EQ(r.exitCode, 0) << mechanism << ": " << r.err << Console();
        EXPECT_EQ(r.out, kListing) << mechanism;
    }
    EXPECT_EQ(Console().find("carl-pw"), std::string::npos);
}

TEST_F(MailboxCurl, CustomCreateStatusAndNamespace)
{
    Result create = Curl({"-X", "CREATE Lists/new/deep"});
    ASSERT_EQ(create.exitCode, 0) << create.err << Console();
    // Lists/new did not exist before, so one CREATE has to make the missing parent as well.
    EXPECT_TRUE(std::filesystem::is_directory(maildrop_ + "Lists/new/deep"));
    Result again = Curl({"-X", "CREATE Lists/new/deep"});
    EXPECT_NE(again.exitCode, 0) << "a NO answer fails the transfer: " << again.out;

    Result status = Curl({"-X", "STATUS INBOX (UIDNEXT MESSAGES)"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    // The answer puts MESSAGES first although the request named UIDNEXT first. The single message
    // has UID 1, hence UIDNEXT 2.
    EXPECT_EQ(status.out, "* STATUS INBOX (MESSAGES 1 UIDNEXT 2)\r\n");
    Result quoted = Curl({"-X", "STATUS \"Sent Items\" (MESSAGES)"});
    ASSERT_EQ(quoted.exitCode, 0) << quoted.err;
    EXPECT_EQ(quoted.out, "* STATUS \"Sent Items\" (MESSAGES 0)\r\n");

    Result ns = Curl({"-X", "NAMESPACE"});
    ASSERT_EQ(ns.exitCode, 0) << ns.err;
    // One personal namespace with an empty prefix and "/" as separator; the two NILs say there are
    // none for other users or shared folders.
    EXPECT_EQ(ns.out, "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n");
}

} // namespace
