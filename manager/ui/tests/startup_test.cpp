// zovmanager started as the README says, offscreen, with the tree hook:
// it makes its directory, shows the tree of DomainNamesAreLocal (and, asked
// for rows, what each kind node lists), closes.

#include "manager/ui/tests/uitest.h"

namespace {

class StartupTest : public ManagerUiTest {
protected:
    // zovmanager on this root, offscreen, with the tree hook set to `dump`:
    // what it printed, and its exit code (-1 unless it exited).
    std::string RunManager(const std::string& dump, int* exitCode)
    {
        return Tool("zovmanager", {}, exitCode,
                    "ZOV_ROOT='" + root_.path() + "' QT_QPA_PLATFORM=offscreen ZOV_MANAGER_TREE_DUMP=" + dump);
    }
};

TEST_F(StartupTest, TheReadmeCommandLineShowsTheDomainTreeAndCloses)
{
    ASSERT_EQ(chdir(root_.path().c_str()), 0); // out of the directory the program is to make
    std::filesystem::remove_all(root_.path() + "/etc/zov");
    int exit = -1;
    Zovreg({"mkkey", kNqtKey}, &exit);
    ASSERT_EQ(exit, 0);
    Zovreg({"set", kNqtKey, "UserManager", "dword", "1"}, &exit);
    ASSERT_EQ(exit, 0);
    Zovreg({"set", kNqtKey, "DomainNamesAreLocal", "names", "example.test", "other.test"}, &exit);
    ASSERT_EQ(exit, 0);

    int exitCode = -1;
    std::string out = RunManager("1", &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(out, "Domain Lists\n"
                   "  example.test\n    User\n    Ailases\n    MList\n"
                   "  other.test\n    User\n    Ailases\n    MList\n");
    EXPECT_TRUE(std::filesystem::is_directory(root_.path() + "/etc/zov"));
    // The groups missing at the load were made.
    std::string groups = Zovnet({"group", "list"});
    EXPECT_NE(groups.find("example.test"), std::string::npos);
    EXPECT_NE(groups.find("other.test"), std::string::npos);
}

// The rows hook selects each kind node as a click would: the aliases and
// lists of a prepared root show under their domain, those of another domain
// do not.
TEST_F(StartupTest, TheRowsHookShowsTheAliasAndListRowsOfEachDomain)
{
    const std::string aliases = std::string(kNqtKey) + "\\Aliases";
    const std::string lists = std::string(kNqtKey) + "\\Lists";
    std::vector<std::vector<std::string>> writes = {
        {"mkkey", kNqtKey},
        {"set", kNqtKey, "UserManager", "dword", "1"},
        {"set", kNqtKey, "DomainNamesAreLocal", "names", "example.test", "other.test"},
        {"mkkey", aliases + "\\00000001"},
        {"set", aliases + "\\00000001", "Alias", "sz", "sales@example.test"},
        {"set", aliases + "\\00000001", "MappedTo", "sz", "bob@example.test"},
        {"mkkey", aliases + "\\00000002"},
        {"set", aliases + "\\00000002", "Alias", "sz", "help@other.test"},
        {"set", aliases + "\\00000002", "MappedTo", "sz", "carl@other.test"},
        {"mkkey", lists + "\\team@example.test\\Members\\ann@example.test"},
        {"mkkey", lists + "\\news@other.test\\Members"},
    };
    for (const auto& w : writes) {
        int exit = -1;
        Zovreg(w, &exit);
        ASSERT_EQ(exit, 0) << w[0] << " " << w[1];
    }
    int exitCode = -1;
    std::string out = RunManager("rows", &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(out, "Domain Lists\n"
                   "  example.test\n    User\n    Ailases\n      sales@example.test\tbob@example.test\n"
                   "    MList\n      team@example.test\n"
                   "  other.test\n    User\n    Ailases\n      help@other.test\tcarl@other.test\n"
                   "    MList\n      news@other.test\n");
}

} // namespace
