// The INBOX import with real maildrop files: messages stored exactly
// (un-stuffed, scrambled ones scrambled again), write times kept, copy and
// move mode, nothing twice across repeated imports, interrupted imports
// and a killed importer, and the skip while POP3 holds the maildrop.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "access/imap4/store/exactmessage.h"
#include "access/imap4/store/store.h"
#include "access/maildrop/maildrop.h"
#include "access/maildrop/tests/fixture.h"
#include "common/scramble/scramble.h"
#include "platform/files/files.h"
#include "tests/support/testfiles.h"

namespace {

constexpr char kStuffed[] =
    "Subject: dots\r\n\r\n..leading dot\r\n..\r\nmiddle\r\n...two\r\nlast\r\n.\r\n";
constexpr char kPlain[] = "Subject: dots\r\n\r\n.leading dot\r\n.\r\nmiddle\r\n..two\r\nlast\r\n";

class ImportTest : public MaildropTest {
protected:
    void SetUp() override
    {
        MaildropTest::SetUp();
        g_imap4StoreSettings = Imap4StoreSettings{};
        base_ = AddMailUser("ann", "pw");
        ASSERT_FALSE(base_.empty());
        inbox_ = base_ + "INBOX";
        std::filesystem::create_directories(inbox_);
        session_.szUser = "ann";
        session_.szBaseDir = base_;
        session_.szFolder = inbox_;
    }
    void TearDown() override
    {
        g_imap4StoreSettings = Imap4StoreSettings{};
        MaildropTest::TearDown();
    }

    // A delivered maildrop file, its write time `age` seconds back.
    void Deliver(const std::string& name, const std::string& content, time_t age = 3600)
    {
        WriteFile(base_ + name, content);
        FILETIME t = FileTimeFromUnixTime(std::time(nullptr) - age);
        ASSERT_TRUE(SetFileTimes((base_ + name).c_str(), &t, &t));
    }
    int Import()
    {
        session_.nUidNext = ReadUidFile(inbox_.c_str());
        return ImportInboxMessages(&session_);
    }
    // UID -> content of every INBOX message.
    std::map<std::uint32_t, std::string> Inbox()
    {
        std::vector<FolderEntry> entries;
        ScanFolder(inbox_, &entries);
        std::map<std::uint32_t, std::string> out;
        for (const FolderEntry& e : entries) {
            EXPECT_EQ(e.flags, kNewMessageFlags) << e.name;
            EXPECT_TRUE(out.emplace(e.uid, ReadFile(inbox_ + "/" + e.name)).second);
        }
        return out;
    }
    // The contents, sorted, to compare without UIDs.
    std::vector<std::string> Contents()
    {
        std::vector<std::string> out;
        for (auto& [uid, text] : Inbox()) {
            out.push_back(IsScrambledText(text) ? "scrambled:" + DecodeScrambledText(text) : text);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The maildrop's lock, left unheld by a dead holder and already stale.
    void ExpireLeftLock()
    {
        std::string lock = base_ + "$LockFile";
        if (Exists(lock)) {
            FILETIME old = FileTimeFromUnixTime(std::time(nullptr) - 100000);
            ASSERT_TRUE(SetFileTimes(lock.c_str(), &old, &old));
        }
    }

    static std::vector<std::string> Names(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    std::string base_;
    std::string inbox_;
    IMAP4_SESSION session_;
};

TEST(ExactMessage, UnstuffsAndEndsAtTheEndLine)
{
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {kStuffed, kPlain},
        {"a\r\n.\r\n", "a\r\n"},
        {"a\r\n", "a\r\n"},                 // no end line: all of it
        {"a\r\n.\r\nafter\r\n", "a\r\n"},   // what a POP3 client would get
        {".\r\n", ""},
        {"..\r\n.", ".\r\n"},
        {"a\n..b\n.\n", "a\n.b\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnstuffMessage(c.file), c.message) << c.file;
    }
    std::string scrambled = scrambled::Scramble(kStuffed, 0x5A);
    std::string stored = FolderFormOfMaildropFile(scrambled);
    ASSERT_TRUE(IsScrambledText(stored));
    EXPECT_EQ(DecodeScrambledText(stored), kPlain);
}

TEST_F(ImportTest, CopyModeStoresExactMessagesOnce)
{
    Deliver("a1.MSG", kStuffed, 7200);
    Deliver("a2.msg", "Subject: two\r\n\r\nplain\r\n.\r\n");
    Deliver("a3.MSG", scrambled::Scramble("Subject: three\r\n\r\n..secret\r\n.\r\n", 0x21));
    Deliver(".a4.MSG", "dot name\r\n.\r\n");
    Deliver("a5.TXT", "other extension\r\n.\r\n");
    std::filesystem::create_directories(base_ + "dir.MSG");
    ASSERT_EQ(::symlink((base_ + "a2.msg").c_str(), (base_ + "a6.MSG").c_str()), 0);

    EXPECT_EQ(Import(), 3);
    std::map<std::uint32_t, std::string> inbox = Inbox();
    ASSERT_EQ(inbox.size(), 3u);
    EXPECT_EQ(inbox[1], kPlain); // listing order: a1, a2, a3
    EXPECT_EQ(inbox[2], "Subject: two\r\n\r\nplain\r\n");
    ASSERT_TRUE(IsScrambledText(inbox[3]));
    EXPECT_EQ(DecodeScrambledText(inbox[3]), "Subject: three\r\n\r\n.secret\r\n");
    EXPECT_EQ(session_.nUidNext, 4u);
    EXPECT_EQ(ReadFile(inbox_ + "/uid"), "4");
    // INTERNALDATE: the maildrop file's write time (two hours back).
    FILETIME write{};
    FILETIME original{};
    ASSERT_TRUE(GetFileTimes((inbox_ + "/0000000001-100000.MSG").c_str(), nullptr, nullptr, &write));
    ASSERT_TRUE(GetFileTimes((base_ + "a1.MSG").c_str(), nullptr, nullptr, &original));
    EXPECT_EQ(UnixTimeFromFileTime(write), UnixTimeFromFileTime(original));
    EXPECT_LE(UnixTimeFromFileTime(write), std::time(nullptr) - 7200);
    // Copy mode leaves the maildrop, and the lock is gone.
    EXPECT_TRUE(Exists(base_ + "a1.MSG"));
    EXPECT_FALSE(Exists(base_ + "$LockFile"));
    EXPECT_EQ(ReadFile(base_ + "imap.idx").substr(0, 17), "ZOV-IMAP-INDEX 1\n");

    // Again: nothing; a new delivery alone; a file POP3 deleted is no matter.
    EXPECT_EQ(Import(), 0);
    Deliver("b1.MSG", "Subject: new\r\n\r\n.\r\n");
    std::filesystem::remove(base_ + "a2.msg");
    EXPECT_EQ(Import(), 1);
    EXPECT_EQ(Import(), 0);
    inbox = Inbox();
    ASSERT_EQ(inbox.size(), 4u);
    EXPECT_EQ(inbox[4], "Subject: new\r\n\r\n");
    EXPECT_EQ(session_.nUidNext, 5u);

    // A file that got a new identity (replaced under its name) is new mail.
    std::filesystem::remove(base_ + "b1.MSG");
    Deliver("b1.MSG", "Subject: again\r\n\r\n.\r\n");
    EXPECT_EQ(Import(), 1);
    EXPECT_EQ(Inbox()[5], "Subject: again\r\n\r\n");

    // A file deleted alone: nothing comes in, the index forgets it.
    ASSERT_NE(ReadFile(base_ + "imap.idx").find("a3.MSG"), std::string::npos);
    std::filesystem::remove(base_ + "a3.MSG");
    EXPECT_EQ(Import(), 0);
    EXPECT_EQ(ReadFile(base_ + "imap.idx").find("a3.MSG"), std::string::npos);
    EXPECT_EQ(Inbox().size(), 5u);
}

TEST_F(ImportTest, MoveModeImportsEveryFileThenDeletesIt)
{
    Deliver("a1.MSG", kStuffed);
    EXPECT_EQ(Import(), 1); // copy mode first: a1 is listed

    WriteFile(base_ + "$offpop3", "");
    Deliver("a2.MSG", "Subject: two\r\n\r\n.\r\n");
    EXPECT_EQ(Import(), 1);
    EXPECT_FALSE(Exists(base_ + "a1.MSG")); // listed: deleted, not imported again
    EXPECT_FALSE(Exists(base_ + "a2.MSG"));
    EXPECT_EQ(Contents(), (std::vector<std::string>{kPlain, "Subject: two\r\n\r\n"}));

    // POP3IsNotUsed does the same without the marker.
    std::filesystem::remove(base_ + "$offpop3");
    SetImap4StoreSettings("", true);
    Deliver("a3.MSG", "Subject: three\r\n\r\n.\r\n");
    EXPECT_EQ(Import(), 1);
    EXPECT_FALSE(Exists(base_ + "a3.MSG"));
    EXPECT_EQ(Inbox().size(), 3u);
    EXPECT_EQ(Import(), 0);
}

TEST_F(ImportTest, OldIndexMeansOlderFilesWereCopiedInCopyModeOnly)
{
    Deliver("old.MSG", "Subject: old\r\n\r\n.\r\n");
    // The old form: an empty file whose time is after every file here.
    WriteFile(base_ + "imap.idx", "");
    FILETIME later = FileTimeFromUnixTime(std::time(nullptr) + 100);
    ASSERT_TRUE(SetFileTimes((base_ + "imap.idx").c_str(), &later, &later));
    EXPECT_EQ(Import(), 0);
    // Once: the new index lists it, later files come in whatever their time.
    Deliver("new.MSG", "Subject: new\r\n\r\n.\r\n");
    EXPECT_EQ(Import(), 1);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"Subject: new\r\n\r\n"}));

    // Move mode never drops a file for its age.
    std::filesystem::remove(base_ + "imap.idx");
    Deliver("moved.MSG", "Subject: moved\r\n\r\n.\r\n");
    WriteFile(base_ + "imap.idx", "");
    ASSERT_TRUE(SetFileTimes((base_ + "imap.idx").c_str(), &later, &later));
    SetImap4StoreSettings("", true);
    EXPECT_EQ(Import(), 3); // old, new (no longer listed) and moved
    EXPECT_EQ(Contents().size(), 4u);
    EXPECT_FALSE(Exists(base_ + "moved.MSG"));
}

TEST_F(ImportTest, SkipsWhileTheMaildropIsLocked)
{
    Deliver("a1.MSG", kStuffed);
    LockFailure failure;
    MaildropLock* pop3 = LockMailDirectory(nullptr, "ann", "127.0.0.1", &failure);
    ASSERT_NE(pop3, nullptr);
    session_.nUidNext = 1;
    EXPECT_EQ(ImportInboxMessages(&session_), -1);
    EXPECT_TRUE(Inbox().empty());
    EXPECT_FALSE(Exists(base_ + "imap.idx"));
    UnLockMailDirectory(nullptr, pop3, "ann", "127.0.0.1");
    EXPECT_EQ(Import(), 1);
    // Without an INBOX folder nothing is taken.
    std::filesystem::remove_all(inbox_);
    Deliver("a2.MSG", kStuffed);
    EXPECT_EQ(Import(), 0);
    std::filesystem::create_directories(inbox_);
    EXPECT_EQ(Import(), 1);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(ImportTest, AnUpToDateMaildropNeedsNoLockAndItsChangesAreSeen)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& base)> apply;
        int imported;
        std::vector<std::string> maildrop; // the message files left
    };
    const Case cases[] = {
        {"delivered by a rename",
         [](const std::string& base) {
             WriteText(base + ".zov-tmp-1", "Subject: b\r\n\r\n.\r\n");
             std::filesystem::rename(base + ".zov-tmp-1", base + "b.MSG");
         },
         1, {"a1.MSG", "a2.MSG", "b.MSG"}},
        {"delivered by a link",
         [](const std::string& base) {
             WriteText(base + "../spooled", "Subject: b\r\n\r\n.\r\n");
             std::filesystem::create_hard_link(base + "../spooled", base + "b.MSG");
         },
         1, {"a1.MSG", "a2.MSG", "b.MSG"}},
        {"deleted by POP3", [](const std::string& base) { std::filesystem::remove(base + "a1.MSG"); }, 0, {"a2.MSG"}},
        {"$offpop3 set: the files listed go",
         [](const std::string& base) { WriteText(base + "$offpop3", ""); }, 0, {}},
        {"POP3IsNotUsed set", [](const std::string&) { SetImap4StoreSettings("", true); }, 0, {}},
        {"imap.idx removed: all again",
         [](const std::string& base) { std::filesystem::remove(base + "imap.idx"); }, 2, {"a1.MSG", "a2.MSG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_imap4StoreSettings = Imap4StoreSettings{};
        for (const std::string& name : Names(base_)) {
            std::filesystem::remove_all(base_ + name);
        }
        std::filesystem::remove(base_ + "../spooled");
        std::filesystem::create_directories(inbox_);
        Deliver("a1.MSG", "Subject: one\r\n\r\n.\r\n");
        Deliver("a2.MSG", "Subject: two\r\n\r\n.\r\n");
        ASSERT_EQ(Import(), 2);
        ASSERT_EQ(Import(), 0);
        // Nothing came: a POP3 session holding the maildrop is no hindrance.
        LockFailure failure;
        MaildropLock* pop3 = LockMailDirectory(nullptr, "ann", "127.0.0.1", &failure);
        ASSERT_NE(pop3, nullptr);
        EXPECT_EQ(ImportInboxMessages(&session_), 0);
        UnLockMailDirectory(nullptr, pop3, "ann", "127.0.0.1");

        c.apply(base_);
        EXPECT_EQ(Import(), c.imported);
        EXPECT_EQ(Inbox().size(), 2u + c.imported);
        std::vector<std::string> left;
        for (const std::string& name : Names(base_)) {
            if (WildcardMatch("*.MSG", name)) {
                left.push_back(name);
            }
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.maildrop);
        EXPECT_EQ(Import(), 0);
    }
    // A delivery while POP3 holds the maildrop waits for the lock.
    Deliver("c.MSG", "Subject: c\r\n\r\n.\r\n");
    LockFailure failure;
    MaildropLock* pop3 = LockMailDirectory(nullptr, "ann", "127.0.0.1", &failure);
    ASSERT_NE(pop3, nullptr);
    EXPECT_EQ(ImportInboxMessages(&session_), -1);
    UnLockMailDirectory(nullptr, pop3, "ann", "127.0.0.1");
    EXPECT_EQ(Import(), 1);
}

void PutMessage(const std::string& folder, std::uint32_t uid, const std::string& text)
{
    char name[32];
    std::snprintf(name, sizeof name, "%010u-100000.MSG", uid);
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
}

// The index of an import cut short after it recorded the UIDs it reserved:
// each maildrop file pending under `uids`.
std::string PendingIndex(const std::string& base, const std::vector<std::pair<std::string, std::uint32_t>>& files)
{
    std::string text = "ZOV-IMAP-INDEX 1\n";
    for (const auto& [name, uid] : files) {
        struct stat st;
        EXPECT_EQ(::lstat((base + name).c_str(), &st), 0);
        FILETIME created = FileTimeFromTimespec(st.st_ctim);
        text += "P " + std::to_string(uid) + " " + std::to_string(st.st_ino) + " " +
                std::to_string(FileTimeToUint64(created)) + " " + name + "\n";
    }
    return text;
}

TEST_F(ImportTest, AnInterruptedImportIsFinishedWithoutDoubles)
{
    Deliver("a1.MSG", "Subject: one\r\n\r\n.\r\n");
    Deliver("a2.MSG", "Subject: two\r\n\r\n.\r\n");
    Deliver("a3.MSG", "Subject: three\r\n\r\n.\r\n");
    // Cut short after publishing the first of three: its message is in,
    // the uid file was moved past the reserved UIDs, a temporary is left.
    WriteFile(base_ + "imap.idx", PendingIndex(base_, {{"a1.MSG", 1}, {"a2.MSG", 2}, {"a3.MSG", 3}}));
    PutMessage(inbox_, 1, "Subject: one\r\n\r\n");
    WriteFile(inbox_ + "/uid", "4");
    WriteFile(inbox_ + "/.zov-tmp-999-0", "half a message");

    EXPECT_EQ(Import(), 2);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"Subject: one\r\n\r\n", "Subject: three\r\n\r\n",
                                                    "Subject: two\r\n\r\n"}));
    EXPECT_FALSE(Exists(inbox_ + "/.zov-tmp-999-0"));
    EXPECT_EQ(Inbox().rbegin()->first, 5u); // UIDs 2 and 3 stay used up
    EXPECT_EQ(Import(), 0);

    // Move mode: a published file whose deletion was cut short only goes.
    SetImap4StoreSettings("", true);
    WriteFile(base_ + "imap.idx", PendingIndex(base_, {{"a1.MSG", 1}}));
    EXPECT_EQ(Import(), 2); // a2 and a3 were listed by no index now
    EXPECT_FALSE(Exists(base_ + "a1.MSG"));
    EXPECT_EQ(Contents().size(), 5u);
}

TEST_F(ImportTest, AKilledImporterLosesAndDoublesNothing)
{
    constexpr int kFiles = 300;
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%04d.MSG", i);
        std::string body = "Subject: " + std::to_string(i) + "\r\n\r\n..x\r\n";
        Deliver(name, body + ".\r\n");
        expected.push_back("Subject: " + std::to_string(i) + "\r\n\r\n.x\r\n");
    }
    std::sort(expected.begin(), expected.end());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(Import() >= 0 ? 0 : 1);
    }
    // Kill it once its first message is in.
    EXPECT_TRUE(testfiles::WaitFor([&] { return !Inbox().empty(); }));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    ExpireLeftLock();
    EXPECT_GE(Import(), 0);
    EXPECT_EQ(Contents(), expected);
    for (const std::string& name : Names(inbox_)) {
        EXPECT_NE(name.front(), '.') << name;
    }
    EXPECT_EQ(Import(), 0);
}

} // namespace
