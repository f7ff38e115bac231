// FetchEnvelope: the ten envelope fields of a header. Each field keeps at
// most its stored size; addresses are read as RFC 2822 address lists, with
// groups, comments as names, and 7-bit JIS text (ESC $ ... ESC ( ) taken
// as plain characters so its bytes never split a list.
#include "access/imap4/args.h"
#include "access/imap4/mime/fields.h"
#include "access/imap4/mime/mime.h"
#include "platform/base/asciicase.h"

#include <array>

namespace {

enum Field { kDate, kSubject, kFrom, kSender, kReplyTo, kTo, kCc, kBcc, kInReplyTo, kMessageId, kFields };

struct FieldSpec {
    const char* name;
    size_t size;  // stored size, one byte of it for the terminator
};

constexpr std::array<FieldSpec, kFields> kSpecs = {{
    {"Date", 64},
    {"Subject", 256},
    {"From", 128},
    {"Sender", 128},
    {"Reply-To", 128},
    {"To", 1024},
    {"Cc", 1024},
    {"Bcc", 1024},
    {"In-Reply-To", 128},
    {"Message-ID", 128},
}};

// Where one character of an address list stands: inside a quoted string, a
// comment, an angle address or JIS text, or at the top where "," ":" and
// ";" separate.
struct AddressScan {
    bool quoted = false;
    int comment = 0;
    bool angle = false;
    bool jis = false;
    bool escape = false;
    bool shift = false;  // the character after ESC

    // Takes text[i]; returns true when it is a character of the top level.
    bool Step(std::string_view text, size_t i)
    {
        char c = text[i];
        if (shift) {
            shift = false;
            return false;
        }
        if (c == '\x1b' && i + 1 < text.size() && (text[i + 1] == '$' || text[i + 1] == '(')) {
            jis = text[i + 1] == '$';
            shift = true;
            return false;
        }
        if (jis) {
            return false;
        }
        if (escape) {
            escape = false;
            return false;
        }
        if ((quoted || comment > 0) && c == '\\') {
            escape = true;
            return false;
        }
        if (quoted) {
            quoted = c != '"';
            return false;
        }
        if (comment > 0) {
            comment += c == '(' ? 1 : c == ')' ? -1 : 0;
            return false;
        }
        if (c == '(') {
            comment = 1;
            return false;
        }
        if (angle) {
            angle = c != '>';
            return false;
        }
        if (c == '"') {
            quoted = true;
            return false;
        }
        if (c == '<') {
            angle = true;
            return false;
        }
        return true;
    }
};

std::string NilOr(std::string_view text)
{
    return text.empty() ? std::string("NIL") : Imap4String(text);
}

// One address "(name adl mailbox host)" from its text; empty when it
// holds neither a name nor an address.
std::string FormatAddress(std::string_view text)
{
    std::string phrase, angle, bare, comment;
    bool hasAngle = false, inAngle = false, afterAngle = false;
    bool quoted = false, jis = false, commentSeen = false;
    int depth = 0;
    // Where a character of the current context goes: the first comment is
    // kept as a name, the angle address apart, the rest as the phrase
    // (quotes removed) and as the bare address (quotes kept).
    auto put = [&](char c, bool quoteMark) {
        if (depth > 0) {
            if (!commentSeen) {
                comment.push_back(c);
            }
        } else if (inAngle) {
            angle.push_back(c);
        } else if (!afterAngle) {
            bare.push_back(c);
            if (!quoteMark) {
                phrase.push_back(c);
            }
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\x1b' && i + 1 < text.size() && (text[i + 1] == '$' || text[i + 1] == '(')) {
            jis = text[i + 1] == '$';
            put(c, false);
            put(text[++i], false);
            continue;
        }
        if (jis) {
            put(c, false);
        } else if (depth > 0) {
            if (c == '\\' && i + 1 < text.size()) {
                put(text[++i], false);
            } else if (c == ')' && --depth == 0) {
                commentSeen = true;
            } else {
                depth += c == '(';
                put(c, false);
            }
        } else if (quoted) {
            if (c == '\\' && i + 1 < text.size()) {
                put(c, true);
                put(text[++i], false);
            } else {
                quoted = c != '"';
                put(c, !quoted);
            }
        } else if (c == '(') {
            depth = 1;
        } else if (inAngle) {
            inAngle = c != '>';
            afterAngle = !inAngle;
            if (inAngle) {
                put(c, false);
            }
        } else if (afterAngle) {
            continue;
        } else if (c == '"') {
            quoted = true;
            put(c, true);
        } else if (c == '<') {
            inAngle = hasAngle = true;
        } else {
            put(c, false);
        }
    }
    std::string name(TrimBlanks(hasAngle ? phrase : std::string_view()));
    if (name.empty()) {
        name = TrimBlanks(comment);
    }
    std::string addr(TrimBlanks(hasAngle ? angle : bare));
    std::string route;
    if (hasAngle && !addr.empty() && addr[0] == '@') {
        size_t colon = addr.find(':');
        if (colon != std::string::npos) {
            route = TrimBlanks(std::string_view(addr).substr(0, colon));
            addr = TrimBlanks(std::string_view(addr).substr(colon + 1));
        }
    }
    if (name.empty() && addr.empty()) {
        return {};
    }
    std::string mailbox = addr;
    std::string host;
    size_t at = addr.rfind('@');
    if (at != std::string::npos) {
        mailbox = TrimBlanks(std::string_view(addr).substr(0, at));
        host = TrimBlanks(std::string_view(addr).substr(at + 1));
    }
    // A NIL host marks a group; an address without one gets an empty host.
    return "(" + NilOr(name) + " " + NilOr(route) + " " + Imap4String(mailbox) + " " + Imap4String(host) + ")";
}

// An address list "(...)" or NIL.
std::string FormatAddressList(std::string_view value)
{
    std::string out;
    AddressScan scan;
    size_t start = 0;
    bool group = false;
    auto flush = [&](size_t end) {
        out += FormatAddress(value.substr(start, end - start));
        start = end + 1;
    };
    for (size_t i = 0; i < value.size(); ++i) {
        if (!scan.Step(value, i)) {
            continue;
        }
        char c = value[i];
        if (c == ',') {
            flush(i);
        } else if (c == ':' && !group) {
            std::string name(TrimBlanks(value.substr(start, i - start)));
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
            out += "(NIL NIL " + Imap4String(name) + " NIL)";
            group = true;
            start = i + 1;
        } else if (c == ';' && group) {
            flush(i);
            out += "(NIL NIL NIL NIL)";
            group = false;
        }
    }
    flush(value.size());
    if (group) {
        out += "(NIL NIL NIL NIL)";
    }
    return out.empty() ? std::string("NIL") : "(" + out + ")";
}

} // namespace

std::string FormatEnvelope(std::string_view header)
{
    std::array<std::string, kFields> values;
    ForEachField(header, 0, [&](const HeaderField& field) {
        for (size_t f = 0; f < kFields; ++f) {
            if (EqualsNoCase(field.name, kSpecs[f].name)) {
                // A later field replaces an earlier one of the same name.
                values[f] = field.value.substr(0, kSpecs[f].size - 1);
                return;
            }
        }
    });
    // The date without its weekday: the text after the first "," and the
    // character after it.
    std::string& date = values[kDate];
    size_t comma = date.find(',');
    if (comma != std::string::npos) {
        date.erase(0, std::min(date.size(), comma + 2));
    }
    std::string out = "(";
    out += NilOr(values[kDate]) + " " + NilOr(values[kSubject]);
    for (Field f : {kFrom, kSender, kReplyTo, kTo, kCc, kBcc}) {
        out += " " + (values[f].empty() ? std::string("NIL") : FormatAddressList(values[f]));
    }
    out += " " + NilOr(values[kInReplyTo]) + " " + NilOr(values[kMessageId]) + ")";
    return out;
}

std::string FetchEnvelope(std::string_view message)
{
    HeaderSplit split = SplitHeader(message, 0, message.size());
    return "ENVELOPE " + FormatEnvelope(message.substr(0, split.headerEnd));
}
