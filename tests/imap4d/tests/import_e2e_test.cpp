// The INBOX import of mail delivered by zovds: copy and move mode ($offpop3,
// POP3IsNotUsed), the folder files holding the messages un-stuffed (a
// scrambled one scrambled again), nothing imported twice across logons,
// restarts and a kill -9 in the middle of an import, and a zovpop3d session
// holding the maildrop making the import wait for the next logon.
#include "tests/localdelivery/tests/local-e2e.h"

#include "tests/support/lineclient.h"
#include "tests/support/loopback.h"
#include "tests/support/scrambled.h"

#include <sys/stat.h>

#include <map>

namespace {

using namespace locale2e;
using testline::LineClient;

const std::string kZovimap4d = e2e::kBin + "/zovimap4d";
const std::string kZovpop3d = e2e::kBin + "/zovpop3d";
const char* kImapParameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters";
const char* kPop3Parameters = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
const char kGreeting[] = "* OK ZOV IMAP4rev1 Server (2.04) Ready. \r\n";
const char kPassword[] = "Secret-pw1";

// Dot-stuffing and the end line, written here apart from the server's
// reader: the transmission form in which a delivery stores `plain`.
std::string Stuff(const std::string& plain)
{
    // Works line by line, doubling a dot that starts a line: "a\r\n.\r\n" becomes
    // "a\r\n..\r\n.\r\n". The input must end in a line break, as Plain's does, for the closing dot
    // to stand on a line of its own. Empty input gives just the end line.
    std::string out;
    size_t pos = 0;
    while (pos < plain.size()) {
        size_t next = plain.find('\n', pos);
        // A last line without '\n' runs to the end of the text. The new position is past the old
        // one in both cases, so the loop ends.
        next = next == std::string::npos ? plain.size() : next + 1;
        if (plain[pos] == '.') {
            out += '.';
        }
        out.append(plain, pos, next - pos);
        pos = next;
    }
    return out + ".\r\n";
}

// The cast matters where char is signed: there the byte 0xFF reads as -1 and would not equal 0xFF.
bool IsScrambled(const std::string& text) { return !text.empty() && static_cast<unsigned char>(text[0]) == 0xFF; }

// ScrambledText decoded: mark, key, then hex pairs of byte XOR key.
std::string Unscramble(const std::string& text)
{
    // Text without mark and key comes back with a prefix instead of an exception, so the caller's
    // comparison fails and shows what was really stored.
    if (text.size() < 2 || !IsScrambled(text)) {
        return "(not scrambled) " + text;
    }
    unsigned char key = static_cast<unsigned char>(text[1]);
    std::string out;
    // With key 0x5a the pair "3b" gives 0x3b ^ 0x5a = 0x61, the letter 'a'. An odd digit at the
    // end is ignored; a pair that does not start with a hex digit makes std::stoi throw.
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16) ^ key);
    }
    return out;
}

// A message with lines a delivery must stuff: "." alone, a leading dot,
// two leading dots.
std::string Plain(const std::string& name)
{
    // The name stands in the headers and the body, so two entries never have equal text, and a
    // lost or doubled message shows in a comparison of contents alone. Stuffed, the three dotted
    // lines start with two, two and three dots.
    return "From: <postbox@a.example>\r\nTo: <ann@a.example>\r\nSubject: entry " + name + "\r\nMessage-ID: <" +
           name + "@receiver.example>\r\n\r\nbody of " + name + "\r\n.\r\n.a leading dot\r\n..two dots\r\nend\r\n";
}

// What Python's imaplib sees of INBOX: SELECT's counts and codes, and each
// message's BODY[] by UID.
struct ImaplibView {
    // The value -1 stays when the script printed no count, which keeps a failed run apart from an
    // empty INBOX.
    int exists = -1;
    unsigned long uidValidity = 0;
    unsigned long uidNext = 0;
    std::map<unsigned, std::string> messages;
    std::string raw;
};

// For a message sent as a literal imaplib returns a tuple of header and data, with plain bytes
// between them, hence the isinstance test. BODY.PEEK[] reads without setting \Seen. Bodies are
// printed in hex so that their blanks and line breaks cannot upset the word-wise parsing in
// Imaplib().
const char kImaplibScript[] = R"(import imaplib, re, sys
m = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))
m.login('ann', sys.argv[2])
typ, data = m.select('INBOX')
print('exists', data[0].decode())
print('uidvalidity', m.response('UIDVALIDITY')[1][0].decode())
print('uidnext', m.response('UIDNEXT')[1][0].decode())
typ, data = m.uid('FETCH', '1:*', '(UID BODY.PEEK[])')
for item in data:
    if isinstance(item, tuple):
        uid = re.search(rb'UID (\d+)', item[0]).group(1).decode()
        print('message', uid, item[1].hex())
m.logout()
)";

// Fixture with one mailbox, ann, whose maildrop zovds fills and zovimap4d imports from. A test
// calls Deliver, StartImap and Session in that order and then compares the folder's files with the
// plain texts. The import happens at a logon or a SELECT, so nothing moves between sessions.
class ImportE2E : public LocalE2ETest {
protected:
    void SetUp() override
    {
        LocalE2ETest::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the setup
        // would go on in an environment found unfit.
        if (IsSkipped()) {
            return;
        }
        // Cheap hashes keep the many logons quick.
        Net({"hashcost", "1", "8192"});
        ConfigureAgent(4);
        User("postbox");
        User("ann", "a.example");
        // Without this right LOGIN is refused even with the correct password, as RefusedAccounts
        // checks, and no import would run.
        Net({"right", "grant", "SeBatchLogonRight", "ann"});
        imapPort_ = loopback::FreePort();
        ASSERT_NE(imapPort_, 0);
        Reg({"set", kImapParameters, "PortNo", "dword", std::to_string(imapPort_)});
        Reg({"set", kSuiteKey, "HostName", "sz", "localhost"});
    }

    std::string Folder() const { return Inbox("ann") + "INBOX/"; }

    // The entries delivered to ann by zovds: `messages` maps each entry
    // name to the text queued (transmission form, or scrambled).
    void Deliver(const std::map<std::string, std::string>& messages)
    {
        // In copy mode earlier messages are still in the maildrop, so the wait is for growth: with
        // two there and one queued it waits for three. A move-mode import during the wait would
        // take files away and spoil the count, so call this while no session is logging on.
        size_t before = Files(Inbox("ann")).size();
        for (const auto& [name, text] : messages) {
            Entry(name, "postbox@a.example", {"ann@a.example"}, text);
        }
        auto agent = Start({kZovds, "-debug"}, "agent" + std::to_string(++agents_));
        ASSERT_TRUE(WaitFor([&] { return QueueEmpty() && Files(Inbox("ann")).size() == before + messages.size(); },
                            150))
            << Output("agent" + std::to_string(agents_));
        Interrupt(*agent);
        // Pins down that the maildrop holds the queued bytes unchanged; a wrong text in the folder
        // later is then the import's doing and not the delivery's.
        for (const auto& [name, text] : messages) {
            ASSERT_EQ(ReadFile(Inbox("ann") + name + ".MSG"), text) << "delivered otherwise";
        }
    }

    void StartImap()
    {
        // A new tag per start keeps the outputs of successive servers apart; ImapConsole() uses
        // the same counter and so shows the latest server alone.
        std::string tag = "imap4d" + std::to_string(++servers_);
        imap_ = Start({kZovimap4d, "-debug"}, tag);
        LineClient probe;
        // Reading the whole greeting, and not just connecting, is what counts as started, so a
        // following LogOn meets a server that already answers.
        ASSERT_TRUE(WaitFor([&] { return probe.Connect(imapPort_) && probe.ReadLine(5) == kGreeting; }, 60))
            << Output(tag);
    }
    void StopImap()
    {
        Result r = Interrupt(*imap_);
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    // The server killed without a chance to clean up.
    void KillImap()
    {
        kill(imap_->Pid(), SIGKILL);
        // Waiting reaps the process, so it is certainly gone before the folder is read or a new
        // server is started on the same port.
        imap_->Wait();
        // The system may give a reaped pid to another process, so it must not stay in the list of
        // started ones.
        started_.erase(std::remove(started_.begin(), started_.end(), imap_->Pid()), started_.end());
    }
    std::string ImapConsole() { return Output("imap4d" + std::to_string(servers_)); }

    void LogOn(LineClient& c)
    {
        // An ASSERT in a helper leaves the helper and not the test: the failure is recorded, but
        // the caller runs on.
        ASSERT_TRUE(c.Connect(imapPort_));
        ASSERT_EQ(c.ReadLine(), kGreeting);
        ASSERT_EQ(c.Ask("L1 LOGIN ann " + std::string(kPassword)), "L1 OK LOGIN completed\r\n");
    }
    // One logon and LOGOUT: the import runs before the LOGIN reply.
    void Session()
    {
        LineClient c;
        LogOn(c);
        // Ask returns the first reply line, here the untagged BYE; the tagged completion follows
        // it and is read separately.
        ASSERT_EQ(c.Ask("L2 LOGOUT"), "* BYE ZOV IMAP4rev1 Server terminating connection\r\n");
        ASSERT_EQ(c.ReadLine(), "L2 OK LOGOUT completed\r\n");
    }

    ImaplibView Imaplib()
    {
        const std::string script = root_ + "/test-output/view.py";
        WriteFile(script, kImaplibScript);
        Result r = Run({"/usr/bin/python3", script, std::to_string(imapPort_), kPassword});
        ImaplibView view;
        // Standard error is included so that a Python traceback appears in the messages of the
        // failing checks, which print raw.
        view.raw = r.out + r.err;
        EXPECT_EQ(r.exitCode, 0) << view.raw;
        std::istringstream in(r.out);
        std::string word;
        while (in >> word) {
            if (word == "exists") {
                in >> view.exists;
            } else if (word == "uidvalidity") {
                in >> view.uidValidity;
            } else if (word == "uidnext") {
                in >> view.uidNext;
            } else if (word == "message") {
                unsigned uid = 0;
                std::string hex;
                in >> uid >> hex;
                std::string body;
                for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                    body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
                }
                view.messages[uid] = body;
            }
        }
        return view;
    }

    // The INBOX folder: UID -> content, with each name's form checked.
    std::map<unsigned, std::string> InboxMessages()
    {
        std::map<unsigned, std::string> out;
        for (const std::string& name : Files(Folder(), "")) {
            // This file holds the next UID and is no message: after three imports it reads "4".
            if (name == "uid") {
                continue;
            }
            // Ten digits of UID and the eleven characters of "-100000.MSG" make 21;
            // "0000000003-100000.MSG" is stored under key 3.
            EXPECT_EQ(name.size(), 21u) << name;
            EXPECT_EQ(name.substr(10), "-100000.MSG") << "a new message is Recent alone: " << name;
            out[static_cast<unsigned>(std::stoul(name.substr(0, 10)))] = ReadFile(Folder() + name);
        }
        return out;
    }
    // The folder's messages as plain text (scrambled ones decoded).
    std::multiset<std::string> InboxPlain()
    {
        // A multiset keeps equal texts apart, so a message imported twice under two UIDs makes the
        // result differ; a set would hide it. The UIDs themselves are dropped, for tests where
        // their order is not fixed.
        std::multiset<std::string> out;
        for (const auto& [uid, text] : InboxMessages()) {
            out.insert(IsScrambled(text) ? Unscramble(text) : text);
        }
        return out;
    }
    static std::set<std::string> DotNames(const std::string& dir)
    {
        std::set<std::string> out;
        for (const std::string& name : ListAll(dir)) {
            // The directory iterator leaves out "." and "..", so what remains here are real
            // entries, such as temporaries of an unfinished import.
            if (name[0] == '.') {
                out.insert(name);
            }
        }
        return out;
    }
    static std::set<std::string> ListAll(const std::string& dir)
    {
        std::set<std::string> out;
        // With the error code a missing directory gives an empty set instead of an exception. An
        // empty result therefore proves something only once the folder is known to exist.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            out.insert(e.path().filename().string());
        }
        return out;
    }

    int imapPort_ = 0;
    int servers_ = 0;
    int agents_ = 0;
    // Null until StartImap, which must come before StopImap or KillImap, since both dereference
    // it.
    std::unique_ptr<Child> imap_;
};


// Nanoseconds of the last write.
long long WriteTimeNs(const std::string& path)
{
    // The zeroed struct makes a failed lstat yield 0, so two missing files would compare equal;
    // check first that the files exist. Nanoseconds are compared because two different writes can
    // easily fall in the same second.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

TEST_F(ImportE2E, CopyModeTakesEachDeliveryOnceAsTheMessageItself)
{
    Deliver({{"B0000000001", Stuff(Plain("B0000000001"))},
             {"B0000000002", scrambled::Scramble(Stuff(Plain("B0000000002")), 0x5a)}});
    StartImap();
    Session();
    std::map<unsigned, std::string> first = InboxMessages();
    ASSERT_EQ(first.size(), 2u) << ImapConsole();
    // UIDs in the maildrop's order; the plain one un-stuffed, the scrambled
    // one scrambled again over the un-stuffed message.
    EXPECT_EQ(first[1], Plain("B0000000001"));
    // Indexing a map adds an empty text for a missing UID, which is not scrambled and so fails
    // here as well.
    EXPECT_TRUE(IsScrambled(first[2]));
    EXPECT_EQ(Unscramble(first[2]), Plain("B0000000002"));
    EXPECT_EQ(WriteTimeNs(Folder() + "0000000001-100000.MSG"), WriteTimeNs(Inbox("ann") + "B0000000001.MSG"))
        << "INTERNALDATE is the delivery's write time";
    EXPECT_EQ(Files(Inbox("ann")), (std::set<std::string>{"B0000000001.MSG", "B0000000002.MSG"}))
        << "copy mode keeps the maildrop for POP3";
    // A client reads both as they were sent.
    ImaplibView view = Imaplib();
    EXPECT_EQ(view.exists, 2) << view.raw;
    EXPECT_EQ(view.messages, (std::map<unsigned, std::string>{{1, Plain("B0000000001")}, {2, Plain("B0000000002")}}))
        << view.raw;

    Session();
    Session();
    // The comparison covers UIDs as well as texts, so a second import of the same files would show
    // as entries 3 and 4.
    EXPECT_EQ(InboxMessages(), first) << "imported again";

    Deliver({{"B0000000003", Stuff(Plain("B0000000003"))}});
    Session();
    first[3] = Plain("B0000000003");
    EXPECT_EQ(InboxMessages(), first);
    EXPECT_EQ(ReadFile(Folder() + "uid"), "4");
    EXPECT_EQ(DotNames(Folder()), std::set<std::string>{});
    StopImap();
}

TEST_F(ImportE2E, UidsSurviveARestart)
{
    Deliver({{"B0000000001", Stuff(Plain("B0000000001"))}, {"B0000000002", Stuff(Plain("B0000000002"))}});
    StartImap();
    Session();
    std::map<unsigned, std::string> before = InboxMessages();
    ASSERT_EQ(before.size(), 2u) << ImapConsole();
    ImaplibView first = Imaplib();
    EXPECT_EQ(first.exists, 2) << first.raw;
    EXPECT_EQ(first.uidNext, 3u) << first.raw;
    StopImap();

    // Delivered while no IMAP server runs: the new process has to continue at UID 3 from what the
    // folder holds on disk.
    Deliver({{"B0000000003", Stuff(Plain("B0000000003"))}});
    StartImap();
    Session();
    before[3] = Plain("B0000000003");
    EXPECT_EQ(InboxMessages(), before) << ImapConsole();
    ImaplibView again = Imaplib();
    // Clients drop their cached UIDs when UIDVALIDITY changes, so the restart must keep it. The
    // next check rules out two zeros, the value left when the script printed none.
    EXPECT_EQ(again.uidValidity, first.uidValidity) << again.raw;
    EXPECT_NE(again.uidValidity, 0u);
    EXPECT_EQ(again.uidNext, 4u) << again.raw;
    EXPECT_EQ(again.messages, before) << again.raw;
    StopImap();
}

// Move mode by the maildrop's $offpop3 or the suite's POP3IsNotUsed.
class MoveMode : public ImportE2E, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        ImportE2E::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (GetParam() == "offpop3") {
            // The file's presence is the switch, its content is empty. Both switches are set here,
            // before a test starts the server.
            WriteFile(Inbox("ann") + "$offpop3", "");
        } else {
            Reg({"set", kSuiteKey, "POP3IsNotUsed", "dword", "1"});
        }
    }
};

TEST_P(MoveMode, EveryDeliveryMovesOnce)
{
    Deliver({{"B0000000001", Stuff(Plain("B0000000001"))},
             {"B0000000002", scrambled::Scramble(Stuff(Plain("B0000000002")), 0x21)}});
    StartImap();
    Session();
    std::map<unsigned, std::string> first = InboxMessages();
    ASSERT_EQ(first.size(), 2u) << ImapConsole();
    EXPECT_EQ(first[1], Plain("B0000000001"));
    EXPECT_EQ(Unscramble(first[2]), Plain("B0000000002"));
    EXPECT_EQ(Files(Inbox("ann")), std::set<std::string>{}) << "move mode leaves no maildrop file";

    Deliver({{"B0000000003", Stuff(Plain("B0000000003"))}});
    Session();
    // The first logon takes the third message; this one finds an empty maildrop and must change
    // nothing.
    Session();
    first[3] = Plain("B0000000003");
    EXPECT_EQ(InboxMessages(), first);
    EXPECT_EQ(Files(Inbox("ann")), std::set<std::string>{});
    StopImap();
}

INSTANTIATE_TEST_SUITE_P(Import, MoveMode, ::testing::Values("offpop3", "POP3IsNotUsed"));

// Copy and move mode: zovimap4d killed while it imports, restarted, killed
// again; the last import finishes the work.
class KilledImport : public ImportE2E, public ::testing::WithParamInterface<std::string> {};

TEST_P(KilledImport, NeitherLosesNorDoublesAMessage)
{
    const bool move = GetParam() == "move";
    if (move) {
        WriteFile(Inbox("ann") + "$offpop3", "");
    }
    // Two deliveries by the agent, then many more written as it writes
    // them: enough that an import takes a while.
    std::multiset<std::string> expected;
    Deliver({{"A0000000001", Stuff(Plain("A0000000001"))},
             {"A0000000002", scrambled::Scramble(Stuff(Plain("A0000000002")), 0x33)}});
    expected.insert(Plain("A0000000001"));
    expected.insert(Plain("A0000000002"));
    constexpr int kMany = 600;
    for (int i = 1; i <= kMany; ++i) {
        char name[16];
        // "B" and ten digits make names like B0000000007, 11 characters plus the terminator, which
        // fits the buffer.
        std::snprintf(name, sizeof name, "B%010d", i);
        // Multiples of 7 are scrambled, 85 of the 600, so a kill can interrupt the import of
        // either form.
        WriteFile(Inbox("ann") + name + ".MSG", i % 7 ? Stuff(Plain(name)) : scrambled::Scramble(Stuff(Plain(name)), 0x44));
        expected.insert(Plain(name));
    }

    // Messages present at a kill stay as they are.
    std::map<unsigned, std::string> seen;
    std::string kills;
    StartImap();
    for (int round = 0; round < 3; ++round) {
        // Count taken before the logon, so that the wait below notices progress made in this round
        // and not messages from earlier ones.
        size_t before = InboxMessages().size();
        LineClient c;
        ASSERT_TRUE(c.Connect(imapPort_));
        ASSERT_EQ(c.ReadLine(), kGreeting);
        // Sent without waiting for the reply: the import runs before it, and the kill is meant to
        // fall in that time.
        c.Send("L1 LOGIN ann " + std::string(kPassword) + "\r\n");
        // Ends as soon as a new message appears, or when the reply is there because the import was
        // already through; without the second condition a round with nothing left to import would
        // run into the time limit.
        ASSERT_TRUE(WaitFor([&] { return Files(Folder()).size() > before || c.Pending(); }, 120)) << ImapConsole();
        KillImap();
        std::map<unsigned, std::string> now = InboxMessages();
        kills += " " + std::to_string(now.size());
        for (const auto& [uid, text] : seen) {
            // A message lost in the kill reads as an empty text here and fails the comparison like
            // a changed one.
            EXPECT_EQ(now[uid], text) << "UID " << uid << " changed after a kill";
        }
        seen = now;
        // The lock the killed server left counts as live until Timeout
        // has passed since its last access.
        const std::string lock = Inbox("ann") + "$LockFile";
        // Sets access and write time back an hour, so the next server can take the lock over at
        // once instead of skipping the import. If the kill came after the unlock there is no such
        // file, and the ignored failure does no harm.
        timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, lock.c_str(), old, AT_SYMLINK_NOFOLLOW);
        StartImap();
    }
    // The first session completes what the kills left undone; the second would reveal a message
    // taken twice.
    Session();
    Session();
    EXPECT_EQ(InboxPlain(), expected) << "folder sizes at the kills:" << kills;
    ImaplibView view = Imaplib();
    EXPECT_EQ(view.exists, kMany + 2) << view.raw.substr(0, 2000);
    EXPECT_EQ(view.messages.size(), kMany + 2u);
    for (const auto& [uid, text] : seen) {
        EXPECT_EQ(InboxMessages()[uid], text) << "UID " << uid << " changed";
    }
    EXPECT_EQ(DotNames(Folder()), std::set<std::string>{}) << "temporaries left";
    // Copy mode must still have all 602 files, move mode none, however often the import was broken
    // off.
    EXPECT_EQ(Files(Inbox("ann")).size(), move ? 0u : kMany + 2u);
    EXPECT_FALSE(std::filesystem::exists(Inbox("ann") + "$LockFile"));
    StopImap();
    // Sizes between 0 and 602 show that the kills really fell inside an import, which a passing
    // run would not tell otherwise.
    std::cout << "folder sizes at the kills:" << kills << "\n";
}

INSTANTIATE_TEST_SUITE_P(Import, KilledImport, ::testing::Values("copy", "move"));

// A POP3 session holding the maildrop: the import skips until its QUIT.
TEST_F(ImportE2E, APop3SessionHoldingTheMaildropDefersTheImport)
{
    Deliver({{"B0000000001", Stuff(Plain("B0000000001"))}, {"B0000000002", Stuff(Plain("B0000000002"))}});
    const int pop3Port = loopback::FreePort();
    ASSERT_NE(pop3Port, 0);
    Reg({"set", kPop3Parameters, "PortNo", "dword", std::to_string(pop3Port)});
    auto pop3 = Start({kZovpop3d, "-debug"}, "pop3d");
    LineClient probe;
    ASSERT_TRUE(WaitFor([&] { return probe.Connect(pop3Port) && probe.ReadLine(5).rfind("+OK", 0) == 0; }, 60))
        << Output("pop3d");
    probe.Close();

    const std::string held = root_ + "/test-output/held";
    const std::string quit = root_ + "/test-output/quit";
    const std::string script = root_ + "/test-output/hold.py";
    // The two files act as signals: the script creates the first once it is logged on and keeps
    // the session open until the test writes the second.
    WriteFile(script, R"(import os, poplib, sys, time
p = poplib.POP3('127.0.0.1', int(sys.argv[1]), timeout=120)
p.user('ann')
p.pass_(sys.argv[2])
print(p.stat(), flush=True)
open(sys.argv[3], 'w').close()
while not os.path.exists(sys.argv[4]):
    time.sleep(0.05)
print(p.quit())
)");
    auto client = Start({"/usr/bin/python3", script, std::to_string(pop3Port), kPassword, held, quit}, "poplib");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(held); }, 60))
        << Output("poplib") << ReadFile(root_ + "/test-output/poplib.err");

    StartImap();
    LineClient session;
    LogOn(session);
    // The logon itself has succeeded by now: a held maildrop puts off the import but does not
    // refuse the user.
    EXPECT_EQ(InboxMessages().size(), 0u) << "imported while POP3 held the maildrop";

    WriteFile(quit, "");
    Result r = client->Wait();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // poplib's stat() gives a pair of count and size, so "(2, " shows that the POP3 session had
    // both messages.
    EXPECT_NE(r.out.find("(2, "), std::string::npos) << r.out;
    // A lock still present would make the SELECT below skip the import too, and the failure would
    // look like one of zovimap4d.
    ASSERT_FALSE(std::filesystem::exists(Inbox("ann") + "$LockFile")) << "POP3's QUIT answered before its unlock";
    // SELECT of "inbox" imports in the session logged on meanwhile.
    ASSERT_EQ(session.Ask("S1 SELECT inbox"), "* 2 EXISTS\r\n");
    session.Close();
    // A further logon after the import by SELECT must add nothing; the two messages keep UIDs 1
    // and 2.
    Session();
    std::map<unsigned, std::string> after = InboxMessages();
    ASSERT_EQ(after.size(), 2u) << ImapConsole();
    EXPECT_EQ(after[1], Plain("B0000000001"));
    EXPECT_EQ(after[2], Plain("B0000000002"));
    StopImap();
    // Confirms that the import was put off because of the lock and not for some other reason. The
    // console output can still be read after the server has stopped.
    EXPECT_NE(ImapConsole().find("Locked Now. UnLockMailDirectory = [" + Inbox("ann") + "$LockFile]"),
              std::string::npos)
        << ImapConsole();
    Interrupt(*pop3);
}

} // namespace
