// FolderMessage names, the scan's order and skips, the counts, and a
// UIDVALIDITY that neither moves nor follows a rename of the name.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "access/imap4/store/tests/fixture.h"
#include "platform/files/files.h"

namespace {

TEST(FolderMessageName, RoundTripsUidAndFlags)
{
    struct Case {
        std::uint32_t uid;
        FolderFlags flags;
        const char* name;
    };
    const Case cases[] = {
        {1, kNewMessageFlags, "0000000001-100000.MSG"},
        {42, {false, true, false, false, false, false}, "0000000042-010000.MSG"},
        {7, {false, false, true, false, false, false}, "0000000007-001000.MSG"},
        {8, {false, false, false, true, false, false}, "0000000008-000100.MSG"},
        {9, {false, false, false, false, true, false}, "0000000009-000010.MSG"},
        {10, {false, false, false, false, false, true}, "0000000010-000001.MSG"},
        {4294967295u, {true, true, true, true, true, true}, "4294967295-111111.MSG"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderMessageName(c.uid, c.flags), c.name);
        std::uint32_t uid = 0;
        FolderFlags flags;
        ASSERT_TRUE(ParseFolderMessageName(c.name, &uid, &flags)) << c.name;
        EXPECT_EQ(uid, c.uid);
        EXPECT_EQ(flags, c.flags) << c.name;
    }
    std::uint32_t uid = 0;
    FolderFlags flags;
    EXPECT_TRUE(ParseFolderMessageName("0000000003-000000.msg", &uid, &flags));
}

TEST(FolderMessageName, RefusesOtherNames)
{
    const char* names[] = {
        "0000000000-100000.MSG",  // UID 0
        "4294967296-100000.MSG",  // above 32 bits
        "000000001-100000.MSG",   // 20 characters
        "00000000001-100000.MSG", // 22
        "000000000a-100000.MSG",
        "0000000001_100000.MSG",
        "0000000001-200000.MSG",
        "0000000001-10000x.MSG",
        "0000000001-100000.TXT",
        "0000000001-100000-MSG",
        "uid",
        "",
    };
    for (const char* name : names) {
        std::uint32_t uid = 0;
        FolderFlags flags;
        EXPECT_FALSE(ParseFolderMessageName(name, &uid, &flags)) << name;
    }
}

class ScanTest : public StoreTest {};

TEST_F(ScanTest, ListsMessagesInUidOrderAndSkipsTheRest)
{
    std::string inbox = base_ + "INBOX";
    PutMessage(inbox, 12, "000010");
    PutMessage(inbox, 3, "100000");
    PutMessage(inbox, 7, "010010");
    WriteFile(inbox + "/uid", "13");
    WriteFile(inbox + "/.0000000005-100000.MSG", "dot");
    WriteFile(inbox + "/0000000008-100000.MSG.tmp", "long");
    WriteFile(inbox + "/x000000009-100000.MSG", "bad digit");
    std::filesystem::create_directories(inbox + "/0000000010-100000.MSG"); // a folder of that name
    ASSERT_EQ(::symlink("0000000003-100000.MSG", (inbox + "/0000000011-100000.MSG").c_str()), 0);
    ASSERT_EQ(::mkfifo((inbox + "/0000000013-100000.MSG").c_str(), 0600), 0);

    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ScanFolder(inbox, &entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].uid, 3u);
    EXPECT_EQ(entries[1].uid, 7u);
    EXPECT_EQ(entries[2].uid, 12u);
    EXPECT_TRUE(entries[1].flags.answered);
    EXPECT_EQ(entries[2].name, "0000000012-000010.MSG");
    EXPECT_EQ(entries[0].size, std::string("Subject: x\r\n\r\nbody\r\n").size());
    EXPECT_EQ(FindEntryByUid(entries, 7), &entries[1]);
    EXPECT_EQ(FindEntryByUid(entries, 8), nullptr);

    // The names-only scan skips the same entries and keeps the same order.
    std::vector<FolderEntry> names;
    ASSERT_TRUE(ScanFolderNames(inbox, &names));
    ASSERT_EQ(names.size(), entries.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].name, entries[i].name);
        EXPECT_EQ(names[i].flags, entries[i].flags);
    }

    // Files of one UID (left by a writer outside the store) keep the
    // listing's name order in both scans.
    std::string dups = base_ + "Dups";
    std::filesystem::create_directories(dups);
    for (const char* flags : {"000010", "100000", "010000"}) {
        PutMessage(dups, 4, flags);
    }
    WriteFile(dups + "/0000000004-000001.msg", "lower case");
    ASSERT_TRUE(ScanFolder(dups, &entries));
    ASSERT_TRUE(ScanFolderNames(dups, &names));
    ASSERT_EQ(names.size(), 4u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].name, entries[i].name);
    }
    EXPECT_EQ(names[0].name, "0000000004-000001.msg");
    EXPECT_EQ(names[3].name, "0000000004-100000.MSG");

    session_.szFolder = inbox;
    CountMessages(&session_);
    EXPECT_EQ(session_.nExists, 3u);
    EXPECT_EQ(session_.nRecent, 1u);
    EXPECT_EQ(session_.nUnseen, 1u);

    // A folder that cannot be listed counts as empty.
    session_.szFolder = base_ + "missing";
    CountMessages(&session_);
    EXPECT_EQ(session_.nExists, 0u);
    EXPECT_FALSE(ScanFolder(base_ + "missing", &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(ScanFolderNames(base_ + "missing", &names));
    EXPECT_TRUE(names.empty());
}

TEST_F(ScanTest, UidValidityStaysWithTheFolder)
{
    for (bool ignoreBirth : {false, true}) {
        FilesIgnoreBirthTimeForTesting(ignoreBirth);
        std::string name = ignoreBirth ? "NoBirth" : "Birth";
        FolderPath path;
        ASSERT_EQ(ResolveFolder(&session_, name, true, &path), FolderNameError::None);
        ASSERT_TRUE(CreateFolder(path));
        session_.szFolder = path.path;
        session_.nUidValidity = 0;
        ASSERT_EQ(GetUidValidity(&session_), 1);
        std::uint32_t first = session_.nUidValidity;
        EXPECT_NE(first, 0u);
        // Messages coming and going change nothing.
        PutMessage(path.path, 1);
        std::filesystem::remove(path.path + "/0000000001-100000.MSG");
        ASSERT_EQ(GetUidValidity(&session_), 1);
        EXPECT_EQ(session_.nUidValidity, first) << name;
        // A folder deleted and made again under the same name gets another.
        ASSERT_TRUE(DeleteFolder(path));
        usleep(1000);
        ASSERT_TRUE(CreateFolder(path));
        ASSERT_EQ(GetUidValidity(&session_), 1);
        EXPECT_NE(session_.nUidValidity, first) << name;
    }
    FilesIgnoreBirthTimeForTesting(false);
    session_.szFolder = base_ + "missing";
    session_.nUidValidity = 77;
    EXPECT_EQ(GetUidValidity(&session_), 0);
    EXPECT_EQ(session_.nUidValidity, 77u);
}

// Another session's flag changes rename files while the folder is listed:
// every scan, with sizes or names alone, still holds every message (a
// listing alone may miss one).
TEST_F(ScanTest, MessagesRenamedMeanwhileAreNeverMissed)
{
    std::string inbox = base_ + "INBOX";
    std::filesystem::create_directories(inbox);
    const std::uint32_t count = 200;
    for (std::uint32_t uid = 1; uid <= count; ++uid) {
        PutMessage(inbox, uid, "000000");
    }
    std::atomic<bool> done{false};
    std::thread renamer([&] {
        FolderFlags plain;
        FolderFlags seen;
        seen.seen = true;
        for (int pass = 0; pass < 40; ++pass) {
            for (std::uint32_t uid = 1; uid <= count; ++uid) {
                const FolderFlags& from = pass % 2 == 0 ? plain : seen;
                const FolderFlags& to = pass % 2 == 0 ? seen : plain;
                std::string renamed;
                SetMessageFlags(inbox, FolderMessageName(uid, from), to, &renamed);
            }
        }
        done = true;
    });
    int scans = 0;
    while (!done) {
        std::vector<FolderEntry> entries;
        ASSERT_TRUE(scans % 2 == 0 ? ScanFolder(inbox, &entries) : ScanFolderNames(inbox, &entries));
        std::set<std::uint32_t> uids;
        for (const FolderEntry& e : entries) {
            uids.insert(e.uid);
        }
        ++scans;
        if (uids.size() != count) {
            done = true;
            renamer.join();
            FAIL() << "scan " << scans << " holds " << uids.size() << " of " << count << " messages";
        }
    }
    renamer.join();
}

} // namespace
