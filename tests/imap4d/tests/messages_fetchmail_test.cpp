// fetchmail over IMAP against zovimap4d: every message of INBOX handed to
// its delivery command equal to the stored text but for line ends (no
// header added), the messages kept on the server.
#include <sys/stat.h>

#include <set>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;
using namespace std::string_literals;

// CR LF as LF, as a delivery command gets the text.
std::string Unix(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

// `n` lines of 50 octets: a text over many chunks of the literal.
std::string Lines(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        out += line + std::string(48 - line.size(), 'x') + "\r\n";
    }
    return out;
}

class MessagesFetchmail : public Imap4ServerTest {};

TEST_F(MessagesFetchmail, KeepsAndHandsOverEveryMessage)
{
    std::string maildrop = AddUser("dora", "dora-pw");
    std::string inbox = maildrop + "INBOX/";
    std::filesystem::create_directories(inbox);
    const std::vector<std::string> texts = {
        "From: a@example.test\r\nSubject: one\r\nMessage-ID: <1@example.test>\r\n\r\nbody\r\n.dot line\r\n.\r\nend\r\n",
        "Subject: two\r\n\r\n" + Lines(400) + "\xe9\xff\r\n",
        "Subject: scrambled\r\n\r\nsecret\r\n",
        "Subject: seen already\r\n\r\nold\r\n",
    };
    WriteFile(inbox + "0000000001-100000.MSG", texts[0]);
    WriteFile(inbox + "0000000002-100000.MSG", texts[1]);
    WriteFile(inbox + "0000000004-100000.MSG", scrambled::Scramble(texts[2], 0x2b));
    WriteFile(inbox + "0000000007-000010.MSG", texts[3]);
    StartServer();

    std::string home = dir_ + "/home/dora";
    std::string out = dir_ + "/fetched";
    std::filesystem::create_directories(out);
    std::string rc = home + "/fetchmailrc";
    WriteFile(rc, "set no syslog\nset invisible\n"
                  "poll 127.0.0.1 with protocol imap port " + std::to_string(port_) + " auth password timeout 60:\n"
                  "  user \"dora\" there with password \"dora-pw\" is \"dora\" here sslproto \"\" keep fetchall\n"
                  "  mda \"/bin/sh -c 'cat > " + out + "/msg.$$'\"\n");
    chmod(rc.c_str(), 0600);
    Result r = RunClient({"/usr/bin/fetchmail", "-f", rc, "--pidfile", home + "/fetchmail.pid", "-N", "-d0", "-v"},
                         {"HOME=" + home});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << Console();

    std::multiset<std::string> fetched;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        fetched.insert(ReadFile(e.path()));
    }
    std::multiset<std::string> want;
    for (const std::string& text : texts) {
        want.insert(Unix(text));
    }
    EXPECT_EQ(fetched, want) << r.out;
    // Kept: all four are still there.
    size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(inbox)) {
        left += e.path().filename().string().size() == 21 ? 1 : 0;
    }
    EXPECT_EQ(left, 4u);
}

} // namespace
