// A seeded run of random FETCH, SEARCH and STORE arguments over malformed
// messages: every command leaves a tagged reply, every response parses
// (literal counts right, lists balanced), and no message text changes.
#include "access/imap4/tests/message_fixture.h"

#include <map>
#include <random>

#include "tests/support/scrambled.h"

namespace {

using msgtest::MessageTest;

// Feeds random commands to the FETCH, SEARCH and STORE handlers over a folder of broken messages
// and checks what must hold whatever the arguments. MalformedMessages supplies the files, Pick and
// RandomSet draw the arguments from one seeded generator, and Wellformed reads the untagged output
// as a client would. The session is selected once and kept for the whole run, so flag changes pile
// up from command to command. At the end the files are compared with the bytes first written.
std::vector<std::string> MalformedMessages()
{
    std::string deep;
    // A thousand multiparts, each opened inside the one before and none closed, to strain code
    // that descends part by part.
    for (int i = 0; i < 1000; ++i) {
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) +
                "\r\n";
    }
    deep += "\r\nleaf\r\n";
    return {
        "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\nnever closed\r\n",
        "Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\nno boundary parameter\r\n--x--\r\n",
        "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n\r\nempty boundary\r\n----\r\n",
        deep,
        "Subject: " + std::string(1 << 20, 'h') + "\r\n\r\nbody\r\n",
        "no empty line, no header\r\nat all",
        std::string("Subject: nul\0\r\n\r\n\0\0\0\r\n", 22),
        "Subject: lone\rcr\r\n\r\nbody\rmore\n\nbare lf\n",
        "",
        "Content-Type: message/rfc822\r\n\r\nContent-Type: message/rfc822\r\n\r\nContent-Type: multipart/x; "
        "boundary=q\r\n\r\n--q\r\n",
        scrambled::Scramble("Subject: scrambled\r\n\r\n--x\r\n", 0x41) + "f",
        "\xFF",
    };
}

// Parses the untagged responses: each "* ..." up to the CR LF outside
// quoted strings and literals, with balanced parentheses. False with the
// reason at the first fault.
bool Wellformed(const std::string& out, std::string* why)
{
    size_t pos = 0;
    while (pos < out.size()) {
        if (out.compare(pos, 2, "* ") != 0) {
            *why = "no \"* \" at " + std::to_string(pos);
            return false;
        }
        // Parentheses count only outside quoted strings and literals, whose bytes are stepped over
        // whole.
        int depth = 0;
        bool ended = false;
        while (pos < out.size() && !ended) {
            char c = out[pos];
            if (c == '"') {
                for (++pos; pos < out.size() && out[pos] != '"'; ++pos) {
                    if (out[pos] == '\\') {
                        // Skips the escaped character together with the loop's own step, so \"
                        // does not end the string.
                        ++pos;
                    } else if (out[pos] == '\r' || out[pos] == '\n') {
                        *why = "line end in a quoted string at " + std::to_string(pos);
                        return false;
                    }
                }
                ++pos;
            } else if (c == '{') {
                size_t close = out.find("}\r\n", pos);
                if (close == std::string::npos) {
                    *why = "unfinished literal at " + std::to_string(pos);
                    return false;
                }
                size_t n = std::stoul(out.substr(pos + 1, close - pos - 1));
                // Jumps over }, CR, LF and the n counted bytes. For {3}, CR LF, x, CR LF, ) the
                // brace closes at 2, so pos becomes 2 + 3 + 3 = 8, the closing parenthesis.
                pos = close + 3 + n;
                // A literal here is followed by another item or the end of a list, so a wrong
                // count shows by landing on some other byte.
                if (pos >= out.size() || (out[pos] != ' ' && out[pos] != ')')) {
                    *why = "literal count off at " + std::to_string(close);
                    return false;
                }
            } else if (c == '(') {
                ++depth;
                ++pos;
            } else if (c == ')') {
                --depth;
                ++pos;
            } else if (c == '\r' && out.compare(pos, 2, "\r\n") == 0) {
                ended = true;
                pos += 2;
            } else if (c == '\r' || c == '\n') {
                *why = "bare line end at " + std::to_string(pos);
                return false;
            } else {
                ++pos;
            }
        }
        // Without ended set, the output ran out before the CR LF of its last response.
        if (!ended || depth != 0) {
            *why = "unbalanced or unended response before " + std::to_string(pos);
            return false;
        }
    }
    // Empty output also passes, as a refused command may send no untagged line.
    return true;
}

std::string Pick(std::mt19937& rng, const std::vector<std::string>& from)
{
    // Both bounds are inclusive, hence size() - 1; the list must not be empty, or that would wrap
    // around.
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

std::string RandomSet(std::mt19937& rng)
{
    // Valid, reversed, out-of-range and malformed sets together. 12 is the last message of the
    // folder, 4294967295 the largest 32-bit number, and 1:* stands twice to be drawn twice as
    // often.
    static const std::vector<std::string> sets = {"1", "*", "1:*", "1:*", "2:4", "4:2", "0", "12", "1,3,5", "*:3",
                                                  "x", "1:", "4294967295", "3,3", "", "1:*,2", "4", "10:*"};
    return Pick(rng, sets);
}

TEST_F(MessageTest, RandomArgumentsOverMalformedMessages)
{
    std::vector<std::string> messages = MalformedMessages();
    std::map<std::uint32_t, std::string> texts;
    for (size_t i = 0; i < messages.size(); ++i) {
        // Every file starts as Recent and unseen, so the first read of its text has a flag change
        // to make.
        Add(static_cast<std::uint32_t>(i + 1), "100000", messages[i]);
        // Keeps the bytes as stored, so a scrambled message is later compared in its scrambled
        // form.
        texts[static_cast<std::uint32_t>(i + 1)] = messages[i];
    }
    Select();
    // Mostly well-formed commands, so the work goes past the parsers; now
    // and then a word from anywhere.
    static const std::vector<std::string> fetchItems = {
        "FLAGS", "UID", "INTERNALDATE", "RFC822.SIZE", "ENVELOPE", "BODY", "BODYSTRUCTURE", "RFC822",
        "RFC822.HEADER", "RFC822.TEXT", "BODY[]", "BODY.PEEK[]", "BODY[TEXT]", "BODY[HEADER]", "BODY[1]",
        "BODY[1.MIME]", "BODY[2.1.TEXT]", "BODY[1.2.3.4.5]", "BODY[0]", "BODY[X]", "BODY[]<0.10>", "BODY[]<5>",
        "BODY[1]<3.1000000>", "BODY[HEADER.FIELDS (Subject)]", "BODY.PEEK[HEADER.FIELDS.NOT (Content-Type X)]",
        "BODY[1.HEADER]", "BODY[1.1.1.1.1.1.1.1.1.1.1.1.1.1]", "BODY.PEEK[2.TEXT]<1.2>"};
    static const std::vector<std::string> searchKeys = {
        "ALL", "SEEN", "UNSEEN", "NOT DELETED", "OR SEEN FLAGGED", "(NEW SEEN)", "TEXT x", "BODY --x",
        "SUBJECT \"a b\"", "HEADER Content-Type mixed", "LARGER 10", "SMALLER 100000", "SINCE 1-Jan-2000",
        "SENTON 1-Jan-2000", "UID 1:*", "2,4", "KEYWORD $Junk", "TEXT {2}\r\nhi", "NOT (OR TEXT cr BODY leaf)",
        "FROM \"\"", "HEADER \"\" \"\""};
    static const std::vector<std::string> storeItems = {"+FLAGS", "-FLAGS", "FLAGS", "+FLAGS.SILENT", "FLAGS.SILENT"};
    static const std::vector<std::string> storeLists = {"(\\Seen)", "(\\Deleted \\Flagged)", "\\Answered",
                                                        "(\\Recent)", "()", "(\\S)", "($Junk \\Draft)"};
    static const std::vector<std::string> junk = {"(", ")", "[", "]", "{3}\r\nabc", "\"q\"", "NIL", "*", "\\",
                                                  "BODY[", "OR", "NOT", "HEADER", "<1.2>", "ALL", "FAST"};
    // The fixed seed makes a failing run repeatable with the same standard library; the
    // distributions may draw differently in another one.
    std::mt19937 rng(20270102);
    // Draws 0 to 99, so coin(10) is true for the ten values 0 to 9.
    auto coin = [&rng](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    // Joins one to `most` words with single spaces; each word has a one in ten chance of being
    // junk.
    auto words = [&](const std::vector<std::string>& from, int most) {
        std::string out;
        int n = std::uniform_int_distribution<int>(1, most)(rng);
        for (int k = 0; k < n; ++k) {
            out += (k ? " " : "") + (coin(10) ? Pick(rng, junk) : Pick(rng, from));
        }
        return out;
    };
    for (int i = 0; i < 3000; ++i) {
        int which = std::uniform_int_distribution<int>(0, 2)(rng);
        bool uid = coin(30);
        std::string args = RandomSet(rng) + " ";
        std::string reply;
        if (which == 0) {
            args += coin(70) ? "(" + words(fetchItems, 5) + ")" : Pick(rng, fetchItems);
            reply = Run(Imap4CmdFetch, "FETCH", args, uid);
        } else if (which == 1) {
            // SEARCH takes no leading set, so the keys replace the one drawn above; sets still
            // occur among the keys, as in 2,4.
            args = words(searchKeys, 4);
            reply = Run(Imap4CmdSearch, "SEARCH", args, uid);
        } else {
            args += (coin(10) ? Pick(rng, junk) : Pick(rng, storeItems)) + " " + words(storeLists, 1);
            reply = Run(Imap4CmdStore, "STORE", args, uid);
        }
        // A NO or BAD is as good as an OK here; what counts is that some tagged reply comes. The
        // assertion stops at the first failure and prints the arguments that led to it.
        ASSERT_TRUE(reply.starts_with("a1 OK ") || reply.starts_with("a1 BAD ") || reply.starts_with("a1 NO "))
            << args << ": " << reply;
        // The first line feed must be the last character, so the reply is exactly one line.
        ASSERT_TRUE(reply.ends_with("\r\n") && reply.find('\n') == reply.size() - 1) << args;
        std::string why;
        ASSERT_TRUE(Wellformed(sent(), &why)) << args << ": " << why;
    }
    // Flags changed; no text did, and nothing was added or lost.
    std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), texts.size());
    for (const std::string& name : names) {
        // The first ten characters of the name are the UID, which flag changes leave alone, so it
        // still leads to the original text.
        std::uint32_t uid = static_cast<std::uint32_t>(std::stoul(name.substr(0, 10)));
        EXPECT_EQ(testfiles::ReadFile(inbox_ + "/" + name), texts[uid]) << name;
    }
    // Names lists only names of message length; this counts every entry, so a leftover file of any
    // other name would show.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inbox_), std::filesystem::directory_iterator()),
              static_cast<long>(texts.size()));
}

} // namespace
