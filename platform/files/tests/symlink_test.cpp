// No symlink is followed inside the trees: a symlink to a file or a
// directory outside is neither opened, read, copied, written through nor
// listed as its target, whichever way the path is resolved.
#include "platform/files/files.h"
#include "platform/files/pathwalk.h"
#include "platform/files/tests/temproot.h"

#include "platform/base/lasterror.h"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <vector>

namespace {
// Runs each case with openat2 and with the level-by-level walk.
class SymlinkTest : public TempRootTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        // The parameter picks how paths are resolved: true forces the level-by-level walk, false
        // leaves openat2 in use. TearDown sets it back to false so that the choice does not leak
        // into later tests.
        ForcePathWalkForTesting(GetParam());
        char tmpl[] = "/tmp/zov-outside-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        outside_ = tmpl;
        Write(outside_ + "/secret", "secret data");
        // A known old time on the target turns a write through a link into a visible change, which
        // TearDown looks for.
        SetTimes(outside_ + "/secret", 1000000000, 1000000000);
        std::filesystem::create_directories(P("home/ann/INETMAIL/INBOX"));
        box_ = P("home/ann/INETMAIL/INBOX");
        // Three links lead outside: one to a file as the last component, one to a directory inside
        // the mailbox, and one in place of a whole home directory.
        ASSERT_EQ(symlink((outside_ + "/secret").c_str(), (box_ + "/B1.MSG").c_str()), 0);
        ASSERT_EQ(symlink(outside_.c_str(), (box_ + "/Folder").c_str()), 0);
        ASSERT_EQ(symlink(outside_.c_str(), P("home/bob").c_str()), 0);
    }
    void TearDown() override
    {
        ForcePathWalkForTesting(false);
        // These checks run after each case, so the test bodies need not look at the target
        // themselves. The exact name list catches a file created outside as well as one moved away
        // or deleted.
        EXPECT_EQ(Read(outside_ + "/secret"), "secret data");
        EXPECT_EQ(Stat(outside_ + "/secret").st_mtim.tv_sec, 1000000000);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(outside_)) {
            names.push_back(e.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"secret"}) << "something was written outside";
        std::filesystem::remove_all(outside_);
    }
    std::string outside_, box_;
};
} // namespace

TEST_P(SymlinkTest, LastComponentIsNeverFollowed)
{
    std::string link = box_ + "/B1.MSG";
    EXPECT_EQ(OpenFileNoFollow(link.c_str(), O_RDONLY), -1);
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
    // O_TRUNC would empty the target on a mere open, so following the link here would fail the
    // content check in TearDown.
    EXPECT_EQ(OpenFileNoFollow(link.c_str(), O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(OpenFileStream(link.c_str(), "a"), nullptr);
    std::string data;
    EXPECT_FALSE(ReadWholeFile(link.c_str(), &data));
    EXPECT_FALSE(CopyFile(link.c_str(), (box_ + "/copy").c_str(), TRUE));
    FILETIME old = FileTimeFromUnixTime(1);
    SetFileTimes(link.c_str(), &old, &old); // the link's own times; the target's are checked at the end

    // Listings and attributes report the link itself.
    std::vector<FileEntry> entries;
    ASSERT_TRUE(ListDirectory(box_.c_str(), "*", &entries));
    // Just the two links made in SetUp: the refused CopyFile above must not leave "copy" behind,
    // which would be a third entry.
    ASSERT_EQ(entries.size(), 2u);
    for (const FileEntry& e : entries) {
        // Equality rather than a bit test, because a link to a directory must not carry the
        // directory attribute as well.
        EXPECT_EQ(e.attributes, FILE_ATTRIBUTE_REPARSE_POINT) << e.name;
    }
    EXPECT_EQ(entries[0].name, "B1.MSG");
    // The size of a link is the length of its target path. The 23 characters of the temporary
    // directory plus "/secret" make 30, while following the link would give the 11 bytes of
    // "secret data".
    EXPECT_EQ(entries[0].size, (outside_ + "/secret").size());
    EXPECT_EQ(GetFileAttributes((box_ + "/Folder").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
    FILETIME write;
    ASSERT_TRUE(GetFileTimes(link.c_str(), nullptr, nullptr, &write));
    EXPECT_NE(UnixTimeFromFileTime(write), 1000000000);

    // Moving or deleting a link moves or deletes the link.
    ASSERT_TRUE(MoveFile(link.c_str(), (box_ + "/B2.MSG").c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(box_ + "/B2.MSG"));
    ASSERT_TRUE(DeleteFile((box_ + "/B2.MSG").c_str()));
    // The link has to survive both refusals, since the publish below needs it there to replace.
    EXPECT_FALSE(RemoveDirectory((box_ + "/Folder").c_str()));
    EXPECT_FALSE(SetFileAttributes((box_ + "/Folder").c_str(), FILE_ATTRIBUTE_HIDDEN));
    // A replacing publish replaces the link, never writes through it.
    ASSERT_TRUE(PublishFile((box_ + "/Folder").c_str(), "x", true));
    EXPECT_EQ(Read(box_ + "/Folder"), "x");
    // Read opens the path plainly and would follow a link, so the matching content alone does not
    // prove that the link was replaced.
    EXPECT_FALSE(std::filesystem::is_symlink(box_ + "/Folder"));
}

TEST_P(SymlinkTest, NoLevelOfAPathIsFollowed)
{
    struct Case {
        const char* what;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"folder link", box_ + "/Folder/secret"},
        {"home link", P("home/bob/secret")},
        {"home link deeper", P("home/bob/x/y")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the code of the previous round, so a stale value cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(OpenFileNoFollow(c.path.c_str(), O_RDONLY), -1);
        EXPECT_TRUE(GetLastError() == ERROR_BAD_PATHNAME || GetLastError() == ERROR_PATH_NOT_FOUND)
            << GetLastError();
        EXPECT_EQ(OpenFileNoFollow(c.path.c_str(), O_WRONLY | O_CREAT, 0600), -1);
        EXPECT_EQ(GetFileAttributes(c.path.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(CopyFile(c.path.c_str(), (box_ + "/copy").c_str(), TRUE));
        // Written in each round so that the copies and the move have a source that exists and can
        // fail only because of the destination.
        Write(box_ + "/mine", "mine");
        EXPECT_FALSE(CopyFile((box_ + "/mine").c_str(), c.path.c_str(), TRUE));
        EXPECT_FALSE(CopyFile((box_ + "/mine").c_str(), c.path.c_str(), FALSE));
        EXPECT_FALSE(PublishFile(c.path.c_str(), "x"));
        EXPECT_FALSE(DeleteFile(c.path.c_str()));
        EXPECT_FALSE(CreateDirectoryTree((c.path + "/deeper").c_str()));
        // The appended "x" gives a name that does not exist outside, such as Folder/secretx, so
        // the refusal cannot come from the name being taken.
        EXPECT_FALSE(CreateDirectory((c.path + "x").c_str()));
        EXPECT_FALSE(MoveFile((box_ + "/mine").c_str(), c.path.c_str()));
        std::vector<FileEntry> entries;
        // Cutting the last component leaves the link itself for the first two cases and a path
        // below the link (home/bob/x) for the third.
        std::string dir = c.path.substr(0, c.path.rfind('/'));
        EXPECT_FALSE(ListDirectory(dir.c_str(), "*", &entries));
        WIN32_FIND_DATA data;
        EXPECT_EQ(FindFirstFile((dir + "/*").c_str(), &data), INVALID_HANDLE_VALUE);
    }
    std::string actual;
    EXPECT_FALSE(FindFileNoCase((box_ + "/folder").c_str(), "SECRET", &actual));
}

TEST_P(SymlinkTest, SpecialFilesAreRefusedNotWaitedOn)
{
    ASSERT_EQ(mkfifo((box_ + "/F.MSG").c_str(), 0600), 0);
    std::vector<FileEntry> entries;
    ASSERT_TRUE(ListDirectory(box_.c_str(), "F.MSG", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].attributes, FILE_ATTRIBUTE_SYSTEM);
    // Would block for ever without a writer; must come back at once.
    auto result = std::async(std::launch::async, [&] {
        int fd = OpenFileNoFollow((box_ + "/F.MSG").c_str(), O_RDONLY);
        bool copied = CopyFile((box_ + "/F.MSG").c_str(), (box_ + "/G.MSG").c_str(), TRUE);
        return fd == -1 && !copied;
    });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    // A refused copy must not leave an empty destination behind either.
    EXPECT_EQ(GetFileAttributes((box_ + "/G.MSG").c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(Resolution, SymlinkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

TEST(RootPath, TheRootItselfMayLieBehindASymlink)
{
    char tmpl[] = "/tmp/zov-real-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string real = tmpl;
    std::string alias = real + "-alias";
    ASSERT_EQ(symlink(real.c_str(), alias.c_str()), 0);
    // The root is reset after each change of ZOV_ROOT, here and at the end, so that the new value
    // takes effect and later tests do not keep a deleted directory as their root.
    setenv("ZOV_ROOT", alias.c_str(), 1);
    ZovResetRootForTesting();
    std::string box = alias + "/var/spool/zov/mail/incoming";
    EXPECT_TRUE(CreateDirectoryTree(box.c_str()));
    EXPECT_TRUE(PublishFile((box + "/B1.RCP").c_str(), "Recipient: <a@b>\n"));
    std::string data;
    EXPECT_TRUE(ReadWholeFile((box + "/B1.RCP").c_str(), &data));
    EXPECT_EQ(data, "Recipient: <a@b>\n");
    unlink(alias.c_str());
    std::filesystem::remove_all(real);
    unsetenv("ZOV_ROOT");
    ZovResetRootForTesting();
}
