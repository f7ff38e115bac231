// Python's imaplib against zovimap4d: each mailbox command as a client uses
// it, two sessions of one user, and names that must not become paths.
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;

const std::string kMailboxClient = kSource + "/tests/imap4d/mailbox_imaplib.py";

class MailboxImaplib : public Imap4ServerTest {
protected:
    // The first argument picks the scenario in the Python client; port, user and password follow,
    // then whatever that scenario needs. The client's own checks reach the test as its exit code.
    Result Scenario(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {kPython, kMailboxClient};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunClient(argv);
    }
    // Every path below `dir` with its content (directories as "/"), but
    // for what a logon sets up: INBOX and the import index.
    static std::map<std::string, std::string> Tree(const std::string& dir, const std::string& maildrop = "")
    {
        // Keyed by full path, so comparing two maps with == shows an added, a removed and a
        // changed file alike.
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            std::string path = e.path().string();
            // The iterator still descends into INBOX after the skip, but the paths below it start
            // with the same prefix and are left out too.
            if (!maildrop.empty() && (path.starts_with(maildrop + "INBOX") || path == maildrop + "imap.idx")) {
                continue;
            }
            out[path] = e.is_directory() ? "/" : ReadFile(e.path());
        }
        return out;
    }
};

TEST_F(MailboxImaplib, EachCommand)
{
    std::string maildrop = AddUser("ann", "ann-secret");
    for (int i = 1; i <= 3; ++i) {
        WriteFile(maildrop + "B" + std::to_string(i) + ".MSG",
                  "Subject: " + std::to_string(i) + "\r\n\r\nbody\r\n.\r\n");
    }
    StartServer();
    Result r = Scenario({"commands", std::to_string(port_), "ann", "ann-secret"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << Console();
    // RENAME INBOX took the messages and INBOX/Sub; INBOX is left empty.
    EXPECT_TRUE(std::filesystem::exists(maildrop + "Archive/0000000001-100000.MSG"));
    EXPECT_TRUE(std::filesystem::is_directory(maildrop + "Archive/Sub"));
    // is_empty throws when the path is missing, so this also requires that INBOX itself still
    // exists after the rename.
    EXPECT_TRUE(std::filesystem::is_empty(maildrop + "INBOX"));
    EXPECT_TRUE(std::filesystem::is_directory(maildrop + "Attic"));
    EXPECT_FALSE(std::filesystem::exists(maildrop + "Projects/2024"));
}

TEST_F(MailboxImaplib, TwoSessionsSeeEachOtherAndNoopReportsNewMail)
{
    std::string maildrop = AddUser("bob", "bob-secret");
    WriteFile(maildrop + "B1.MSG", "Subject: first\r\n\r\nbody\r\n.\r\n");
    StartServer();
    Result r = Scenario({"noop", std::to_string(port_), "bob", "bob-secret", maildrop});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << Console();
    std::vector<std::string> messages;
    for (const auto& e : std::filesystem::directory_iterator(maildrop + "INBOX")) {
        // Only the ten digits in front of the name are kept, so the flags after them don't matter
        // to the comparison.
        if (e.path().extension() == ".MSG") {
            messages.push_back(e.path().filename().string().substr(0, 10));
        }
    }
    // directory_iterator gives no fixed order. The digits are zero-padded, so sorting them as text
    // is sorting by number.
    std::sort(messages.begin(), messages.end());
    // Number 1 has to be gone and 2 to 4 present: a removed message's number is not handed out
    // again.
    EXPECT_EQ(messages, (std::vector<std::string>{"0000000002", "0000000003", "0000000004"}));
}

TEST_F(MailboxImaplib, BadNamesChangeNothingOutsideTheMailbox)
{
    std::string maildrop = AddUser("eve", "eve-secret");
    // Beside /home and not below it, so a change here can only come from a name that led out of
    // the user's tree.
    std::string outside = dir_ + "/outside";
    std::filesystem::create_directories(outside + "/b");
    WriteFile(outside + "/keep", "keep");
    std::filesystem::create_directories(maildrop + "Work");
    // A link inside the maildrop gives the client a plain name that leads outside without any ".."
    // in it.
    ASSERT_EQ(symlink(outside.c_str(), (maildrop + "link").c_str()), 0);
    StartServer();
    // Taken before the client's logon, which is why Tree has to leave out INBOX and imap.idx: they
    // would differ afterwards without any bad name at work.
    std::map<std::string, std::string> before = Tree(dir_ + "/home", maildrop);
    // The snapshot of /home can't stand in for this one: recursive_directory_iterator doesn't
    // follow directory links, so there `link` is a single entry and nothing behind it is read.
    std::map<std::string, std::string> outsideBefore = Tree(outside);
    Result r = Scenario({"badnames", std::to_string(port_), "eve", "eve-secret"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << Console();
    EXPECT_EQ(Tree(outside), outsideBefore);
    EXPECT_EQ(Tree(dir_ + "/home", maildrop), before);
}

// $Shared names the shared root; only "W" after it lets the user change it.
TEST_F(MailboxImaplib, SharedFoldersOfTheSharedFile)
{
    std::string root = dir_ + "/shared";
    std::filesystem::create_directories(root + "/news/local");
    std::filesystem::create_directories(root + "/staff");
    WriteFile(root + "/news/0000000001-100000.MSG", "Subject: shared\r\n\r\nnews\r\n");
    WriteFile(root + "/news/uid", "2");
    std::string reader = AddUser("rita", "rita-pw");
    // Both users point at the same root, and the two files differ only in the " W" after the path.
    WriteFile(reader + "$Shared", root + "\r\n");
    std::string writer = AddUser("walt", "walt-pw");
    WriteFile(writer + "$Shared", root + " W\r\n");
    StartServer();
    std::map<std::string, std::string> before = Tree(root);
    // The reader goes first, while the root still holds its starting content; the writer's run
    // changes it, and `before` would no longer fit.
    Result ro = Scenario({"shared", std::to_string(port_), "rita", "rita-pw", "ro"});
    ASSERT_EQ(ro.exitCode, 0) << ro.out << ro.err << Console();
    // No maildrop is passed to Tree, so nothing is left out: even a bookkeeping file written below
    // the root by a reader fails this.
    EXPECT_EQ(Tree(root), before);
    Result rw = Scenario({"shared", std::to_string(port_), "walt", "walt-pw", "rw"});
    ASSERT_EQ(rw.exitCode, 0) << rw.out << rw.err << Console();
    EXPECT_TRUE(std::filesystem::is_directory(root + "/renamed/deep"));
    EXPECT_FALSE(std::filesystem::exists(writer + "mine"));
}

} // namespace
