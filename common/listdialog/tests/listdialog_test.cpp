// The list dialog without a toolkit: member keys at the click, the member
// file's lines, name and member refusals, the kept password, the save
// folder's directories, the add-in's module and the member export.
#include "common/listdialog/listdialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/editreg/registryroot.h"
#include "common/listdialog/tests/fakelistport.h"
#include "platform/registry/registry.h"
#include "tests/support/regreads.h"
#include "tests/support/temproot.h"

namespace {

// Drives the list dialog's logic against a temporary root, with a scripted port standing in for
// the toolkit. Most tests create a list key, queue lambdas on a FakeListDialogPort, call
// EditMailingList and then check the returned name, the registry keys, the files and the recorded
// boxes. A lambda plays the user: true presses OK, false cancels, and after a refused OK the port
// takes the next lambda or, with none left, ends as a cancel. Scripts must therefore be queued
// before the call. The recording port boxes_ is also installed as the manager's message port for
// the length of each test.
class ListDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // root.
        ASSERT_TRUE(root_.ok());
        SetManagerMessagePort(&boxes_);
    }
    // The pointer is taken back because boxes_ dies with the fixture; a message sent later would
    // otherwise reach a destroyed object.
    void TearDown() override { SetManagerMessagePort(nullptr); }

    // Makes the list key and its Members subkey in one call, since RegCreateKeyEx creates missing
    // parents. No values are written, so the list reads as defaults. The assertion inside returns
    // from this helper, not from the calling test.
    static void MakeList(const std::string& name)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (ListKeyPath(name) + "\\Members").c_str(), 0, nullptr, 0,
                                 KEY_WRITE, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static bool KeyExists(const std::string& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }
    // Gives the member keys in byte order, so comparisons don't depend on the order of
    // enumeration. A list without members gives an empty vector.
    static std::vector<std::string> MemberKeys(const std::string& list)
    {
        std::vector<std::string> names = RegistryReads::SubkeyNames(ListKeyPath(list) + "\\Members");
        std::sort(names.begin(), names.end());
        return names;
    }
    // Writes a file below the root; the leaf may hold folders, which must exist already. The
    // temporary stream closes at the end of its statement, so the bytes are in the file before the
    // path is used.
    std::string WriteFile(const std::string& leaf, const std::string& bytes)
    {
        std::string path = root_.path() + "/" + leaf;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that can't be opened reads as an empty string, the same as an empty file, so callers
    // that must tell them apart need a separate check.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : boxes_.boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    // Declared first, so the root is built before the two ports and destroyed after them.
    ScopedZovRoot root_{"listdialog"};
    RecordingMessagePort boxes_;
    FakeListDialogPort port_;
};

TEST_F(ListDialogTest, ImportSkipsCommentsBlankLongAndPresentLinesAndKeepsBlanksInside)
{
    MakeList("team");
    std::string fixture = "# a comment\n"
                          "\n"
                          "alice@a.test\r\n"
                          " \n"
                          "ALICE@a.test\n"     // present in another case
                          "back\\slash\n"      // would nest a key
                          "tab\there\n"        // a control character
                          "#not a member\r\n" +
                          std::string(256, 'x') + "\n" + // over the line limit: skipped whole
                          "alice\n"            // the address cut before its "@": a member of its own
                          "bob@b.test";        // no line end
    std::string path = WriteFile("members.txt", fixture);
    port_.fileAnswers.push_back(path);
    port_.scripts.push_back([](ListDialog& d) {
        d.ImportListMembers();
        return false; // Cancel keeps what the import made
    });
    EXPECT_EQ(EditMailingList(port_, boxes_, "team"), "");

    // Byte order: the blank (32) sorts before letters, and "alice" before the longer text it
    // begins.
    std::vector<std::string> expected = {" ", "alice", "alice@a.test", "bob@b.test"};
    EXPECT_EQ(MemberKeys("team"), expected);
    ASSERT_EQ(port_.fileRequests.size(), 1u);
    EXPECT_EQ(port_.fileRequests[0].title, "import");
    EXPECT_EQ(port_.fileRequests[0].filters[0].label, "TXT Files (*.txt)");
    ASSERT_FALSE(port_.progress.empty());
    // The first entry is the range given to OpenProgress and the last is the final position. Both
    // equal the file size, so the bar is full even though the last line has no line end.
    EXPECT_EQ(port_.progress.front(), fixture.size());
    EXPECT_EQ(port_.progress.back(), fixture.size());
    EXPECT_TRUE(port_.progressClosed);
    // The import passes over unusable lines silently, while the same texts typed and added one at
    // a time bring up a box.
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ListDialogTest, MemberKeysChangeAtTheClickAndStayAfterCancel)
{
    MakeList("team");
    port_.scripts.push_back([](ListDialog& d) {
        for (const char* m : {"carol@c.test", "dave@d.test"}) {
            d.values.newMember = m;
            d.AddListMember();
            EXPECT_EQ(d.values.newMember, "");
        }
        d.values.newMember = "Carol@C.test";
        d.AddListMember(); // another case: present
        d.values.newMember = "DAVE@d.test";
        d.DeleteListMember(); // not this text
        d.SelectMember("dave@d.test");
        d.DeleteListMember();
        d.values.newMember = "bad\\member";
        d.AddListMember();
        // Its whole key path over 259 characters.
        d.values.newMember = std::string(259 - (ListKeyPath("team") + "\\Members\\").size() + 1, 'l');
        // For "team" the path up to and including "\Members\" has 38 characters, so the text has
        // 259 - 38 + 1 = 222 and the whole path 260, one too many.
        d.AddListMember();
        // A refused text stays in the field. Without its first character it has 221, the path is
        // exactly 259 and the add succeeds.
        std::string longest = d.values.newMember.substr(1);
        d.values.newMember = longest;
        d.AddListMember();
        // carol and the longest name; dave is gone and the refused texts added nothing.
        EXPECT_EQ(d.MemberCount(), 2u);
        d.SelectMember(longest);
        d.DeleteListMember();
        EXPECT_EQ(d.Members(), std::vector<std::string>{"carol@c.test"});
        return false;
    });
    EditMailingList(port_, boxes_, "team");
    EXPECT_EQ(MemberKeys("team"), std::vector<std::string>{"carol@c.test"});
    // One box for each refused click, in click order; the adds and deletes that worked show none.
    std::vector<std::string> expected = {"already existing name.", "name is not found.",
                                         "The member name is not valid.", "The member name is too long."};
    EXPECT_EQ(BoxTexts(), expected);
    EXPECT_EQ(boxes_.boxes()[0].type & MB_ICONSTOP, MB_ICONSTOP);
    // Cancel stored no values.
    EXPECT_EQ(RegReadDwordRoot(nullptr, ListKeyPath("team").c_str(), "ReplyTo", 7), 7u);
}

TEST_F(ListDialogTest, NamesThatCannotBeKeysKeepTheDialogOpenAndTakeNoMembers)
{
    MakeList("other");
    // Each name is refused with the given text. The control case is split into two literals
    // because "\x1b" directly followed by "b" would be read as one longer hex escape.
    const struct {
        const char* label;
        std::string name;
        const char* box;
    } cases[] = {
        {"over 53", std::string(54, 'n'), "Enter no more than 53 characters."},
        {"dot", ".", "The mailing list name is not valid."},
        {"dot dot", "..", "The mailing list name is not valid."},
        {"backslash", "a\\b", "The mailing list name is not valid."},
        {"slash", "a/b", "The mailing list name is not valid."},
        {"control", "a\x1b" "b", "The mailing list name is not valid."},
        {"above 126", "caf\xc3\xa9", "The mailing list name is not valid."},
        {"another list", "OTHER", "already existing name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh ports for each case, hiding nothing of the fixture's: the counts of boxes and
        // refused OKs start from zero.
        RecordingMessagePort boxes;
        FakeListDialogPort port;
        std::string name = c.name;
        port.scripts.push_back([name](ListDialog& d) {
            d.values.name = name;
            d.values.newMember = "m@x.test";
            d.AddListMember();
            return true;
        });
        EXPECT_EQ(EditMailingList(port, boxes, ""), "");
        // The single script ends in a refused OK, and with no script left the port cancels, which
        // is why the returned name is empty.
        EXPECT_EQ(port.refusedOks, 1);
        // The same refusal comes twice: once from adding the member, which needs a usable list
        // name for its key, and once from OK.
        ASSERT_EQ(boxes.boxes().size(), 2u);
        EXPECT_EQ(boxes.boxes()[0].text, c.box);
        EXPECT_EQ(boxes.boxes()[1].text, c.box);
    }
    // The "OTHER" case must not have put its member into the existing list of that name.
    EXPECT_EQ(MemberKeys("other"), std::vector<std::string>{});
    // 53 characters are a list.
    port_.scripts.push_back([](ListDialog& d) {
        d.values.name = std::string(53, 'n');
        return true;
    });
    EXPECT_EQ(EditMailingList(port_, boxes_, ""), std::string(53, 'n'));
    // The fallback 7 differs from the default 1, so reading 1 shows that OK wrote the value.
    EXPECT_EQ(RegReadDwordRoot(nullptr, ListKeyPath(std::string(53, 'n')).c_str(), "ReplyTo", 7), 1u);
    EXPECT_TRUE(KeyExists(ListKeyPath(std::string(53, 'n')) + "\\Members"));
}

TEST_F(ListDialogTest, AnEmptyPasswordFieldKeepsTheStoredPassword)
{
    MakeList("team");
    RegWriteStringRoot(nullptr, ListKeyPath("team").c_str(), "ListPassword", "s3cret");
    port_.scripts.push_back([](ListDialog& d) {
        d.values.settings.subjectTag = "[team]";
        return true;
    });
    ASSERT_EQ(EditMailingList(port_, boxes_, "team"), "team");
    // The field opens blank although a password is stored, so a blank field at OK can't be taken
    // as a wish to clear it.
    EXPECT_EQ(port_.shown[0].settings.password, "");
    CListSettings read = ReadListSettings(ListKeyPath("team").c_str());
    EXPECT_EQ(read.password, "s3cret");
    // The new tag shows that the settings were written, so the password above was kept through a
    // real write.
    EXPECT_EQ(read.subjectTag, "[team]");

    port_.scripts.push_back([](ListDialog& d) {
        d.values.settings.password = "n3w";
        return true;
    });
    EditMailingList(port_, boxes_, "team");
    EXPECT_EQ(ReadListSettings(ListKeyPath("team").c_str()).password, "n3w");
}

TEST_F(ListDialogTest, NumbersOutOfRangeKeepTheDialogOpen)
{
    port_.scripts.push_back([](ListDialog& d) {
        d.values.name = "team";
        // 4294967296 is 2^32, one more than a DWORD holds; the last script uses 4294967295, the
        // largest that fits.
        d.values.counter = "4294967296";
        return true;
    });
    port_.scripts.push_back([](ListDialog& d) {
        d.values.name = "team";
        d.values.division = "";
        return true;
    });
    // The same dialog object runs through all three scripts and keeps its values, so this one sets
    // both number fields again.
    port_.scripts.push_back([](ListDialog& d) {
        d.values.name = "team";
        d.values.counter = "4294967295";
        d.values.division = "5";
        d.values.settings.equalDivision = 1;
        return true;
    });
    ASSERT_EQ(EditMailingList(port_, boxes_, ""), "team");
    EXPECT_EQ(port_.refusedOks, 2);
    EXPECT_EQ(RegReadDwordRoot(nullptr, ListKeyPath("team").c_str(), "MlId", 0), 4294967295u);
    EXPECT_EQ(RegReadDwordRoot(nullptr, ListKeyPath("team").c_str(), "MaxDivide", 0), 5u);
}

TEST_F(ListDialogTest, RenamingMakesASecondListAndLeavesTheFirst)
{
    MakeList("team");
    port_.scripts.push_back([](ListDialog& d) {
        // The member goes into "team" at the click, before the name changes. OK then writes the
        // settings under "crew" and makes an empty Members key there; members don't move along.
        d.values.newMember = "a@a.test";
        d.AddListMember();
        d.values.name = "crew";
        return true;
    });
    ASSERT_EQ(EditMailingList(port_, boxes_, "team"), "crew");
    EXPECT_EQ(MemberKeys("team"), std::vector<std::string>{"a@a.test"});
    EXPECT_TRUE(KeyExists(ListKeyPath("crew") + "\\Members"));
    EXPECT_EQ(MemberKeys("crew"), std::vector<std::string>{});
}

TEST_F(ListDialogTest, CreateFolderPathMakesEveryLevelBeforeTheLastSlash)
{
    const std::string base = root_.path() + "/save";
    // A component is made when a slash follows it: "/one/two" makes "one" but not "two", and
    // "/a/b/" makes both. In "//c/" the empty component is skipped. Text without any slash makes
    // nothing.
    const struct {
        std::string folder;
        std::vector<std::string> made, notMade;
    } cases[] = {
        {base + "/one/two", {base, base + "/one"}, {base + "/one/two"}},
        {base + "/a/b/", {base + "/a", base + "/a/b"}, {}},
        {base + "//c/", {base + "/c"}, {}},
        {"relative-without-slash", {}, {"relative-without-slash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CreateFolderPath(c.folder);
        for (const auto& d : c.made) {
            EXPECT_TRUE(std::filesystem::is_directory(d)) << d;
        }
        for (const auto& d : c.notMade) {
            EXPECT_FALSE(std::filesystem::exists(d)) << d;
        }
    }
}

TEST_F(ListDialogTest, OkMakesTheSaveFolderAndTheFolderEndsInASlash)
{
    const std::string folder = root_.path() + "/archive/team";
    port_.folderAnswer = folder;
    port_.scripts.push_back([&](ListDialog& d) {
        d.values.name = "team";
        d.values.settings.save = 1;
        d.BrowseListFolder();
        EXPECT_EQ(d.values.settings.saveFolder, folder + "/");
        // Sets the folder without its slash and appends twice: the second call finds the slash and
        // adds no other.
        d.values.settings.saveFolder = folder;
        d.AppendFolderBackslash();
        d.AppendFolderBackslash();
        EXPECT_EQ(d.values.settings.saveFolder, folder + "/");
        return true;
    });
    ASSERT_EQ(EditMailingList(port_, boxes_, ""), "team");
    // The ending slash matters here, because CreateFolderPath makes a last component only when a
    // slash follows it.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ReadListSettings(ListKeyPath("team").c_str()).saveFolder, folder + "/");
}

TEST_F(ListDialogTest, EnableRulesFollowTheBounceActionAndTheSaveBox)
{
    const struct {
        int bounceAction, save;
        bool bouncesTo, folder;
    } cases[] = {{0, 0, false, false}, {1, 1, false, true}, {2, 0, true, false}, {2, 1, true, true}};
    for (const auto& c : cases) {
        // Built directly, without EditMailingList or a run of the port, since both rules read
        // nothing but the current values.
        ListDialog d(port_, boxes_, "", CListSettings{});
        d.values.settings.bounceAction = c.bounceAction;
        d.values.settings.save = c.save;
        EXPECT_EQ(d.BouncesToEnabled(), c.bouncesTo) << c.bounceAction;
        EXPECT_EQ(d.FolderEnabled(), c.folder) << c.save;
    }
}

TEST_F(ListDialogTest, ExportWritesTheMembersLfOnlyPrivatelyAndAsksBeforeReplacing)
{
    MakeList("team");
    port_.scripts.push_back([](ListDialog& d) {
        for (const char* m : {"b@x.test", "a@x.test"}) {
            d.values.newMember = m;
            d.AddListMember();
        }
        return false;
    });
    EditMailingList(port_, boxes_, "team");

    std::filesystem::create_directories(root_.path() + "/out.d");
    const std::string plain = root_.path() + "/out.d/members"; // the folder's dot counts
    const std::string bare = root_.path() + "/nodot";
    // The dialog's own path exists only for the second name.
    WriteFile("nodot.txt", "old\n");
    std::string members;
    for (const auto& m : MemberKeys("team")) {
        members += m + "\n";
    }
    // The order counts: the refused replacement runs first and must leave "old\n", then the same
    // path is replaced. The first name gets no ".txt" because its path already holds a dot.
    struct Case {
        std::string chosen, written;
        int answer;
        std::string expected;
    } cases[] = {
        {plain, plain, IDYES, members},
        {bare, bare + ".txt", IDNO, "old\n"},
        {bare, bare + ".txt", IDYES, members},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        RecordingMessagePort boxes(c.answer);
        FakeListDialogPort port;
        port.fileAnswers.push_back(c.chosen);
        port.scripts.push_back([](ListDialog& d) {
            d.ExportListMembers();
            return false;
        });
        EditMailingList(port, boxes, "team");
        EXPECT_EQ(port.fileRequests.at(0).title, "export");
        EXPECT_TRUE(port.fileRequests.at(0).save);
        EXPECT_EQ(ReadFile(c.written), c.expected);
        struct stat st {};
        ASSERT_EQ(stat(c.written.c_str(), &st), 0);
        // The mode is checked where the export wrote the file. In the last case it replaces a file
        // that WriteFile made, and the result must still be readable and writable by the owner
        // alone.
        if (c.expected == members) {
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(plain + ".txt"));
}

TEST_F(ListDialogTest, SelectStoresTheModuleNameQuotedAndRefusesFilesElsewhere)
{
    const std::string modules = root_.path() + "/usr/lib/zov/modules";
    std::filesystem::create_directories(modules);
    WriteFile("usr/lib/zov/modules/libsort.so", "");
    WriteFile("elsewhere.so", "");
    // The link lies in the modules folder, but its resolved path has another parent, so
    // AddInModuleName gives no name for it.
    std::filesystem::create_symlink(root_.path() + "/elsewhere.so", modules + "/link.so");

    port_.fileAnswers = {modules + "/libsort.so", root_.path() + "/elsewhere.so", modules + "/link.so"};
    port_.scripts.push_back([](ListDialog& d) {
        d.SelectAddInModule();
        EXPECT_EQ(d.values.settings.addIn, "\"libsort.so\"");
        // The second and third answers are refused, each with a box, and the module chosen first
        // stays in the field.
        d.SelectAddInModule();
        d.SelectAddInModule();
        EXPECT_EQ(d.values.settings.addIn, "\"libsort.so\"");
        return false;
    });
    EditMailingList(port_, boxes_, "");
    const ListFileRequest& r = port_.fileRequests.at(0);
    EXPECT_EQ(r.title, "Add-in Process");
    EXPECT_EQ(r.filters.at(0).label, "TXT Files (*.dll)");
    EXPECT_EQ(r.filters.at(0).pattern, "*.so");
    EXPECT_EQ(r.directory, ZovPath(kAddInModulesDir));
    EXPECT_EQ(boxes_.boxes().size(), 2u);
}

TEST_F(ListDialogTest, TenThousandMembersImportAndShowSorted)
{
    MakeList("big");
    std::string fixture;
    // Counts down, so the file isn't in sorted order and the sorted result can't simply be the
    // order of import.
    for (int i = 9999; i >= 0; --i) {
        fixture += "member" + std::to_string(i) + "@x.test\n";
    }
    port_.fileAnswers.push_back(WriteFile("big.txt", fixture));
    size_t shownAfter = 0;
    port_.scripts.push_back([&](ListDialog& d) {
        d.ImportListMembers();
        shownAfter = d.MemberCount();
        std::vector<std::string> m = d.Members();
        EXPECT_TRUE(std::is_sorted(m.begin(), m.end()));
        return false;
    });
    EditMailingList(port_, boxes_, "big");
    EXPECT_EQ(shownAfter, 10000u);
    EXPECT_EQ(MemberKeys("big").size(), 10000u);
    // Reopened, the box is filled from the keys.
    FakeListDialogPort again;
    size_t reopened = 0;
    // The port calls EnumListMembers before the first script, so the count is there without an
    // import.
    again.scripts.push_back([&](ListDialog& d) {
        reopened = d.MemberCount();
        return false;
    });
    EditMailingList(again, boxes_, "big");
    EXPECT_EQ(reopened, 10000u);
}

} // namespace
