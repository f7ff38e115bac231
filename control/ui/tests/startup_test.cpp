// zovcontrol started as the README says, offscreen on a prepared root, with
// the sheet hook: it makes its directory and keys, sets AutoCreateInboxDir,
// shows the sheet and closes it; with no local domain the account manager
// beside it starts after the sheet.
#include <sys/stat.h>
#include <unistd.h>

#include "control/core/settings.h"
#include "tests/support/qtuitest.h"

namespace {

class PanelStartTest : public QtUiTest {
protected:
    void Prepare(const std::vector<std::vector<std::string>>& writes)
    {
        for (const auto& w : writes) {
            int exit = -1;
            Zovreg(w, &exit);
            ASSERT_EQ(exit, 0) << w[0] << " " << w[1];
        }
    }
    // zovcontrol on this root, offscreen, with the sheet hook (and `env`).
    std::string RunPanel(int* exitCode, const std::string& env = "")
    {
        return Tool("zovcontrol", {}, exitCode,
                    "ZOV_ROOT='" + root_.path() + "' QT_QPA_PLATFORM=offscreen ZOV_CONTROL_SHEET_DUMP=1 " + env);
    }
    // Set up before, the receiver registered: nothing is asked.
    const std::vector<std::vector<std::string>> kPrepared = {
        {"mkkey", kNqtKey},
        {"set", kNqtKey, "UserManager", "dword", "1"},
        {"mkkey", kZovrsKey},
        {"set", kZovrsKey, "Type", "dword", "16"},
    };
    const std::string kSheet = "ZOV Mail Control (Windows Account)\n  Setup *\n  Domain\n  Service\n  Relay\n  Aliases\n  Lists\n  Logging\n  Mail filter\n  About\n";
};

TEST_F(PanelStartTest, TheReadmeCommandLineShowsTheSheetAndCloses)
{
    ASSERT_EQ(chdir(root_.path().c_str()), 0); // out of the directory the program is to make
    Prepare(kPrepared);
    Prepare({{"set", kNqtKey, "AccountManager", "dword", "0"}, {"set", kNqtKey, "AutoCreateInboxDir", "dword", "0"}});
    int exitCode = -1;
    EXPECT_EQ(RunPanel(&exitCode), kSheet);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_directory(root_.path() + "/etc/zov"));
    EXPECT_EQ(RegValue(kNqtKey, "AutoCreateInboxDir"), "1");
    for (const char* key : {"SOFTWARE\\KAVRO\\NQT\\Aliases", "SOFTWARE\\KAVRO\\NQT\\Lists",
                            "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber", kZovpop3dParameters}) {
        int exit = -1;
        Zovreg({"keys", key}, &exit);
        EXPECT_EQ(exit, 0) << key;
    }
}

// The manager runs from the panel's directory once the sheet is closed; it
// inherits the tree hook, prints its (empty) tree after the sheet and ends.
TEST_F(PanelStartTest, WithoutALocalDomainTheAccountManagerStartsAfterTheSheet)
{
    Prepare(kPrepared);
    int exitCode = -1;
    std::string out = RunPanel(&exitCode, "ZOV_MANAGER_TREE_DUMP=1 PATH=/nonexistent");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(out, kSheet + "Domain Lists\n");
}

// Without the right to change the services (an unprivileged user and a
// root it cannot write) the receiver counts as registered: nothing is
// asked although ZOVRS does not exist, and the sheet opens.
TEST_F(PanelStartTest, WithoutServiceRightsNothingIsAskedAndTheSheetOpens)
{
    Prepare({{"mkkey", kNqtKey},
             {"set", kNqtKey, "UserManager", "dword", "1"},
             {"set", kNqtKey, "AccountManager", "dword", "0"}});
    std::filesystem::create_directories(root_.path() + "/etc/zov");
    ASSERT_EQ(std::system(("chmod -R a+rX '" + root_.path() + "'").c_str()), 0);
    std::string runtime = root_.path() + "/runtime"; // Qt's, private to the user
    std::filesystem::create_directories(runtime);
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);

    // A question would wait for ever offscreen: the guard makes that a failure.
    int exitCode = -1;
    std::string out = Tool("zovcontrol", {}, &exitCode,
                           "ZOV_ROOT='" + root_.path() + "' XDG_RUNTIME_DIR='" + runtime +
                               "' QT_QPA_PLATFORM=offscreen ZOV_CONTROL_SHEET_DUMP=1 timeout 120 /usr/bin/setpriv "
                               "--reuid 65534 --regid 65534 --clear-groups");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(out, kSheet);
}

} // namespace
