// Moves, copies and publishing: nothing existing is ever replaced unless
// asked, copies keep their source's times, a file counts as new from the
// moment it appears, and no temporary file is left behind.
#include "platform/files/files.h"
#include "platform/files/tests/temproot.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {
// Reads the directory through the standard library and not through the functions under test, so a
// temporary file that they left behind shows up even if their own listing hid it. The iterator's
// order is unspecified, hence the sort.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

FILETIME Now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// ctime has the file system's clock granularity: allow a little slack.
constexpr std::uint64_t kSlack = 20 * 1000 * 10; // 20 ms in 100-ns units

// Two files share the name B1.MSG in different folders but differ in content and times, so a test
// can tell which of them is at a path after a move or copy.
class MoveCopyTest : public TempRootTest {
protected:
    void SetUp() override
    {
        TempRootTest::SetUp();
        std::filesystem::create_directories(P("spool/incoming"));
        std::filesystem::create_directories(P("box"));
        Write(P("spool/incoming/B1.MSG"), "new message\r\n.\r\n");
        // The 123456700 ns are 1234567 FILETIME units, a fraction that a copy working in whole
        // seconds would lose.
        SetTimes(P("spool/incoming/B1.MSG"), 1000000000, 1100000000, 123456700);
        Write(P("box/B1.MSG"), "existing\r\n");
        SetTimes(P("box/B1.MSG"), 1200000000, 1300000000);
    }
    // Checks content, times and the folder's names together. It expects B1.MSG to be alone in the
    // box, so a test must call it before adding entries there.
    void ExpectExistingUntouched()
    {
        EXPECT_EQ(Read(P("box/B1.MSG")), "existing\r\n");
        struct stat st = Stat(P("box/B1.MSG"));
        EXPECT_EQ(st.st_atim.tv_sec, 1200000000);
        EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
        EXPECT_EQ(Names(P("box")), std::vector<std::string>{"B1.MSG"});
    }
};
} // namespace

TEST_F(MoveCopyTest, NoReplaceMoveAndCopyLeaveExistingFileUntouched)
{
    // Clears the error first, so that a value left from earlier can't satisfy the check.
    SetLastError(0);
    // On a name collision a move reports ERROR_ALREADY_EXISTS, while copying and publishing report
    // ERROR_FILE_EXISTS. Callers that look at the code must expect the right one.
    EXPECT_FALSE(MoveFile(P("spool/incoming/B1.MSG").c_str(), P("box/B1.MSG").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ExpectExistingUntouched();
    EXPECT_EQ(Read(P("spool/incoming/B1.MSG")), "new message\r\n.\r\n"); // the source stays too

    // A flag other than MOVEFILE_REPLACE_EXISTING gives no permission to replace.
    EXPECT_FALSE(MoveFileEx(P("spool/incoming/B1.MSG").c_str(), P("box/B1.MSG").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ExpectExistingUntouched();

    // The last argument is "fail if exists": TRUE protects the target, FALSE allows it to be
    // replaced.
    EXPECT_FALSE(CopyFile(P("spool/incoming/B1.MSG").c_str(), P("box/B1.MSG").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    ExpectExistingUntouched();

    // Without a third argument publishing refuses to replace.
    EXPECT_FALSE(PublishFile(P("box/B1.MSG").c_str(), "other"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    ExpectExistingUntouched();

    // A directory in the way is not replaced either.
    std::filesystem::create_directories(P("box/dir"));
    EXPECT_FALSE(MoveFile(P("spool/incoming/B1.MSG").c_str(), P("box/dir").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(P("box/dir")));
}

TEST_F(MoveCopyTest, ReplacingMoveAndCopyReplace)
{
    Write(P("spool/incoming/B2.MSG"), "second");
    ASSERT_TRUE(CopyFile(P("spool/incoming/B2.MSG").c_str(), P("box/B1.MSG").c_str(), FALSE));
    EXPECT_EQ(Read(P("box/B1.MSG")), "second");

    // A replacing move must also remove the source name, or the message would exist twice.
    ASSERT_TRUE(MoveFileEx(P("spool/incoming/B1.MSG").c_str(), P("box/B1.MSG").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read(P("box/B1.MSG")), "new message\r\n.\r\n");
    EXPECT_FALSE(std::filesystem::exists(P("spool/incoming/B1.MSG")));

    // A copy onto itself leaves the content as it was.
    ASSERT_TRUE(CopyFile(P("box/B1.MSG").c_str(), P("box/B1.MSG").c_str(), FALSE));
    EXPECT_EQ(Read(P("box/B1.MSG")), "new message\r\n.\r\n");
    EXPECT_EQ(Names(P("box")), std::vector<std::string>{"B1.MSG"});
}

TEST_F(MoveCopyTest, MoveRenamesFilesAndDirectories)
{
    ASSERT_TRUE(MoveFile(P("spool/incoming/B1.MSG").c_str(), P("spool/incoming/B1.RCP").c_str()));
    EXPECT_EQ(Read(P("spool/incoming/B1.RCP")), "new message\r\n.\r\n");
    EXPECT_FALSE(std::filesystem::exists(P("spool/incoming/B1.MSG")));

    // A directory moves with its contents, so the file renamed above is found below the new name.
    ASSERT_TRUE(MoveFile(P("spool/incoming").c_str(), P("spool/moved").c_str()));
    EXPECT_TRUE(std::filesystem::exists(P("spool/moved/B1.RCP")));
    std::filesystem::create_directories(P("spool/other"));
    // The target directory is empty. A plain POSIX rename would replace it without an error, so
    // the refusal has to come from the library.
    EXPECT_FALSE(MoveFile(P("spool/moved").c_str(), P("spool/other").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(MoveCopyTest, ErrorsNameWhatIsMissing)
{
    struct Case {
        const char* what;
        std::string from, to;
        DWORD moveError, copyError;
    };
    // A missing file and a missing folder have separate codes. In the last row B1.MSG is a file
    // used as a folder, which counts as a path that doesn't exist.
    std::vector<Case> cases = {
        {"missing source", P("spool/incoming/none.MSG"), P("box/x"), ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {"missing source dir", P("nodir/a"), P("box/x"), ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {"missing target dir", P("spool/incoming/B1.MSG"), P("nodir/x"), ERROR_PATH_NOT_FOUND,
         ERROR_PATH_NOT_FOUND},
        {"file as a directory", P("spool/incoming/B1.MSG"), P("box/B1.MSG/x"), ERROR_PATH_NOT_FOUND,
         ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Reset before both calls, so each error checked was set by the call just made and not by
        // the previous row.
        SetLastError(0);
        EXPECT_FALSE(MoveFile(c.from.c_str(), c.to.c_str())) << c.what;
        EXPECT_EQ(GetLastError(), c.moveError) << c.what;
        SetLastError(0);
        EXPECT_FALSE(CopyFile(c.from.c_str(), c.to.c_str(), TRUE)) << c.what;
        EXPECT_EQ(GetLastError(), c.copyError) << c.what;
    }
    // Copying or deleting a directory with the file functions is reported as denied access, not as
    // a missing file.
    EXPECT_FALSE(CopyFile(P("box").c_str(), P("spool/x").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFile(P("box").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFile(P("box/none").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(DeleteFile(P("box/B1.MSG").c_str()));
    EXPECT_FALSE(std::filesystem::exists(P("box/B1.MSG")));
}

TEST_F(MoveCopyTest, CopyKeepsTimesAndIsNewFromTheMomentItAppears)
{
    // The clock is read on both sides of the copy, and the copy's creation time must fall between
    // the two readings.
    FILETIME before = Now();
    ASSERT_TRUE(CopyFile(P("spool/incoming/B1.MSG").c_str(), P("box/B2.MSG").c_str(), TRUE));
    FILETIME after = Now();
    EXPECT_EQ(Read(P("box/B2.MSG")), "new message\r\n.\r\n");

    FILETIME creation, access, write, srcAccess, srcWrite;
    ASSERT_TRUE(GetFileTimes(P("box/B2.MSG").c_str(), &creation, &access, &write));
    ASSERT_TRUE(GetFileTimes(P("spool/incoming/B1.MSG").c_str(), nullptr, &srcAccess, &srcWrite));
    // The write time is 1100000000 seconds plus 1234567 units of 100 ns; the fraction has to
    // survive the copy. The access time carries the same fraction.
    EXPECT_EQ(FileTimeToUint64(write), FileTimeToUint64(FileTimeFromUnixTime(1100000000)) + 1234567);
    EXPECT_EQ(FileTimeToUint64(write), FileTimeToUint64(srcWrite));
    EXPECT_EQ(FileTimeToUint64(access), FileTimeToUint64(FileTimeFromUnixTime(1000000000)) + 1234567);
    // The old write time travels; the creation time is the copy's own.
    EXPECT_GE(FileTimeToUint64(creation) + kSlack, FileTimeToUint64(before));
    // The slack is applied at both ends because the file system's clock may lag behind the one
    // read here.
    EXPECT_LE(FileTimeToUint64(creation), FileTimeToUint64(after) + kSlack);
    // The new file gets the private mode 0600.
    EXPECT_EQ(Stat(P("box/B2.MSG")).st_mode & 07777, 0600u);
    EXPECT_EQ(Names(P("box")), (std::vector<std::string>{"B1.MSG", "B2.MSG"}));

    // A move of an old file makes it new as well.
    FILETIME beforeMove = Now();
    // After the move the write time is still 1300000000, but the creation time must be that of the
    // move. Code that picks new files by creation time would otherwise miss an old file that was
    // moved in.
    ASSERT_TRUE(MoveFile(P("box/B1.MSG").c_str(), P("box/B3.MSG").c_str()));
    ASSERT_TRUE(GetFileTimes(P("box/B3.MSG").c_str(), &creation, nullptr, &write));
    EXPECT_GE(FileTimeToUint64(creation) + kSlack, FileTimeToUint64(beforeMove));
    EXPECT_EQ(UnixTimeFromFileTime(write), 1300000000);
}

TEST_F(MoveCopyTest, PublishedAndPendingFilesLeaveNoTemporaryBehind)
{
    // The third argument allows replacing and the fourth sets the mode, which the finished file
    // must show.
    ASSERT_TRUE(PublishFile(P("box/B9.MSG").c_str(), "published", false, 0640));
    EXPECT_EQ(Read(P("box/B9.MSG")), "published");
    EXPECT_EQ(Stat(P("box/B9.MSG")).st_mode & 07777, 0640u);
    ASSERT_TRUE(PublishFile(P("box/B9.MSG").c_str(), "replaced", true));
    EXPECT_EQ(Read(P("box/B9.MSG")), "replaced");
    {
        // Goes out of scope without a commit. The check of names at the end proves that neither
        // "dropped" nor its temporary file remains.
        PendingFile dropped;
        ASSERT_TRUE(dropped.Open(P("box/dropped").c_str()));
        ASSERT_TRUE(dropped.Write("x", 1));
    }
    {
        // Opening succeeds although the target exists, because the collision is detected at
        // commit. A failed commit uses up the pending file, so the second attempt fails as well.
        PendingFile twice;
        ASSERT_TRUE(twice.Open(P("box/B1.MSG").c_str()));
        EXPECT_FALSE(twice.Commit());
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
        EXPECT_FALSE(twice.Commit()); // nothing left to commit
    }
    EXPECT_FALSE(PublishFile(P("nodir/x").c_str(), "x"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Taken after both blocks have ended, so the destructors have run. The names of the two
    // published or existing files must be the whole content of the box.
    EXPECT_EQ(Names(P("box")), (std::vector<std::string>{"B1.MSG", "B9.MSG"}));
}

TEST_F(MoveCopyTest, FilesCrossFileSystemsByCopyButDirectoriesDoNot)
{
    // /dev/shm is a memory file system on Debian; without it there is
    // nothing to cross to.
    struct stat shm {}, here {};
    // Equal device numbers mean that a plain rename would work, and then the copying path wouldn't
    // be tested at all.
    if (stat("/dev/shm", &shm) != 0 || stat(root_.c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
        access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second file system";
    }
    char tmpl[] = "/dev/shm/zov-files-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and is copied to a string only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string other = tmpl;

    // Crossing to another file system needs a copy, which the extended call with no flags doesn't
    // permit; the simple move does permit it.
    EXPECT_FALSE(MoveFileEx(P("spool/incoming/B1.MSG").c_str(), (other + "/B1.MSG").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    ASSERT_TRUE(MoveFile(P("spool/incoming/B1.MSG").c_str(), (other + "/B1.MSG").c_str()));
    EXPECT_EQ(Read(other + "/B1.MSG"), "new message\r\n.\r\n");
    // The copy made for the move keeps the source's write time, as a rename would.
    EXPECT_EQ(Stat(other + "/B1.MSG").st_mtim.tv_sec, 1100000000);
    EXPECT_FALSE(std::filesystem::exists(P("spool/incoming/B1.MSG")));

    Write(other + "/B1.MSG.2", "x");
    // The rule against replacing also holds when the move is done by copying, and the error is
    // still the one for moves.
    EXPECT_FALSE(MoveFile((other + "/B1.MSG.2").c_str(), P("box/B1.MSG").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ExpectExistingUntouched();

    // A directory isn't copied across file systems; the move fails and the source stays where it
    // was.
    EXPECT_FALSE(MoveFile(P("spool").c_str(), (other + "/spool").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(std::filesystem::is_directory(P("spool/incoming")));
    std::filesystem::remove_all(other);
}

TEST_F(MoveCopyTest, RefusedAccessIsReportedAsAccessDenied)
{
    // Changing to another user needs root, and root itself passes permission checks, so the
    // refusals can't be provoked without that change.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    // The unprivileged user may pass through the root but write nowhere.
    chmod(root_.c_str(), 0755);
    chmod(P("spool").c_str(), 0755);
    chmod(P("spool/incoming").c_str(), 0755);
    // The source is readable by everyone, so a refused copy must be due to the target folder. The
    // box can be entered and read but not written, and "private" can't even be entered.
    chmod(P("spool/incoming/B1.MSG").c_str(), 0644);
    std::filesystem::create_directories(P("private"));
    chmod(P("private").c_str(), 0700);
    chmod(P("box").c_str(), 0755);
    std::string src = P("spool/incoming/B1.MSG");

    // The drop of rights can't be undone within a process, so it happens in a child. The parent
    // stays root and checks the result.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups go first and the user last: once the user id has changed, the process no longer
        // has the right to change its groups. Exit code 100 stands apart from the failure count,
        // which is at most 9.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0) {
            _exit(100);
        }
        int failures = 0;
        // Counts a call as wrong if it succeeded or failed with another error. Assertions in the
        // child wouldn't reach the parent's test result, so the count travels as the exit code.
        auto denied = [&](bool ok) {
            if (ok || GetLastError() != ERROR_ACCESS_DENIED) {
                ++failures;
            }
        };
        denied(CopyFile(src.c_str(), P("box/B2.MSG").c_str(), TRUE));
        denied(CopyFile(src.c_str(), P("box/B2.MSG").c_str(), FALSE));
        denied(MoveFile(src.c_str(), P("box/B2.MSG").c_str()));
        denied(PublishFile(P("box/B2.MSG").c_str(), "x"));
        denied(CreateDirectory(P("box/New").c_str()));
        denied(DeleteFile(P("box/B1.MSG").c_str()));
        // Turns the descriptor into a success flag, so -1 counts as refused.
        denied(OpenFileNoFollow(P("box/new").c_str(), O_WRONLY | O_CREAT | O_EXCL) >= 0);
        std::vector<FileEntry> entries;
        denied(ListDirectory(P("private").c_str(), "*", &entries));
        // No "x" exists in the private folder, but the caller may not learn that: the answer is
        // denied access, not file not found.
        denied(OpenFileNoFollow(P("private/x").c_str(), O_RDONLY) >= 0);
        // Leaves at once with _exit, so the child doesn't return into the test runner and run the
        // remaining tests a second time.
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally, so this is checked before the
    // code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "calls not refused with ERROR_ACCESS_DENIED";
    // Besides the untouched message, this shows that the refused calls left no temporary file in
    // the box.
    ExpectExistingUntouched();
}
