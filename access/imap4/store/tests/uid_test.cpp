// The uid file and UID assignment: the rebuild from message names, UIDs
// always above those present, the wrap after 4294967295, collisions with
// a file written outside the lock, and unique UIDs for concurrent writers
// in threads and in processes.
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "access/imap4/store/tests/fixture.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

class UidTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        inbox_ = base_ + "INBOX";
    }
    std::set<std::uint32_t> UidsIn(const std::string& folder)
    {
        std::vector<FolderEntry> entries;
        ScanFolder(folder, &entries);
        std::set<std::uint32_t> uids;
        for (const FolderEntry& e : entries) {
            EXPECT_TRUE(uids.insert(e.uid).second) << "UID " << e.uid << " twice";
        }
        return uids;
    }
    // Writers with different flags make different names of one UID, which
    // only the lock keeps apart.
    static FolderFlags FlagsOf(int writer)
    {
        return FolderFlags{true, (writer & 1) != 0, (writer & 2) != 0, (writer & 4) != 0, false, false};
    }
    std::string inbox_;
};

TEST_F(UidTest, ReadUidFileRebuildsAMissingOrUnusableFile)
{
    // An empty folder without the file: 1, nothing written.
    EXPECT_EQ(ReadUidFile(inbox_.c_str()), 1u);
    EXPECT_FALSE(Exists(inbox_ + "/uid"));

    PutMessage(inbox_, 7);
    PutMessage(inbox_, 3);
    PutMessage(inbox_, 12);
    struct Case {
        const char* content; // null: no file
        std::uint32_t expected;
        const char* written;
    };
    const Case cases[] = {
        {nullptr, 13, "13"}, {"", 13, "13"}, {"junk", 13, "13"}, {"0", 13, "13"},
        {"20", 20, "20"},    // a value above the messages stands
        {"5", 13, "5"},      // one left behind by a crash is never below them
    };
    for (const Case& c : cases) {
        std::filesystem::remove(inbox_ + "/uid");
        if (c.content) {
            WriteFile(inbox_ + "/uid", c.content);
        }
        EXPECT_EQ(ReadUidFile(inbox_.c_str()), c.expected) << (c.content ? c.content : "(none)");
        EXPECT_EQ(ReadFile(inbox_ + "/uid"), c.written) << (c.content ? c.content : "(none)");
    }
    // A directory or a symlink in place of the file is no uid file.
    std::filesystem::remove(inbox_ + "/uid");
    ASSERT_EQ(::symlink("/etc/hostname", (inbox_ + "/uid").c_str()), 0);
    std::string hostname = ReadFile("/etc/hostname");
    EXPECT_EQ(ReadUidFile(inbox_.c_str()), 13u);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(inbox_ + "/uid")));
    EXPECT_EQ(ReadFile(inbox_ + "/uid"), "13");
    EXPECT_EQ(ReadFile("/etc/hostname"), hostname);
    EXPECT_EQ(ReadUidFile((base_ + "missing").c_str()), 1u);
}

TEST_F(UidTest, AssignsAboveTheHighestAndWrapsToOne)
{
    EXPECT_EQ(NextUid(1), 2u);
    EXPECT_EQ(NextUid(4294967295u), 1u);

    // A stale uid file: the new message still goes above the highest.
    PutMessage(inbox_, 9);
    WriteFile(inbox_ + "/uid", "4");
    std::uint32_t uid = 0;
    ASSERT_TRUE(AddFolderMessage(inbox_, "one", kNewMessageFlags, nullptr, &uid));
    EXPECT_EQ(uid, 10u);
    EXPECT_EQ(ReadFile(inbox_ + "/uid"), "11");
    EXPECT_EQ(ReadFile(inbox_ + "/0000000010-100000.MSG"), "one");

    // The last UID, then 1, skipping one in use.
    std::filesystem::remove_all(inbox_);
    std::filesystem::create_directories(inbox_);
    PutMessage(inbox_, 1);
    WriteFile(inbox_ + "/uid", "4294967295");
    ASSERT_TRUE(AddFolderMessage(inbox_, "last", kNewMessageFlags, nullptr, &uid));
    EXPECT_EQ(uid, 4294967295u);
    EXPECT_EQ(ReadFile(inbox_ + "/uid"), "1");
    ASSERT_TRUE(AddFolderMessage(inbox_, "wrapped", kNewMessageFlags, nullptr, &uid));
    EXPECT_EQ(uid, 2u);
    EXPECT_EQ(ReadFile(inbox_ + "/uid"), "3");
    EXPECT_EQ(ReadFile(inbox_ + "/0000000002-100000.MSG"), "wrapped");
    EXPECT_EQ(UidsIn(inbox_), (std::set<std::uint32_t>{1, 2, 4294967295u}));
}

TEST_F(UidTest, ACollisionTakesTheNextUid)
{
    WriteFile(inbox_ + "/uid", "5");
    FolderWriter writer;
    ASSERT_TRUE(writer.Open(inbox_));
    // Written behind the writer's back, with the very name it would use.
    PutMessage(inbox_, 5, "100000", "stranger");
    std::uint32_t uid = 0;
    ASSERT_TRUE(writer.Add("mine", kNewMessageFlags, nullptr, &uid));
    EXPECT_EQ(uid, 6u);
    writer.Close();
    EXPECT_EQ(ReadFile(inbox_ + "/0000000005-100000.MSG"), "stranger");
    EXPECT_EQ(ReadFile(inbox_ + "/0000000006-100000.MSG"), "mine");
    EXPECT_EQ(ReadFile(inbox_ + "/uid"), "7");
}

TEST_F(UidTest, KeepsTheWriteTimeAndTheMode)
{
    FILETIME when = FileTimeFromUnixTime(1000000000);
    std::uint32_t uid = 0;
    ASSERT_TRUE(AddFolderMessage(inbox_, "dated", kNewMessageFlags, &when, &uid));
    std::string path = inbox_ + "/" + FolderMessageName(uid, kNewMessageFlags);
    FILETIME write{};
    ASSERT_TRUE(GetFileTimes(path.c_str(), nullptr, nullptr, &write));
    EXPECT_EQ(UnixTimeFromFileTime(write), 1000000000);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, kMailboxFileMode);

    // From a file: its own write time unless one is given.
    std::string source = root_.path() + "/source";
    WriteFile(source, "copied");
    FILETIME old = FileTimeFromUnixTime(1200000000);
    ASSERT_TRUE(SetFileTimes(source.c_str(), nullptr, &old));
    FolderFlags seen{false, false, false, false, true, false};
    ASSERT_TRUE(AddFolderMessageFromFile(inbox_, source.c_str(), seen, nullptr, &uid));
    path = inbox_ + "/" + FolderMessageName(uid, seen);
    EXPECT_EQ(ReadFile(path), "copied");
    ASSERT_TRUE(GetFileTimes(path.c_str(), nullptr, nullptr, &write));
    EXPECT_EQ(UnixTimeFromFileTime(write), 1200000000);
    // A directory or a missing source adds nothing.
    EXPECT_FALSE(AddFolderMessageFromFile(inbox_, inbox_.c_str(), seen, nullptr, &uid));
    EXPECT_FALSE(AddFolderMessageFromFile(inbox_, (root_.path() + "/none").c_str(), seen, nullptr, &uid));
    EXPECT_EQ(UidsIn(inbox_).size(), 2u);
    // Nothing but messages and the uid file is left.
    EXPECT_EQ(Names(inbox_).size(), 3u);
}

TEST_F(UidTest, ConcurrentThreadsGetUniqueUids)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                std::uint32_t uid = 0;
                EXPECT_TRUE(AddFolderMessage(inbox_, "m", FlagsOf(t), nullptr, &uid));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<std::uint32_t> uids = UidsIn(inbox_);
    EXPECT_EQ(uids.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*uids.rbegin(), static_cast<std::uint32_t>(kThreads * kEach));
    EXPECT_EQ(ReadUidFile(inbox_.c_str()), static_cast<std::uint32_t>(kThreads * kEach + 1));
}

TEST_F(UidTest, ConcurrentProcessesGetUniqueUids)
{
    constexpr int kProcesses = 3;
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                std::uint32_t uid = 0;
                failures += AddFolderMessage(inbox_, "m", FlagsOf(p), nullptr, &uid) ? 0 : 1;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(UidsIn(inbox_).size(), static_cast<std::size_t>(kProcesses * kEach));
    EXPECT_EQ(ReadFile(inbox_ + "/uid"), std::to_string(kProcesses * kEach + 1));
}

TEST_F(UidTest, FlagChangesRenameWithoutReplacing)
{
    PutMessage(inbox_, 4, "100000", "text");
    std::string name;
    FolderFlags seen{false, false, false, false, true, false};
    ASSERT_TRUE(SetMessageFlags(inbox_, "0000000004-100000.MSG", seen, &name));
    EXPECT_EQ(name, "0000000004-000010.MSG");
    EXPECT_EQ(ReadFile(inbox_ + "/" + name), "text");
    EXPECT_FALSE(Exists(inbox_ + "/0000000004-100000.MSG"));
    // Unchanged flags: nothing to do.
    ASSERT_TRUE(SetMessageFlags(inbox_, name, seen, &name));
    // Another session changed it first: not found, nothing replaced.
    FolderFlags flagged{false, false, true, false, false, false};
    EXPECT_FALSE(SetMessageFlags(inbox_, "0000000004-100000.MSG", flagged, &name));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    PutMessage(inbox_, 4, "100000", "stray");
    EXPECT_FALSE(SetMessageFlags(inbox_, "0000000004-100000.MSG", seen, &name));
    EXPECT_EQ(ReadFile(inbox_ + "/0000000004-000010.MSG"), "text");
}

} // namespace
