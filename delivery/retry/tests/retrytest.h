// Fixture of the retry store's tests: the queue fixture with helpers that
// build a claimed entry's context, its result lists, retry directories
// and holding copies, and that age files.
#pragma once
#include "delivery/queue/tests/queuetest.h"
#include "delivery/retry/retryrecord.h"
#include "delivery/retry/retrystore.h"
#include "delivery/spool/queueentry.h"

#include <sys/stat.h>

#include <ctime>

class RetryTest : public QueueTest {
protected:
    void SetUp() override
    {
        QueueTest::SetUp();
        SetRetryCountFlag(false);
        domains_ = spool_ + "domains/";
        holding_ = spool_ + "holding/";
    }

    // The context of the claimed entry `base` of the queue, with its
    // refused list holding `refused` and its accepted list `accepted`.
    void Claim(DeliveryContext* c, const std::string& base, const std::vector<std::string>& refused,
               const std::vector<std::string>& accepted = {})
    {
        Write(queue_ + base + ".MSG", "Subject: t\r\n\r\nbody\r\n.\r\n");
        c->messageId = "tag1@ehlo.test";
        c->logTag = "tag1";
        c->ehloName = "ehlo.test";
        c->sender = "<s@send.test>";
        c->messagePath = queue_ + base + ".MSG";
        c->rcpPath = queue_ + base + ".$CP";
        c->acceptedPath = queue_ + base + ".$OK";
        c->refusedPath = queue_ + base + ".$NG";
        WriteList(c->refusedPath, refused);
        WriteList(c->acceptedPath, accepted);
    }
    static void WriteList(const std::string& path, const std::vector<std::string>& lines)
    {
        if (lines.empty()) {
            ::unlink(path.c_str());
            return;
        }
        std::string text;
        for (const std::string& l : lines) {
            text += l + "\n";
        }
        Write(path, text);
    }
    // Sets a file's last write `seconds` into the past (negative: future).
    static void Age(const std::string& path, long seconds)
    {
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    static time_t MTime(const std::string& path)
    {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mtim.tv_sec;
    }
    // A retry directory as SetRetry leaves it.
    void MakeGroup(const std::string& dirName, const std::string& group, const std::vector<std::string>& recipients,
                   int tryNumber = 0, int code = 0, bool withHolding = true)
    {
        const std::string dir = domains_ + dirName + "/";
        std::filesystem::create_directories(dir);
        Write(dir + group + ".RCP", RcpText(recipients));
        RetryRecord r;
        r.domainName = "mx.example";
        r.lastTried = static_cast<std::uint32_t>(NowSeconds1601());
        r.tryNumber = tryNumber;
        r.errCode = code;
        Write(dir + "Domain.mri", FormatRetryRecord(r));
        if (withHolding) {
            Write(holding_ + group + ".MSG", "Subject: held\r\n\r\nheld\r\n.\r\n");
        }
    }
    RetryRecord Record(const std::string& dirName)
    {
        RetryRecord r;
        EXPECT_TRUE(ParseRetryRecord(Read(domains_ + dirName + "/Domain.mri"), &r)) << dirName;
        return r;
    }

    std::string domains_;
    std::string holding_;
};
