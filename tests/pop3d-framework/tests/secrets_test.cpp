// Credentials stay out of every file and the console with all logs on:
// USER and PASS in one segment (right and wrong password), PASS in the
// wrong state, and AUTH PLAIN with its base64 answer, which is also not
// echoed back; a credential behind a tab, a vertical tab or any other
// byte after PASS, APOP or AUTH, which makes the line an unknown command
// whose reply echoes it.
#include "pop3d-e2e.h"

namespace pop3e2e {
namespace {

// Sends credentials to a server that has both logs switched on and then searches for them. Each
// test stops the server with Interrupt before it reads the files under the root, so the logs and
// the console are complete. Checks for the masked text stand beside the searches, so an absent
// secret cannot merely mean an empty log.
constexpr const char* kPassword = "Secr3t-Pw9";
constexpr const char* kWrong = "Wr0ng-Pw77";

std::string Base64(const std::string& in)
{
    static const char* kTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four characters: ann is 61 6e 6e, split into 24, 22, 57 and 46, which
    // gives YW5u.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        for (int k = 18; k >= 0; k -= 6) {
            out += kTable[(v >> k) & 63];
        }
    }
    // One or two bytes are left and are filled up with zero bits: a alone gives YQ==, two bytes
    // give three characters and one =.
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) {
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        }
        out += kTable[(v >> 18) & 63];
        out += kTable[(v >> 12) & 63];
        out += i + 1 < in.size() ? kTable[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

class SecretsTest : public Pop3dTest {};

TEST_F(SecretsTest, NoPasswordOrItsBase64AnywhereWithAllLogsOn)
{
    const std::string home = dir_ + "/home/ann";
    std::filesystem::create_directories(home + "/INETMAIL/INBOX");
    // The password goes in through standard input; RunTool removes that input file, which the
    // search of dir_ would otherwise find.
    ServerResult r = RunTool({kBin + "/zovnet", "user", "add", "ann", "--home", home}, dir_, std::string(kPassword) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.console;
    r = RunTool({kBin + "/zovnet", "right", "grant", "SeBatchLogonRight", "ann"}, dir_);
    ASSERT_EQ(r.exitCode, 0) << r.console;
    SetDword(kOwnKey, "AcceptlogEnabled", 1);
    SetDword(kOwnParameters, "Pop3LogEnabled", 1);
    std::filesystem::create_directories(SpoolDir() + "receivepop3");

    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());
    // The explicit length 5 keeps both NULs; without it the string would end at the first. Those
    // five bytes shift the password against the groups of three, so Base64(kPassword) does not
    // occur in this text and is searched for separately.
    const std::string plain = Base64(std::string("\0ann\0", 5) + kPassword);
    std::vector<std::string> replies;
    auto session = [&](const std::string& segment, int lines) {
        Client c;
        ASSERT_TRUE(c.Connect("127.0.0.1", port_));
        ASSERT_EQ(c.ReadLine().rfind("+OK", 0), 0u);
        ASSERT_TRUE(c.Send(segment + "QUIT\r\n"));
        // One more than lines, for the reply to QUIT. A connection that ends early adds empty
        // strings, which keeps the later positions in place.
        for (int i = 0; i < lines + 1; ++i) {
            replies.push_back(c.ReadLine());
        }
    };
    session(std::string("USER ann\r\nPASS ") + kPassword + "\r\n", 2);
    session(std::string("USER ann\r\nPASS ") + kWrong + "\r\n", 2);
    session(std::string("PASS ") + kPassword + "\r\n", 1);
    session("AUTH PLAIN " + plain + "\r\n", 1);
    session("auth plain " + plain + "\r\n", 1);
    ServerResult stopped = Interrupt(index);
    ASSERT_EQ(stopped.exitCode, 0) << stopped.console;

    // A session of two lines fills three places: 0 to 2 for the first (USER, PASS, QUIT), 3 to 5
    // for the second. Index 1 thus answers the right password and index 4 the wrong one.
    ASSERT_GE(replies.size(), 5u);
    EXPECT_EQ(replies[1].rfind("+OK ann's mailbox has", 0), 0u) << replies[1];
    EXPECT_EQ(replies[4], "-ERR ann logon failed (1326) in PASS\r\n");

    std::vector<std::string> secrets = {kPassword, kWrong, plain, Base64(kPassword), Base64(kWrong)};
    for (const std::string& reply : replies) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(reply.find(secret), std::string::npos) << reply;
        }
    }
    std::string everything = stopped.console;
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
        if (entry.is_regular_file()) {
            std::string text = ReadFile(entry.path());
            for (const std::string& secret : secrets) {
                EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
            }
            ++files;
        }
    }
    // The logs were written, so the search had something to look at.
    std::string traces;
    // The test creates receivepop3 but not pop3log, and directory_iterator throws on a missing
    // directory, so pop3log must have appeared during the run.
    for (const char* sub : {"receivepop3", "pop3log"}) {
        for (const auto& entry : std::filesystem::directory_iterator(SpoolDir() + sub)) {
            traces += ReadFile(entry.path());
        }
    }
    EXPECT_NE(traces.find("PASS ****"), std::string::npos) << traces;
    EXPECT_NE(traces.find("AUTH PLAIN ****"), std::string::npos) << traces;
    EXPECT_NE(traces.find("ann from 127.0.0.1 PASS **** OK ["), std::string::npos) << traces;
    EXPECT_NE(stopped.console.find("PASS ****"), std::string::npos);
    for (const std::string& secret : secrets) {
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    }
    // The helpers alone leave three files, two tool outputs and one console, so a higher count
    // means that the search met others too.
    EXPECT_GT(files, 3u);
}

TEST_F(SecretsTest, SecretBehindAnyByteAfterTheWordIsMaskedInRepliesAndEveryFile)
{
    SetDword(kOwnKey, "AcceptlogEnabled", 1);
    SetDword(kOwnParameters, "Pop3LogEnabled", 1);
    std::filesystem::create_directories(SpoolDir() + "receivepop3");
    size_t index = StartServer();
    ASSERT_TRUE(WaitReady());

    const std::string unknown = "-ERR unknown or invalid command in this state ";
    struct Case {
        std::string line;
        std::string secret;
        std::string reply;
    };
    // Ap0p occurs in both APOP arguments, so one search covers the two. The escape \x0b ends
    // before V, which is no hex digit. XYZZY is the counter-check: its echo must reach the reply
    // and the logs unmasked.
    const std::vector<Case> cases = {
        {"PASS\tTab-S3cret", "Tab-S3cret", unknown + "[PASS ****]\r\n"},
        {"pass\x0bVt-S3cret", "Vt-S3cret", unknown + "[PASS ****]\r\n"},
        {"APOP\tx-Ap0pUser y-Ap0pD1gest", "Ap0p", unknown + "[APOP ****]\r\n"},
        {"AUTH\tPLAIN QXV0aC1TM2NyZXQ=", "QXV0aC1TM2NyZXQ=", unknown + "[AUTH ****]\r\n"},
        // Other echoes stay as they are.
        {"XYZZY\tplugh", "", unknown + "[XYZZY\tplugh]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Client client;
        ASSERT_TRUE(client.Connect("127.0.0.1", port_));
        ASSERT_EQ(client.ReadLine().rfind("+OK", 0), 0u);
        ASSERT_TRUE(client.Send(c.line + "\r\nQUIT\r\n"));
        EXPECT_EQ(client.ReadLine(), c.reply);
        // The answer to QUIT shows that the rejected line gave a single reply line and did not end
        // the session.
        EXPECT_EQ(client.ReadLine().rfind("+OK", 0), 0u);
    }
    ServerResult stopped = Interrupt(index);
    ASSERT_EQ(stopped.exitCode, 0) << stopped.console;

    std::string traces;
    for (const char* sub : {"receivepop3", "pop3log"}) {
        for (const auto& entry : std::filesystem::directory_iterator(SpoolDir() + sub)) {
            traces += ReadFile(entry.path());
        }
    }
    EXPECT_NE(traces.find("PASS ****"), std::string::npos) << traces;
    EXPECT_NE(traces.find("APOP ****"), std::string::npos) << traces;
    EXPECT_NE(traces.find("XYZZY\tplugh"), std::string::npos) << traces;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::string text = ReadFile(entry.path());
        for (const Case& c : cases) {
            // An empty string is found at position 0 of every text, so the case without a secret
            // would fail on each file.
            if (!c.secret.empty()) {
                EXPECT_EQ(text.find(c.secret), std::string::npos) << entry.path() << " holds " << c.secret;
            }
        }
    }
}

} // namespace
} // namespace pop3e2e
