// A bounded minute of random commands from several clients against
// zovimap4d: random tags, the table's command names in any case, atoms,
// quoted strings and literals (announced and waited for, or sent along),
// NUL and lone CR bytes, over-long lines, AUTHENTICATE answers, every
// command sent in random pieces, before and after LOGIN. Each command must
// get its tagged reply (or the close, after LOGOUT or an over-long line);
// afterwards the server answers NOOP and LOGIN, and the user's files
// outside the mailbox tree are as they were. ZOV_FUZZ_SEED repeats a run.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace imap4test {
namespace {

constexpr const char kReady[] = "+ Ready for additional command text\r\n";
constexpr size_t kMaxLiteral = 4096;         // a literal of a command without its own rule
constexpr size_t kMaxCommand = 64 * 1024;    // all text of one such command
constexpr size_t kLongLine = 4095;           // a line this long, line end included, closes

// A raw connection that tells a close from a silence.
class Connection {
public:
    ~Connection() { Close(); }
    bool Open(int port)
    {
        Close();
        fd_ = loopback::Connect(port);
        buffer_.clear();
        if (fd_ < 0) {
            return false;
        }
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // pieces travel as pieces
        return true;
    }
    void Close()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    // `data` in random pieces; false once the peer is gone.
    bool Send(const std::string& data, std::mt19937& rng)
    {
        size_t pos = 0;
        while (pos < data.size()) {
            size_t piece = rng() % 4 == 0 ? 1 + rng() % 16 : data.size() - pos;
            piece = std::min(piece, data.size() - pos);
            if (!loopback::SendAll(fd_, data.substr(pos, piece))) {
                return false;
            }
            pos += piece;
        }
        return true;
    }
    enum class Got { Line, Closed, Silent };
    Got ReadLine(std::string* line, int seconds = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                *line = buffer_.substr(0, nl + 1);
                buffer_.erase(0, nl + 1);
                return Got::Line;
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) {
                return Got::Silent;
            }
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                return Got::Closed;
            }
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

// Bytes made visible for a failure message.
std::string Shown(const std::string& text, size_t limit = 400)
{
    std::string out;
    for (unsigned char c : text.substr(0, limit)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return text.size() > limit ? out + "...(" + std::to_string(text.size()) + " bytes)" : out;
}

const char* const kCommands[] = {"CAPABILITY", "NOOP",     "LOGOUT",  "AUTHENTICATE", "LOGIN",  "SELECT",
                                 "EXAMINE",    "CREATE",   "DELETE",  "RENAME",       "SUBSCRIBE", "UNSUBSCRIBE",
                                 "LIST",       "LSUB",     "STATUS",  "APPEND",       "NAMESPACE", "CHECK",
                                 "CLOSE",      "EXPUNGE",  "SEARCH",  "FETCH",        "STORE",  "COPY",
                                 "UID",        "XYZZY",    "IDLE",    "STARTTLS"};
const char* const kAtoms[] = {"INBOX", "inbox", "fay", "fay-pw", "a", "a/b", "a/b/c", "..", "../x", "a/../b", "/x",
                              "a//b", ".hidden", "uid", "INBOX/uid", "imap.idx", "$LockFile", "apop.dat", "link",
                              "link/x", "*", "%", "a/%", "1", "2", "0", "1:*", "*:1", "1,2,3", "4294967295",
                              "4294967296", "99999999999999999999", "-1", "(FLAGS)", "(UID RFC822.SIZE)", "BODY[]",
                              "BODY.PEEK[HEADER.FIELDS", "(Subject)]", "BODY[1.2.3]<0.10>", "RFC822", "ENVELOPE",
                              "BODYSTRUCTURE", "ALL", "FAST", "FULL", "+FLAGS", "-FLAGS.SILENT", "FLAGS",
                              "(\\Seen", "\\Deleted)", "\\Answered", "(MESSAGES", "UIDNEXT)", "UNSEEN",
                              "CHARSET", "UTF-8", "ISO-2022-JP", "SUBJECT", "BEFORE", "1-Jan-2027", "SINCE",
                              "OR", "NOT", "HEADER", "LARGER", "LOGIN", "CRAM-MD5", "PLAIN", "#shared/",
                              "#SHARED/x", "&U9dP4TDIMOwwpA-", "&U9dP4TDIMOwwpA-/x", "(", ")", "()", "[", "]", "\"",
                              "\\", "{", "}", "NIL"};

// One random command: its line pieces and literals as sent.
struct Literal {
    std::string announce;  // "{n}" or a malformed form
    bool valid = false;    // digits that make a count
    size_t count = 0;
    std::string octets;    // what the client sends for it
};
struct Command {
    std::string tag;
    std::string name;
    std::vector<std::string> lines; // the text before each literal, then the last line
    std::vector<Literal> literals;  // literals.size() == lines.size() - 1
    std::string lineEnd = "\r\n";
    bool overLong = false;
    bool sendAlong = false;         // literal octets sent without waiting for "+"
};

std::string RandomBytes(std::mt19937& rng, size_t n, bool lineFeeds)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(rng() % 256);
        if (c == '\n' && !lineFeeds) {
            c = '\r'; // a lone CR
        }
        out += c;
    }
    return out;
}

std::string RandomTag(std::mt19937& rng, unsigned serial)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_!#&'=?@^`|~";
    std::string tag;
    size_t n = rng() % 6;
    for (size_t i = 0; i < n; ++i) {
        tag += chars[rng() % (sizeof chars - 1)];
    }
    // Unique, so that no data line of an earlier answer passes for it.
    return tag + "t" + std::to_string(serial);
}

std::string AnyCase(std::mt19937& rng, std::string word)
{
    for (char& c : word) {
        if (rng() % 3 == 0) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    }
    return word;
}

std::string RandomQuoted(std::mt19937& rng)
{
    static const std::string parts[] = {"INBOX", "a b", "\\\"", "\\\\", "\\x", "/", "..", "*", "%", "\r", "\t",
                                        std::string("\0", 1), "\xff\xfe", "p\"w", "fay-pw"};
    std::string out = "\"";
    for (size_t i = rng() % 4; i > 0; --i) {
        out += parts[rng() % std::size(parts)];
    }
    if (rng() % 10 == 0) {
        out += '\0';
    }
    return rng() % 12 == 0 ? out : out + "\"";
}

Literal RandomLiteral(std::mt19937& rng, bool append)
{
    Literal l;
    int kind = static_cast<int>(rng() % 20);
    if (kind == 0) {
        static const char* const malformed[] = {"{}", "{x}", "{-1}", "{4096 }", "{0x10}", "{99999999999}"};
        l.announce = malformed[rng() % std::size(malformed)];
        return l;
    }
    static const size_t counts[] = {0, 1, 2, 3, 10, 100, 1000, 4095, 4096, 4097, 70000};
    l.count = kind < 10 ? rng() % 64 : counts[rng() % std::size(counts)];
    if (append && l.count == 0) {
        l.count = 1; // whether APPEND's {0} is accepted depends on its target
    }
    l.valid = true;
    l.announce = "{" + std::to_string(l.count) + "}";
    return l;
}

// A line as the reader keeps it: without its LF and one CR before it.
std::string ReaderLine(std::string line)
{
    line.pop_back();
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Whether the reader takes `line` (as it keeps it) to announce a literal:
// it ends in "}" with a "{" before.
bool EndsLikeLiteral(const std::string& line)
{
    return !line.empty() && line.back() == '}' && line.find('{') != std::string::npos;
}

Command RandomCommand(std::mt19937& rng, unsigned serial)
{
    Command c;
    c.tag = RandomTag(rng, serial);
    int kind = static_cast<int>(rng() % 40);
    c.name = kind == 0 ? "" : AnyCase(rng, kCommands[rng() % std::size(kCommands)]);
    if (kind == 1) {
        c.name = RandomBytes(rng, 1 + rng() % 12, false);
        c.name.erase(std::remove(c.name.begin(), c.name.end(), ' '), c.name.end());
    }
    const bool append = strcasecmp(c.name.c_str(), "APPEND") == 0;
    std::string line = c.name.empty() && rng() % 2 ? c.tag : c.tag + " " + c.name;
    if (kind == 2) {
        // A literal right behind the tag.
        c.name.clear();
        Literal l = RandomLiteral(rng, false);
        c.lines.push_back(c.tag + l.announce);
        c.literals.push_back(l);
        line.clear();
    }
    for (size_t args = rng() % 6; args > 0; --args) {
        int form = static_cast<int>(rng() % 12);
        line += rng() % 15 == 0 ? "  " : " ";
        if (form < 6) {
            line += kAtoms[rng() % std::size(kAtoms)];
        } else if (form < 8) {
            line += RandomQuoted(rng);
        } else if (form < 9) {
            line += RandomBytes(rng, rng() % 40, false);
        } else {
            Literal l = RandomLiteral(rng, append);
            line += l.announce;
            c.lines.push_back(line);
            c.literals.push_back(l);
            line.clear();
        }
    }
    if (rng() % 25 == 0) {
        line += std::string(kLongLine + rng() % 6000, static_cast<char>('A' + rng() % 26));
        c.overLong = true;
    }
    if (EndsLikeLiteral(line)) {
        line += "x"; // announced literals only
    }
    c.lines.push_back(line);
    for (Literal& l : c.literals) {
        if (l.valid) {
            l.octets = rng() % 3 ? std::string(l.count, 'x') : RandomBytes(rng, l.count, true);
        }
    }
    int end = static_cast<int>(rng() % 12);
    c.lineEnd = end == 0 ? "\n" : end == 1 ? "\r\r\n" : "\r\n";
    c.sendAlong = !append && rng() % 2;
    return c;
}

// The reader's rule for the literals of a command without a rule of its
// own: whether the octets of each may be sent along, and how far the
// command goes (the index of the literal refused, or -1).
int RefusedLiteral(const Command& c)
{
    size_t text = 0;
    for (size_t i = 0; i < c.literals.size(); ++i) {
        text += c.lines[i].size();
        const Literal& l = c.literals[i];
        if (!l.valid || l.count > kMaxLiteral || text + l.count > kMaxCommand) {
            return static_cast<int>(i);
        }
        text += 2 + l.count;
    }
    return -1;
}

// The command word the dispatcher sees: the assembled command (lines and
// octets) between its first and second blank.
std::string DispatchedName(const Command& c)
{
    std::string all;
    for (size_t i = 0; i < c.literals.size(); ++i) {
        all += c.lines[i] + "\r\n" + c.literals[i].octets;
    }
    all += ReaderLine(c.lines.back() + c.lineEnd);
    size_t first = all.find(' ');
    if (first == std::string::npos || first > all.find("\r\n")) {
        return ""; // a tag alone on the first line
    }
    size_t second = all.find(' ', first + 1);
    return all.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// The tag the answer carries: the command up to its first blank.
std::string ReplyTag(const Command& c)
{
    std::string first = c.literals.empty() ? ReaderLine(c.lines[0] + c.lineEnd) : c.lines[0];
    return first.substr(0, first.find(' '));
}

// Answers to an AUTHENTICATE prompt.
std::string RandomAnswer(std::mt19937& rng, unsigned serial, std::string* newTag)
{
    switch (rng() % 6) {
    case 0:
        return "*";
    case 1:
        return "";
    case 2:
        return "ZmF5";          // "fay"
    case 3:
        return "ZmF5LXB3";      // "fay-pw"
    case 4:
        *newTag = "n" + std::to_string(serial);
        return *newTag + " LOGIN fay " + (rng() % 2 ? "fay-pw" : "wrong");
    default: {
        std::string junk = RandomBytes(rng, rng() % 60, false);
        std::replace(junk.begin(), junk.end(), ' ', '_'); // a blank makes it a command line
        return junk;
    }
    }
}

class Imap4Fuzz : public Imap4ServerTest {
protected:
    void SetUp() override
    {
        Imap4ServerTest::SetUp();
        base_ = AddUser("fay", "fay-pw", "fay-pw");
        WriteFile(base_ + "1.MSG", "Subject: one\r\n\r\nfirst\r\n.\r\n");
        WriteFile(base_ + "2.MSG", "Subject: two\r\n\r\n..second\r\n.\r\n");
        WriteFile(base_ + "3.MSG", scrambled::Scramble("Subject: three\r\n\r\nthird\r\n.\r\n", 0x33));
        // Files a climbing name could reach: in the home, beside the
        // mailbox tree, another user's, and outside every home.
        WriteFile(dir_ + "/home/fay/notes.txt", "fay's notes\n");
        WriteFile(dir_ + "/home/fay/INETMAIL/keep.txt", "beside the tree\n");
        std::filesystem::create_directories(dir_ + "/outside/deep");
        WriteFile(dir_ + "/outside/victim.txt", "outside\n");
        WriteFile(dir_ + "/outside/deep/x.MSG", "Subject: x\r\n\r\nx\r\n");
        std::filesystem::create_symlink(dir_ + "/outside", base_ + "link");
        gus_ = AddUser("gus", "gus-pw");
        WriteFile(gus_ + "1.MSG", "Subject: gus\r\n\r\ngus\r\n.\r\n");
        before_ = Outside();
        StartServer();
    }

    // Every file and directory of the homes and the outside directory
    // with its content (a symlink: its target), but for what lies in
    // fay's folders and the files the store and the lock keep beside them.
    std::map<std::string, std::string> Outside()
    {
        std::map<std::string, std::string> out;
        for (const std::string& top : {dir_ + "/home", dir_ + "/outside"}) {
            auto it = std::filesystem::recursive_directory_iterator(top);
            for (auto end = std::filesystem::recursive_directory_iterator(); it != end; ++it) {
                const std::string path = it->path().string();
                const std::string name = it->path().filename().string();
                std::error_code ec;
                bool inTree = path.rfind(base_, 0) == 0;
                if (inTree && it->is_directory(ec) && !it->is_symlink(ec)) {
                    it.disable_recursion_pending(); // a folder
                    continue;
                }
                if (inTree && (name == "imap.idx" || name == "$LockFile")) {
                    continue;
                }
                if (it->is_symlink(ec)) {
                    out[path] = "-> " + std::filesystem::read_symlink(it->path(), ec).string();
                } else if (it->is_directory(ec)) {
                    out[path] = "dir";
                } else {
                    out[path] = ReadFile(path);
                }
            }
        }
        return out;
    }

    std::string base_;
    std::string gus_;
    std::map<std::string, std::string> before_;
};

// One client's commands until `end`; the first fault, or "".
std::string FuzzClient(int port, unsigned seed, std::chrono::steady_clock::time_point end, std::atomic<long>* sent)
{
    std::mt19937 rng(seed);
    Connection c;
    bool open = false;
    unsigned serial = 0;
    std::string line;
    while (std::chrono::steady_clock::now() < end) {
        if (!open) {
            if (!c.Open(port) || c.ReadLine(&line) != Connection::Got::Line || line != kGreeting) {
                return "no greeting: " + Shown(line);
            }
            open = true;
            if (rng() % 2) {
                c.Send("L LOGIN fay fay-pw\r\n", rng);
                if (c.ReadLine(&line) != Connection::Got::Line || line != "L OK LOGIN completed\r\n") {
                    return "LOGIN: " + Shown(line);
                }
            }
        }
        Command cmd = RandomCommand(rng, ++serial);
        if (strcasecmp(cmd.name.c_str(), "LOGOUT") == 0 && rng() % 4) {
            continue; // now and then only: a new connection costs a logon
        }
        const int refused = cmd.sendAlong ? RefusedLiteral(cmd) : -2;
        const bool along = cmd.sendAlong && refused < 0 && !cmd.overLong;
        std::string record; // all bytes sent, for the failure message
        auto send = [&](const std::string& data) {
            record += data;
            return c.Send(data, rng);
        };
        std::string expectTag = ReplyTag(cmd);
        bool done = false;
        bool peerGone = false;
        // The command's text, literal by literal.
        if (along) {
            std::string all;
            for (size_t i = 0; i < cmd.literals.size(); ++i) {
                all += cmd.lines[i] + "\r\n" + cmd.literals[i].octets;
            }
            peerGone = !send(all + cmd.lines.back() + cmd.lineEnd);
        } else {
            size_t i = 0;
            for (; i < cmd.literals.size() && !done && !peerGone; ++i) {
                peerGone = !send(cmd.lines[i] + "\r\n");
                const Literal& l = cmd.literals[i];
                if (peerGone) {
                    break;
                }
                if (l.valid && l.count == 0 && strcasecmp(cmd.name.c_str(), "APPEND") != 0) {
                    continue; // nothing to wait for
                }
                Connection::Got got = c.ReadLine(&line);
                if (got != Connection::Got::Line) {
                    return "no answer to a literal (seed " + std::to_string(seed) + "): " + Shown(record);
                }
                if (line.rfind("+ ", 0) == 0) {
                    // The reader's request, or a command's own (APPEND's).
                    peerGone = !send(l.octets);
                } else if (line.rfind(expectTag + " ", 0) == 0) {
                    done = true; // refused before its octets
                } else {
                    return "instead of the literal's prompt: " + Shown(line) + " after " + Shown(record);
                }
            }
            if (!done && !peerGone) {
                peerGone = !send(cmd.lines.back() + cmd.lineEnd);
            }
        }
        ++*sent;
        const bool logout = !done && !cmd.overLong && strcasecmp(DispatchedName(cmd).c_str(), "LOGOUT") == 0;
        // The long line goes out only when no literal before it was refused.
        const bool closing = (cmd.overLong && !done) || logout;
        bool firstPrompt = true;
        while (!done) {
            Connection::Got got = c.ReadLine(&line);
            if (got == Connection::Got::Closed && closing) {
                open = false;
                break;
            }
            if (got != Connection::Got::Line) {
                return std::string(got == Connection::Got::Closed ? "closed" : "no tagged answer") + " (tag " +
                       Shown(expectTag) + ") after " + Shown(record);
            }
            if (line == kReady && along) {
                continue; // the octets had not all arrived yet
            }
            if (line.rfind("+ ", 0) == 0) {
                // AUTHENTICATE's prompt; a LOGIN line answering the first
                // prompt of AUTH=LOGIN runs under its own tag.
                std::string newTag;
                std::string answer = RandomAnswer(rng, serial, &newTag);
                bool loginMechanism = false;
                std::string args = cmd.lines[0].substr(std::min(cmd.lines[0].size(), cmd.tag.size() + cmd.name.size() + 2));
                loginMechanism = strncasecmp(args.c_str(), "LOGIN", 5) == 0 && (args.size() == 5 || args[5] == ' ');
                if (!newTag.empty() && !(firstPrompt && loginMechanism)) {
                    answer = "ZmF5"; // a blank counts only there
                    newTag.clear();
                }
                if (!newTag.empty()) {
                    expectTag = newTag;
                }
                firstPrompt = false;
                if (!send(answer + "\r\n")) {
                    return "closed during AUTHENTICATE after " + Shown(record);
                }
                continue;
            }
            if (line.rfind(expectTag + " ", 0) == 0) {
                done = true;
            }
        }
        if (done && closing) {
            Connection::Got got = c.ReadLine(&line);
            if (got != Connection::Got::Closed) {
                return "not closed after " + Shown(record) + ": " + Shown(line);
            }
            open = false;
        }
        if (!open) {
            c.Close();
        }
    }
    return "";
}

TEST_F(Imap4Fuzz, RandomCommandsForAMinute)
{
    unsigned seed = static_cast<unsigned>(std::random_device{}());
    if (const char* fixed = std::getenv("ZOV_FUZZ_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    }
    SCOPED_TRACE("ZOV_FUZZ_SEED=" + std::to_string(seed));
    std::atomic<long> sent{0};
    std::mutex mutex;
    std::vector<std::string> faults;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            std::string fault = FuzzClient(port_, seed + i, end, &sent);
            if (!fault.empty()) {
                std::lock_guard<std::mutex> lock(mutex);
                faults.push_back("client " + std::to_string(i) + " (seed " + std::to_string(seed + i) + "): " + fault);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const std::string& f : faults) {
        ADD_FAILURE() << f;
    }
    EXPECT_GT(sent.load(), 200);
    std::cout << sent.load() << " commands, ZOV_FUZZ_SEED=" << seed << "\n";
    ASSERT_TRUE(server_->Running()) << ReadFile(dir_ + "/test-output/zovimap4d.err").substr(0, 8000);

    LineClient c;
    Connect(c);
    EXPECT_EQ(c.Ask("N1 NOOP"), "N1 OK NOOP completed\r\n");
    EXPECT_EQ(c.Ask("N2 LOGIN fay fay-pw"), "N2 OK LOGIN completed\r\n");
    EXPECT_EQ(c.Ask("N3 NOOP"), "N3 OK NOOP completed\r\n");
    c.Close();
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(base_ + "$LockFile"); }, 60));
    std::map<std::string, std::string> after = Outside();
    for (const auto& [path, content] : before_) {
        EXPECT_TRUE(after.count(path) && after[path] == content) << "changed or gone: " << path;
    }
    for (const auto& [path, content] : after) {
        EXPECT_TRUE(before_.count(path)) << "new outside the mailbox tree: " << path;
    }
    EXPECT_EQ(StopServer(), 0);
}

} // namespace
} // namespace imap4test
