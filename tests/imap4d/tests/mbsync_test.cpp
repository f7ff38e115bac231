// mbsync (Sync All, Create Both, Expunge Both) between zovimap4d and a
// local Maildir, run twice with new mail, flag changes and a deletion on
// both sides between the runs: after each run both sides hold the same
// messages by Message-ID and text with the same flags, none twice, none
// lost; a third run changes no file on either side.
#include <map>
#include <set>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;

// One message as a side holds it: the text without CR before LF and
// without the X-TUID line the syncer adds to find its uploads, and the
// flags as Maildir letters (sorted).
struct Held {
    std::string text;
    std::string flags;
    bool operator==(const Held&) const = default;
};
using Side = std::map<std::string, Held>; // by "folder/Message-ID"

std::ostream& operator<<(std::ostream& os, const Held& h)
{
    return os << "[" << h.flags << "] " << h.text.substr(0, 60);
}

std::string Comparable(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (line.rfind("X-TUID:", 0) == 0) {
            continue;
        }
        if (line.size() >= 2 && line[line.size() - 2] == '\r') {
            line.erase(line.size() - 2, 1);
        }
        out += line;
    }
    return out;
}

std::string MessageId(const std::string& text)
{
    size_t at = text.find("Message-ID: ");
    return at == std::string::npos ? "" : text.substr(at + 12, text.find_first_of("\r\n", at) - at - 12);
}

// Server flags "RAFDSd" (Recent ignored) as the Maildir letters DFRST.
std::string ServerFlags(const std::string& name)
{
    std::string letters;
    const std::string f = name.substr(11, 6);
    if (f[5] == '1') letters += 'D';
    if (f[2] == '1') letters += 'F';
    if (f[1] == '1') letters += 'R';
    if (f[4] == '1') letters += 'S';
    if (f[3] == '1') letters += 'T';
    return letters;
}

std::string MaildirFlags(const std::string& name)
{
    size_t at = name.find(":2,");
    return at == std::string::npos ? "" : name.substr(at + 3);
}

class Mbsync : public Imap4ServerTest {
protected:
    void SetUp() override
    {
        Imap4ServerTest::SetUp();
        maildrop_ = AddUser("mia", "mia-pw");
        local_ = dir_ + "/local/";
        home_ = dir_ + "/home/mia";
    }

    static std::string Mail(const std::string& id, const std::string& eol)
    {
        return "From: " + id + "@example.test" + eol + "Subject: mail " + id + eol + "Message-ID: <" + id +
               "@example.test>" + eol + eol + "body of " + id + eol + ".dot line" + eol + "." + eol + "end" + eol;
    }
    // The server's folders (directories below the maildrop) and messages.
    Side ServerSide()
    {
        Side out;
        for (const auto& f : std::filesystem::directory_iterator(maildrop_)) {
            if (!f.is_directory()) {
                continue;
            }
            for (const auto& e : std::filesystem::directory_iterator(f.path())) {
                std::string name = e.path().filename().string();
                if (!e.is_regular_file() || name.size() != 21 || !name.ends_with(".MSG")) {
                    continue;
                }
                std::string text = ReadFile(e.path());
                std::string key = f.path().filename().string() + "/" + MessageId(text);
                EXPECT_EQ(out.count(key), 0u) << "twice on the server: " << key;
                out[key] = {Comparable(text), ServerFlags(name)};
            }
        }
        return out;
    }
    // The Maildir's folders: INBOX at local_/INBOX, the others beside it.
    Side LocalSide()
    {
        Side out;
        for (const auto& f : std::filesystem::directory_iterator(local_)) {
            for (const char* sub : {"cur", "new"}) {
                std::error_code ec;
                for (const auto& e : std::filesystem::directory_iterator(f.path() / sub, ec)) {
                    std::string text = ReadFile(e.path());
                    std::string key = f.path().filename().string() + "/" + MessageId(text);
                    EXPECT_EQ(out.count(key), 0u) << "twice in the Maildir: " << key;
                    out[key] = {Comparable(text), MaildirFlags(e.path().filename().string())};
                }
            }
        }
        return out;
    }
    // Every file of both sides with its content (state files aside).
    std::map<std::string, std::string> AllFiles()
    {
        std::map<std::string, std::string> out;
        for (const std::string& top : {maildrop_, local_}) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
                std::string name = e.path().filename().string();
                if (e.is_regular_file() && name.rfind(".mbsync", 0) != 0 && name.rfind(".isync", 0) != 0) {
                    out[e.path().string()] = ReadFile(e.path());
                }
            }
        }
        return out;
    }
    void MakeMaildir(const std::string& folder)
    {
        for (const char* sub : {"cur", "new", "tmp"}) {
            std::filesystem::create_directories(local_ + folder + "/" + sub);
        }
    }
    // The file of a side whose Message-ID is <id@example.test>.
    std::string FileOf(const std::string& top, const std::string& id)
    {
        for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
            if (e.is_regular_file() && MessageId(ReadFile(e.path())) == "<" + id + "@example.test>") {
                return e.path().string();
            }
        }
        ADD_FAILURE() << "no file of " << id << " below " << top;
        return "";
    }
    void WriteConfig()
    {
        // isync 1.5 renamed SSLType to TLSType.
        Result v = RunClient({"/usr/bin/mbsync", "--version"});
        old_ = v.out.find("isync 1.4") != std::string::npos || v.out.find("isync 1.3") != std::string::npos;
        rc_ = home_ + "/mbsyncrc";
        WriteFile(rc_, "IMAPAccount acc\nHost 127.0.0.1\nPort " + std::to_string(port_) +
                           "\nUser mia\nPass mia-pw\nAuthMechs LOGIN\n" + (old_ ? "SSLType" : "TLSType") +
                           " None\n\n"
                           "IMAPStore far\nAccount acc\n\n"
                           "MaildirStore near\nPath " + local_ + "\nInbox " + local_ + "INBOX\n\n"
                           "Channel ch\nFar :far:\nNear :near:\nPatterns *\nCreate Both\nExpunge Both\nSync All\n"
                           "SyncState " + dir_ + "/state/\n");
        std::filesystem::create_directories(dir_ + "/state");
    }
    // One sync. isync 1.4 fails the store when it looks up, by X-TUID, a
    // message it appended to a server without UIDPLUS (it reads the FETCH
    // as unasked-for data); its next run finds the message while loading and
    // goes on. So a run ending in that error is repeated (once per folder
    // at most) unless `once`; any other error fails.
    void Sync(const std::string& when, bool once = false)
    {
        const std::string known = "IMAP error: received extraneous data in FETCH response";
        for (int run = 0;; ++run) {
            Result r = RunClient({"/usr/bin/mbsync", "-c", rc_, "-a"}, {"HOME=" + home_});
            std::string all = r.out + r.err;
            if (all.find(known) != std::string::npos && old_ && !once && run < 4) {
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << when << ": " << all << Console();
            ASSERT_EQ(all.find("error"), std::string::npos) << when << ": " << all;
            return;
        }
    }
    // Both sides equal, and the server holding `want` (folder/id -> flags).
    void ExpectSynced(const std::map<std::string, std::string>& want, const std::string& when)
    {
        Side server = ServerSide();
        Side local = LocalSide();
        EXPECT_EQ(server, local) << when;
        std::map<std::string, std::string> got;
        for (const auto& [key, held] : server) {
            got[key] = held.flags;
            EXPECT_EQ(held.text, Comparable(Mail(key.substr(key.find("/<") + 2, key.find('@') - key.find("/<") - 2),
                                                 "\n")))
                << when << ": " << key;
        }
        EXPECT_EQ(got, want) << when;
    }

    std::string maildrop_, local_, home_, rc_;
    bool old_ = false;
};

TEST_F(Mbsync, BothWaysTwiceThenNothing)
{
    if (!std::filesystem::exists("/usr/bin/mbsync")) {
        GTEST_SKIP() << "isync is not installed";
    }
    // The server: INBOX with three, Work with one. The Maildir: INBOX with
    // one unseen and one seen, and a folder the server lacks.
    std::filesystem::create_directories(maildrop_ + "INBOX");
    std::filesystem::create_directories(maildrop_ + "Work");
    WriteFile(maildrop_ + "INBOX/0000000001-100000.MSG", Mail("s1", "\r\n"));
    WriteFile(maildrop_ + "INBOX/0000000002-000010.MSG", Mail("s2", "\r\n"));
    WriteFile(maildrop_ + "INBOX/0000000005-101000.MSG", Mail("s3", "\r\n"));
    WriteFile(maildrop_ + "Work/0000000001-000000.MSG", Mail("w1", "\r\n"));
    MakeMaildir("INBOX");
    MakeMaildir("Local");
    WriteFile(local_ + "INBOX/new/1700000001.1.near", Mail("l1", "\n"));
    WriteFile(local_ + "INBOX/cur/1700000002.1.near:2,S", Mail("l2", "\n"));
    WriteFile(local_ + "Local/cur/1700000003.1.near:2,F", Mail("l3", "\n"));
    StartServer();
    WriteConfig();

    Sync("first run");
    ExpectSynced({{"INBOX/<s1@example.test>", ""},
                  {"INBOX/<s2@example.test>", "S"},
                  {"INBOX/<s3@example.test>", "F"},
                  {"INBOX/<l1@example.test>", ""},
                  {"INBOX/<l2@example.test>", "S"},
                  {"Work/<w1@example.test>", ""},
                  {"Local/<l3@example.test>", "F"}},
                 "after the first run");

    // New mail on both sides; flags changed on both; s3 deleted on the
    // server, l2 in the Maildir.
    WriteFile(maildrop_ + "INBOX/0000000009-100000.MSG", Mail("s4", "\r\n"));
    WriteFile(maildrop_ + "Work/0000000004-100000.MSG", Mail("w2", "\r\n"));
    WriteFile(local_ + "INBOX/new/1700000010.1.near", Mail("l4", "\n"));
    WriteFile(local_ + "Local/new/1700000011.1.near", Mail("l5", "\n"));
    // A server file gets new flag digits, a Maildir file a new ":2," tail.
    auto reflag = [](const std::string& path, const std::string& tail) {
        ASSERT_FALSE(path.empty());
        std::filesystem::rename(path, path.substr(0, path.size() - tail.size()) + tail);
    };
    auto retag = [](const std::string& path, const std::string& letters) {
        ASSERT_NE(path.find(":2,"), std::string::npos) << path;
        std::filesystem::rename(path, path.substr(0, path.find(":2,")) + ":2," + letters);
    };
    reflag(FileOf(maildrop_, "s1"), "-010010.MSG"); // Answered Seen
    reflag(FileOf(maildrop_, "s3"), "-001100.MSG"); // Flagged Deleted
    retag(FileOf(local_, "w1"), "FS");
    retag(FileOf(local_, "l2"), "ST");
    retag(FileOf(local_, "l3"), "");

    Sync("second run");
    const std::map<std::string, std::string> second = {{"INBOX/<s1@example.test>", "RS"},
                                                       {"INBOX/<s2@example.test>", "S"},
                                                       {"INBOX/<s4@example.test>", ""},
                                                       {"INBOX/<l1@example.test>", ""},
                                                       {"INBOX/<l4@example.test>", ""},
                                                       {"Work/<w1@example.test>", "FS"},
                                                       {"Work/<w2@example.test>", ""},
                                                       {"Local/<l3@example.test>", ""},
                                                       {"Local/<l5@example.test>", ""}};
    ExpectSynced(second, "after the second run");

    std::map<std::string, std::string> before = AllFiles();
    Sync("third run", true);
    ExpectSynced(second, "after the third run");
    EXPECT_EQ(AllFiles(), before);
}

} // namespace
