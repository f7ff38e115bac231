// Fixture of the request processor's tests: a private ZOV_ROOT with a
// spool, lists made in the registry, a request message queued as the
// receiver writes it, and readers of the Journal, of the approval requests
// and of the registry keys a request may touch.
#pragma once
#include "delivery/lists/requests/confirmstore.h"
#include "delivery/lists/requests/request.h"

#include "delivery/local/lists.h"
#include "delivery/local/regkeys.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "tests/support/temproot.h"

#include "common/regvalue/regvalue.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lrtest {

// Gives the request tests a private root, a spool and a list called team, and runs request
// messages through ProcessListRequest. Request writes the message file, fills a fresh context and
// remembers the tag and request directory; the path and text readers then build on those two, so
// they describe the latest request. The registry helpers set up lists beforehand and read members
// and pending entries afterwards. A new fixture object is made for each test, so tags start at
// Btag1 every time.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The link itself is looked at and not its target, so a dangling symbolic link counts as existing.
inline bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// "\n" as CRLF: the tables are written with LF line ends.
inline std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

class RequestTest : public ::testing::Test {
protected:
    // The root has to stand before anything else, because the spool lies in it. The runtime and
    // the local domain are set before a request can run, and team is the list that Request uses by
    // default.
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        spool_ = root_.path() + "/var/spool/zov/mail/";
        std::filesystem::create_directories(spool_ + "incoming");
        SpoolRuntime runtime;
        runtime.spoolDir = spool_;
        SetSpoolRuntime(runtime);
        AgentSettings().DomainNamesAreLocal = {"a.example"};
        MakeList("team");
    }

    static std::string ListKey(const std::string& list) { return std::string(kListsKey) + "\\" + list; }
    static void MakeKey(const std::string& key)
    {
        HKEY h = nullptr;
        // A fatal assertion in a helper returns from the helper only; the test is marked failed
        // but carries on.
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS)
            << key;
        RegCloseKey(h);
    }
    // Creating the Members key also creates the list key above it, so values can be set on the
    // list straight away.
    static void MakeList(const std::string& list) { MakeKey(ListKey(list) + "\\Members"); }
    static void AddMember(const std::string& list, const std::string& member)
    {
        MakeKey(ListKey(list) + "\\Members\\" + member);
    }
    static void SetNumber(const std::string& list, const char* name, DWORD value)
    {
        RegWriteDword(ListKey(list).c_str(), name, value);
    }
    static void SetText(const std::string& list, const char* name, const std::string& value)
    {
        RegWriteString(ListKey(list).c_str(), name, value.c_str());
    }
    static std::vector<std::string> Members(const std::string& list)
    {
        std::vector<std::string> names;
        ListSubkeys(ListKey(list) + "\\Members", &names);
        return names;
    }
    static std::vector<std::string> PendingTokens()
    {
        std::vector<std::string> names;
        ListSubkeys(kListConfirmKey, &names);
        return names;
    }
    static std::string Pending(const std::string& token, const char* name)
    {
        return RegReadText((std::string(kListConfirmKey) + "\\" + token).c_str(), name, "", 1024);
    }
    // Every key below Lists and ListConfirm with its values, one a line:
    // what an export of the two trees would show.
    static std::string RegistryDump()
    {
        std::string out;
        std::vector<std::string> stack = {kListsKey, kListConfirmKey};
        while (!stack.empty()) {
            std::string key = stack.back();
            stack.pop_back();
            // The name is written before the key is opened, so a missing key and an empty one give
            // the same line. A dump taken before ListConfirm exists can therefore equal one taken
            // after its last entry was deleted.
            out += key + "\n";
            HKEY h = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
                continue;
            }
            for (DWORD i = 0;; ++i) {
                char name[300];
                // RegEnumValue overwrites both sizes with the lengths it found, so they are set to
                // the full buffer sizes again for each value.
                DWORD nameChars = sizeof name;
                DWORD type = 0;
                BYTE data[1100];
                DWORD size = sizeof data;
                if (RegEnumValue(h, i, name, &nameChars, nullptr, &type, data, &size) != ERROR_SUCCESS) {
                    break;
                }
                out += "  " + std::string(name) + "=" +
                       (type == REG_DWORD ? std::string("dword")
                                          : std::string(reinterpret_cast<char*>(data), size)) + "\n";
            }
            RegCloseKey(h);
            std::vector<std::string> subkeys;
            ListSubkeys(key, &subkeys);
            // The stack returns the last pushed key first; pushing in reverse makes the subkeys
            // come out in the order ListSubkeys gave.
            for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) {
                stack.push_back(key + "\\" + *it);
            }
        }
        return out;
    }

    // Queues a request message with `body` (LF lines) from `sender` to
    // `to` and runs it; the request directory's files are read afterwards.
    ListHandOff Request(const std::string& body, const std::string& sender = "<ann@a.example>",
                        const std::string& to = "team-request@a.example", const std::string& listKey = "team")
    {
        ++number_;
        tag_ = "Btag" + std::to_string(number_);
        // A fresh context keeps results of an earlier request from leaking into this one.
        context_ = DeliveryContext{};
        context_.messageId = tag_ + "@mail.a.example";
        context_.logTag = tag_;
        context_.sender = sender;
        context_.recipient = to;
        context_.messagePath = spool_ + "incoming/" + tag_ + ".MSG";
        // The stream is a temporary and closes at the end of this statement, so the whole message
        // is on disk before it is processed.
        std::ofstream(context_.messagePath, std::ios::binary)
            << Crlf("From: " + sender + "\nTo: " + to + "\nSubject: request\n\n" + body + ".\n");
        requestDir_ = spool_ + "lists/" + to + "/";
        return ProcessListRequest(&context_, listKey, 0, {});
    }
    std::string JournalPath(const char* suffix = ".MSG") const { return requestDir_ + tag_ + "-L000" + suffix; }
    // The Journal's text after its header and welcome lines, LF lines.
    std::string JournalBody() const
    {
        std::string text = ReadFile(JournalPath());
        const std::string welcome = "Welcome to the ZOV Mailing List Server at a.example.\r\n\r\n";
        std::size_t at = text.find(welcome);
        if (at == std::string::npos) {
            // Returning the raw text in a marker makes a failed comparison show what was in the
            // file, or that it was empty.
            return "<no Journal: " + text + ">";
        }
        text = text.substr(at + welcome.size());
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    std::string ApprovalPath(int number, const char* suffix = ".MSG") const
    {
        char name[16];
        // Four digits with leading zeros: number 1 of request Btag2 gives Btag2-T0001.MSG.
        std::snprintf(name, sizeof name, "-T%04d", number);
        return requestDir_ + tag_ + name + suffix;
    }
    // The token an approval request asks to send back.
    std::string TokenOf(int number) const
    {
        std::smatch m;
        std::string text = ReadFile(ApprovalPath(number));
        // The token must fill the rest of its line as 32 lower-case hex digits. The match points
        // into text, which is why the file is held in a variable and not passed as a temporary.
        if (!std::regex_search(text, m, std::regex("\r\nCONFIRM ([0-9a-f]{32})\r\n"))) {
            return "<no token>";
        }
        return m[1];
    }
    // Entry files of the request directory.
    std::vector<std::string> EntryFiles() const
    {
        std::vector<std::string> out;
        // A request that wrote nothing may have no directory, and iterating a missing one would
        // throw; it counts as having no files.
        if (!Exists(requestDir_)) {
            return out;
        }
        for (const auto& e : std::filesystem::directory_iterator(requestDir_)) {
            out.push_back(e.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to compare with a
        // literal list.
        std::sort(out.begin(), out.end());
        return out;
    }

    ScopedZovRoot root_{"zov-listreq"};
    std::string spool_;
    DeliveryContext context_;
    std::string tag_;
    std::string requestDir_;
    int number_ = 0;
};

} // namespace lrtest
