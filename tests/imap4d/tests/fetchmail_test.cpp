// fetchmail over IMAP from two folders of zovimap4d, keeping the mail: each
// message handed to the delivery command once, equal to the stored text
// but for line ends (no header added), the stored texts unchanged; a second
// run hands over nothing (the first marked all read), a third only the
// message that came between.
#include <sys/stat.h>

#include <map>
#include <set>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;

// CR LF as LF, as the delivery command gets the text; a last line without
// its end gets one.
std::string Delivered(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return out;
}

std::string Lines(int n, size_t width)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        out += line + std::string(width > line.size() ? width - line.size() : 0, 'x') + "\r\n";
    }
    return out;
}

class Fetchmail : public Imap4ServerTest {
protected:
    // Every message text below `dir` by UID (flags in the name aside).
    static std::map<std::string, std::string> Stored(const std::string& dir)
    {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (e.is_regular_file() && name.size() == 21 && name.ends_with(".MSG")) {
                out[e.path().parent_path().filename().string() + "/" + name.substr(0, 10)] = ReadFile(e.path());
            }
        }
        return out;
    }
    // Runs fetchmail once; the texts its delivery command got.
    std::multiset<std::string> Fetch(const std::string& run)
    {
        std::string out = dir_ + "/fetched-" + run;
        std::filesystem::create_directories(out);
        Result r = RunClient({"/usr/bin/fetchmail", "-f", rc_, "--pidfile", home_ + "/fetchmail.pid", "-N", "-d0",
                              "-v", "--nosyslog", "--protocol", "IMAP", "--service", std::to_string(port_),
                              "--folder", "INBOX,Work", "--keep", "--norewrite", "--invisible", "--mda",
                              "/bin/sh -c 'cat > " + out + "/msg.$$'"},
                             {"HOME=" + home_});
        // 0: mail came; 1: there was none.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << run << ": " << r.exitCode << r.out << r.err << Console();
        std::multiset<std::string> got;
        for (const auto& e : std::filesystem::directory_iterator(out)) {
            got.insert(ReadFile(e.path()));
        }
        return got;
    }

    std::string home_, rc_;
};

TEST_F(Fetchmail, KeepsAndHandsOverEachMessageOnce)
{
    if (!std::filesystem::exists("/usr/bin/fetchmail")) {
        GTEST_SKIP() << "fetchmail is not installed";
    }
    std::string maildrop = AddUser("dora", "dora-pw");
    std::filesystem::create_directories(maildrop + "INBOX");
    std::filesystem::create_directories(maildrop + "Work");
    const std::vector<std::string> inbox = {
        "From: a@example.test\r\nSubject: dots\r\n\r\n.\r\n..\r\n.dot line\r\nFrom the start\r\n>From\r\nend\r\n",
        "Subject: big\r\nContent-Type: text/plain\r\n\r\n" + Lines(20000, 60),
        "Subject: long lines\r\n\r\n" + Lines(3, 5000),
        "Subject: 8bit \xe9\xe8\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n\xe9t\xe9\r\n",
        "Subject: no line end at the end\r\n\r\nlast",
        "Subject: scrambled\r\n\r\nsecret\r\n",
    };
    const std::vector<std::string> work = {
        "Subject: nested\r\nContent-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\nContent-Type: message/rfc822\r\n\r\n"
        "Subject: inner\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nplain\r\n--b--\r\n"
        "\r\n--a--\r\n",
        "Subject: bare lf\nFrom: x@example.test\n\nbody\n",
    };
    WriteFile(maildrop + "INBOX/0000000001-100000.MSG", inbox[0]);
    WriteFile(maildrop + "INBOX/0000000002-000000.MSG", inbox[1]);
    WriteFile(maildrop + "INBOX/0000000004-100010.MSG", inbox[2]); // read already: left alone
    WriteFile(maildrop + "INBOX/0000000005-001000.MSG", inbox[3]);
    WriteFile(maildrop + "INBOX/0000000007-100000.MSG", inbox[4]);
    WriteFile(maildrop + "INBOX/0000000008-100000.MSG", scrambled::Scramble(inbox[5], 0x2b));
    WriteFile(maildrop + "Work/0000000003-100000.MSG", work[0]);
    WriteFile(maildrop + "Work/0000000009-000000.MSG", work[1]);
    StartServer();

    home_ = dir_ + "/home/dora";
    rc_ = home_ + "/fetchmailrc";
    WriteFile(rc_, "poll 127.0.0.1 with protocol imap auth password timeout 60:\n"
                   "  user \"dora\" there with password \"dora-pw\" is \"dora\" here sslproto \"\"\n");
    chmod(rc_.c_str(), 0600);
    std::map<std::string, std::string> before = Stored(maildrop);

    // First run: every message but the one already seen, each once.
    std::multiset<std::string> want;
    for (const std::string& text : inbox) {
        if (&text != &inbox[2]) {
            want.insert(Delivered(text));
        }
    }
    for (const std::string& text : work) {
        want.insert(Delivered(text));
    }
    EXPECT_EQ(Fetch("first"), want);
    EXPECT_EQ(Stored(maildrop), before) << "kept mail changed";

    // Second run: nothing unread is left.
    EXPECT_EQ(Fetch("second"), std::multiset<std::string>{});

    // Third run: only what came between.
    const std::string late = "Subject: late\r\nMessage-ID: <late@example.test>\r\n\r\nnew\r\n";
    WriteFile(maildrop + "Work/0000000010-100000.MSG", late);
    EXPECT_EQ(Fetch("third"), std::multiset<std::string>{Delivered(late)});
}

} // namespace
