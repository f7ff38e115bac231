// The account view's per-user tools: which account they act on, the mailbox
// directory handed to the file browser, the filter tables created from the
// template or left as they are, and the boxes for what cannot be opened.
#include "manager/core/usertools.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/tabletemplates/tabletemplates.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/messageport.h"
#include "common/winaccount/winaccount.h"
#include "tests/support/argvrecorder.h"
#include "tests/support/netfixture.h"
#include "tests/support/testfiles.h"

namespace fs = std::filesystem;

namespace {


using Boxes = std::vector<std::pair<std::string, std::string>>; // text, caption

// Sets up two accounts with mailboxes and one without, puts recording programs in place of the
// editor and the file browser, and catches the boxes. Tests call a tool, then ask Launched what
// was started and TakeBoxes what was shown.
class UserToolsTest : public ManagerCoreTest {
protected:
    void SetUp() override
    {
        ManagerCoreTest::SetUp();
        R = root_.path();
        RegEnsureKey(nullptr, MAILBOX_SETTINGS_KEY);
        // The default template: the mailbox lies in the home directory,
        // whose path has a blank.
        ASSERT_EQ(AddWinUser(nullptr, "", (R + "/home dir/ann").c_str(), "ann", "pw", nullptr), 0u);
        ASSERT_EQ(AddWinUser(nullptr, "", (R + "/home dir/bob").c_str(), "bob", "pw", nullptr), 0u);
        ASSERT_EQ(AddWinUser(nullptr, "", "", "nohome", "pw", nullptr), 0u);
        CreateMailDirectory("ann");
        CreateMailDirectory("bob");
        // The fixture's paths end with a slash so that table names can be appended; the file
        // browser is expected to get the directory without it.
        annDir = R + "/home dir/ann/INETMAIL/INBOX/";
        bobDir = R + "/home dir/bob/INETMAIL/INBOX/";
        ASSERT_TRUE(fs::is_directory(annDir));

        fs::create_directories(R + "/bin");
        // The editor is found through VISUAL and the file browser through PATH, so both recorders
        // are needed, and both report to the same output file.
        for (const char* name : {"/bin/visual", "/bin/xdg-open"}) {
            ASSERT_TRUE(testrecorder::WriteArgvRecorder(R + name));
        }
        out_ = R + "/argv";
        setenv("ZOV_TEST_OUT", out_.c_str(), 1);
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "/usr/bin:/bin";
        // The test directory comes first, so its xdg-open is found before one that the machine may
        // have.
        setenv("PATH", (R + "/bin:/usr/bin:/bin").c_str(), 1);
        setenv("VISUAL", (R + "/bin/visual").c_str(), 1);
        // Cleared so that an EDITOR of the person running the tests can't be picked.
        unsetenv("EDITOR");
        SetManagerMessagePort(&port_);
    }
    void TearDown() override
    {
        // The port is a member of the fixture, so the manager must let go of it before the fixture
        // is destroyed.
        SetManagerMessagePort(nullptr);
        // PATH is process-wide and some tests narrow it; later tests need the old one back.
        setenv("PATH", savedPath_.c_str(), 1);
        unsetenv("VISUAL");
        unsetenv("ZOV_TEST_OUT");
    }

    // The arguments the stand-in was started with, once it has written them.
    std::vector<std::string> Launched()
    {
        // The program runs in its own process, so its output may come after the tool has returned.
        EXPECT_TRUE(testfiles::WaitFor([&] { return fs::exists(out_); })) << "the stand-in did not run";
        std::ifstream in(out_);
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) {
            args.push_back(line);
        }
        // Each launch must leave a new file, or the next call would read the arguments of this
        // one.
        fs::remove(out_);
        return args;
    }
    // Hands out the boxes since the last call and starts afresh. Assigning to the same object
    // keeps the pointer held by the manager valid.
    Boxes TakeBoxes()
    {
        Boxes boxes;
        for (const auto& b : port_.boxes()) {
            boxes.emplace_back(b.text, b.caption);
        }
        port_ = RecordingMessagePort();
        return boxes;
    }
    // Neither stand-in can be found, nor a system program of the same name
    // (a desktop machine has xdg-open): every start the tools try shows a box.
    void RemoveStandIns()
    {
        fs::remove(R + "/bin/visual");
        fs::remove(R + "/bin/xdg-open");
        // The system directories are left out, so a program of the same name there isn't found.
        setenv("PATH", (R + "/bin").c_str(), 1);
    }
    // The first field tells whether a domain is selected instead of rows; false makes the accounts
    // count.
    static UserToolSelection Rows(std::vector<std::string> accounts) { return {false, std::move(accounts)}; }

    std::string R, annDir, bobDir;
    std::string out_, savedPath_;
    RecordingMessagePort port_;
};

// Uses stat, so a symlink would report the mode of its target.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST_F(UserToolsTest, MissingFilterTableIsCreatedFromTheTemplateThenLeftAlone)
{
    for (const char* name : {kVirusFilterFile, kMailFilterFile}) {
        std::string file = annDir + name;
        EditFilterFile(Rows({"ann"}), name);
        // The path with its blank is one argument.
        EXPECT_EQ(Launched(), std::vector<std::string>{file});
        // The first launch creates the table; both its content and its mode have to be right.
        EXPECT_EQ(testfiles::ReadFile(file), kFilterFileTemplate);
        EXPECT_EQ(ModeOf(file), 0600u);

        // The administrator's own table is opened as it is.
        std::ofstream(file, std::ios::trunc) << "Virus:mine\r\n";
        // Differs from the 0600 of a new table, so a tool that sets the mode again on opening
        // would be caught.
        chmod(file.c_str(), 0640);
        EditFilterFile(Rows({"ann"}), name);
        EXPECT_EQ(Launched(), std::vector<std::string>{file});
        EXPECT_EQ(testfiles::ReadFile(file), "Virus:mine\r\n");
        EXPECT_EQ(ModeOf(file), 0640u);
    }
    EXPECT_EQ(TakeBoxes(), Boxes{});
}

TEST_F(UserToolsTest, FilterTableInAnotherCaseIsTheTable)
{
    struct Case {
        const char* stored;
        const char* command;
    };
    const Case cases[] = {
        {"VIRUS.DAT", kVirusFilterFile},
        {"Mail.Dat", kMailFilterFile},
    };
    for (const Case& c : cases) {
        // The table is empty on purpose. It exists, so the template must not be copied in: being
        // missing is what counts, not being empty.
        std::ofstream(annDir + c.stored) << "";
        EditFilterFile(Rows({"ann"}), c.command);
        EXPECT_EQ(Launched(), std::vector<std::string>{annDir + c.stored}) << c.stored;
        // The command's own spelling must not appear beside the stored one.
        EXPECT_FALSE(fs::exists(annDir + c.command)) << c.stored;
        EXPECT_EQ(testfiles::ReadFile(annDir + c.stored), "") << c.stored;
    }
}

TEST_F(UserToolsTest, FileBrowserGetsTheMailboxDirectoryWithItsLastLevelMade)
{
    ExploreMailDirectory(Rows({"ann"}));
    EXPECT_EQ(Launched(), std::vector<std::string>{R + "/home dir/ann/INETMAIL/INBOX"});

    // A missing last level is made; a missing level above it is not.
    fs::remove(bobDir);
    ExploreMailDirectory(Rows({"bob"}));
    EXPECT_EQ(Launched(), std::vector<std::string>{R + "/home dir/bob/INETMAIL/INBOX"});
    EXPECT_EQ(ModeOf(bobDir), 0700u);
    EXPECT_EQ(TakeBoxes(), Boxes{});

    // Now two levels are missing, and the tool must not create INETMAIL to get to INBOX.
    fs::remove_all(R + "/home dir/bob/INETMAIL");
    ExploreMailDirectory(Rows({"bob"}));
    EXPECT_EQ(TakeBoxes(), (Boxes{{"Path not found.", "explore"}}));
    EXPECT_FALSE(fs::exists(R + "/home dir/bob/INETMAIL"));
}

TEST_F(UserToolsTest, ToolsActOnTheFirstSelectedRowOnly)
{
    // Bob comes first though ann was created before him, so the order of the selection decides.
    // The last account has no mailbox and would show a box if it were used.
    UserToolSelection three = Rows({"bob", "ann", "nohome"});
    EditFilterFile(three, kVirusFilterFile);
    EXPECT_EQ(Launched(), std::vector<std::string>{bobDir + "virus.dat"});
    EXPECT_FALSE(fs::exists(annDir + "virus.dat"));
    ExploreMailDirectory(three);
    EXPECT_EQ(Launched(), std::vector<std::string>{R + "/home dir/bob/INETMAIL/INBOX"});
    EXPECT_EQ(TakeBoxes(), Boxes{});
}

TEST_F(UserToolsTest, NothingIsStartedWithoutAnAccountsMailboxDirectory)
{
    // Without the stand-ins any start would show a box of its own, so the
    // boxes alone tell whether a program was started.
    RemoveStandIns();
    // Puts a directory where ann's mail table would be; the line after it takes away both levels
    // of bob's mailbox, so his can't be made. The cases below use these two states.
    fs::create_directories(annDir + "mail.dat");
    fs::remove_all(R + "/home dir/bob/INETMAIL");
    // An empty list of boxes means that the tool must do nothing without a word.
    struct Case {
        const char* name;
        UserToolSelection selection;
        const char* file; // null: Explore
        Boxes boxes;
    };
    const Case cases[] = {
        {"domain selected", {true, {"ann"}}, kVirusFilterFile, {{"Select domain.", "account"}}},
        {"domain selected, explore", {true, {"ann"}}, nullptr, {{"Select domain.", "account"}}},
        {"no row selected", Rows({}), kVirusFilterFile, {}},
        {"no row selected, explore", Rows({}), nullptr, {}},
        {"no mailbox directory", Rows({"nohome"}), kVirusFilterFile, {{"Path not found.", "explore"}}},
        {"no mailbox directory, explore", Rows({"nohome"}), nullptr, {{"Path not found.", "explore"}}},
        {"unknown account", Rows({"zed"}), kMailFilterFile, {{"Path not found.", "explore"}}},
        {"directory cannot be made", Rows({"bob"}), kMailFilterFile, {{"Path not found.", "explore"}}},
        {"table is a directory", Rows({"ann"}), kMailFilterFile, {{"Path not found.", "explore"}}},
        {"name leaves the directory", Rows({"ann"}), "../virus.dat", {}},
    };
    for (const Case& c : cases) {
        if (c.file) {
            EditFilterFile(c.selection, c.file);
        } else {
            ExploreMailDirectory(c.selection);
        }
        EXPECT_EQ(TakeBoxes(), c.boxes) << c.name;
    }
    EXPECT_FALSE(fs::exists(annDir + "virus.dat"));
    // This is where "../virus.dat" would land from ann's INBOX.
    EXPECT_FALSE(fs::exists(R + "/home dir/ann/INETMAIL/virus.dat"));
    EXPECT_FALSE(fs::exists(R + "/home dir/bob/INETMAIL"));
}

TEST_F(UserToolsTest, SymlinkedFilterTableIsNotOpened)
{
    std::string target = R + "/elsewhere.txt";
    std::ofstream(target) << "secret\n";
    fs::create_symlink(target, annDir + "virus.dat");
    // With no editor to find, an attempt to open the link would give the editor's own box instead
    // of the one expected here.
    RemoveStandIns();
    EditFilterFile(Rows({"ann"}), kVirusFilterFile);
    EXPECT_EQ(TakeBoxes(), (Boxes{{"Path not found.", "explore"}}));
    EXPECT_EQ(testfiles::ReadFile(target), "secret\n");
}

TEST_F(UserToolsTest, ProgramsThatCannotStartAreReported)
{
    // Each start fails, and each tool must report its own program. The 2 in both boxes is the
    // number for a program that can't be found.
    RemoveStandIns();
    EditFilterFile(Rows({"ann"}), kVirusFilterFile);
    ExploreMailDirectory(Rows({"ann"}));
    EXPECT_EQ(TakeBoxes(), (Boxes{{"The text editor could not be started (2).", "explore"},
                                  {"The file browser could not be started (2).", "explore"}}));
    // The table was made before the editor was tried.
    EXPECT_EQ(testfiles::ReadFile(annDir + "virus.dat"), kFilterFileTemplate);

    // An editor setting that is not a program to run.
    std::ofstream(R + "/bin/visual") << "#!/bin/sh\n";
    // The file exists but has no execute bit, so the number in the box changes from 2 to 5. The
    // two failures must stay distinct.
    chmod((R + "/bin/visual").c_str(), 0644);
    EditFilterFile(Rows({"ann"}), kVirusFilterFile);
    EXPECT_EQ(TakeBoxes(), (Boxes{{"The text editor could not be started (5).", "explore"}}));
}
