// FetchBodyStructure: the tree written as RFC 3501's body, with every
// parameter and all numbers; BODY leaves out the extension data.
#include "access/imap4/args.h"
#include "access/imap4/mime/mime.h"
#include "platform/base/asciicase.h"

namespace {

// Writes the part tree as the nested list of a BODY or BODYSTRUCTURE answer. FetchBodyStructure
// starts Write at part 0, and Write calls itself for the children of a multipart and for the
// message inside an encapsulated one, all appending to one string, so the order of the appends is
// the order of the fields. The helpers give NIL for an absent value, because a client reads the
// fields by position and a skipped one would shift the rest.
std::string NString(const std::string& text)
{
    return text.empty() ? std::string("NIL") : Imap4String(text);
}

std::string ParamList(const std::vector<MimeParam>& params)
{
    if (params.empty()) {
        return "NIL";
    }
    std::string out = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += Imap4String(params[i].name);
        out += ' ';
        out += Imap4String(params[i].value);
    }
    out += ')';
    return out;
}

std::string Disposition(const MimePart& part)
{
    if (part.disposition.empty()) {
        return "NIL";
    }
    // The parameters are written even when there are none, as in ("inline" NIL), so the list keeps
    // its two fields.
    return "(" + Imap4String(part.disposition) + " " + ParamList(part.dispositionParams) + ")";
}

std::string Language(const MimePart& part)
{
    if (part.language.empty()) {
        return "NIL";
    }
    if (part.language.size() == 1) {
        return Imap4String(part.language[0]);
    }
    std::string out = "(";
    for (size_t i = 0; i < part.language.size(); ++i) {
        out += (i > 0 ? " " : "") + Imap4String(part.language[i]);
    }
    return out + ")";
}

void Write(const MimeTree& tree, size_t index, bool extended, std::string* out)
{
    const MimePart& part = tree.parts[index];
    *out += '(';
    if (part.multipart) {
        // The children follow each other without a blank, and the multipart's own type is not
        // written: the lists in front of the subtype tell it.
        for (size_t child : part.children) {
            Write(tree, child, extended, out);
        }
        *out += ' ';
        *out += Imap4String(part.subtype);
        if (extended) {
            *out += ' ' + ParamList(part.params) + ' ' + Disposition(part) + ' ' + Language(part);
        }
        *out += ')';
        return;
    }
    if (!part.message && EqualsNoCase(part.type, "message") && EqualsNoCase(part.subtype, "rfc822")) {
        // A message not descended into: an entry without envelope would
        // break the grammar, so it goes out as opaque data.
        *out += "\"application\" \"octet-stream\"";
    } else {
        *out += Imap4String(part.type) + ' ' + Imap4String(part.subtype);
    }
    *out += ' ' + ParamList(part.params) + ' ' + NString(part.id) + ' ' + NString(part.description) + ' ' +
            Imap4String(part.encoding) + ' ' + std::to_string(part.body.length);
    // The flag decides, not the type, in step with the branch above: a message/rfc822 without the
    // flag went out as application/octet-stream, which takes neither an envelope nor an inner
    // structure.
    if (part.message) {
        size_t inner = part.children[0];
        const MimePart& message = tree.parts[inner];
        *out += ' ' + FormatEnvelope(tree.text.substr(message.header.offset, message.header.length)) + ' ';
        Write(tree, inner, extended, out);
        *out += ' ' + std::to_string(part.lines);
    } else if (EqualsNoCase(part.type, "text")) {
        *out += ' ' + std::to_string(part.lines);
    }
    if (extended) {
        *out += ' ' + NString(part.md5) + ' ' + Disposition(part) + ' ' + Language(part);
    }
    *out += ')';
}

} // namespace

std::string FetchBodyStructure(const MimeTree& tree, bool extended)
{
    // An empty tree is answered like an empty message. The call ends after one step because
    // ParseMime gives at least one part.
    if (tree.parts.empty()) {
        return FetchBodyStructure(ParseMime({}), extended);
    }
    std::string out = extended ? "BODYSTRUCTURE " : "BODY ";
    Write(tree, 0, extended, &out);
    return out;
}
