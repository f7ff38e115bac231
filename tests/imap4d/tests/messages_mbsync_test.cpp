// mbsync between zovimap4d's INBOX and a Maildir, twice, with new mail
// on the server and flag changes on both sides between the runs: new mail
// comes down (by Message-ID and text, none twice, none lost), flags go both
// ways, and a third run moves nothing. New mail is not pushed up: Debian's
// mbsync finds a message it appended only through APPENDUID.
#include <map>
#include <set>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;

// The message text without CR before LF and without the X-TUID line the
// syncer adds to find its uploads.
std::string Comparable(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (line.rfind("X-TUID:", 0) == 0) {
            continue;
        }
        if (line.size() >= 2 && line[line.size() - 2] == '\r') {
            line.erase(line.size() - 2, 1);
        }
        out += line;
    }
    return out;
}

std::string MessageId(const std::string& text)
{
    size_t at = text.find("Message-ID: ");
    return at == std::string::npos ? "" : text.substr(at + 12, text.find_first_of("\r\n", at) - at - 12);
}

class MessagesMbsync : public Imap4ServerTest {
protected:
    // Message-ID -> comparable text of every message file below `dir`
    // (the folder's files, or a Maildir's cur and new); a second file of
    // one Message-ID fails the test.
    std::map<std::string, std::string> Messages(const std::vector<std::string>& dirs)
    {
        std::map<std::string, std::string> out;
        for (const std::string& dir : dirs) {
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                std::string name = e.path().filename().string();
                if (!e.is_regular_file() || name == "uid" || name[0] == '.') {
                    continue;
                }
                std::string text = ReadFile(e.path());
                std::string id = MessageId(text);
                EXPECT_EQ(out.count(id), 0u) << "twice: " << id << " in " << dir;
                out[id] = Comparable(text);
            }
        }
        return out;
    }
    std::set<std::string> Names(const std::vector<std::string>& dirs)
    {
        std::set<std::string> out;
        for (const std::string& dir : dirs) {
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                out.insert(e.path().string());
            }
        }
        return out;
    }
    // A message with CR LF line ends (the server's form) or LF (a Maildir's).
    static std::string Mail(int n, const std::string& where, const std::string& eol)
    {
        return "From: " + where + "@example.test" + eol + "Subject: mail " + std::to_string(n) + eol +
               "Message-ID: <" + std::to_string(n) + "." + where + "@example.test>" + eol + eol + "body of " +
               std::to_string(n) + eol + ".dot line" + eol;
    }
    // The file below `dirs` that holds "Subject: mail n".
    std::string FileOf(const std::vector<std::string>& dirs, int n)
    {
        for (const std::string& name : Names(dirs)) {
            std::string text = ReadFile(name);
            if (text.find("Subject: mail " + std::to_string(n) + "\r\n") != std::string::npos ||
                text.find("Subject: mail " + std::to_string(n) + "\n") != std::string::npos) {
                return name;
            }
        }
        return "";
    }
};

TEST_F(MessagesMbsync, BothWaysTwiceThenNothing)
{
    if (!std::filesystem::exists("/usr/bin/mbsync")) {
        GTEST_SKIP() << "isync is not installed";
    }
    std::string maildrop = AddUser("mia", "mia-pw");
    std::string inbox = maildrop + "INBOX/";
    std::filesystem::create_directories(inbox);
    WriteFile(inbox + "0000000001-100000.MSG", Mail(1, "server", "\r\n"));
    WriteFile(inbox + "0000000002-000010.MSG", Mail(2, "server", "\r\n"));
    WriteFile(inbox + "0000000003-101000.MSG", Mail(3, "server", "\r\n"));
    std::string local = dir_ + "/local/INBOX/";
    for (const char* sub : {"cur", "new", "tmp"}) {
        std::filesystem::create_directories(local + sub);
    }
    WriteFile(local + "new/1700000001.1.host", Mail(4, "local", "\n"));
    StartServer();

    std::string home = dir_ + "/home/mia";
    std::string rc = home + "/mbsyncrc";
    WriteFile(rc, "IMAPAccount acc\nHost 127.0.0.1\nPort " + std::to_string(port_) +
                      "\nUser mia\nPass mia-pw\nSSLType None\nAuthMechs LOGIN\n\n"
                      "IMAPStore remote\nAccount acc\n\n"
                      "MaildirStore near\nPath " + dir_ + "/local/\nInbox " + local + "\n\n"
                      "Channel ch\nFar :remote:\nNear :near:\nPatterns INBOX\nCreate Both\nSync PullNew Flags\n"
                      "SyncState *\nExpunge None\n");
    auto sync = [&]() {
        Result r = RunClient({"/usr/bin/mbsync", "-c", rc, "-a"}, {"HOME=" + home});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << Console();
        return r;
    };
    const std::vector<std::string> localDirs = {local + "cur", local + "new"};

    // The local message stays local; the server's come down.
    auto localOnly = [&]() {
        std::map<std::string, std::string> near = Messages(localDirs);
        EXPECT_EQ(near.erase("<4.local@example.test>"), 1u);
        return near;
    };
    sync();
    std::map<std::string, std::string> server = Messages({inbox});
    EXPECT_EQ(server.size(), 3u);
    EXPECT_EQ(localOnly(), server);

    // New mail on both sides, and flags changed on both.
    WriteFile(inbox + "0000000009-100000.MSG", Mail(6, "server", "\r\n"));
    std::string first = FileOf({inbox}, 1);
    ASSERT_FALSE(first.empty());
    std::filesystem::rename(first, first.substr(0, first.size() - 10) + "001010.MSG");
    std::string second = FileOf(localDirs, 2);
    ASSERT_FALSE(second.empty());
    std::string base = std::filesystem::path(second).filename().string();
    std::filesystem::rename(second, local + "cur/" + base.substr(0, base.find(":2,")) + ":2,FS");
    sync();
    server = Messages({inbox});
    EXPECT_EQ(server.size(), 4u);
    EXPECT_EQ(localOnly(), server);
    // The server's flags reached the Maildir, the Maildir's the server.
    EXPECT_NE(FileOf(localDirs, 1).find(":2,FS"), std::string::npos) << FileOf(localDirs, 1);
    std::string flagged = FileOf({inbox}, 2);
    ASSERT_EQ(std::filesystem::path(flagged).filename().string().size(), 21u) << flagged;
    EXPECT_EQ(flagged.substr(flagged.size() - 10), "001010.MSG") << flagged; // Flagged and Seen

    std::set<std::string> before = Names({inbox, local + "cur", local + "new"});
    sync();
    EXPECT_EQ(Names({inbox, local + "cur", local + "new"}), before);
}

} // namespace
