// mbsync between zovimap4d's INBOX and a Maildir, both ways, twice, with
// new mail and flag changes on each side between the runs: both sides end
// with the same messages (by Message-ID and text), none twice, none lost,
// and a third run moves nothing.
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
    WriteFile(local + "cur/1700000002.2.host:2,S", Mail(5, "local", "\n"));
    StartServer();

    std::string home = dir_ + "/home/mia";
    std::string rc = home + "/mbsyncrc";
    WriteFile(rc, "IMAPAccount acc\nHost 127.0.0.1\nPort " + std::to_string(port_) +
                      "\nUser mia\nPass mia-pw\nSSLType None\nAuthMechs LOGIN\n\n"
                      "IMAPStore remote\nAccount acc\n\n"
                      "MaildirStore near\nPath " + dir_ + "/local/\nInbox " + local + "\n\n"
                      "Channel ch\nFar :remote:\nNear :near:\nPatterns INBOX\nCreate Both\nSync All\n"
                      "SyncState *\nExpunge None\n");
    auto sync = [&]() {
        Result r = RunClient({"/usr/bin/mbsync", "-c", rc, "-a"}, {"HOME=" + home});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << Console();
        return r;
    };
    const std::vector<std::string> localDirs = {local + "cur", local + "new"};

    sync();
    std::map<std::string, std::string> server = Messages({inbox});
    EXPECT_EQ(server.size(), 5u);
    EXPECT_EQ(Messages(localDirs), server);

    // New mail on both sides, and flags changed on both.
    WriteFile(inbox + "0000000009-100000.MSG", Mail(6, "server", "\r\n"));
    std::string first = FileOf({inbox}, 1);
    ASSERT_FALSE(first.empty());
    std::filesystem::rename(first, first.substr(0, first.size() - 11) + "001010.MSG");
    WriteFile(local + "new/1700000003.3.host", Mail(7, "local", "\n"));
    std::string fourth = FileOf(localDirs, 4);
    ASSERT_FALSE(fourth.empty());
    std::string base = std::filesystem::path(fourth).filename().string();
    std::filesystem::rename(fourth, local + "cur/" + base.substr(0, base.find(":2,")) + ":2,F");
    sync();
    server = Messages({inbox});
    EXPECT_EQ(server.size(), 7u);
    EXPECT_EQ(Messages(localDirs), server);
    // The server's flags reached the Maildir, the Maildir's the server.
    EXPECT_NE(FileOf(localDirs, 1).find(":2,FS"), std::string::npos) << FileOf(localDirs, 1);
    std::string uploaded = FileOf({inbox}, 4);
    ASSERT_GT(uploaded.size(), 21u);
    EXPECT_EQ(uploaded[uploaded.size() - 8], '1') << uploaded; // the Flagged character

    std::set<std::string> before = Names({inbox, local + "cur", local + "new"});
    sync();
    EXPECT_EQ(Names({inbox, local + "cur", local + "new"}), before);
}

} // namespace
