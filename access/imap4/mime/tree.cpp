// ParseMime: one walk over the message into a tree of byte ranges. Each
// multipart is split at its own delimiter lines inside its own range, so
// a delimiter of an enclosing part also ends every part nested in it.
#include "access/imap4/mime/mime.h"

#include "access/imap4/mime/fields.h"
#include "platform/base/asciicase.h"

#include <cstring>

namespace {

// Parts refer to each other by index in tree->parts, because adding one may move the others; a
// reference to a part is good only until the next Add.
struct TreeBuilder {
    std::string_view text;
    MimeTree* tree;

    void Parse(size_t index, MimeRange range, bool digestChild);
    void ReadHeader(MimePart* part, bool digestChild);
    void SplitMultipart(size_t index, std::string_view boundary);
    size_t Add(unsigned depth)
    {
        tree->parts.emplace_back();
        tree->parts.back().depth = depth;
        return tree->parts.size() - 1;
    }
};

// Counts a last line without its line end as well: a, LF, b is 2 lines, a and LF is 1, and an
// empty body is 0.
size_t CountLines(std::string_view body)
{
    size_t lines = 0;
    const char* p = body.data();
    const char* end = p + body.size();
    while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        ++lines;
        if (!lf) {
            break;
        }
        p = static_cast<const char*>(lf) + 1;
    }
    return lines;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A line "--boundary" or "--boundary--", then blanks, then its line end or
// the end of the range. Sets *close for the second form.
bool IsDelimiter(std::string_view line, std::string_view boundary, bool* close)
{
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        line.compare(2, boundary.size(), boundary) != 0) {
        return false;
    }
    // What follows the boundary decides: with boundary b, the line --bc leaves c and is refused,
    // so one boundary may be the beginning of another. The line --b--x is refused too but has set
    // *close, which therefore counts only when the result is true.
    std::string_view rest = line.substr(boundary.size() + 2);
    *close = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
    if (*close) {
        rest.remove_prefix(2);
    }
    size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) {
        ++i;
    }
    rest.remove_prefix(i);
    return rest.empty() || rest == "\n" || rest == "\r\n";
}

// The end of a part's content that a delimiter line at `pos` follows: the
// line end before the delimiter belongs to the delimiter.
size_t ContentEnd(std::string_view text, size_t start, size_t pos)
{
    // The tests against start keep the length from going below zero when two delimiters follow
    // each other directly and the part is empty. Just one line end is taken: of two CRLFs before
    // the delimiter the first stays in the content.
    if (pos > start && text[pos - 1] == '\n') {
        --pos;
        if (pos > start && text[pos - 1] == '\r') {
            --pos;
        }
    }
    return pos;
}

void TreeBuilder::ReadHeader(MimePart* part, bool digestChild)
{
    std::string_view header = text.substr(part->header.offset, part->header.length);
    bool haveType = false;
    bool validType = false;
    // A return inside the callback leaves only the current field. Content-Type is settled by its
    // first occurrence, readable or not, while the other fields are settled by the first one that
    // gives a non-empty value.
    ForEachField(header, part->header.offset, [&](const HeaderField& field) {
        if (EqualsNoCase(field.name, "Content-Type")) {
            if (haveType) {
                return;
            }
            haveType = true;
            MimeFieldValue v = ParseMimeField(field.value);
            size_t slash = v.value.find('/');
            if (slash != std::string::npos) {
                std::string_view type = TrimBlanks(std::string_view(v.value).substr(0, slash));
                std::string_view subtype = TrimBlanks(std::string_view(v.value).substr(slash + 1));
                // The value a/b/c is refused for its second slash and text/pl ain for the inner
                // blank; blanks around the slash were trimmed before and do no harm.
                validType = !type.empty() && !subtype.empty() && subtype.find('/') == std::string_view::npos &&
                            type.find_first_of(" \t") == std::string_view::npos &&
                            subtype.find_first_of(" \t") == std::string_view::npos;
                if (validType) {
                    part->type = type;
                    part->subtype = subtype;
                }
            }
            // Kept even if the type was refused, so that a charset given with it survives into the
            // text/plain default below.
            part->params = std::move(v.params);
        } else if (EqualsNoCase(field.name, "Content-Transfer-Encoding")) {
            if (part->encoding.empty()) {
                part->encoding = StripComments(field.value);
            }
        } else if (EqualsNoCase(field.name, "Content-ID")) {
            if (part->id.empty()) {
                part->id = field.value;
            }
        } else if (EqualsNoCase(field.name, "Content-Description")) {
            if (part->description.empty()) {
                part->description = field.value;
            }
        } else if (EqualsNoCase(field.name, "Content-MD5")) {
            if (part->md5.empty()) {
                part->md5 = StripComments(field.value);
            }
        } else if (EqualsNoCase(field.name, "Content-Disposition")) {
            if (part->disposition.empty()) {
                MimeFieldValue v = ParseMimeField(field.value);
                part->disposition = v.value;
                part->dispositionParams = std::move(v.params);
            }
        } else if (EqualsNoCase(field.name, "Content-Language")) {
            if (part->language.empty()) {
                std::string tags = StripComments(field.value);
                size_t pos = 0;
                // Without a further comma, pos ends up one past the size and the loop stops. Empty
                // pieces are dropped: en,,ja gives en and ja.
                while (pos <= tags.size()) {
                    size_t comma = tags.find(',', pos);
                    if (comma == std::string::npos) {
                        comma = tags.size();
                    }
                    std::string_view tag = TrimBlanks(std::string_view(tags).substr(pos, comma - pos));
                    if (!tag.empty()) {
                        part->language.emplace_back(tag);
                    }
                    pos = comma + 1;
                }
            }
        }
    });
    if (!validType) {
        // RFC 2045: no or an unreadable Content-Type is text/plain in
        // US-ASCII; in a digest a part without one is a message.
        if (digestChild && !haveType) {
            part->type = "message";
            part->subtype = "rfc822";
        } else {
            part->type = "text";
            part->subtype = "plain";
            // The default charset is added only here, for a missing or refused type, and only if
            // none was given; a readable text/plain without a charset gets none. It goes ahead of
            // any kept parameters.
            bool charset = false;
            for (const MimeParam& p : part->params) {
                charset = charset || EqualsNoCase(p.name, "charset");
            }
            if (!charset) {
                part->params.insert(part->params.begin(), MimeParam{"charset", "us-ascii"});
            }
        }
    }
    if (part->encoding.empty()) {
        part->encoding = "7bit";
    }
}

void TreeBuilder::Parse(size_t index, MimeRange range, bool digestChild)
{
    HeaderSplit split = SplitHeader(text, range.offset, range.end());
    {
        MimePart& part = tree->parts[index];
        part.header = {range.offset, split.headerEnd - range.offset};
        part.body = {split.bodyStart, range.end() - split.bodyStart};
        part.lines = CountLines(text.substr(part.body.offset, part.body.length));
        ReadHeader(&part, digestChild);
    }
    MimePart& part = tree->parts[index];
    if (part.depth >= kMaxMimeDepth || tree->parts.size() >= kMaxMimeParts) {
        // At either limit the part keeps its header, type, body range and line count but gets no
        // children.
        return;
    }
    if (EqualsNoCase(part.type, "multipart")) {
        std::string boundary;
        for (const MimeParam& p : part.params) {
            if (EqualsNoCase(p.name, "boundary")) {
                // The first boundary parameter wins. It is copied, as SplitMultipart adds parts
                // and can move the parameters it came from.
                boundary = p.value;
                break;
            }
        }
        if (!boundary.empty()) {
            SplitMultipart(index, boundary);
        }
    } else if (EqualsNoCase(part.type, "message") && EqualsNoCase(part.subtype, "rfc822")) {
        // Copied before Add, which can leave the reference to this part dangling; from here on the
        // part is reached by index.
        MimeRange body = part.body;
        size_t child = Add(part.depth + 1);
        tree->parts[index].children.push_back(child);
        tree->parts[index].message = true;
        // The inner message fills exactly the body range of this part, and the digest default does
        // not pass on to it.
        Parse(child, body, false);
    }
}

void TreeBuilder::SplitMultipart(size_t index, std::string_view boundary)
{
    const MimeRange body = tree->parts[index].body;
    const unsigned depth = tree->parts[index].depth + 1;
    const bool digest = EqualsNoCase(tree->parts[index].subtype, "digest");
    const std::string_view bound = boundary;
    const size_t end = body.end();

    std::vector<MimeRange> ranges;
    size_t partStart = std::string::npos;  // none before the first delimiter
    size_t pos = body.offset;
    bool closed = false;
    while (pos < end) {
        size_t lineEnd = LineEnd(text, pos, end);
        bool close = false;
        if (text[pos] == '-' && IsDelimiter(text.substr(pos, lineEnd - pos), bound, &close)) {
            // Bytes before the first delimiter have no partStart and are dropped, as are those
            // after the closing one, where the loop ends.
            if (partStart != std::string::npos) {
                ranges.push_back({partStart, ContentEnd(text, partStart, pos) - partStart});
            }
            partStart = lineEnd;
            if (close) {
                closed = true;
                break;
            }
            // Counts the finished ranges, the parts already in the tree and the one just opened.
            // Parse comes here with fewer than kMaxMimeParts parts, so stopping at this point
            // keeps the total from passing the limit.
            if (ranges.size() + tree->parts.size() + 1 >= kMaxMimeParts) {
                break;  // the rest belongs to the last part
            }
        }
        pos = lineEnd;
    }
    if (!closed && partStart != std::string::npos) {
        // This tail keeps its last line end, as no delimiter claims it: x and CRLF stay 3 bytes,
        // where a delimited part would have 1.
        ranges.push_back({partStart, end - partStart});  // unterminated: to the end
    }
    if (ranges.empty()) {
        // Also reached when the first delimiter found is already the closing one.
        return;  // no delimiter: one body
    }
    // All parts are counted before any is read, so the nested ones see
    // what is left of the limit.
    tree->parts[index].multipart = true;
    // The children take consecutive indexes from here, and parts added deeper come after all of
    // them, so first + i still names child i during the recursion.
    size_t first = tree->parts.size();
    for (size_t i = 0; i < ranges.size(); ++i) {
        size_t child = Add(depth);  // may move the parts: index again after it
        tree->parts[index].children.push_back(child);
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        Parse(first + i, ranges[i], digest);
    }
}

} // namespace

MimeTree ParseMime(std::string_view message)
{
    MimeTree tree;
    tree.text = message;
    TreeBuilder builder{message, &tree};
    // The root is index 0 at depth 0 and exists even for an empty message.
    builder.Add(0);
    builder.Parse(0, {0, message.size()}, false);
    return tree;
}
