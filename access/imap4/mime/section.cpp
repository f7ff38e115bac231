// FetchBodySection: a body section named by part numbers and a text
// specifier, resolved to byte ranges of the message, with partial ranges.
#include "access/imap4/mime/mime.h"

#include <algorithm>

namespace {

// Resolves a FETCH item to byte ranges of the message and sends those ranges in bounded chunks.
// FetchBodySection picks the ranges from the part tree, cuts them when the item is partial, and
// then writes the literal's length from what is left, so the cut must come before the prefix. The
// result holds offsets and no text, so SendSectionChunks must be given the message the tree was
// parsed from.
constexpr size_t kNone = static_cast<size_t>(-1);

// Part `number` of the message `index`: a part of its multipart body, or
// for any other body only 1, the message's own body.
size_t PartOfMessage(const MimeTree& tree, size_t index, unsigned number)
{
    const MimePart& message = tree.parts[index];
    if (message.multipart) {
        // Parts count from 1 and children from 0; number 0 has to be refused first, or number - 1
        // would wrap.
        return number >= 1 && number <= message.children.size() ? message.children[number - 1] : kNone;
    }
    return number == 1 ? index : kNone;
}

// The path must not be empty, as path[0] is read unchecked; Resolve answers the empty path itself.
size_t FindPart(const MimeTree& tree, const std::vector<unsigned>& path)
{
    size_t index = PartOfMessage(tree, 0, path[0]);
    for (size_t i = 1; i < path.size() && index != kNone; ++i) {
        const MimePart& part = tree.parts[index];
        // The message inside takes no number of its own. For 2.1 with a message as part 2, the 1
        // is applied to the inner message and gives its body if that is not multipart.
        if (part.message) {
            index = PartOfMessage(tree, part.children[0], path[i]);
        } else if (part.multipart && path[i] >= 1 && path[i] <= part.children.size()) {
            index = part.children[path[i] - 1];
        } else {
            index = kNone;
        }
    }
    return index;
}

void Add(std::vector<MimeRange>* ranges, MimeRange range)
{
    // Empty ranges are dropped, so an empty section leaves the list empty and only the return
    // value tells it from a missing one.
    if (range.length > 0) {
        ranges->push_back(range);
    }
}

// The text specifier applied to the message `index`.
bool MessageText(const MimeTree& tree, size_t index, const FetchSectionRef& ref, std::vector<MimeRange>* out)
{
    const MimePart& message = tree.parts[index];
    std::string_view header = tree.text.substr(message.header.offset, message.header.length);
    switch (ref.text) {
    case SectionText::Header:
        Add(out, message.header);
        return true;
    case SectionText::HeaderFields:
        *out = FetchHeaderLines(header, 1, ref.fields, message.header.offset);
        return true;
    case SectionText::HeaderFieldsNot:
        *out = FetchHeaderLines(header, 2, ref.fields, message.header.offset);
        return true;
    case SectionText::Text:
        Add(out, message.body);
        return true;
    default:
        return false;
    }
}

bool Resolve(const MimeTree& tree, const FetchItem& item, std::vector<MimeRange>* out)
{
    const MimePart& top = tree.parts[0];
    switch (item.kind) {
    case FetchAtt::Rfc822:
        Add(out, {0, tree.text.size()});
        return true;
    case FetchAtt::Rfc822Header:
        Add(out, top.header);
        return true;
    case FetchAtt::Rfc822Text:
        Add(out, top.body);
        return true;
    case FetchAtt::BodySection:
        break;
    default:
        return false;
    }
    const FetchSectionRef& ref = item.section;
    if (ref.invalid) {
        return false;
    }
    if (ref.part.empty()) {
        if (ref.text == SectionText::Whole) {
            Add(out, {0, tree.text.size()});
            return true;
        }
        return MessageText(tree, 0, ref, out);
    }
    size_t index = FindPart(tree, ref.part);
    if (index == kNone) {
        return false;
    }
    const MimePart& part = tree.parts[index];
    switch (ref.text) {
    // With a part number the whole is the body alone; without one it includes the header.
    case SectionText::Whole:
        Add(out, part.body);
        return true;
    case SectionText::Mime:
        Add(out, part.header);
        return true;
    default:
        // HEADER and TEXT below a part number only for an encapsulated message.
        return part.message && MessageText(tree, part.children[0], ref, out);
    }
}

// Keeps the bytes [origin, origin + count) of the ranges' concatenation.
void Cut(std::vector<MimeRange>* ranges, size_t origin, size_t count)
{
    std::vector<MimeRange> kept;
    size_t at = 0;  // offset of the current range in the concatenation
    size_t stop = origin + count;
    for (const MimeRange& r : *ranges) {
        // b and e are positions in the concatenation. With ranges {100, 10} and {200, 10}, origin
        // 5 and count 10, the first gives b 5, e 10 and keeps {105, 5}; the second starts at 10,
        // gives e 15 and keeps {200, 5}.
        size_t b = std::max(at, origin);
        size_t e = std::min(at + r.length, stop);
        // Ranges outside the window give b >= e. An origin past the end therefore leaves nothing,
        // and the answer announces {0} rather than a missing section.
        if (b < e) {
            kept.push_back({r.offset + (b - at), e - b});
        }
        at += r.length;
    }
    *ranges = std::move(kept);
}

} // namespace

size_t FetchSection::size() const
{
    size_t total = 0;
    for (const MimeRange& r : ranges) {
        total += r.length;
    }
    return total;
}

FetchSection FetchBodySection(const MimeTree& tree, const FetchItem& item)
{
    FetchSection section;
    std::string name = FetchItemName(item);
    if (tree.parts.empty() || !Resolve(tree, item, &section.ranges)) {
        // No such section: an empty line as the literal.
        section.ranges.clear();
        section.missing = true;
        // The {2} counts the last CRLF, which already stands in the prefix, so size() stays 0 and
        // there is nothing left to send.
        section.prefix = name + " {2}\r\n\r\n";
        return section;
    }
    if (item.partial) {
        Cut(&section.ranges, item.origin, item.count);
    }
    section.prefix = name + " {" + std::to_string(section.size()) + "}\r\n";
    return section;
}

bool SendSectionChunks(std::string_view message, const FetchSection& section,
                       const std::function<bool(std::string_view)>& send, size_t limit)
{
    // Limits 0 and 1 both give 1: with a max of 0 the loop below would send empty chunks forever.
    const size_t max = limit > 1 ? limit - 1 : 1;
    std::string buffer;
    for (const MimeRange& r : section.ranges) {
        std::string_view bytes = message.substr(r.offset, r.length);
        while (!bytes.empty()) {
            // Bytes may bypass the buffer only while it is empty, or they would overtake the ones
            // waiting in it.
            if (buffer.empty() && bytes.size() >= max) {
                if (!send(bytes.substr(0, max))) {
                    return false;
                }
                bytes.remove_prefix(max);
                continue;
            }
            size_t take = std::min(bytes.size(), max - buffer.size());
            buffer.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (buffer.size() == max) {
                if (!send(buffer)) {
                    return false;
                }
                buffer.clear();
            }
        }
    }
    return buffer.empty() || send(buffer);
}
