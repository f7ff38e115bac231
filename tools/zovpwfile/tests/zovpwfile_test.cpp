// zovpwfile end to end: the password file the access servers read, under
// one and two PasswordFile names, and the tool's answers to bad input.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/scramble/scramble.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/winaccount.h"
#include "tests/support/child.h"
#include "tests/support/netfixture.h"

namespace fs = std::filesystem;

namespace {

class ZovpwfileTest : public ManagerCoreTest {
protected:
    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        R = root_.path();
        RegEnsureKey(nullptr, MAILBOX_SETTINGS_KEY);
        RegEnsureKey(nullptr, kReceiverServiceKey);
        RegEnsureKey(nullptr, kPop3ServiceKey);
        ASSERT_EQ(AddWinUser(nullptr, "", (R + "/home/ann").c_str(), "ann", "pw", nullptr), 0u);
        ASSERT_EQ(AddWinUser(nullptr, "", "", "nohome", "pw", nullptr), 0u);
    }

    testchild::Result Run(const std::vector<std::string>& args, const std::optional<std::string>& input)
    {
        std::vector<std::string> argv{std::string(ZOV_BIN_DIR) + "/zovpwfile"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testchild::Child(argv, R, "zovpwfile", input).Wait();
    }

    std::string MailDir() const { return R + "/home/ann/INETMAIL/INBOX/"; }

    std::string R;
};

// The tool makes the mailbox directory, and each file holds the scrambled
// password with no line end, 0600; delete removes every one.
TEST_F(ZovpwfileTest, SetWritesWhatTheServersReadAndDeleteRemovesIt)
{
    struct Case {
        const char* receiver;
        const char* pop3;
        std::vector<std::string> files;
    } cases[] = {
        {"apop.dat", "apop.dat", {"apop.dat"}},
        {"apop.dat", "APOP.DAT", {"apop.dat"}},
        {"auth.dat", "apop.dat", {"apop.dat", "auth.dat"}},
    };
    for (const Case& c : cases) {
        RegWriteStringRoot(nullptr, kReceiverServiceKey, "PasswordFile", c.receiver);
        RegWriteStringRoot(nullptr, kPop3ServiceKey, "PasswordFile", c.pop3);
        testchild::Result r = Run({"set", "ANN"}, std::string("s3cret pass\r\nignored\n"));
        ASSERT_EQ(r.exitCode, 0) << c.receiver << " " << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(MailDir())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.files) << c.receiver;
        for (const std::string& f : c.files) {
            std::string data = testfiles::ReadFile(MailDir() + f);
            EXPECT_TRUE(IsScrambledText(data)) << f;
            EXPECT_EQ(data.find_first_of("\r\n"), std::string::npos) << f;
            EXPECT_EQ(DecodeScrambledText(data), "s3cret pass") << f;
            struct stat st;
            ASSERT_EQ(lstat((MailDir() + f).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
        }
        r = Run({"delete", "ann"}, std::nullopt);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::is_empty(MailDir())) << c.receiver;
    }
}

TEST_F(ZovpwfileTest, BadInputIsRefused)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> input;
        int exitCode;
        const char* message;
    } cases[] = {
        {"no arguments", {}, std::nullopt, 2, "missing argument"},
        {"unknown command", {"show", "ann"}, std::nullopt, 2, "unknown command show"},
        {"no password", {"set", "ann"}, std::nullopt, 2, "no password on standard input"},
        {"empty password", {"set", "ann"}, std::string("\n"), 2, "an empty password never logs on"},
        {"unknown account", {"set", "bob"}, std::string("pw\n"), 1, "bob: error 2221"},
        {"no home", {"set", "nohome"}, std::string("pw\n"), 1, "nohome has no mailbox directory"},
        {"too long for the reader", {"set", "ann"}, std::string(129, 'x') + "\n", 2, "more than 128 characters"},
        {"delete for an unknown account", {"delete", "bob"}, std::nullopt, 1, "bob: error 2221"},
    };
    for (const Case& c : cases) {
        testchild::Result r = Run(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
    // 128 characters still fit.
    EXPECT_EQ(Run({"set", "ann"}, std::string(128, 'x') + "\n").exitCode, 0);
}

} // namespace
