// ExpandFetchMacro: the RFC 3501 fetch-att grammar, with the macros as the
// whole item text and the RFC822.PEEK forms the server has always taken.
#include "access/imap4/mime/fetchatt.h"

#include "access/imap4/args.h"
#include "platform/base/asciicase.h"

namespace {

struct Keyword {
    const char* name;
    FetchAtt kind;
    bool peek;
};

constexpr Keyword kKeywords[] = {
    {"UID", FetchAtt::Uid, false},
    {"FLAGS", FetchAtt::Flags, false},
    {"INTERNALDATE", FetchAtt::InternalDate, false},
    {"RFC822.SIZE", FetchAtt::Rfc822Size, false},
    {"ENVELOPE", FetchAtt::Envelope, false},
    {"BODY", FetchAtt::Body, false},
    {"BODYSTRUCTURE", FetchAtt::BodyStructure, false},
    {"RFC822", FetchAtt::Rfc822, false},
    {"RFC822.PEEK", FetchAtt::Rfc822, true},
    {"RFC822.HEADER", FetchAtt::Rfc822Header, true},
    {"RFC822.TEXT", FetchAtt::Rfc822Text, false},
    {"RFC822.TEXT.PEEK", FetchAtt::Rfc822Text, true},
};

struct Macro {
    const char* name;
    std::vector<FetchAtt> items;
};

const Macro kMacros[] = {
    {"ALL", {FetchAtt::Flags, FetchAtt::InternalDate, FetchAtt::Rfc822Size, FetchAtt::Envelope}},
    {"FAST", {FetchAtt::Flags, FetchAtt::InternalDate, FetchAtt::Rfc822Size}},
    {"FULL", {FetchAtt::Flags, FetchAtt::InternalDate, FetchAtt::Rfc822Size, FetchAtt::Envelope, FetchAtt::Body}},
};

bool NameChar(unsigned char c)
{
    return Imap4Args::IsAtomChar(c) && c != '[' && c != '<';
}

// Takes `word` (any case) when it is next and followed by `next`.
bool Word(Imap4Args* in, std::string_view word, char next)
{
    std::string_view rest = in->Rest();
    if (rest.size() <= word.size() || !EqualsNoCase(rest.substr(0, word.size()), word) || rest[word.size()] != next) {
        return false;
    }
    in->Seek(in->Offset() + word.size());
    return true;
}

// header-list: "(" header-fld-name *(SP header-fld-name) ")".
bool HeaderList(Imap4Args* in, std::vector<std::string>* names)
{
    if (!in->Consume('(')) {
        return false;
    }
    do {
        std::optional<std::string> name = in->AString();
        if (!name) {
            return false;
        }
        names->push_back(std::move(*name));
    } while (in->Space());
    return in->Consume(')');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The section text inside the brackets, up to the "]". False when the text is
// not one; *broken when it names HEADER.FIELDS with a malformed list.
bool SectionRef(Imap4Args* in, FetchSectionRef* ref, bool* broken)
{
    bool textFollows = false;
    while (IsDigit(in->Peek())) {
        std::optional<unsigned> n = in->Number();
        if (!n || *n == 0) {
            return false;
        }
        ref->part.push_back(*n);
        if (!in->Consume('.')) {
            break;
        }
        textFollows = !IsDigit(in->Peek());
        if (textFollows) {
            break;
        }
    }
    if (in->Peek() == ']' && !textFollows) {
        return true;
    }
    if (!ref->part.empty() && !textFollows) {
        return false;
    }
    bool negated = Word(in, "HEADER.FIELDS.NOT", ' ');
    if (negated || Word(in, "HEADER.FIELDS", ' ')) {
        ref->text = negated ? SectionText::HeaderFieldsNot : SectionText::HeaderFields;
        *broken = !in->Space() || !HeaderList(in, &ref->fields);
        return !*broken;
    }
    if (Word(in, "HEADER", ']')) {
        ref->text = SectionText::Header;
    } else if (Word(in, "TEXT", ']')) {
        ref->text = SectionText::Text;
    } else if (!ref->part.empty() && Word(in, "MIME", ']')) {
        ref->text = SectionText::Mime;
    } else {
        return false;
    }
    return true;
}

// Whether a text that names no section can go back in the answer as it
// came: 7-bit atom characters only, so no blank, parenthesis, quote or
// literal of the client's ever unbalances the FETCH response.
bool Echoable(std::string_view raw)
{
    for (unsigned char c : raw) {
        if (c >= 0x80 || !Imap4Args::IsAtomChar(c)) {
            return false;
        }
    }
    return true;
}

// The section after "[" up to and with its "]". A text that is no
// section ("0", "X") still makes an item, one that names nothing;
// false for a broken field list, no "]" or a text not fit to echo.
bool Section(Imap4Args* in, FetchSectionRef* ref)
{
    size_t start = in->Offset();
    bool broken = false;
    if (SectionRef(in, ref, &broken) && in->Consume(']')) {
        return true;
    }
    if (broken) {
        return false;
    }
    in->Seek(start);
    size_t close = in->Rest().find(']');
    if (close == std::string_view::npos || !Echoable(in->Rest().substr(0, close))) {
        return false;
    }
    *ref = FetchSectionRef{};
    ref->invalid = true;
    ref->raw = std::string(in->Rest().substr(0, close));
    in->Seek(start + close + 1);
    return true;
}

// Skips to and past `close`; false when it never comes.
bool SkipPast(Imap4Args* in, char close)
{
    size_t at = in->Rest().find(close);
    if (at == std::string_view::npos) {
        return false;
    }
    in->Seek(in->Offset() + at + 1);
    return true;
}

// One fetch-att.
bool Item(Imap4Args* in, FetchItem* item)
{
    std::string_view rest = in->Rest();
    size_t start = in->Offset();
    size_t length = 0;
    while (length < rest.size() && NameChar(static_cast<unsigned char>(rest[length]))) {
        ++length;
    }
    std::string_view name = rest.substr(0, length);
    if (name.empty()) {
        return false;
    }
    in->Seek(start + length);
    item->kind = FetchAtt::Unknown;
    if (in->Peek() == '[') {
        in->Consume('[');
        bool body = EqualsNoCase(name, "BODY");
        if (body || EqualsNoCase(name, "BODY.PEEK")) {
            item->kind = FetchAtt::BodySection;
            item->peek = !body;
            if (!Section(in, &item->section)) {
                return false;
            }
        } else if (!SkipPast(in, ']')) {
            return false;
        }
    } else {
        for (const Keyword& k : kKeywords) {
            if (EqualsNoCase(name, k.name)) {
                item->kind = k.kind;
                item->peek = k.peek;
                break;
            }
        }
    }
    if (in->Peek() == '<') {
        in->Consume('<');
        if (item->kind == FetchAtt::BodySection || item->kind == FetchAtt::Rfc822) {
            std::optional<unsigned> origin = in->Number();
            std::optional<unsigned> count;
            if (!origin || !in->Consume('.') || !(count = in->Number()) || !in->Consume('>')) {
                return false;
            }
            item->partial = true;
            item->origin = *origin;
            item->count = *count;
        } else if (item->kind != FetchAtt::Unknown || !SkipPast(in, '>')) {
            return false;
        }
    }
    item->text = std::string(rest.substr(0, in->Offset() - start));
    return true;
}

} // namespace

FetchParse ExpandFetchMacro(std::string_view text, bool uidMode, std::vector<FetchItem>* items)
{
    std::vector<FetchItem> out;
    bool macro = false;
    for (const Macro& m : kMacros) {
        if (EqualsNoCase(text, m.name)) {
            for (FetchAtt kind : m.items) {
                FetchItem item;
                item.kind = kind;
                item.text = FetchItemName(item);
                out.push_back(std::move(item));
            }
            macro = true;
        }
    }
    if (!macro) {
        Imap4Args in(text);
        if (in.Consume('(')) {
            while (true) {
                while (in.Space()) {
                }
                if (in.Peek() == ')' || in.AtEnd()) {
                    break;
                }
                FetchItem item;
                if (!Item(&in, &item) || (in.Peek() != ' ' && in.Peek() != ')')) {
                    return FetchParse::Bad;
                }
                out.push_back(std::move(item));
            }
            if (!in.Consume(')') || !in.AtEnd() || out.empty()) {
                return FetchParse::Bad;
            }
        } else {
            FetchItem item;
            if (!Item(&in, &item) || !in.AtEnd()) {
                return FetchParse::Bad;
            }
            out.push_back(std::move(item));
        }
    }
    if (uidMode) {
        bool haveUid = false;
        for (const FetchItem& item : out) {
            haveUid = haveUid || item.kind == FetchAtt::Uid;
        }
        if (!haveUid) {
            FetchItem uid;
            uid.kind = FetchAtt::Uid;
            uid.text = "UID";
            out.push_back(std::move(uid));
        }
    }
    if (out.size() > kMaxFetchItems) {
        return FetchParse::TooComplex;
    }
    *items = std::move(out);
    return FetchParse::Ok;
}

namespace {

// A field name as the client may have sent it: an atom when it is one.
std::string FieldName(const std::string& name)
{
    bool atom = !name.empty();
    for (unsigned char c : name) {
        atom = atom && Imap4Args::IsAStringChar(c);
    }
    return atom ? name : Imap4String(name);
}

std::string SectionName(const FetchSectionRef& ref)
{
    if (ref.invalid) {
        return ref.raw;
    }
    std::string out;
    for (unsigned n : ref.part) {
        out += (out.empty() ? "" : ".") + std::to_string(n);
    }
    const char* text = nullptr;
    switch (ref.text) {
    case SectionText::Whole:
        return out;
    case SectionText::Header:
        text = "HEADER";
        break;
    case SectionText::HeaderFields:
        text = "HEADER.FIELDS";
        break;
    case SectionText::HeaderFieldsNot:
        text = "HEADER.FIELDS.NOT";
        break;
    case SectionText::Text:
        text = "TEXT";
        break;
    case SectionText::Mime:
        text = "MIME";
        break;
    }
    out += (out.empty() ? "" : ".") + std::string(text);
    if (ref.text == SectionText::HeaderFields || ref.text == SectionText::HeaderFieldsNot) {
        out += " (";
        for (size_t i = 0; i < ref.fields.size(); ++i) {
            out += (i > 0 ? " " : "") + FieldName(ref.fields[i]);
        }
        out += ")";
    }
    return out;
}

} // namespace

std::string FetchItemName(const FetchItem& item)
{
    std::string name;
    switch (item.kind) {
    case FetchAtt::Unknown:
        return item.text;
    case FetchAtt::Uid:
        return "UID";
    case FetchAtt::Flags:
        return "FLAGS";
    case FetchAtt::InternalDate:
        return "INTERNALDATE";
    case FetchAtt::Rfc822Size:
        return "RFC822.SIZE";
    case FetchAtt::Envelope:
        return "ENVELOPE";
    case FetchAtt::Body:
        return "BODY";
    case FetchAtt::BodyStructure:
        return "BODYSTRUCTURE";
    case FetchAtt::Rfc822Header:
        return "RFC822.HEADER";
    case FetchAtt::Rfc822Text:
        return "BODY[TEXT]";
    case FetchAtt::Rfc822:
        name = "BODY[]";
        break;
    case FetchAtt::BodySection:
        name = "BODY[" + SectionName(item.section) + "]";
        break;
    }
    if (item.partial) {
        name += "<" + std::to_string(item.origin) + ">";
    }
    return name;
}

bool FetchItemMarksSeen(const FetchItem& item)
{
    return !item.peek && (item.kind == FetchAtt::BodySection || item.kind == FetchAtt::Rfc822 ||
                          item.kind == FetchAtt::Rfc822Text);
}
