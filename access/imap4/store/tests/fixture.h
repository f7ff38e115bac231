// Test fixture of the folder store: a private root holding one mailbox
// directory (and a shared root), a session on it, and file helpers.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/imap4/store/store.h"
#include "access/maildrop/settings.h"
#include "tests/support/temproot.h"
#include "tests/support/testfiles.h"

// The settings are globals of the process, so they are reset before and after each test. A derived
// fixture that overrides SetUp or TearDown has to call these.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        g_imap4StoreSettings = Imap4StoreSettings{};
        g_maildropSettings = MaildropSettings{};
        // Both directories end in a slash, so tests append names directly.
        base_ = root_.path() + "/mail/";
        shared_ = root_.path() + "/shared/";
        std::filesystem::create_directories(base_ + "INBOX");
        std::filesystem::create_directories(shared_);
        session_.szBaseDir = base_;
        // The session starts on the mailbox directory itself. A test that needs a folder selected
        // sets szFolder.
        session_.szFolder = base_;
        session_.szUser = "ann";
    }
    void TearDown() override
    {
        g_imap4StoreSettings = Imap4StoreSettings{};
        g_maildropSettings = MaildropSettings{};
    }

    static void WriteFile(const std::string& path, const std::string& data)
    {
        // An existing file is truncated and rewritten in place, keeping its inode. Binary mode
        // leaves CRLF as given.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    static std::string ReadFile(const std::string& path) { return testfiles::ReadFile(path); }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        // lstat does not follow links, so a symlink counts as existing even when its target is
        // gone.
        return ::lstat(path.c_str(), &st) == 0;
    }
    // The names in `dir`, sorted, dot-names too.
    static std::vector<std::string> Names(const std::string& dir)
    {
        std::vector<std::string> names;
        // With an error code, a missing directory gives an empty list and does not throw.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A message file of `uid` with `flags` ("100000") in `folder`.
    static void PutMessage(const std::string& folder, std::uint32_t uid, const char* flags = "100000",
                           const std::string& text = "Subject: x\r\n\r\nbody\r\n")
    {
        char name[32];
        // Uid 3 with the default flags gives 0000000003-100000.MSG, 21 characters.
        std::snprintf(name, sizeof name, "%010u-%s.MSG", uid, flags);
        WriteFile(folder + "/" + name, text);
    }

    ScopedZovRoot root_{"imapstore"};
    std::string base_;
    std::string shared_;
    IMAP4_SESSION session_;
};
