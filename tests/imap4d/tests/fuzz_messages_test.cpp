// A seeded fuzz of zovimap4d over sockets: several sessions send random
// FETCH, SEARCH and STORE arguments (and their UID forms, literals among
// them) for a minute against a folder of malformed messages. Every command
// gets its tagged reply, every response parses (each "{n}" is followed by
// exactly n octets, lists balance), NOOP is answered after each, the
// server neither dies nor stalls, and no file changes but by STORE's flag
// renames (none at all in the folder a session only EXAMINEs).
// ZOV_FUZZ_SEED repeats a run; ZOV_FUZZ_SECONDS shortens it.
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "tests/imap4d/tests/imap4-e2e.h"

namespace {

using namespace imap4test;
using Clock = std::chrono::steady_clock;

// ---- The malformed messages ---------------------------------------------------

std::string Nested(int depth, bool closed)
{
    // Boundaries run from b0 outside to the innermost and are closed in reverse. Nested(2, true)
    // opens b0 and b1, writes the leaf, then "--b1--" and "--b0--". With closed false the second
    // loop does not run at all.
    std::string out;
    for (int i = 0; i < depth; ++i) {
        out += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
               std::to_string(i) + "\r\n";
    }
    out += "Content-Type: text/plain\r\n\r\nleaf\r\n";
    for (int i = depth - 1; closed && i >= 0; --i) {
        out += "--b" + std::to_string(i) + "--\r\n";
    }
    return out;
}

// The position in the returned list fixes a message's identity: entry i is message i + 1 in both
// folders and has UID 3 * i + 1. The checks look texts up by this index, so the list must stay as
// it is once the files are written.
std::vector<std::string> MalformedMessages(std::mt19937& rng)
{
    std::string rfc822Chain;
    for (int i = 0; i < 1000; ++i) {
        // Each round writes the header of one message whose body is the next message, so the last
        // text lies a thousand messages deep.
        rfc822Chain += "Subject: level " + std::to_string(i) + "\r\nContent-Type: message/rfc822\r\n\r\n";
    }
    rfc822Chain += "Subject: bottom\r\n\r\nbody\r\n";
    // The parentheses are opened but not closed, so a reader of comments meets the end of the
    // header line while still 20,000 levels down.
    std::string comments = "Content-Type: text/plain (" + std::string(20000, '(') + "\r\n\r\nbody\r\n";
    std::string params = "Content-Type: text/plain";
    for (int i = 0; i < 5000; ++i) {
        // Each value is a quoted string with an escaped quote inside, such as p7="v\"7", so a
        // split at plain quotes or semicolons would go wrong.
        params += "; p" + std::to_string(i) + "=\"v\\\"" + std::to_string(i) + "\"";
    }
    params += "\r\n\r\nmany parameters\r\n";
    std::string addresses = "From: " ;
    for (int i = 0; i < 40000; ++i) {
        addresses += "\"N\\\"" + std::to_string(i) + "\" <u" + std::to_string(i) + "@h>, (c) g: a@b;, ";
    }
    addresses += "\r\nTo: <@route:x@y>, @, <>, \"\r\n\r\naddresses\r\n";

    std::vector<std::string> out = {
        // Boundaries: missing parameter, never met, never closed, empty, last
        // part without its line end.
        "Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\nno boundary parameter\r\n--x--\r\n",
        "Content-Type: multipart/mixed; boundary=zz\r\n\r\nthe boundary never comes\r\n",
        "Content-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\none\r\n"
        "--b1\r\n\r\ntwo, unterminated",
        "Content-Type: multipart/alternative; boundary=\"\"\r\n\r\n--\r\n\r\nempty\r\n----\r\n",
        "Content-Type: multipart/mixed; boundary=\"unclosed quote\r\n\r\n--unclosed\r\n\r\nx\r\n",
        // Nesting a thousand deep, closed and not; message/rfc822 a thousand deep.
        Nested(1000, false),
        Nested(1000, true),
        rfc822Chain,
        // One header line of 1 MB, and a 1 MB list of odd addresses.
        "Subject: " + std::string(1 << 20, 'h') + "\r\nFrom: a@b\r\n\r\nbody\r\n",
        addresses,
        // No empty line; nothing but a header; nothing.
        "Subject: no empty line\r\nFrom: a@b\r\nno colon here\r\nat all",
        "Subject: header only\r\n",
        "",
        // NUL and lone CR in names, values and the body; bare LF.
        std::string("Sub\0ject: nul\0value\r\nFrom: \0@\0\r\n\r\n\0\0body\0\r\n", 38),
        "Subject: lone\rcr\r\nFrom: x\r\r\n\rContent-Type: multipart/mixed; boundary=c\r\r\n\r\n--c\r\r\n\rbody\r",
        "Subject: bare lf\nContent-Type: multipart/mixed; boundary=l\n\n--l\nContent-Type: text/plain\n\npart\n--l--\n",
        // Encoded words and dates that do not decode.
        "Subject: =?utf-8?B?####?= =?iso-2022-jp?B?GyRC?= =?x?Q?=ZZ?= =?\r\nDate: 99 Foo 99999 99:99:99 +9999\r\n"
        "\r\n\x1b$B\x1b(\r\n",
        // Comments 20,000 deep; 5,000 parameters; encodings nobody knows.
        comments,
        params,
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
        "filename*=''%ZZ\r\n\r\n!!!!====\r\n",
        // Scrambled files that do not decode.
        std::string("\xFF\x2b") + "abc" + "zz",
        "\xFF",
        // A plain message among them.
        "From: a@example.test\r\nTo: b@example.test\r\nSubject: plain\r\nDate: Fri, 1 Jan 2027 10:00:00 +0000\r\n"
        "Message-ID: <p@example.test>\r\n\r\nplain body\r\n",
    };
    // Random bytes with header-like fragments.
    const std::vector<std::string> bits = {"\r\n", "\n", "\r", ": ", "Content-Type: multipart/mixed; boundary=q",
                                           "--q", "--q--", "\r\n\r\n", "Subject:", "=?utf-8?B?", "?=", "\""};
    for (int m = 0; m < 4; ++m) {
        std::string text;
        size_t length = rng() % 20000;
        // The last fragment may carry the text past length, and a length of 0 leaves an empty
        // message. About a third of the steps add a fragment, the others a single octet.
        while (text.size() < length) {
            if (rng() % 3 == 0) {
                text += bits[rng() % bits.size()];
            } else {
                text += static_cast<char>(rng() % 256);
            }
        }
        out.push_back(text);
    }
    return out;
}

// ---- Commands -------------------------------------------------------------------

// A command as sent: text pieces, each but the last ending in "{n}" and
// followed by its n octets.
struct Command {
    // There is one more text than there are literals, and literals[i] follows texts[i]. A search
    // for "plain" sent as a literal has the texts "SEARCH SUBJECT {5}" and "", and the literal
    // "plain".
    std::vector<std::string> texts;
    std::vector<std::string> literals;
};

// Builds a command piece by piece in cmd_: the private methods append to its last text, and
// Literal starts a new one. Each session owns a generator, so nothing here is locked, and the same
// seed and message count give the same commands.
class Generator {
public:
    Generator(unsigned seed, size_t messages) : rng_(seed), messages_(messages) {}

    // A random command (without tag) of the six kinds: half of them follow
    // the grammar, the others carry odd values, broken lists and mutated
    // octets. Their lines stay below the server's 4,096 octets (a longer
    // line ends the session).
    Command Next(std::string* kind)
    {
        for (;;) {
            // Decided once for the whole command. Odd() is then false throughout a clean one, so
            // no single fault slips in among sound arguments.
            clean_ = Chance(2);
            Command cmd = Any(kind);
            bool fits = true;
            for (const std::string& text : cmd.texts) {
                // Only the texts are measured, not the literals. The gap up to 4,096 leaves room
                // for the tag and the line end that Exchange adds. A command that is too long is
                // dropped whole and a new one drawn.
                fits = fits && text.size() < 4000;
            }
            if (fits) {
                return cmd;
            }
        }
    }

private:
    Command Any(std::string* kind)
    {
        // Starts with one empty text because Put writes to the last text and needs one to exist.
        cmd_ = Command{{""}, {}};
        static const char* const kKinds[] = {"FETCH", "UID FETCH", "SEARCH", "UID SEARCH", "STORE", "UID STORE"};
        *kind = kKinds[Pick(6)];
        // Number() reads this to choose between the range of UIDs and that of message numbers, so
        // it must be set before Set() is called.
        uid_ = kind->starts_with("UID");
        std::string name = *kind;
        if (Chance(10)) {
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        Put(name + " ");
        if (kind->ends_with("FETCH")) {
            Put(Set() + " ");
            FetchArgs();
        } else if (kind->ends_with("SEARCH")) {
            if (Chance(8)) {
                Put(clean_ ? Pick({"CHARSET UTF-8 ", "CHARSET US-ASCII ", "CHARSET ISO-2022-JP "})
                           : Pick({"CHARSET KOI8-R ", "CHARSET ", "charset \"utf-8\" "}));
            }
            int n = 1 + Pick(4);
            for (int i = 0; i < n; ++i) {
                Put(i ? " " : "");
                SearchKey(0);
            }
        } else {
            Put(Set() + " ");
            StoreArgs();
        }
        // Commands with literals are left alone, since a changed "{n}" would no longer match the
        // octets that Exchange sends after it.
        if (!clean_ && cmd_.literals.empty() && Chance(4)) {
            Mutate(cmd_.texts[0]);
        }
        // A text that ends in "}" would ask for a literal nobody sends.
        if (!cmd_.texts.back().empty() && cmd_.texts.back().back() == '}') {
            cmd_.texts.back() += " x";
        }
        return cmd_;
    }

    // n must be above 0. The standard fixes the sequence of mt19937, and a plain remainder keeps
    // the drawn values equal across libraries, which its distributions do not promise.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool Chance(int oneIn) { return Pick(oneIn) == 0; }
    // A rare fault, never in a clean command.
    bool Odd(int oneIn) { return !clean_ && Chance(oneIn); }
    std::string Pick(std::initializer_list<const char*> list)
    {
        return *(list.begin() + Pick(static_cast<int>(list.size())));
    }
    // One of `good`, or in an unclean command now and then one of `bad`.
    std::string Pick(std::initializer_list<const char*> good, std::initializer_list<const char*> bad)
    {
        // In a clean command Odd() returns before drawing, so clean and unclean commands use up
        // the random sequence differently.
        return Odd(3) ? Pick(bad) : Pick(good);
    }
    void Put(const std::string& text) { cmd_.texts.back() += text; }
    // Ends the current text with the count and opens an empty one, so the next Put lands behind
    // the octets. After "SUBJECT ", Literal("plain") leaves "SUBJECT {5}" and a new text. Empty
    // data gives "{0}".
    void Literal(const std::string& data)
    {
        Put("{" + std::to_string(data.size()) + "}");
        cmd_.literals.push_back(data);
        cmd_.texts.push_back("");
    }

    std::string Number()
    {
        if (Odd(3)) {
            // Values around the limits of a number: zero, the largest 32-bit value, one above it,
            // and twenty digits that do not fit in 64 bits either, beside forms that are no whole
            // number.
            return Pick({"0", "4294967295", "4294967296", "99999999999999999999", "-1", "1.5", "0x10", ""});
        }
        if (Chance(10)) {
            return std::to_string(1 + rng_() % 4294967295u);
        }
        // Message numbers up to one past the last; UIDs (1, 4, 7, ...) past the last too.
        int n = static_cast<int>(messages_);
        // With 10 messages the UIDs are 1, 4, up to 28, and 1 to 33 is drawn, which hits existing
        // ones, the gaps between them and values past the end. Message numbers run from 1 to 10,
        // and in one draw of 20 the range includes 11.
        return std::to_string(1 + (uid_ ? Pick(3 * n + 3) : Pick(Chance(20) ? n + 1 : n)));
    }
    std::string Set()
    {
        switch (Pick(10)) {
        case 0: return "*";
        case 1: return "1:*";
        // Both ends are drawn independently, so ranges such as 9:2 occur in clean commands too.
        case 2: return Number() + ":" + Number();
        case 3: return "*:" + Number();
        case 4: {
            std::string s = Number();
            for (int i = Pick(6); i > 0; --i) {
                s += "," + (Chance(2) ? Number() : Number() + ":" + Number());
            }
            return s;
        }
        case 5:
            if (!clean_) {
                return Pick({"1:", ":1", ",", "1,,2", "1:2:3", "*:*", "(1)", "\"1\"", "1 2"});
            }
            // A clean command takes the single number below instead, so the broken sets stay out
            // of it.
            [[fallthrough]];
        default: return Number();
        }
    }
    std::string FieldName()
    {
        return Pick({"Subject", "FROM", "to", "Content-Type", "X-None", "Message-ID", "Date", "Sub", "\"Subject\"",
                     "\"a b\""},
                    {":", "\"\"", "\"\\\"\""});
    }
    void Section()
    {
        // Five of the nine values reach the default, so part numbers are the most frequent
        // section. Case 0 leaves "BODY[]", the form whose octets CheckContent compares.
        switch (Pick(9)) {
        case 0: return;
        case 1:
            Put(Pick({"HEADER", "TEXT", "header"}, {"MIME", "TEXT.PEEK", "HEADER.FIELDS", "1.", ".1", "0"}));
            return;
        case 2:
        case 3: {
            Put(Pick({"HEADER.FIELDS (", "HEADER.FIELDS.NOT (", "header.fields ("}));
            // Counts down to 0, which makes one to five names with a blank after each but the
            // last. The other lists in this class are joined the same way.
            for (int i = Pick(5); i >= 0; --i) {
                if (Chance(6)) {
                    // Splits the command inside the brackets: the rest of the section, with its
                    // closing parenthesis and bracket, travels behind the literal's octets.
                    Literal(FieldName());
                } else {
                    Put(FieldName());
                }
                Put(i ? " " : "");
            }
            Put(Odd(5) ? "" : ")");
            return;
        }
        default: {
            // One path in eight may be up to 1,100 numbers long, past the thousand levels of the
            // nested messages. At that depth with one-digit numbers it takes 2,199 octets, which
            // still fits the limit in Next.
            int depth = Chance(8) ? 1 + Pick(1100) : 1 + Pick(4);
            for (int i = 0; i < depth; ++i) {
                Put((i ? "." : "") + std::to_string(Odd(10) ? Pick(100000) : 1 + Pick(4)));
            }
            if (Chance(2)) {
                Put(Pick({".HEADER", ".TEXT", ".MIME", ".HEADER.FIELDS (Subject)", ".HEADER.FIELDS.NOT (From)"},
                         {".", ".header.fields", ".MIME.TEXT"}));
            }
        }
        }
    }
    void FetchItem()
    {
        if (Chance(3)) {
            Put(Pick({"FLAGS", "UID", "INTERNALDATE", "RFC822", "RFC822.HEADER", "RFC822.SIZE", "RFC822.TEXT",
                      "RFC822.PEEK", "ENVELOPE", "BODY", "BODYSTRUCTURE", "body"},
                     {"ALL", "BODY.PEEK", "RFC822.", "BOD", "", "NIL", "(", ")", "\"FLAGS\""}));
            return;
        }
        Put(Pick({"BODY.PEEK[", "BODY["}, {"body.peek[", "BINARY[", "BODY.PEEK ["}));
        Section();
        Put(Odd(15) ? "" : "]");
        if (Chance(3)) {
            // Writes a partial range as origin and count: "<100.10>" asks for ten octets from
            // octet 100. Origins past the end of a message and counts larger than it are among the
            // sound choices.
            Put("<" + Pick({"0", "1", "100", "4294967295"}, {"", "-1", "99999999999"}) + Pick({"."}, {"", ".."}) +
                Pick({"0", "1", "10", "1000000", "4294967295"}, {"", "x"}) + Pick({">"}, {"", ">>"}));
        }
    }
    void FetchArgs()
    {
        if (Chance(3)) {
            // The macros stand alone and without parentheses here. In unclean commands ALL can
            // also turn up as an item of a list, through FetchItem.
            if (clean_ && Chance(3)) {
                Put(Pick({"ALL", "FAST", "FULL", "fast"}));
            } else {
                FetchItem();
            }
            return;
        }
        Put("(");
        for (int i = Pick(Odd(5) ? 25 : 6); i >= 0; --i) {
            FetchItem();
            Put(i ? " " : "");
        }
        Put(Odd(10) ? "" : ")");
    }
    void String()
    {
        switch (Pick(8)) {
        case 0:
            // One literal in 20 grows by 5,000 octets, more than a whole command line may have.
            // Next does not count literals, so such a command is still sent.
            Literal(Pick({"body", "", "\r\n", "plain", "\xe3\x81\x82", "level 9"}) +
                    std::string(Chance(20) ? 5000 : 0, 'l'));
            return;
        case 1: Put(Pick({"\"\"", "\"a\\\"b\"", "\"\\\\\"", "\"=?utf-8?B?cGxhaW4=?=\""}, {"\"unterminated"})); return;
        case 2: Put(std::string("\"\xe3\x81\x82\"")); return;
        // Several of these words occur in the malformed messages, for example "leaf" in the nested
        // ones, so that searches find something as well as nothing.
        default: Put(Pick({"plain", "body", "h", "leaf", "Subject", "nul", "a@b", "example", "x", "NIL"})); return;
        }
    }
    std::string Date()
    {
        // The sound list holds a day before 1970 and the leap day of 2024. The same day in 2023
        // does not exist and stands in the other list.
        return Pick({"1-Jan-2027", "01-Jan-2027", "\"1-Jan-2027\"", "31-Dec-1969", "1-jan-2027", "29-Feb-2024"},
                    {"32-Foo-0000", "1-Jan-99999999999", "", "Jan-1-2027", "29-Feb-2023"});
    }
    void SearchKey(int depth)
    {
        // Bounds the recursion of NOT, OR and the parenthesized lists, where OR alone doubles the
        // keys at each level. Beyond eight levels a plain ALL ends the branch. The very deep keys
        // are built below without recursion.
        if (depth > 8) {
            Put("ALL");
            return;
        }
        switch (Pick(14)) {
        case 0:
            Put(Pick({"ALL", "ANSWERED", "DELETED", "FLAGGED", "NEW", "OLD", "RECENT", "SEEN", "UNANSWERED",
                      "UNDELETED", "UNFLAGGED", "UNSEEN", "DRAFT", "UNDRAFT", "all"},
                     {"NOTHING", "", "("}));
            return;
        case 1:
        case 2:
            Put(Pick({"BCC ", "BODY ", "CC ", "FROM ", "SUBJECT ", "TEXT ", "TO ", "body "}, {"TEXT"}));
            String();
            return;
        case 3: Put(Pick({"KEYWORD ", "UNKEYWORD "}, {"KEYWORD"}) + Pick({"$Junk", "x"}, {"\\Seen"})); return;
        case 4:
            Put("HEADER ");
            Put(FieldName() + " ");
            String();
            return;
        case 5:
            Put(Pick({"BEFORE ", "ON ", "SINCE ", "SENTBEFORE ", "SENTON ", "SENTSINCE "}, {"ON"}) + Date());
            return;
        case 6: Put(Pick({"LARGER ", "SMALLER "}, {"LARGER"}) + Number()); return;
        case 7: Put("UID " + Set()); return;
        case 8: Put(Set()); return;
        case 9: Put("NOT "); SearchKey(depth + 1); return;
        case 10: Put("OR "); SearchKey(depth + 1); Put(" "); SearchKey(depth + 1); return;
        case 11:
            Put("(");
            for (int i = Pick(3); i >= 0; --i) {
                SearchKey(depth + 1);
                Put(i ? " " : "");
            }
            Put(Odd(8) ? "" : ")");
            return;
        case 12: {
            // Very deep: NOT or parentheses up to some thousand times.
            size_t n = 1 + static_cast<size_t>(Pick(1900));
            // "NOT " takes four octets, so about a thousand of them reach the limit in Next and
            // longer runs are drawn again. Parentheses take two octets a level: 1,900 levels
            // around SEEN make 3,804 and can pass.
            if (Chance(2)) {
                std::string nots;
                for (size_t i = 0; i < n; ++i) {
                    nots += "NOT ";
                }
                Put(nots + "SEEN");
            } else {
                Put(std::string(n, '(') + "SEEN" + (Odd(2) ? "" : std::string(n, ')')));
            }
            return;
        }
        default:
            if (!clean_) {
                Put(Pick({"UID", "OR ALL", "NOT", "CHARSET", "HEADER", "LARGER 1 2", "SEEN)", "$"}));
                return;
            }
            Put("RECENT");
            return;
        }
    }
    void StoreArgs()
    {
        Put(Pick({"+FLAGS", "-FLAGS", "FLAGS", "+FLAGS.SILENT", "-FLAGS.SILENT", "FLAGS.SILENT", "+flags"},
                 {"FLAG", "+FLAGS.NOISY", "", "FLAGS.SILENT.SILENT"}) +
            " ");
        // Holds one to six flags, and the same flag may be drawn more than once. One command in
        // three sends them without parentheses.
        std::string flags;
        for (int i = Pick(5); i >= 0; --i) {
            flags += std::string(flags.empty() ? "" : " ") +
                     Pick({"\\Seen", "\\Answered", "\\Flagged", "\\Deleted", "\\Draft", "\\Recent", "\\seen", "$Junk"},
                          {"\\S", "\\", "\\Foo", "NIL", "\"\\Seen\"", "()", "(\\Seen"});
        }
        Put(Chance(3) ? flags : "(" + flags + (Odd(10) ? "" : ")"));
    }
    // Deletes, repeats or inserts octets (no line end).
    void Mutate(std::string& text)
    {
        // The emptiness test also guards the remainder below, which would divide by zero once an
        // edit has erased the whole text.
        for (int n = 1 + Pick(3); n > 0 && !text.empty(); --n) {
            size_t at = rng_() % text.size();
            size_t len = 1 + rng_() % 8;
            switch (Pick(3)) {
            // len may reach past the end: erase and substr stop there, so no octet outside the
            // text is touched.
            case 0: text.erase(at, len); break;
            case 1: text.insert(at, text.substr(at, len)); break;
            default: {
                // CR is among these octets but LF is not. An LF would end the line early and make
                // two commands of one, and the replies would no longer match the tags.
                static const char kOdd[] = {'\0', '\r', '(', ')', '[', ']', '"', '\\', '{', '<', '>', '*', '%',
                                            ' ', '\x80', '\xff', '.', ':', ','};
                text.insert(at, 1, kOdd[rng_() % sizeof kOdd]);
            }
            }
        }
    }

    std::mt19937 rng_;
    size_t messages_;
    bool clean_ = false;
    bool uid_ = false;
    Command cmd_;
};

// ---- Responses --------------------------------------------------------------

// One response line as read: text pieces, each but the last ending in
// "{n}" (CR LF taken off) and followed by its n octets.
struct Response {
    // Built like Command, with one more text than literals. Head() needs at least one text, which
    // ReadResponse puts in before it reads anything.
    std::vector<std::string> texts;
    std::vector<std::string> literals;
    std::string Head() const { return texts[0]; }
};

// Checks one untagged FETCH response: "* n FETCH (" items ")" with lists
// balanced, quoted strings closed on their line, "{n}" only at the end of
// a piece and followed by what the items allow. Empty when sound.
std::string CheckFetch(const Response& r)
{
    // Kept across the pieces, because a list opened before a literal is closed in a piece after
    // it.
    int depth = 0;
    bool started = false;
    for (size_t t = 0; t < r.texts.size(); ++t) {
        const std::string& s = r.texts[t];
        size_t i = 0;
        if (t == 0) {
            size_t open = s.find(" FETCH (");
            if (open == std::string::npos) {
                return "no \" FETCH (\"";
            }
            // " FETCH (" has its parenthesis at offset 7, so the scan begins on it and counts it
            // as the first level.
            i = open + 7;
        } else if (!s.empty() && s[0] != ' ' && s[0] != ')') {
            return "a literal followed by \"" + s.substr(0, 20) + "\"";
        }
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (started && depth == 0) {
                return "text after the closing parenthesis: \"" + s.substr(i, 20) + "\"";
            }
            if (c == '(') {
                ++depth;
                started = true;
            } else if (c == ')') {
                if (--depth < 0) {
                    return "unbalanced \")\"";
                }
            } else if (c == '"') {
                for (++i; i < s.size() && s[i] != '"'; ++i) {
                    // An escaped character is stepped over, so \" does not end the string. A
                    // backslash at the very end moves i past the text and is reported as an
                    // unclosed string.
                    if (s[i] == '\\') {
                        ++i;
                    }
                }
                if (i >= s.size()) {
                    return "a quoted string not closed on its line";
                }
            } else if (c == '{') {
                size_t close = s.find('}', i);
                // A missing "}" fails here as well, since npos is not the last index. The second
                // test catches a brace in the last piece, which has no literal behind it.
                if (close != s.size() - 1 || t + 1 >= r.texts.size()) {
                    return "\"{\" not ending a piece";
                }
                for (size_t d = i + 1; d < close; ++d) {
                    if (!std::isdigit(static_cast<unsigned char>(s[d]))) {
                        return "a literal count that is no number";
                    }
                }
                if (std::stoull(s.substr(i + 1, close - i - 1)) != r.literals[t].size()) {
                    return "a literal count that differs from its octets";
                }
                i = close;
            } else if (c == '\r' || c == '\n' || c == '\0') {
                return "a control character in the text";
            }
        }
    }
    // Both conditions count: depth is also 0 when no list was ever opened.
    return depth == 0 && started ? "" : "the item list does not close";
}

// Checks what a FETCH response says of the whole message against its
// text: RFC822.SIZE is its length, BODY[] (or BODY[]<a>) its octets (from
// a). Files that begin as scrambled but do not decode are left out.
std::string CheckContent(const Response& r, const std::string& text)
{
    if (!text.empty() && text[0] == '\xFF') {
        return "";
    }
    for (size_t t = 0; t < r.texts.size(); ++t) {
        const std::string& s = r.texts[t];
        for (size_t at = s.find("RFC822.SIZE "); at != std::string::npos; at = s.find("RFC822.SIZE ", at + 1)) {
            // The number starts 12 characters on, behind the name and its blank. strtoull stops at
            // the blank or parenthesis that follows it.
            if (std::strtoull(s.c_str() + at + 12, nullptr, 10) != text.size()) {
                return "RFC822.SIZE " + s.substr(at + 12, 12) + " for " + std::to_string(text.size()) + " octets";
            }
        }
        if (t + 1 == r.texts.size()) {
            break;
        }
        // Looks at the item right before the literal. In "* 3 FETCH (UID 7 BODY[]<100> {10}" brace
        // is the blank before "{10}", name points at "BODY[]", and between becomes "<100>".
        size_t brace = s.rfind(" {");
        size_t name = s.rfind("BODY[]", brace);
        if (brace == std::string::npos || name == std::string::npos || (name > 0 && s[name - 1] != ' ' &&
                                                                        s[name - 1] != '(')) {
            continue;
        }
        std::string between = s.substr(name + 6, brace - name - 6);
        size_t origin = 0;
        if (!between.empty()) {
            // Only "<digits>" between the name and the count belongs to BODY[]. Other text there
            // means that the literal is the value of a later item, which is not compared here.
            if (between.front() != '<' || between.back() != '>' ||
                between.find_first_not_of("0123456789", 1) != between.size() - 1) {
                continue;
            }
            origin = std::stoull(between.substr(1));
        }
        const std::string& got = r.literals[t];
        // An origin at or past the end must give no octets: for a text of 50 and "<100>" want is
        // empty. For a partial the octets sent are compared, but not how many were asked for,
        // since the command is not known here. A whole BODY[] must also have the full length.
        std::string want = origin >= text.size() ? "" : text.substr(origin, got.size());
        if (got != want || (between.empty() && got.size() != text.size())) {
            size_t differ = 0;
            while (differ < got.size() && differ < want.size() && got[differ] == want[differ]) {
                ++differ;
            }
            return "BODY[]" + between + " of " + std::to_string(got.size()) + " octets differs from the message of " +
                   std::to_string(text.size()) + " at " + std::to_string(differ);
        }
    }
    return "";
}

// The static helpers use no state of the fixture, so several sessions can run them at once. They
// hand a fault back as text, and the session adds its number and the command before it is
// reported.
class FuzzMessages : public Imap4ServerTest {
protected:
    // Reads one response line with its literals; false on a stall (30 s,
    // the sanitizer build included) or a closed connection.
    static bool ReadResponse(LineClient& c, Response* r)
    {
        *r = Response{{""}, {}};
        for (;;) {
            std::string line = c.ReadLine(60);
            if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
                return false;
            }
            line.resize(line.size() - 2);
            r->texts.back() += line;
            size_t open = line.rfind('{');
            // The line goes on only if it ends in "{", at least one digit and "}". "* 1 FETCH
            // (BODY[] {5}" makes the loop read five octets and then the next line as a new piece,
            // while "{}" or "{x}" ends the response like other text.
            if (line.empty() || line.back() != '}' || open == std::string::npos ||
                line.find_first_not_of("0123456789", open + 1) != line.size() - 1 || open + 2 == line.size()) {
                return true;
            }
            size_t n = std::stoull(line.substr(open + 1));
            std::string data = c.ReadBytes(n, 60);
            // Fewer octets than announced mean a stall or a close. The position in the stream is
            // then unknown, so reading stops.
            if (data.size() != n) {
                return false;
            }
            r->literals.push_back(data);
            r->texts.push_back("");
        }
    }

    // Sends `cmd` with `tag`, waiting for the continuation before each
    // literal, and reads its answer. Empty when sound, else the fault.
    static std::string Exchange(LineClient& c, const std::string& tag, const Command& cmd,
                                const std::vector<std::string>& texts, bool uids, std::vector<Response>* answer)
    {
        const size_t messages = texts.size();
        answer->clear();
        for (size_t i = 0; i < cmd.texts.size(); ++i) {
            // A literal goes out together with the text behind it, as the server needs no further
            // prompt between them. The tag stands before the first piece only.
            std::string out = (i ? cmd.literals[i - 1] : tag + " ") + cmd.texts[i] + "\r\n";
            if (!c.Send(out)) {
                return "the send failed";
            }
            // No continuation is awaited for an empty literal. If the server sent one for "{0}",
            // the loop below would meet it and report it as an untagged line without "* ".
            if (i + 1 == cmd.texts.size() || cmd.literals[i].empty()) {
                continue;
            }
            Response r;
            if (!ReadResponse(c, &r)) {
                return "no continuation";
            }
            // The remaining pieces must not be sent after a refusal, or the server would read the
            // literal's octets as new commands.
            if (r.Head().rfind(tag + " ", 0) == 0) {
                answer->push_back(r);
                return CheckTagged(r); // refused before the literal
            }
            if (r.Head() != "+ Ready for additional command text") {
                return "\"" + r.Head().substr(0, 80) + "\" where the continuation belongs";
            }
        }
        for (;;) {
            Response r;
            if (!ReadResponse(c, &r)) {
                return "no tagged reply (stall or close)";
            }
            answer->push_back(r);
            const std::string& head = r.Head();
            if (head.rfind(tag + " ", 0) == 0) {
                return CheckTagged(r);
            }
            if (head.rfind("* ", 0) != 0) {
                return "an untagged line without \"* \": " + head.substr(0, 80);
            }
            if (head.rfind("* SEARCH", 0) == 0) {
                std::string why = CheckSearch(head, messages, uids);
                if (!why.empty()) {
                    return why;
                }
            } else if (head.find(" FETCH ") != std::string::npos) {
                unsigned long n = std::strtoul(head.c_str() + 2, nullptr, 10);
                // Checked before texts[n - 1] is read. The index is right because no message comes
                // or goes during the run, so message n stays entry n - 1.
                if (n < 1 || n > messages) {
                    return "FETCH of message " + std::to_string(n);
                }
                std::string why = CheckFetch(r);
                if (why.empty()) {
                    why = CheckContent(r, texts[n - 1]);
                }
                if (!why.empty()) {
                    return why + ": " + head.substr(0, 120);
                }
            } else if (r.texts.size() > 1) {
                return "a literal in " + head.substr(0, 80);
            } else if (head.ends_with(" EXPUNGE") ||
                       (head.ends_with(" EXISTS") && head != "* " + std::to_string(messages) + " EXISTS")) {
                // Nothing adds or removes a message while the sessions run.
                return "\"" + head + "\" while all messages stay";
            }
        }
    }
    static std::string CheckTagged(const Response& r)
    {
        const std::string& head = r.Head();
        size_t blank = head.find(' ');
        // Takes the word between the first two blanks: "OK" from "f0x12 OK FETCH completed".
        // Without a second blank the length is very large and substr stops at the end of the line.
        std::string status = head.substr(blank + 1, head.find(' ', blank + 1) - blank - 1);
        if (r.texts.size() > 1 || (status != "OK" && status != "NO" && status != "BAD")) {
            return "a tagged reply that is neither OK, NO nor BAD: " + head.substr(0, 80);
        }
        return "";
    }
    static std::string CheckSearch(const std::string& head, size_t messages, bool uids)
    {
        // Drops the eight characters of "* SEARCH". Nothing left is a sound answer: no message
        // matched.
        std::string rest = head.substr(8);
        size_t pos = 0;
        while (pos < rest.size()) {
            if (rest[pos] != ' ' || pos + 1 >= rest.size() || !std::isdigit(static_cast<unsigned char>(rest[pos + 1]))) {
                return "a SEARCH answer that is no list of numbers: " + head.substr(0, 80);
            }
            size_t end = rest.find(' ', pos + 1);
            unsigned long n = std::strtoul(rest.substr(pos + 1, end - pos - 1).c_str(), nullptr, 10);
            // UIDs were given as 3 * i + 1, so 4 passes while 5 leaves a remainder and fails. With
            // 27 messages the last UID is 79, and the next value of that form, 82, is above the
            // bound of 81.
            if (n < 1 || (!uids && n > messages) || (uids && ((n - 1) % 3 != 0 || n > 3 * messages))) {
                return "SEARCH found " + std::to_string(n);
            }
            pos = end == std::string::npos ? rest.size() : end;
        }
        return "";
    }

    // Every file below the maildrop: names and texts. Message files of
    // `renamable` count by folder and UID (their flags may change).
    std::map<std::string, std::string> Files(const std::string& renamable)
    {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(maildrop_)) {
            if (!e.is_regular_file()) {
                continue;
            }
            std::string path = e.path().string();
            std::string name = e.path().filename().string();
            // A name has 21 characters: ten digits of UID, a hyphen, six flags and ".MSG". The
            // folder is compared with a slash added, so renamable must end in one. Files elsewhere
            // keep their full name as the key, and a changed flag shows.
            if (e.path().parent_path().string() + "/" == renamable && name.size() == 21 && name.ends_with(".MSG")) {
                path = renamable + name.substr(0, 10);
            }
            out[path] = ReadFile(e.path());
        }
        return out;
    }

    std::string maildrop_;
};

TEST_F(FuzzMessages, RandomArgumentsOverMalformedMessages)
{
    unsigned seed = static_cast<unsigned>(std::random_device{}());
    if (const char* s = std::getenv("ZOV_FUZZ_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    }
    int seconds = 60;
    if (const char* s = std::getenv("ZOV_FUZZ_SECONDS")) {
        seconds = std::atoi(s);
    }
    std::cout << "fuzz seed " << seed << " (ZOV_FUZZ_SEED), " << seconds << " s" << std::endl;
    RecordProperty("seed", std::to_string(seed));

    maildrop_ = AddUser("fuzz", "fuzz-pw");
    // One generator makes the messages first and the flags after them, so the seed repeats the
    // folders too, as long as this order stays.
    std::mt19937 rng(seed);
    std::vector<std::string> messages = MalformedMessages(rng);
    for (const char* folder : {"INBOX", "Examined"}) {
        std::filesystem::create_directories(maildrop_ + folder);
        for (size_t i = 0; i < messages.size(); ++i) {
            std::string flags;
            for (int f = 0; f < 6; ++f) {
                flags += rng() % 3 == 0 ? '1' : '0';
            }
            char name[32];
            // For i = 1 this gives "0000000004-" and the flags. The step of three makes UIDs
            // differ from message numbers from the second message on, so an answer that mixes up
            // the two can be noticed.
            std::snprintf(name, sizeof name, "%010zu-%s.MSG", 3 * i + 1, flags.c_str());
            WriteFile(maildrop_ + folder + "/" + name, messages[i]);
        }
    }
    StartServer();
    // A first session makes what a selection makes once (the UID file).
    {
        LineClient c;
        LogOn(c, "fuzz", "fuzz-pw");
        c.Send("w1 SELECT INBOX\r\n");
        ASSERT_NE(Answer(c, "w1").find("w1 OK"), std::string::npos);
        c.Send("w2 EXAMINE Examined\r\n");
        ASSERT_NE(Answer(c, "w2").find("w2 OK"), std::string::npos);
        c.Send("w3 LOGOUT\r\n");
        Answer(c, "w3");
    }
    const std::string inbox = maildrop_ + "INBOX/";
    // Taken after the first session has logged out, since the file that session creates would
    // otherwise count as a change. INBOX is named as the folder whose flags may change, so
    // Examined is held to its exact names.
    const std::map<std::string, std::string> before = Files(inbox);

    const int threads = 4;
    // Computed once, so all sessions stop at the same moment however long their logons took.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::atomic<long> commands{0};
    std::atomic<long> status[3] = {0, 0, 0}; // OK, NO, BAD
    std::mutex failMutex;
    std::vector<std::string> failures;
    auto session = [&](int id) {
        // The last session only reads Examined. The other three share INBOX, so their STOREs
        // rename the same files while the others fetch and search them.
        bool examine = id == threads - 1;
        // The offset gives each session its own commands, none from the sequence that made the
        // messages. The seed fixes what each session sends, but not how the sessions interleave.
        Generator gen(seed + static_cast<unsigned>(id) + 1, messages.size());
        LineClient c;
        auto fail = [&](const std::string& what) {
            // Sessions share the list of failures. The main thread reads it without the lock,
            // which is sound because it joins them first.
            std::lock_guard<std::mutex> lock(failMutex);
            failures.push_back("session " + std::to_string(id) + ": " + what);
        };
        if (!c.Connect(port_) || c.ReadLine() != kGreeting ||
            c.Ask("L1 LOGIN fuzz fuzz-pw") != "L1 OK LOGIN completed\r\n") {
            fail("no logon");
            return;
        }
        c.Send(std::string("S1 ") + (examine ? "EXAMINE Examined" : "SELECT INBOX") + "\r\n");
        if (Answer(c, "S1").find("S1 OK") == std::string::npos) {
            fail("no selection");
            return;
        }
        std::vector<Response> answer;
        for (long n = 0; Clock::now() < end; ++n) {
            std::string kind;
            Command cmd = gen.Next(&kind);
            std::string tag = "f" + std::to_string(id) + "x" + std::to_string(n);
            // A mutation may have taken the UID prefix off.
            std::string head = cmd.texts[0].substr(0, 4);
            for (char& ch : head) {
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
            // The UID flag comes from the text actually sent, in upper case because the name may
            // have been lowered. It tells CheckSearch whether to expect UIDs or message numbers.
            std::string why = Exchange(c, tag, cmd, messages, head == "UID ", &answer);
            if (why.empty()) {
                // Exchange returns an empty fault only after the tagged reply was stored, so the
                // last entry is that reply.
                const std::string& reply = answer.back().Head();
                std::string word = reply.substr(reply.find(' ') + 1, 3);
                ++status[word == "OK " ? 0 : word == "NO " ? 1 : 2];
                Command noop{{"NOOP"}, {}};
                // Has a tag of its own. A reply line left over from the command before would
                // surface here, so this also shows that client and server are still in step.
                why = Exchange(c, "n" + tag, noop, messages, false, &answer);
                if (why.empty() && answer.back().Head() != "n" + tag + " OK NOOP completed") {
                    why = "NOOP answered " + answer.back().Head();
                }
                why = why.empty() ? "" : "after it, " + why;
            }
            if (!why.empty()) {
                std::string text;
                for (size_t i = 0; i < cmd.texts.size(); ++i) {
                    text += (i ? "<literal " + std::to_string(cmd.literals[i - 1].size()) + ">" : "") + cmd.texts[i];
                }
                fail(why + "\n  command: " + tag + " " + text.substr(0, 400));
                // The session ends at its first fault, as the stream may stand in the middle of a
                // response. The other sessions go on until the end time.
                return;
            }
            ++commands;
        }
        c.Send("Z LOGOUT\r\n");
        Answer(c, "Z");
    };
    std::vector<std::thread> pool;
    for (int id = 0; id < threads; ++id) {
        pool.emplace_back(session, id);
    }
    for (std::thread& t : pool) {
        t.join();
    }
    std::cout << commands.load() << " commands: " << status[0] << " OK, " << status[1] << " NO, " << status[2]
              << " BAD" << std::endl;
    for (const std::string& f : failures) {
        ADD_FAILURE() << "seed " << seed << ", " << f;
    }
    // Tested before the probe connects, so a server that died is reported with its console output
    // and not as a failed connection.
    ASSERT_TRUE(server_->Running()) << "seed " << seed << "\n" << Console().substr(0, 20000);
    LineClient probe;
    Connect(probe);

    // Nothing changed but the flags in INBOX's names.
    std::map<std::string, std::string> after = Files(inbox);
    // The count catches files that were added, which the loop over the old names would miss. The
    // loop catches lost, renamed and rewritten ones.
    EXPECT_EQ(after.size(), before.size()) << "seed " << seed;
    for (const auto& [path, text] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            ADD_FAILURE() << "seed " << seed << ": gone or renamed: " << path;
        } else if (it->second != text) {
            ADD_FAILURE() << "seed " << seed << ": changed: " << path;
        }
    }
}

} // namespace
