// The hidden mark of folders, directory creation and removal with the
// suite's modes, directory creation times that never move, and opening
// with exclusive creation.
#include "platform/files/files.h"
#include "platform/files/tests/temproot.h"

#include "platform/base/lasterror.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {
// Each test starts with an INBOX folder that holds one subfolder, "Old", and one message, B1.MSG,
// so hidden marks and listings can be checked on a directory and a file side by side.
class AttributesTest : public TempRootTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before this one creates its folders.
        TempRootTest::SetUp();
        box_ = P("home/ann/INETMAIL/INBOX");
        std::filesystem::create_directories(box_ + "/Old");
        Write(box_ + "/B1.MSG", "message");
    }
    // The two switches are global to the files library, not part of the fixture. GoogleTest runs
    // TearDown even after a failed ASSERT leaves the test body, so a round of the creation time
    // test that stops early can't carry its switches into later tests.
    void TearDown() override
    {
        FilesIgnoreBirthTimeForTesting(false);
        FilesIgnoreXattrForTesting(false);
    }
    // Asks for the creation time alone by passing null for the other two. A failure is recorded
    // with EXPECT, because ASSERT can't be used in a function that returns a value.
    std::uint64_t Created(const std::string& path)
    {
        FILETIME creation{};
        EXPECT_TRUE(GetFileTimes(path.c_str(), &creation, nullptr, nullptr)) << path;
        return FileTimeToUint64(creation);
    }
    std::string box_;
};
} // namespace

TEST_F(AttributesTest, HiddenMarkRoundTripAndListingsAgree)
{
    std::string folder = box_ + "/Old";
    EXPECT_EQ(GetFileAttributes(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    // The caller gives the hidden bit without the directory bit, yet the next read reports both:
    // the directory bit describes the entry and isn't taken from the caller.
    ASSERT_TRUE(SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The mark is an ordinary file inside the folder, so its name is part of the stored format and
    // is pinned here.
    EXPECT_TRUE(std::filesystem::exists(folder + "/.zov-hidden"));
    EXPECT_EQ(GetFileAttributes(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)); // again

    std::vector<FileEntry> entries;
    ASSERT_TRUE(ListDirectory(box_.c_str(), "*", &entries));
    // B1.MSG sorts before Old, which is why index 0 is the file and index 1 the folder below.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "Old");
    EXPECT_EQ(entries[1].attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(entries[0].attributes, FILE_ATTRIBUTE_NORMAL);
    WIN32_FIND_DATA data;
    // The lower-case name must still find "Old", and the find data must show the same hidden bit
    // as the listing.
    HANDLE find = FindFirstFile((box_ + "/old").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    FindClose(find);
    // The marker is no entry of the folder itself.
    ASSERT_TRUE(ListDirectory(folder.c_str(), nullptr, &entries));
    // The vector still held two entries from the listing above, so this also shows that a listing
    // replaces the old contents instead of adding to them.
    EXPECT_TRUE(entries.empty());

    // Attributes without the hidden bit clear the mark by deleting the marker file.
    ASSERT_TRUE(SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributes(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(std::filesystem::exists(folder + "/.zov-hidden"));
    ASSERT_TRUE(SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_NORMAL)); // clearing twice is fine

    // A file has no place for a marker, so hiding one is refused, while setting it to normal
    // succeeds. A missing path is reported as not found and not as unsupported.
    EXPECT_FALSE(SetFileAttributes((box_ + "/B1.MSG").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(SetFileAttributes((box_ + "/B1.MSG").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(SetFileAttributes((box_ + "/None").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes((box_ + "/None").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(AttributesTest, DirectoriesAreCreatedWithTheSuitesModesAndRemovedWhenEmpty)
{
    // With this mask a plain mkdir asking for 0770 would yield 0770 & ~077 = 0700. The 0770
    // expected below therefore proves that the requested mode wins over the mask. The mask belongs
    // to the whole process, so the old one is put back afterwards.
    mode_t old = umask(077);
    EXPECT_TRUE(CreateDirectory((box_ + "/New").c_str()));
    EXPECT_EQ(Stat(box_ + "/New").st_mode & 07777, 0700u);
    EXPECT_TRUE(CreateDirectoryWithMode(P("incoming").c_str(), 0770));
    EXPECT_EQ(Stat(P("incoming")).st_mode & 07777, 0770u);
    // The path ends in a slash and three of its parents are missing or may be. The mode is checked
    // on INETMAIL, an intermediate folder, because parents need the private mode as much as the
    // last one.
    EXPECT_TRUE(CreateDirectoryTree(P("home/bob/INETMAIL/INBOX/").c_str()));
    EXPECT_EQ(Stat(P("home/bob/INETMAIL")).st_mode & 07777, 0700u);
    EXPECT_TRUE(CreateDirectoryTree(P("home/bob/INETMAIL/INBOX").c_str())); // existing: fine
    umask(old);

    // Unlike the tree call above, the single call treats an existing directory as an error, and it
    // doesn't create missing parents.
    EXPECT_FALSE(CreateDirectory((box_ + "/New").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectory(P("none/New").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // An existing entry is accepted by the tree call if it is a directory; a file fails both in
    // the middle of the path and at its end.
    EXPECT_FALSE(CreateDirectoryTree((box_ + "/B1.MSG/x").c_str()));
    EXPECT_FALSE(CreateDirectoryTree((box_ + "/B1.MSG").c_str()));

    // A hidden, otherwise empty folder is empty; one with a message is not.
    ASSERT_TRUE(SetFileAttributes((box_ + "/New").c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The marker is still in the folder here, so removal has to take it away together with the
    // directory.
    EXPECT_TRUE(RemoveDirectory((box_ + "/New").c_str()));
    EXPECT_FALSE(std::filesystem::exists(box_ + "/New"));
    ASSERT_TRUE(SetFileAttributes((box_ + "/Old").c_str(), FILE_ATTRIBUTE_HIDDEN));
    Write(box_ + "/Old/0000000001-100000.MSG", "x");
    EXPECT_FALSE(RemoveDirectory((box_ + "/Old").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // A refused removal must leave the mark in place. Deleting the marker first and then failing
    // on the message would otherwise make a hidden folder visible.
    EXPECT_EQ(GetFileAttributes((box_ + "/Old").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(RemoveDirectory((box_ + "/Gone").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RemoveDirectory((box_ + "/B1.MSG").c_str()));
}

TEST_F(AttributesTest, DirectoryCreationTimeNeverMoves)
{
    // Birth time where the file system keeps one; a stored value in an
    // extended attribute, or in the marker file, where it does not.
    struct Mode {
        const char* what;
        bool noBirth, noXattr;
    };
    // The switches turn off the better sources one after the other: the second round can't use the
    // birth time, and the third can use neither that nor extended attributes, which leaves the
    // marker file.
    for (Mode mode : {Mode{"birth time", false, false}, Mode{"xattr", true, false}, Mode{"marker", true, true}}) {
        SCOPED_TRACE(mode.what);
        FilesIgnoreBirthTimeForTesting(mode.noBirth);
        FilesIgnoreXattrForTesting(mode.noXattr);
        std::string folder = box_ + "/Folder";
        FILETIME before;
        GetSystemTimeAsFileTime(&before);
        ASSERT_TRUE(CreateDirectory(folder.c_str()));
        std::uint64_t created = Created(folder);
        // 200000 units of 100 ns are 20 ms. The slack is added to the created time, not subtracted
        // from the clock, so the unsigned values can't wrap.
        EXPECT_GE(created + 200000, FileTimeToUint64(before)); // within 20 ms of the clock
        // New entries change the directory's status-change and write times.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Write(folder + "/0000000001-100000.MSG", "x");
        // In the marker round the same file serves as hidden mark and as store of the creation
        // time, so hiding the folder must not overwrite the stored value.
        ASSERT_TRUE(SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_HIDDEN));
        EXPECT_EQ(Created(folder), created);
        std::vector<FileEntry> entries;
        ASSERT_TRUE(ListDirectory(box_.c_str(), "folder", &entries));
        ASSERT_EQ(entries.size(), 1u);
        // The listing has to report the same creation time as the direct query, whichever source
        // is in use.
        EXPECT_EQ(FileTimeToUint64(entries[0].creationTime), created);
        ASSERT_TRUE(ListDirectory(folder.c_str(), nullptr, &entries));
        EXPECT_EQ(entries.size(), 1u); // no marker listed

        // A folder made anew under the same name has a new value.
        std::filesystem::remove(folder + "/0000000001-100000.MSG");
        // The message had to go first, since a folder with a message is refused. A marker may
        // remain; removal deals with it.
        ASSERT_TRUE(RemoveDirectory(folder.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(CreateDirectory(folder.c_str()));
        // The pause before the new folder makes a strictly greater value certain to be visible; a
        // value left over from the old folder would compare equal.
        EXPECT_GT(Created(folder), created);
        // The name must be free again, or creating the folder in the next round would fail.
        ASSERT_TRUE(RemoveDirectory(folder.c_str()));

        // A directory made by someone else keeps the value first read.
        std::filesystem::create_directories(box_ + "/Foreign");
        // This first read must come before the write below, which changes the directory's own
        // times. Later reads are compared with it.
        std::uint64_t first = Created(box_ + "/Foreign");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Write(box_ + "/Foreign/x", "x");
        EXPECT_EQ(Created(box_ + "/Foreign"), first);
        std::filesystem::remove_all(box_ + "/Foreign");
    }
}

TEST_F(AttributesTest, ExclusiveCreationAndModes)
{
    // Under this mask a default of 0666 would give 0644, so the 0600 checked below shows that new
    // files get a private mode.
    mode_t old = umask(022);
    std::string lock = box_ + "/$LockFile";
    FILE* f = OpenFileStream(lock.c_str(), "wbx");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(Stat(lock).st_mode & 07777, 0600u);
    // The file was closed long before, but exclusive creation looks at the name and not at whether
    // anyone has it open. The descriptor call below must agree.
    EXPECT_EQ(OpenFileStream(lock.c_str(), "wx"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    int fd = OpenFileNoFollow(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    int log = OpenFileNoFollow(P("zov.log").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, kLogFileMode);
    ASSERT_GE(log, 0);
    // Close-on-exec wasn't among the flags passed, so the function adds it itself. The descriptor
    // handed back must also be in blocking mode.
    EXPECT_GT(fcntl(log, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(log, F_GETFL) & O_NONBLOCK, 0);
    close(log);
    EXPECT_EQ(Stat(P("zov.log")).st_mode & 07777, 0640u);
    umask(old);

    // Append mode keeps the 7 bytes already there and puts the 5 new ones after them.
    f = OpenFileStream((box_ + "/B1.MSG").c_str(), "a+");
    ASSERT_NE(f, nullptr);
    fputs("\r\n.\r\n", f);
    fclose(f);
    std::string data;
    ASSERT_TRUE(ReadWholeFile((box_ + "/B1.MSG").c_str(), &data));
    EXPECT_EQ(data, "message\r\n.\r\n");
    EXPECT_EQ(OpenFileStream((box_ + "/none").c_str(), "r"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The file exists, so the error can come from the unknown mode letter alone.
    EXPECT_EQ(OpenFileStream((box_ + "/B1.MSG").c_str(), "q"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
