// PublishQueueEntry: the recipient file appears only once the message file
// is complete, nothing is ever replaced, a failed publish leaves nothing,
// and the recovery tells an interrupted publish from a live entry.
#include "delivery/spool/publish.h"

#include "delivery/spool/entrynames.h"

#include "platform/base/lasterror.h"

#include "spooltest.h"

#include <atomic>
#include <thread>

namespace {

class PublishTest : public SpoolTest {};

const char kRecipients[] = "Message-ID: <B0000000001-E001@mx.example>\nReturn-path: \nRecipient: a@x.example\n";

TEST_F(PublishTest, PublishesBothFilesAndNeverReplaces)
{
    const std::string base = queue_ + "B0000000001-E001";
    ASSERT_TRUE(PublishQueueEntry(base, "message\r\n.\r\n", kRecipients));
    EXPECT_EQ(Read(base + ".MSG"), "message\r\n.\r\n");
    EXPECT_EQ(Read(base + ".RCP"), kRecipients);
    EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000001-E001.MSG", "B0000000001-E001.RCP"}));

    // A second entry of the same name fails and leaves the first as it was.
    EXPECT_FALSE(PublishQueueEntry(base, "other", "other"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read(base + ".MSG"), "message\r\n.\r\n");
    EXPECT_EQ(Read(base + ".RCP"), kRecipients);

    // A waiting recipient file without its message (left by a receiver):
    // the publish takes the .MSG name but must not replace the .RCP, and
    // takes back its message file.
    const std::string orphan = queue_ + "B0000000002-E001";
    Write(orphan + ".RCP", "old");
    EXPECT_FALSE(PublishQueueEntry(orphan, "new message", "new recipients"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read(orphan + ".RCP"), "old");
    EXPECT_FALSE(Exists(orphan + ".MSG"));
    EXPECT_FALSE(Exists(orphan + ".$WR"));
}

TEST_F(PublishTest, FromFileAndFailedCopies)
{
    const std::string source = spool_ + "holding/B0000000003-R0001.MSG";
    Write(source, "held message\r\n");
    const std::string base = queue_ + "B0000000003-T001";
    ASSERT_TRUE(PublishQueueEntryFromFile(base, source.c_str(), kRecipients));
    EXPECT_EQ(Read(base + ".MSG"), "held message\r\n");
    EXPECT_EQ(Read(source), "held message\r\n");
    EXPECT_EQ(Read(base + ".RCP"), kRecipients);

    EXPECT_FALSE(PublishQueueEntryFromFile(queue_ + "B0000000004-T001", (spool_ + "holding/none.MSG").c_str(),
                                           kRecipients));
    EXPECT_FALSE(Exists(queue_ + "B0000000004-T001.RCP"));
    EXPECT_FALSE(Exists(queue_ + "B0000000004-T001.$WR"));

    // Built in place by another writer, then committed.
    Write(queue_ + "B0000000005-Y001.MSG", "m");
    Write(queue_ + "B0000000005-Y001.$WR", kRecipients);
    ASSERT_TRUE(CommitWrittenEntry(queue_ + "B0000000005-Y001"));
    EXPECT_EQ(Read(queue_ + "B0000000005-Y001.RCP"), kRecipients);
    EXPECT_FALSE(Exists(queue_ + "B0000000005-Y001.$WR"));
}

TEST_F(PublishTest, RecipientFileNeverSeenBeforeItsMessageIsComplete)
{
    // A watcher plays the queue pass: whenever it sees a .RCP, the .MSG of
    // that name must be there in full.
    const std::string message(4 << 20, 'm');
    constexpr int kEntries = 12;
    std::atomic<bool> done{false};
    std::atomic<int> checked{0}, bad{0};
    std::thread watcher([&] {
        std::vector<bool> seen(kEntries, false);
        while (!done.load()) {
            for (int i = 0; i < kEntries; ++i) {
                std::string base = queue_ + "B00000000" + std::to_string(10 + i);
                if (!seen[i] && Exists(base + ".RCP")) {
                    seen[i] = true;
                    ++checked;
                    struct stat st {};
                    if (lstat((base + ".MSG").c_str(), &st) != 0 || st.st_size != static_cast<off_t>(message.size())) {
                        ++bad;
                    }
                }
            }
        }
    });
    for (int i = 0; i < kEntries; ++i) {
        EXPECT_TRUE(PublishQueueEntry(queue_ + "B00000000" + std::to_string(10 + i), message, kRecipients));
    }
    done = true;
    watcher.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(checked.load(), 0);
}

TEST_F(PublishTest, RecoveryOfInterruptedPublishes)
{
    struct Case {
        const char* name;
        std::vector<std::string> files; // in the queue before the recovery
        const char* written;            // the .$WR file handed to the recovery
        bool removed;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"stale: no recipient file owns the message", {"A-E001.MSG", "A-E001.$WR"}, "A-E001.$WR", true, {}},
        {"lower-case suffix", {"A-E001.msg", "A-E001.$wr"}, "A-E001.$wr", true, {}},
        {"waiting twin owns the message", {"A-E001.MSG", "A-E001.$WR", "A-E001.rcp"}, "A-E001.$WR", true,
         {"A-E001.MSG", "A-E001.rcp"}},
        {"claimed twin owns the message", {"A-E001.MSG", "A-E001.$WR", "A-E001.$CP"}, "A-E001.$WR", true,
         {"A-E001.$CP", "A-E001.MSG"}},
        {"base names compare exactly", {"A-E001.MSG", "A-E001.$WR", "a-e001.RCP"}, "A-E001.$WR", true,
         {"a-e001.RCP"}},
        {"not a .$WR file", {"A-E001.MSG", "A-E001.RCP"}, "A-E001.RCP", false, {"A-E001.MSG", "A-E001.RCP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(queue_);
        std::filesystem::create_directory(queue_);
        for (const std::string& file : c.files) {
            Write(queue_ + file, file);
        }
        EXPECT_EQ(RemoveStaleWrittenEntry(queue_, c.written), c.removed);
        EXPECT_EQ(Names(queue_), c.left);
    }
}

} // namespace
