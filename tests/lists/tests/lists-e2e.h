// Helpers of the mailing-list end-to-end tests: lists.test is a local
// domain whose lists, values and members are written by zovreg import,
// remote.test (every remote domain) goes by gateway.dat to an aiosmtpd
// sink on loopback; posts and requests are queued as the SMTP receiver
// writes them, and what arrives in mailboxes and at the sink is parsed by
// Python's email package.
#pragma once
#include "tests/localdelivery/tests/local-e2e.h"
#include "tests/support/loopback.h"

#include "platform/accounts/accounts.h"

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <utility>

namespace listse2e {

using namespace locale2e;

inline const std::string kSinkPy = ZOV_SINK_PY;
inline const std::string kListMail = std::string(ZOV_SOURCE_DIR) + "/tests/lists/listmail.py";
inline const std::string kListsKeyPath = "SOFTWARE\\KAVRO\\NQT\\Lists";
inline const std::string kListDomain = "lists.test";
inline const std::string kRemoteDomain = "remote.test";

// One value of a list key: a DWORD or a text.
struct ListValue {
    std::string name;
    std::string text;
    DWORD number = 0;
    bool isText = false;
};
inline ListValue Dword(const std::string& name, DWORD value) { return {name, "", value, false}; }
inline ListValue Text(const std::string& name, const std::string& value) { return {name, value, 0, true}; }

// A message as Python's email package reads it.
struct Mail {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers; // in order, folded values as written
    std::string body;                                         // the bytes after the header's empty line
    std::string payload;                                      // the parser's body
    int defects = 0;
    std::string envelopeFrom;              // sink messages only
    std::vector<std::string> envelopeTo;   // sink messages only

    // Every value of the header `name` (any case), in order.
    std::vector<std::string> All(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const auto& [n, v] : headers) {
            if (strcasecmp(n.c_str(), name.c_str()) == 0) {
                out.push_back(v);
            }
        }
        return out;
    }
    std::string Get(const std::string& name) const
    {
        std::vector<std::string> all = All(name);
        return all.empty() ? std::string() : all.front();
    }
    // Header names in order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const auto& h : headers) {
            out.push_back(h.first);
        }
        return out;
    }
};

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
inline std::string Unhex(const std::string& hex)
{
    std::string out;
    if (hex == "-") {
        return out;
    }
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}
// Lower case, for comparing addresses.
inline std::string Lower(std::string s)
{
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

class ListsE2ETest : public LocalE2ETest {
protected:
    void SetUp() override
    {
        LocalE2ETest::SetUp();
        if (IsSkipped()) {
            return;
        }
        lists_ = spool_ + "lists/";
        sinkDir_ = root_ + "/sink/";
        std::filesystem::create_directories(sinkDir_);
        ASSERT_EQ(AccountsSetHashCost(1, 8192), 0u);
    }
    void TearDown() override
    {
        if (agent_) {
            Interrupt(*agent_);
            agent_.reset();
        }
        LocalE2ETest::TearDown();
    }

    // The agent's settings (ConfigureAgent's, with lists.test local too and
    // a postmaster there) and the sink that takes every remote domain.
    void ConfigureLists(DWORD maxThread = 2, const std::vector<std::string>& sinkRules = {})
    {
        ConfigureAgent(maxThread);
        Reg({"set", kSuiteKey, "DomainNamesAreLocal", "names", kListDomain, "a.example", "b.example"});
        Reg({"set", kSuiteKey, "PostMaster", "sz", "postmaster@" + kListDomain});
        Reg({"set", kAgentKey, "ThreadType", "dword", "1"});
        Reg({"set", "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer", "sz", "127.0.0.1"});
        StartSink(sinkRules);
    }
    void StartSink(const std::vector<std::string>& rules = {})
    {
        port_ = loopback::FreePort();
        ASSERT_NE(port_, 0);
        WriteFile(root_ + "/etc/zov/gateway.dat", "*,127.0.0.1," + std::to_string(port_) + "\r\n");
        std::vector<std::string> argv = {"/usr/bin/python3", kSinkPy, std::to_string(port_), sinkDir_};
        argv.insert(argv.end(), rules.begin(), rules.end());
        sink_ = Start(argv, "sink");
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(sinkDir_ + "ready"); })) << Output("sink");
    }

    // A local mail user of the mail group (ConfigureLists makes it), made
    // in-process with a cheap password hash: thousands take seconds, where
    // zovnet per user would take minutes.
    void LocalUser(const std::string& name, bool makeInbox = true)
    {
        std::string user = name;
        std::string home = Home(name);
        USER_INFO_1 ui{};
        ui.usri1_name = user.data();
        ui.usri1_password = const_cast<char*>("List-pw1");
        ui.usri1_priv = USER_PRIV_USER;
        ui.usri1_home_dir = home.data();
        ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
        DWORD parm = 0;
        ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&ui), &parm), 0u) << name;
        LOCALGROUP_MEMBERS_INFO_3 member{user.data()};
        ASSERT_EQ(NetLocalGroupAddMembers(nullptr, "NQTUsers", 3, reinterpret_cast<const BYTE*>(&member), 1), 0u);
        std::filesystem::create_directories(makeInbox ? Inbox(name) : Home(name));
    }

    // The list key `list` with `values` and one empty member key per entry
    // of `members` ("addr" or "Name <addr>"), by one zovreg import.
    void MakeList(const std::string& list, const std::vector<ListValue>& values,
                  const std::vector<std::string>& members)
    {
        const std::string key = kListsKeyPath + "\\" + list;
        std::string dump = "zovreg export 1\n";
        auto keyLine = [&](const std::string& path) {
            std::string escaped;
            for (char c : path) {
                escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
            }
            dump += "key\t" + escaped + "\n";
        };
        keyLine(key);
        for (const ListValue& v : values) {
            std::string data = v.isText ? v.text : std::string(reinterpret_cast<const char*>(&v.number), 4);
            dump += "value\t" + v.name + "\t" + std::to_string(v.isText ? REG_SZ : REG_DWORD) + "\t" +
                    (data.empty() ? "" : Hex(data)) + "\n";
        }
        keyLine(key + "\\Members");
        for (const std::string& m : members) {
            keyLine(key + "\\Members\\" + m);
        }
        const std::string file = root_ + "/list-" + std::to_string(++dumps_) + ".dump";
        WriteFile(file, dump);
        Result r = Run({kZovreg, "import", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The member key names of `list`, as the registry enumerates them.
    std::vector<std::string> Members(const std::string& list)
    {
        Result r = Run({kZovreg, "keys", kListsKeyPath + "\\" + list + "\\Members"});
        std::vector<std::string> out;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(line);
        }
        return out;
    }
    // An alias: `alias` (a local part, optionally with "@domain") to `mappedTo`.
    void Alias(const std::string& name, const std::string& alias, const std::string& mappedTo)
    {
        const std::string key = std::string(kSuiteKey) + "\\Aliases\\" + name;
        Reg({"set", key, "Alias", "sz", alias});
        Reg({"set", key, "MappedTo", "sz", mappedTo});
    }

    // A post in transmission form: `extraHeaders` (CRLF lines) after the
    // usual ones, then `body` (CRLF lines, dots already doubled) and ".".
    static std::string Post(const std::string& name, const std::string& sender, const std::string& to,
                            const std::string& extraHeaders = "", const std::string& body = "")
    {
        return "From: <" + sender + ">\r\nTo: <" + to + ">\r\nSubject: post " + name + "\r\nMessage-ID: <" + name +
               "@receiver.example>\r\n" + extraHeaders + "\r\n" +
               (body.empty() ? "body of " + name + "\r\n..a dotted line\r\n\r\nlast line\r\n" : body) + ".\r\n";
    }
    // The body of a message file: the bytes after its header's empty line.
    static std::string BodyOf(const std::string& message)
    {
        std::size_t end = message.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : message.substr(end + 4);
    }
    // Queues `message` for `recipients` from `sender`, as the receiver does.
    void Queue(const std::string& name, const std::string& sender, const std::vector<std::string>& recipients,
               const std::string& message)
    {
        sent_[name] = message;
        Entry(name, sender, recipients, message);
    }

    void StartAgent(const std::string& tag = "agent")
    {
        if (!installed_) {
            ASSERT_EQ(Run({kZovds, "-install"}).exitCode, 0);
            installed_ = true;
        }
        agent_ = Start({kZovds, "-debug"}, tag);
    }
    // Ends the agent with Ctrl+C; its console output.
    std::string StopAgent()
    {
        if (!agent_) {
            return "";
        }
        Result r = Interrupt(*agent_);
        agent_.reset();
        return r.out;
    }
    // Kills the agent with SIGKILL, as a crash would.
    void KillAgent()
    {
        if (!agent_) {
            return;
        }
        kill(agent_->Pid(), SIGKILL);
        agent_->Wait();
        started_.erase(std::remove(started_.begin(), started_.end(), agent_->Pid()), started_.end());
        agent_.reset();
    }

    // Files of `dir` and all levels below whose names end in `suffix`
    // (any case), as paths relative to `dir`.
    std::set<std::string> FilesBelow(const std::string& dir, const std::string& suffix)
    {
        std::set<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (n.size() >= suffix.size() && strcasecmp(n.c_str() + n.size() - suffix.size(), suffix.c_str()) == 0) {
                out.insert(std::filesystem::relative(it->path(), dir).string());
            }
        }
        return out;
    }
    // Nothing left to deliver: no entry in the queue, no chunk or lock in a
    // list directory, no recipient file in the retry store. Once this holds
    // (and the agent has delivered what a test waits for) nothing more can
    // arrive.
    bool Settled()
    {
        if (!QueueEmpty()) {
            return false;
        }
        for (const char* suffix : {".RCP", ".$CP", ".$WR", "$LockFile"}) {
            if (!FilesBelow(lists_, suffix).empty() || !FilesBelow(spool_ + "domains/", suffix).empty()) {
                return false;
            }
        }
        return true;
    }
    // Waits until `done` holds and the spool has settled.
    ::testing::AssertionResult WaitSettled(const std::function<bool()>& done, int seconds = 120)
    {
        if (WaitFor([&] { return done() && Settled(); }, seconds)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "not settled; queue " << Files(queue_, "").size() << " files, lists "
                                             << FilesBelow(lists_, "").size() << " files; console:\n"
                                             << Output("agent").substr(0, 4000);
    }

    // Mailbox files of a local user, and the parsed messages.
    std::size_t Count(const std::string& user) { return Files(Inbox(user)).size(); }
    std::vector<Mail> Mailbox(const std::string& user)
    {
        std::vector<std::string> paths;
        for (const std::string& f : Files(Inbox(user))) {
            paths.push_back(Inbox(user) + f);
        }
        return Parse(paths, true);
    }
    // Every message the sink took, in the order taken, with its envelope.
    std::vector<Mail> SinkMail()
    {
        std::vector<std::string> paths;
        for (int n = 1; std::filesystem::exists(sinkDir_ + "msg-" + std::to_string(n) + ".json"); ++n) {
            paths.push_back(sinkDir_ + "msg-" + std::to_string(n) + ".eml");
        }
        std::vector<Mail> mails = Parse(paths, false);
        for (Mail& m : mails) {
            ReadEnvelope(m.path.substr(0, m.path.size() - 4) + ".json", &m);
        }
        return mails;
    }
    // The number of messages the sink has taken (SMTP dialogues with DATA).
    int SinkCount()
    {
        int n = 0;
        while (std::filesystem::exists(sinkDir_ + "msg-" + std::to_string(n + 1) + ".json")) {
            ++n;
        }
        return n;
    }
    // How many times each envelope recipient (lower case) was delivered to
    // the sink.
    std::map<std::string, int> SinkRecipients()
    {
        std::map<std::string, int> out;
        for (int n = 1; std::filesystem::exists(sinkDir_ + "msg-" + std::to_string(n) + ".json"); ++n) {
            Mail m;
            ReadEnvelope(sinkDir_ + "msg-" + std::to_string(n) + ".json", &m);
            for (const std::string& to : m.envelopeTo) {
                ++out[Lower(to)];
            }
        }
        return out;
    }

    // Python's reading of message files; `transmission` for stored mail.
    std::vector<Mail> Parse(const std::vector<std::string>& paths, bool transmission)
    {
        std::vector<Mail> out;
        // A few hundred files per run keep the command line short.
        for (std::size_t from = 0; from < paths.size(); from += 200) {
            std::vector<std::string> argv = {"/usr/bin/python3", kListMail};
            if (transmission) {
                argv.push_back("--transmission");
            }
            for (std::size_t k = from; k < paths.size() && k < from + 200; ++k) {
                argv.push_back(paths[k]);
            }
            Result r = Run(argv);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            std::istringstream in(r.out);
            std::string tag, a, b;
            while (in >> tag) {
                if (tag == "F") {
                    in >> a;
                    out.emplace_back();
                    out.back().path = Unhex(a);
                } else if (out.empty()) {
                    break;
                } else if (tag == "H") {
                    in >> a >> b;
                    out.back().headers.emplace_back(Unhex(a), Unhex(b));
                } else if (tag == "B") {
                    in >> a;
                    out.back().body = Unhex(a);
                } else if (tag == "P") {
                    in >> a;
                    out.back().payload = Unhex(a);
                } else if (tag == "D") {
                    in >> out.back().defects;
                }
            }
        }
        return out;
    }

    // Failure reports in a mailbox or at the sink: their bodies joined, for
    // looking up a refusal text.
    static std::string Bodies(const std::vector<Mail>& mails)
    {
        std::string all;
        for (const Mail& m : mails) {
            all += m.body + "\n----\n";
        }
        return all;
    }

    // The names at the top of the root but those of `allowedTops`: a write
    // that climbs out of the spool (a member's "/../" domain) adds one.
    std::set<std::string> FilesOutside(const std::set<std::string>& allowedTops)
    {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(root_)) {
            const std::string n = e.path().filename().string();
            if (!allowedTops.count(n)) {
                out.insert(n);
            }
        }
        return out;
    }

    std::string lists_;
    std::string sinkDir_;
    int port_ = 0;
    std::unique_ptr<Child> sink_;
    std::unique_ptr<Child> agent_;
    std::map<std::string, std::string> sent_;
    bool installed_ = false;
    int dumps_ = 0;

private:
    static void ReadEnvelope(const std::string& json, Mail* m)
    {
        // {"from": "...", "to": ["...", ...]} as sinkstore writes it; the
        // addresses hold no quote or backslash in these tests.
        const std::string text = ReadFile(json);
        auto quoted = [&](std::size_t from, std::size_t* end) {
            std::size_t open = text.find('"', from);
            std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
            *end = close == std::string::npos ? text.size() : close + 1;
            return open == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
        };
        std::size_t pos = text.find("\"from\":");
        std::size_t end = 0;
        if (pos != std::string::npos) {
            m->envelopeFrom = quoted(pos + 7, &end);
        }
        pos = text.find("\"to\": [");
        if (pos == std::string::npos) {
            return;
        }
        pos += 7;
        const std::size_t close = text.find(']', pos);
        while (pos < close) {
            std::size_t q = text.find('"', pos);
            if (q == std::string::npos || q > close) {
                break;
            }
            m->envelopeTo.push_back(quoted(q, &end));
            pos = end;
        }
    }
};

} // namespace listse2e
