// The maildrop lock: exclusion while held at any age, the time rule for an
// unheld lock left by a crash, release by the holder only, no symlink
// followed, and the failures that are no overlap.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "access/maildrop/maildrop.h"
#include "access/maildrop/tests/fixture.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

class MaildropLockTest : public MaildropTest {
protected:
    void SetUp() override
    {
        MaildropTest::SetUp();
        dir_ = AddMailUser("ann", "pw");
        lockPath_ = dir_ + "$LockFile";
    }
    // An unheld lock file whose last access lies `age` seconds back.
    void LeaveLock(time_t age)
    {
        WriteFile(lockPath_, "");
        FILETIME t = FileTimeFromUnixTime(std::time(nullptr) - age);
        ASSERT_TRUE(SetFileTimes(lockPath_.c_str(), &t, &t));
    }
    MaildropLock* Lock(LockFailure* failure) { return LockMailDirectory(nullptr, "ann", "127.0.0.1", failure); }

    std::string dir_;
    std::string lockPath_;
};

TEST_F(MaildropLockTest, HeldLockExcludesUntilReleased)
{
    LockFailure failure;
    MaildropLock* first = Lock(&failure);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(failure, LockFailure::None);
    EXPECT_TRUE(Exists(lockPath_));

    // Other spellings of the name meet the same lock; so does IMAP4's form.
    MaildropLock* second = LockMailDirectory(nullptr, "ANN", "127.0.0.1", &failure);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(failure, LockFailure::Overlap);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(LockMailDirectoryImap("ann", &failure), nullptr);
    EXPECT_EQ(failure, LockFailure::Overlap);

    // Held, it stays live however old it looks, also with Timeout 0.
    FILETIME old = FileTimeFromUnixTime(std::time(nullptr) - 100000);
    ASSERT_TRUE(SetFileTimes(lockPath_.c_str(), &old, &old));
    g_maildropSettings.timeout = 0;
    EXPECT_EQ(Lock(&failure), nullptr);
    EXPECT_EQ(failure, LockFailure::Overlap);
    EXPECT_TRUE(Exists(lockPath_));

    EXPECT_EQ(UnLockMailDirectory(nullptr, first, "ann", "127.0.0.1"), 1);
    EXPECT_FALSE(Exists(lockPath_));
    MaildropLock* again = LockMailDirectoryImap("ann", &failure);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(UnLockMailDirectoryImap(again), 1);
    EXPECT_FALSE(Exists(lockPath_));
}

TEST_F(MaildropLockTest, UnheldLockFollowsTheTimeRule)
{
    g_maildropSettings.timeout = 300;
    struct Case {
        time_t age;
        bool taken;
    } cases[] = {{0, false}, {299, false}, {301, true}, {100000, true}};
    for (const Case& c : cases) {
        LeaveLock(c.age);
        LockFailure failure;
        MaildropLock* lock = Lock(&failure);
        EXPECT_EQ(lock != nullptr, c.taken) << c.age;
        if (lock) {
            // A fresh lock of our own replaced the stale one.
            FILETIME access{};
            ASSERT_TRUE(GetFileTimes(lockPath_.c_str(), nullptr, &access, nullptr));
            EXPECT_LE(std::time(nullptr) - UnixTimeFromFileTime(access), 5);
            UnLockMailDirectory(nullptr, lock, "ann", "");
        } else {
            EXPECT_EQ(failure, LockFailure::Overlap) << c.age;
            EXPECT_TRUE(Exists(lockPath_));
        }
        std::filesystem::remove(lockPath_);
    }
}

TEST_F(MaildropLockTest, ReleaseNeverRemovesAnotherLockersFile)
{
    LockFailure failure;
    MaildropLock* mine = Lock(&failure);
    ASSERT_NE(mine, nullptr);
    // Someone replaced the path meanwhile: our release leaves that file.
    std::filesystem::remove(lockPath_);
    WriteFile(lockPath_, "theirs");
    UnLockMailDirectory(nullptr, mine, "ann", "");
    EXPECT_EQ(ReadFile(lockPath_), "theirs");
}

TEST_F(MaildropLockTest, FailuresOtherThanOverlap)
{
    LockFailure failure;
    // Unknown and unsafe names have no directory to lock.
    for (const char* user : {"bob", "../x", ".."}) {
        EXPECT_EQ(LockMailDirectory(nullptr, user, "", &failure), nullptr) << user;
        EXPECT_EQ(failure, LockFailure::NoMaildrop) << user;
    }
    // A known user whose directory does not exist (yet).
    AddMailUser("carl", "pw");
    std::filesystem::remove_all(Root() + "/home/carl/INETMAIL");
    EXPECT_EQ(LockMailDirectory(nullptr, "carl", "", &failure), nullptr);
    EXPECT_EQ(failure, LockFailure::NoMaildrop);
    EXPECT_FALSE(Exists(Root() + "/home/carl/INETMAIL"));
    // A symlinked level is no missing directory.
    std::filesystem::create_directories(Root() + "/real/INBOX");
    std::filesystem::create_directory_symlink(Root() + "/real", Root() + "/home/carl/INETMAIL");
    EXPECT_EQ(LockMailDirectory(nullptr, "carl", "", &failure), nullptr);
    EXPECT_EQ(failure, LockFailure::Other);
    EXPECT_FALSE(Exists(Root() + "/real/INBOX/$LockFile"));

    // A symlink in place of the lock is neither followed nor removed.
    std::string target = Root() + "/target";
    WriteFile(target, "keep");
    std::filesystem::create_symlink(target, lockPath_);
    EXPECT_EQ(Lock(&failure), nullptr);
    EXPECT_EQ(failure, LockFailure::Other);
    EXPECT_EQ(ReadFile(target), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(lockPath_));
}

} // namespace
