// Shared fixture of the usercontrol tests: a private ZOV_ROOT with a queue
// directory and a mailbox directory, file helpers, the delivery settings
// the actions read and a queued message in its context.
#pragma once
#include "delivery/usercontrol/usercontrol.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "tests/support/temproot.h"

#include "platform/files/files.h"
#include "platform/registry/registry.h"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace uctest {

// Supplies whole-file helpers and a base fixture whose SetUp builds the directories, fills the
// settings and prepares a delivery context. The helpers report no errors, so tests notice a failed
// write by comparing content. SetUp names the message file but does not create it: a test calls
// Queue first if the code under test reads the message. A derived fixture must run this SetUp
// before its own, since the paths are set here.
inline void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A missing file gives an empty string, just as an empty file does. Use Exists where the
// difference matters.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat does not follow links, so a dangling link counts as existing. Any error counts as absent.
inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Names in `dir`, sorted.
inline std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        out.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order. Sorting lets a test compare the result with a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
}

class ActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        queue_ = root_.path() + "/var/spool/zov/mail/incoming";
        mailbox_ = root_.path() + "/home/ann/INETMAIL/INBOX";
        std::filesystem::create_directories(queue_);
        std::filesystem::create_directories(mailbox_);
        // The tests of the forward expect this address as the return path when the control names
        // none.
        AgentSettings().PostMaster = "administrator@example.org";
        SpoolRuntime runtime;
        runtime.spoolDir = root_.path() + "/var/spool/zov/mail/";
        SetSpoolRuntime(runtime);
        // The part before the @ is also the log tag and the base name of the queue files, so
        // derived entries look like "Babcdefghij-T004".
        context_.messageId = "Babcdefghij@mx.example.org";
        context_.logTag = "Babcdefghij";
        context_.ehloName = "mx.example.org";
        context_.sender = "bob@remote.example";
        context_.recipient = "ann@example.org";
        context_.recipientDomain = "example.org";
        context_.messagePath = queue_ + "/Babcdefghij.MSG";
        context_.rcpPath = queue_ + "/Babcdefghij.$CP";
    }

    // The queued message, in transmission form.
    void Queue(const std::string& message) { WriteFile(context_.messagePath, message); }
    std::string Q(const std::string& name) const { return queue_ + "/" + name; }
    std::string M(const std::string& name) const { return mailbox_ + "/" + name; }

    // One alias entry below the aliases key.
    void AddAlias(const std::string& number, const std::string& alias, const std::string& mappedTo)
    {
        // The number is the name of the subkey, so each alias of a test needs its own. A repeated
        // number would open the same key and overwrite the first alias.
        HKEY key;
        std::string path = std::string("SOFTWARE\\KAVRO\\NQT\\Aliases\\") + number;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(key, "Alias", 0, REG_SZ, reinterpret_cast<const BYTE*>(alias.data()),
                      static_cast<DWORD>(alias.size()));
        RegSetValueEx(key, "MappedTo", 0, REG_SZ, reinterpret_cast<const BYTE*>(mappedTo.data()),
                      static_cast<DWORD>(mappedTo.size()));
        RegCloseKey(key);
    }

    ScopedZovRoot root_{"zov-uc"};
    std::string queue_;
    std::string mailbox_;
    DeliveryContext context_;
};

} // namespace uctest
