// The fixture of the message command tests: a mailbox directory with an
// INBOX of hand-made message files, a session that has selected it, and the
// PutReply of these tests, which collects what a handler sends.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/imap4/imap4.h"
#include "access/imap4/messages.h"
#include "access/imap4/store/store.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

// What the handlers sent, in order, across one command.
inline std::string g_sent;

bool PutReply(IMAP4_SESSION*, const std::string& text, bool, bool)
{
    g_sent += text;
    return true;
}

// NOOP's report as the mailbox commands give it, counted.
inline int g_reports = 0;
void CountReport(IMAP4_SESSION*) { ++g_reports; }
void (*const kImap4NoopReport)(IMAP4_SESSION* session) = CountReport;

namespace msgtest {

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        base_ = root_.path() + "/mail/";
        inbox_ = base_ + "INBOX";
        std::filesystem::create_directories(inbox_);
        s_.szBaseDir = base_;
        s_.szFolder = inbox_;
        s_.nState = kImap4MailboxSelected;
        s_.szTag = "a1";
    }

    // A message file "%010u-<flags>.MSG" holding `text`, written at `mtime`
    // (0: now).
    std::string Add(std::uint32_t uid, const std::string& flags, const std::string& text,
                    std::time_t mtime = 0, const std::string& folder = "")
    {
        char name[32];
        std::snprintf(name, sizeof name, "%010u-%s.MSG", uid, flags.c_str());
        std::string path = (folder.empty() ? inbox_ : folder) + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        if (mtime != 0) {
            struct utimbuf times {mtime, mtime};
            utime(path.c_str(), &times);
        }
        return name;
    }

    std::string Folder(const std::string& name)
    {
        std::string path = base_ + name;
        std::filesystem::create_directories(path);
        return path;
    }

    // The session's map as SELECT leaves it.
    void Select()
    {
        std::vector<FolderEntry> entries;
        ScanFolder(s_.szFolder, &entries);
        LoadSessionUids(&s_, entries);
    }

    // Runs one command; the untagged lines end in sent(), the tagged reply
    // is returned.
    std::string Run(Imap4Handler handler, const std::string& command, const std::string& args, bool uid = false)
    {
        g_sent.clear();
        g_reports = 0;
        s_.szReply.clear();
        s_.szCommand = command;
        s_.szArgs = args;
        s_.bHasArgs = !args.empty();
        s_.bUidMode = uid;
        EXPECT_EQ(handler(&s_), 1);
        return s_.szReply;
    }
    const std::string& sent() const { return g_sent; }
    // How often the command reported the selected folder's changes.
    int reports() const { return g_reports; }

    // The message file names of a folder, sorted.
    std::vector<std::string> Names(const std::string& folder = "")
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder.empty() ? inbox_ : folder)) {
            std::string name = e.path().filename().string();
            if (name.size() == 21) {
                out.push_back(name);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::time_t MTime(const std::string& path)
    {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mtime;
    }

    ScopedZovRoot root_{"imap4msg"};
    std::string base_;
    std::string inbox_;
    IMAP4_SESSION s_;
};

} // namespace msgtest
