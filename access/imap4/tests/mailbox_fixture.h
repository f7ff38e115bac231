// Test fixture of the mailbox commands: a user's mailbox directory in a
// private root, a logged-on session over it, and a PutReply that collects
// the untagged lines a handler sends, so one call gives the whole answer.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "access/imap4/mailbox.h"
#include "access/imap4/session.h"
#include "platform/files/files.h"
#include "tests/support/temproot.h"

namespace mailboxtest {

inline std::string g_sent;

class MailboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        base_ = root_.path() + "/home/demo/INETMAIL/";
        shared_ = root_.path() + "/shared/";
        std::filesystem::create_directories(base_ + "INBOX");
        std::filesystem::create_directories(shared_);
        s_.szUser = "demo";
        s_.szBaseDir = base_;
        s_.szFolder = base_;
        s_.nState = kImap4Authorization;
    }

    // The handler's whole answer: untagged lines, then the tagged reply.
    std::string Run(Imap4Handler handler, const std::string& command, const std::string& args)
    {
        g_sent.clear();
        s_.szTag = "a1";
        s_.szCommand = command;
        s_.szArgs = args;
        s_.bHasArgs = !args.empty();
        s_.szReply.clear();
        EXPECT_EQ(handler(&s_), 1) << command << " " << args;
        return g_sent + s_.szReply;
    }

    void UseSharedRoot(bool write)
    {
        s_.szSharedRoot = shared_;
        s_.bSharedWrite = write;
    }

    // A message file of `folder` (below the mailbox directory) with the
    // flag characters "RAFDSd".
    void AddMessage(const std::string& folder, unsigned uid, const char* flags, const std::string& text = "x\r\n")
    {
        char name[64];
        std::snprintf(name, sizeof name, "%010u-%s.MSG", uid, flags);
        std::ofstream(base_ + folder + "/" + name, std::ios::binary) << text;
    }

    void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }
    bool IsDir(const std::string& path) { return std::filesystem::is_directory(path); }

    // Every path below the root, to see that a refused command changed
    // nothing.
    std::vector<std::string> Tree()
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
            out.push_back(e.path().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    ScopedZovRoot root_{"imap4-mailbox"};
    std::string base_;
    std::string shared_;
    IMAP4_SESSION s_;
};

} // namespace mailboxtest

// The handlers' sink in these tests.
bool PutReply(IMAP4_SESSION*, const std::string& text, bool, bool)
{
    mailboxtest::g_sent += text;
    return true;
}
