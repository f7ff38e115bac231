// zovnet end to end: the logon check through users, groups and rights, and
// the tool's answers to bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// exit holds the exit status, or 128 plus the signal number if the tool was killed.
struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a run that wrote no output and one
// whose output file is missing look the same here.
std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Gives a test its own temporary root, which Run passes to the tool through ZOV_ROOT. Accounts,
// groups and rights persist between the runs of one test, since they share that root, but not from
// one test to the next.
class ZovnetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zov-zovnet-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // This comes before the test body, so passwords added there are stored with this cost
        // setting in place. A fatal failure in SetUp keeps the body from running.
        ASSERT_EQ(Run({"hashcost", "1", "8192"}).exit, 0);
    }
    void TearDown() override
    {
        // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Runs zovnet with `args`; `input` is its standard input (nullptr: empty).
    Result Run(const std::vector<std::string>& args, const char* input = nullptr, bool unprivileged = false)
    {
        // Standard input is a file even when there is no input, so a command that reads a password
        // meets end of file instead of waiting on the terminal.
        std::string in = root_ + "/.stdin", out = root_ + "/.stdout", err = root_ + "/.stderr";
        {
            // The inner scope closes the stream, which flushes the input to disk before the child
            // opens it.
            std::ofstream f(in, std::ios::binary | std::ios::trunc);
            if (input) {
                f << input;
            }
        }
        pid_t pid = fork();
        if (pid == 0) {
            // The files are opened before setpriv runs, while the child still has the test's own
            // user. The descriptors survive the exec, so an unprivileged zovnet can write to
            // output files whose mode is 0600.
            int fd0 = open(in.c_str(), O_RDONLY);
            int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd0, 0);
            dup2(fd1, 1);
            dup2(fd2, 2);
            // Set in the child only, so the test process keeps its own environment.
            setenv("ZOV_ROOT", root_.c_str(), 1);
            std::vector<char*> argv;
            std::string exe = std::string(ZOV_BIN_DIR) + "/zovnet";
            // The path is absolute because execv does not search PATH. setpriv changes the user
            // and group, drops the supplementary groups and then executes the rest of argv, which
            // is zovnet and its arguments.
            std::vector<std::string> drop = {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534",
                                             "--clear-groups"};
            if (unprivileged) {
                for (std::string& d : drop) {
                    argv.push_back(d.data());
                }
            }
            // argv holds borrowed pointers into exe, drop and args, so these strings must stay
            // alive and unchanged until execv.
            argv.push_back(exe.data());
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails. _exit skips the exit handlers and stream flushing that
            // the child inherited from the test runner, and 127 is the shell's code for a command
            // that could not be run.
            _exit(127);
        }
        Result r;
        int status = 0;
        waitpid(pid, &status, 0);
        // A tool ended by signal 11 gives 139, which cannot be mistaken for the 0, 1 or 2 that the
        // tests expect.
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }

    // For setup steps that must succeed. ASSERT needs a function returning void and leaves only
    // this helper, so after a failure the calling test still goes on. args must not be empty,
    // because the message reads args[0].
    void Ok(const std::vector<std::string>& args, const char* input = nullptr)
    {
        Result r = Run(args, input);
        ASSERT_EQ(r.exit, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    }

    std::string root_;
};

TEST_F(ZovnetTest, LogonCodesThroughUsersGroupsAndRights)
{
    // The passwords arrive with "\n", with "\r\n" and with no line end; the logons below show that
    // the line end is not part of what is stored.
    Ok({"user", "add", "Direct", "--full-name", "D. Rect"}, "pw-direct\n");
    Ok({"user", "add", "member"}, "pw-member\r\n");
    Ok({"user", "add", "plain"}, "pw-plain");
    Ok({"user", "add", "empty"}, "\n");
    // Direct gets the right itself, member and empty get it through the group, and plain has none.
    // Names are given in other letter cases along the way, so case-blind lookup is tested too.
    Ok({"group", "add", "NQTUsers", "--comment", "Mail server user's group"});
    Ok({"group", "addmember", "nqtusers", "MEMBER"});
    Ok({"group", "addmember", "NQTUsers", "empty"});
    Ok({"right", "grant", "SeBatchLogonRight", "direct"});
    Ok({"right", "grant", "SeBatchLogonRight", "NQTUsers"});

    struct Case {
        const char* user;
        const char* input;
        const char* code;
    } cases[] = {
        {"direct", "pw-direct\n", "0"},
        {"DIRECT", "pw-direct", "0"},
        {"member", "pw-member\n", "0"},       // through the group; "\r\n" was cut
        {"direct", "pw-member\n", "1326"},    // wrong password
        {"nobody", "pw-direct\n", "1326"},    // unknown name
        {"plain", "pw-plain\n", "1385"},      // right password, no right
        {"empty", "\n", "1326"},              // empty password never logs on
        {"direct", "pw-direct extra\n", "1326"},
    };
    for (const Case& c : cases) {
        Result r = Run({"logon", c.user}, c.input);
        // The code goes to standard output on success and on failure alike. The exit status only
        // tells 0 from the rest, and the error text goes to standard error.
        EXPECT_EQ(r.out, std::string(c.code) + "\n") << c.user;
        EXPECT_EQ(r.exit, std::string(c.code) == "0" ? 0 : 1) << c.user;
        if (r.exit != 0) {
            EXPECT_NE(r.err.find(std::string("zovnet: error ") + c.code + ": "), std::string::npos) << r.err;
        }
    }

    Result rights = Run({"right", "list", "nqtusers"});
    EXPECT_EQ(rights.out, "SeBatchLogonRight\n");
    // The passwords stay correct in the next two logons, so a change from 0 to 1385 can only come
    // from the lost right, first a direct one and then one held through the group.
    Ok({"right", "revoke", "SeBatchLogonRight", "Direct"});
    EXPECT_EQ(Run({"logon", "direct"}, "pw-direct\n").out, "1385\n");
    Ok({"group", "delmember", "NQTUsers", "member"});
    EXPECT_EQ(Run({"logon", "member"}, "pw-member\n").out, "1385\n");
    Ok({"user", "passwd", "plain"}, "new-plain\n");
    // plain needs the right before the password change can be judged: the old password must now
    // give 1326 and the new one 0, with no 1385 in the way.
    Ok({"right", "grant", "SeBatchLogonRight", "plain"});
    EXPECT_EQ(Run({"logon", "plain"}, "pw-plain\n").out, "1326\n");
    EXPECT_EQ(Run({"logon", "plain"}, "new-plain\n").out, "0\n");

    // A lookup with DIRECT must return the name as it was added, in the name line and in the home
    // path.
    Result info = Run({"user", "info", "DIRECT"});
    EXPECT_EQ(info.exit, 0);
    EXPECT_NE(info.out.find("name\tDirect\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("full_name\tD. Rect\n"), std::string::npos);
    EXPECT_NE(info.out.find("home\t" + root_ + "/home/Direct\n"), std::string::npos);
    // The accounts were added as Direct, member, plain, empty, so the expected list is in name
    // order and not in order of creation.
    EXPECT_EQ(Run({"user", "list"}).out, "Direct\nempty\nmember\nplain\n");
    EXPECT_EQ(Run({"group", "list"}).out, "NQTUsers\tMail server user's group\n");
    // member was taken out above, which leaves empty as the only one.
    EXPECT_EQ(Run({"group", "members", "nqtusers"}).out, "empty\n");
}

TEST_F(ZovnetTest, DomainsAndTheDomainOption)
{
    Ok({"domain", "add", "CORP", "--dc", "DC1"});
    EXPECT_EQ(Run({"domain", "list"}).out, "CORP\tDC1\n");
    // ann exists in the domain and locally with different passwords, so a logon that looked in the
    // wrong store would fail with 1326.
    Ok({"--domain", "corp", "user", "add", "ann"}, "domain-pw\n");
    Ok({"user", "add", "ann"}, "local-pw\n");
    // The option is accepted after the words as well as before them, and further down in its "="
    // form.
    Ok({"right", "grant", "SeBatchLogonRight", "ann", "--domain", "CORP"});
    EXPECT_EQ(Run({"--domain", "CORP", "logon", "ann"}, "domain-pw\n").out, "0\n");
    // The password is right but the grant was made in CORP only, so the local ann gets 1385.
    EXPECT_EQ(Run({"logon", "ann"}, "local-pw\n").out, "1385\n");
    EXPECT_EQ(Run({"--domain=CORP", "user", "list"}).out, "ann\n");
    Result unknown = Run({"--domain", "NOWHERE", "user", "list"});
    EXPECT_EQ(unknown.exit, 1);
    EXPECT_NE(unknown.err.find("zovnet: error 2453: "), std::string::npos);
    // The name matches in lower case. Deleting it again must fail, since nothing is left to
    // delete.
    Ok({"domain", "del", "corp"});
    EXPECT_EQ(Run({"domain", "list"}).out, "");
    EXPECT_EQ(Run({"domain", "del", "corp"}).exit, 1);
}

// Exit 2 marks a command line or input that the tool rejects itself, and exit 1 an operation that
// was tried and failed.
TEST_F(ZovnetTest, BadInput)
{
    // ann has to exist for the cases below: adding ANN must collide with her and give 2224, and
    // the unknown right must fail for the right's sake and not for the account's.
    Ok({"user", "add", "ann"}, "pw\n");
    struct Case {
        std::vector<std::string> args;
        const char* input;
        int exit;
        const char* message;
    } cases[] = {
        {{}, nullptr, 2, "zovnet: missing command"},
        {{"frobnicate"}, nullptr, 2, "zovnet: unknown command \"frobnicate\""},
        {{"user"}, nullptr, 2, "zovnet: missing user command"},
        {{"user", "explode", "x"}, nullptr, 2, "zovnet: unknown user command"},
        {{"user", "del"}, nullptr, 2, "zovnet: missing argument"},
        {{"user", "del", "a", "b"}, nullptr, 2, "zovnet: unexpected argument \"b\""},
        {{"user", "add", "bob"}, nullptr, 2, "zovnet: no password on standard input"},
        {{"logon", "ann"}, nullptr, 2, "zovnet: no password on standard input"},
        {{"user", "add", "bob", "--colour", "red"}, "pw\n", 2, "zovnet: unknown option --colour"},
        {{"user", "add", "bob", "--home"}, "pw\n", 2, "zovnet: option --home needs a value"},
        {{"group", "add", "g", "--home", "/x"}, nullptr, 2, "does not apply"},
        {{"domain", "add", "CORP"}, nullptr, 2, "zovnet: domain add needs --dc DC"},
        {{"hashcost", "x", "1"}, nullptr, 2, "zovnet: hashcost needs two decimal numbers"},
        {{"user", "info", "nobody"}, nullptr, 1, "zovnet: error 2221: The user name could not be found."},
        {{"user", "add", "ANN"}, "pw\n", 1, "zovnet: error 2224: "},
        {{"user", "add", "a/b"}, "pw\n", 1, "zovnet: error 2202: "},
        {{"group", "members", "nosuch"}, nullptr, 1, "zovnet: error 2220: "},
        {{"group", "addmember", "nosuch", "ann"}, nullptr, 1, "zovnet: error 2220: "},
        {{"right", "grant", "SeMagicRight", "ann"}, nullptr, 1, "zovnet: error 1313: "},
        {{"right", "list", "nobody"}, nullptr, 1, "zovnet: error 1332: "},
        {{"hashcost", "0", "8192"}, nullptr, 1, "zovnet: error 87: "},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args, c.input);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exit, c.exit) << what << ": " << r.err;
        // The message only has to occur somewhere in the error output, so a case may stop at the
        // number, as "zovnet: error 2224: " does, and leave the wording open.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    }
    // A member already in the group, and a user that is not, are named.
    Ok({"group", "add", "g"});
    // The same call succeeds once and then fails with 1378; the removal below does likewise with
    // 1377.
    Ok({"group", "addmember", "g", "ann"});
    EXPECT_NE(Run({"group", "addmember", "g", "ann"}).err.find("zovnet: error 1378: "), std::string::npos);
    Ok({"group", "delmember", "g", "ann"});
    EXPECT_NE(Run({"group", "delmember", "g", "ann"}).err.find("zovnet: error 1377: "), std::string::npos);
    // Names that begin with a dash pass after "--".
    Ok({"user", "add", "--", "-dash"}, "pw\n");
    EXPECT_NE(Run({"user", "list"}).out.find("-dash\n"), std::string::npos);
}

// A process that may only read the store (a service under its own user)
// still checks logons; its writes are refused with 5.
TEST_F(ZovnetTest, ReadOnlyProcessReadsTheStore)
{
    // Only root can switch to another user through setpriv, so the test is skipped for others.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop privileges";
    }
    Ok({"user", "add", "ann"}, "pw\n");
    Ok({"right", "grant", "SeBatchLogonRight", "ann"});
    // Nobody else may read the hashes by default.
    Result denied = Run({"logon", "ann"}, "pw\n", true);
    // Only the failure is checked, not a code, as the root directory is still closed to other
    // users.
    EXPECT_NE(denied.exit, 0);
    namespace fs = std::filesystem;
    // mkdtemp made the directory with mode 0700; this opens it to 0755, so others can enter and
    // read but not write.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The empty suffix is the database itself, and the other two are SQLite's write-ahead log and
    // its shared memory index. Readers use these as well, so all three become 0644. permissions
    // throws if one of them does not exist.
    for (const char* f : {"", "-wal", "-shm"}) {
        fs::permissions(root_ + "/var/lib/zov/accounts.db" + f,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    Result logon = Run({"logon", "ann"}, "pw\n", true);
    EXPECT_EQ(logon.out, "0\n") << logon.err;
    // A wrong password must still give 1326, which shows that the unprivileged process really
    // compares against the stored hash.
    EXPECT_EQ(Run({"logon", "ann"}, "bad\n", true).out, "1326\n");
    Result add = Run({"user", "add", "bob"}, "pw\n", true);
    EXPECT_EQ(add.exit, 1);
    EXPECT_NE(add.err.find("zovnet: error 5: "), std::string::npos) << add.err;
    // Read back with full rights, the list shows that the refused add left no trace of bob.
    EXPECT_EQ(Run({"user", "list"}).out, "ann\n");
}

} // namespace
