// LOGIN and AUTHENTICATE against the running server: Python's imaplib with
// a password holding '"', '\' and a blank, the literal form, both
// mechanisms; refusals (unknown user, wrong or upper-case digest, revoked
// batch logon right, an empty stored password, $offimap4), the cancel of
// an exchange, and no password in any trace or log.
#include <sys/stat.h>

#include <map>

#include "common/codec/base64.h"
#include "common/codec/hmacmd5.h"
#include "tests/imap4d/tests/imap4-e2e.h"

namespace imap4test {
namespace {

const char kPassword[] = "p\"w \\ d";

std::string B64(const std::string& text)
{
    char out[1024];
    Base64Encode(text.data(), static_cast<int>(text.size()), out, sizeof out);
    return out;
}

std::string UnB64(const std::string& text)
{
    char out[1024];
    int n = Base64Decode(text.data(), static_cast<int>(text.size()), out, sizeof out);
    return n > 0 ? std::string(out, static_cast<size_t>(n)) : "";
}

// The challenge of "+ <base64>\r\n".
std::string Challenge(const std::string& line)
{
    return line.rfind("+ ", 0) == 0 ? UnB64(line.substr(2, line.size() - 4)) : "";
}

std::string CramAnswer(const std::string& user, const std::string& challenge, const std::string& key)
{
    char digest[33];
    HmacMd5Hex(challenge.c_str(), key.c_str(), digest);
    return B64(user + " " + digest);
}

class Imap4Logon : public Imap4ServerTest {
protected:
    void SetUp() override
    {
        Imap4ServerTest::SetUp();
        Reg({"set", kOwnKey, "AcceptlogEnabled", "dword", "1"});
        std::filesystem::create_directories(dir_ + "/var/spool/zov/mail/receiveimap4");
        maildrop_ = AddUser("ann", kPassword, "mail pass");
    }
    // Every file of the root and the console: no trace of `secret`.
    void ExpectNowhere(const std::string& secret)
    {
        EXPECT_EQ(Console().find(secret), std::string::npos) << Console();
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
            // The test's own inputs and the store's files hold them.
            std::string path = e.path().string();
            bool own = path.find("/test-output/tool") != std::string::npos ||
                       path.find("/test-output/script") != std::string::npos ||
                       path.find("/test-output/client") != std::string::npos;
            if (e.is_regular_file() && e.path().filename() != "apop.dat" && !own &&
                path.find("/registry/") == std::string::npos) {
                EXPECT_EQ(ReadFile(e.path()).find(secret), std::string::npos) << e.path();
            }
        }
    }
    std::string maildrop_;
};

TEST_F(Imap4Logon, ImaplibLogsOnEveryWay)
{
    StartServer();
    Result r = RunPython(R"(
import imaplib, sys
port = int(sys.argv[1])
m = imaplib.IMAP4('127.0.0.1', port)
print(m.capabilities)
print(m.login('ann', 'p"w \\ d'))
print(m.logout())
m = imaplib.IMAP4('127.0.0.1', port)
print(m.login_cram_md5('ann', 'mail pass'))
m.logout()
m = imaplib.IMAP4('127.0.0.1', port)
answers = iter([b'ann', b'mail pass'])
prompts = []
def step(prompt):
    prompts.append(prompt)
    return next(answers)
print(m.authenticate('LOGIN', step))
print(prompts)
m.logout()
for bad in ('wrong', 'P"W \\ D'):
    m = imaplib.IMAP4('127.0.0.1', port)
    try:
        m.login('ann', bad)
    except imaplib.IMAP4.error as e:
        print('refused', e)
    m.logout()
)");
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("('IMAP4', 'IMAP4REV1', 'NAMESPACE', 'AUTH=CRAM-MD5', 'AUTH=LOGIN')"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("('OK', [b'LOGIN completed'])"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("('BYE', [b'ZOV IMAP4rev1 Server terminating connection'])"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("('OK', [b'AUTHENTICATE completed'])"), std::string::npos) << r.out;
    // The prompts: the mechanism as sent, then "PASSWORD".
    EXPECT_NE(r.out.find("[b'LOGIN', b'PASSWORD']"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("refused LOGIN command error: BAD"), std::string::npos) << r.out;
    size_t refusals = 0;
    for (size_t at = 0; (at = r.out.find("refused b'LOGIN fails'", at)) != std::string::npos; ++at) {
        ++refusals;
    }
    EXPECT_EQ(refusals, 2u) << r.out;
    // The logon made the INBOX folder, private to the user.
    struct stat st {};
    ASSERT_EQ(stat((maildrop_ + "INBOX").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string log = SpoolLog("imap4log");
    EXPECT_NE(log.find("ann from 127.0.0.1 LOGIN ann **** Success\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ann from 127.0.0.1 LOGIN ann **** failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ann from 127.0.0.1 AUTHENTICATE CRAM-MD5 Success\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ann from 127.0.0.1 AUTHENTICATE LOGIN Success\n"), std::string::npos) << log;
    ExpectNowhere("p\"w \\ d");
    ExpectNowhere("mail pass");
    ExpectNowhere(B64("mail pass"));
}

// The password as a literal, the user quoted, and the reverse.
TEST_F(Imap4Logon, LiteralAndQuotedForms)
{
    StartServer();
    const std::string password = kPassword;
    LineClient c;
    Connect(c);
    c.Send("a1 LOGIN \"ann\" {" + std::to_string(password.size()) + "}\r\n");
    ASSERT_EQ(c.ReadLine(), "+ Ready for additional command text\r\n");
    EXPECT_EQ(c.Ask(password), "a1 OK LOGIN completed\r\n");
    Connect(c);
    EXPECT_EQ(c.Ask("a2 LOGIN {3}\r\nann \"p\\\"w \\\\ d\""), "a2 OK LOGIN completed\r\n");
    // A user name over 259 characters fails whatever the password.
    Connect(c);
    EXPECT_EQ(c.Ask("a3 LOGIN " + std::string(260, 'a') + " x"), "a3 NO LOGIN fails\r\n");
    EXPECT_EQ(c.Ask("a4 LOGIN ann"), "a4 BAD LOGIN illegal argument\r\n");
    ExpectNowhere("p\"w \\ d");
    ExpectNowhere("p\\\"w");
}

// The digest is compared exactly; the exchange's malformed answers and
// the cancel get the step's BAD reply; an answer that is a command line
// runs as LOGIN under its own tag.
TEST_F(Imap4Logon, AuthenticateExchanges)
{
    StartServer();
    LineClient c;
    Connect(c);
    c.Send("a1 AUTHENTICATE CRAM-MD5\r\n");
    std::string first = Challenge(c.ReadLine());
    EXPECT_EQ(first.rfind("<", 0), 0u);
    EXPECT_NE(first.find("@localhost>"), std::string::npos) << first;
    std::string upper = UnB64(CramAnswer("ann", first, "mail pass"));
    for (char& ch : upper) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    upper.replace(0, 3, "ann");
    EXPECT_EQ(c.Ask(B64(upper)), "a1 NO AUTHENTICATE fails\r\n");
    // A fresh challenge every time: an old answer does not replay.
    c.Send("a2 AUTHENTICATE CRAM-MD5\r\n");
    std::string second = Challenge(c.ReadLine());
    EXPECT_NE(second, first);
    EXPECT_EQ(c.Ask(CramAnswer("ann", first, "mail pass")), "a2 NO AUTHENTICATE fails\r\n");
    struct Case {
        std::string mechanism;
        std::string answer;
        std::string reply;
    };
    const Case cases[] = {
        {"CRAM-MD5", B64("annwithoutblank"), "BAD AUTHENTICATE challenge/responce err"},
        {"CRAM-MD5", "*", "BAD AUTHENTICATE challenge/responce err"},
        {"LOGIN", "*", "BAD AUTHENTICATE illegal argument"},
        {"LOGIN", "not=base64", "BAD AUTHENTICATE illegal argument"},
    };
    int n = 3;
    for (const Case& k : cases) {
        std::string tag = "a" + std::to_string(n++);
        c.Send(tag + " AUTHENTICATE " + k.mechanism + "\r\n");
        ASSERT_EQ(c.ReadLine().rfind("+ ", 0), 0u);
        EXPECT_EQ(c.Ask(k.answer), tag + " " + k.reply + "\r\n") << k.mechanism << " " << k.answer;
    }
    c.Send("a9 AUTHENTICATE LOGIN\r\n");
    EXPECT_EQ(c.ReadLine(), "+ " + B64("LOGIN") + "\r\n");
    EXPECT_EQ(c.Ask(B64("ann")), "+ " + B64("PASSWORD") + "\r\n");
    EXPECT_EQ(c.Ask("*"), "a9 BAD AUTHENTICATE illegal argument\r\n");
    c.Send("b1 AUTHENTICATE LOGIN\r\n");
    ASSERT_EQ(c.ReadLine().rfind("+ ", 0), 0u);
    EXPECT_EQ(c.Ask("z7 LOGIN ann \"p\\\"w \\\\ d\""), "z7 OK LOGIN completed\r\n");
    EXPECT_EQ(c.Ask("b2 AUTHENTICATE CRAM-MD5"), "b2 NO already logged in\r\n");
    ExpectNowhere("p\"w \\ d");
}

// The logon brings the maildrop's new mail into INBOX once: the message
// exactly (un-stuffed, without its "." line) under the first UID.
TEST_F(Imap4Logon, LogonImportsNewMailOnce)
{
    WriteFile(maildrop_ + "B0000000001.MSG", "Subject: hi\r\n\r\n..dot\r\nbody\r\n.\r\n");
    StartServer();
    auto inbox = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(maildrop_ + "INBOX")) {
            files[e.path().filename().string()] = ReadFile(e.path());
        }
        return files;
    };
    for (int logon = 0; logon < 2; ++logon) {
        LineClient c;
        LogOn(c, "ann", "\"p\\\"w \\\\ d\"");
        std::map<std::string, std::string> files = inbox();
        EXPECT_EQ(files["0000000001-100000.MSG"], "Subject: hi\r\n\r\n.dot\r\nbody\r\n") << logon;
        size_t messages = 0;
        for (const auto& [name, data] : files) {
            messages += name.size() > 4 && name.substr(name.size() - 4) == ".MSG";
        }
        EXPECT_EQ(messages, 1u) << logon;
    }
    // The maildrop keeps its file (copy mode).
    EXPECT_TRUE(std::filesystem::exists(maildrop_ + "B0000000001.MSG"));
}

// Who may not log on, with the right password each time.
TEST_F(Imap4Logon, RefusedAccounts)
{
    std::string bob = AddUser("bob", "bob-pass", "bob-mail");
    std::string eve = AddUser("eve", "eve-pass");
    WriteFile(eve + "apop.dat", "\r\n"); // an empty mail password
    std::string off = AddUser("off", "off-pass", "off-mail");
    WriteFile(off + "$offimap4", "");
    Tool({kBin + "/zovnet", "right", "revoke", "SeBatchLogonRight", "bob"});
    StartServer();
    auto cram = [&](const std::string& user, const std::string& key) {
        LineClient c;
        Connect(c);
        c.Send("c1 AUTHENTICATE CRAM-MD5\r\n");
        std::string challenge = Challenge(c.ReadLine());
        return c.Ask(CramAnswer(user, challenge, key));
    };
    auto login = [&](const std::string& user, const std::string& password) {
        LineClient c;
        Connect(c);
        return c.Ask("l1 LOGIN " + user + " " + password);
    };
    auto authLogin = [&](const std::string& user, const std::string& password) {
        LineClient c;
        Connect(c);
        c.Send("p1 AUTHENTICATE LOGIN\r\n");
        c.ReadLine();
        c.Ask(B64(user));
        return c.Ask(B64(password));
    };
    EXPECT_EQ(login("bob", "bob-pass"), "l1 NO LOGIN fails\r\n");
    EXPECT_EQ(cram("bob", "bob-mail"), "c1 NO AUTHENTICATE fails\r\n");
    EXPECT_EQ(authLogin("bob", "bob-mail"), "p1 NO AUTHENTICATE fails\r\n");
    EXPECT_EQ(login("eve", "eve-pass"), "l1 OK LOGIN completed\r\n");
    EXPECT_EQ(cram("eve", ""), "c1 NO AUTHENTICATE fails\r\n");
    EXPECT_EQ(login("off", "off-pass"), "l1 NO LOGIN fails\r\n");
    EXPECT_EQ(cram("off", "off-mail"), "c1 NO AUTHENTICATE fails\r\n");
    EXPECT_EQ(authLogin("off", "off-mail"), "p1 NO AUTHENTICATE fails\r\n");
    EXPECT_EQ(login("nobody", "x"), "l1 NO LOGIN fails\r\n");
    EXPECT_EQ(cram("nobody", "x"), "c1 NO AUTHENTICATE fails\r\n");
    EXPECT_EQ(login("../ann", "x"), "l1 NO LOGIN fails\r\n");
    // A scrambled mail password is compared decoded.
    WriteFile(bob + "apop.dat", scrambled::Scramble("bob-mail", 0x5a) + "\r\n");
    Tool({kBin + "/zovnet", "right", "grant", "SeBatchLogonRight", "bob"});
    EXPECT_EQ(cram("bob", "bob-mail"), "c1 OK AUTHENTICATE completed\r\n");
    EXPECT_EQ(authLogin("bob", "bob-mail"), "p1 OK AUTHENTICATE completed\r\n");
}

} // namespace
} // namespace imap4test
