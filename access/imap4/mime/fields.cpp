// Header lines, fields and MIME parameter lists read in place.
#include "access/imap4/mime/fields.h"

#include <cstring>

size_t LineEnd(std::string_view text, size_t pos, size_t end)
{
    const void* lf = std::memchr(text.data() + pos, '\n', end - pos);
    return lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1 : end;
}

bool IsEmptyLine(std::string_view line)
{
    return line == "\r\n" || line == "\n";
}

bool IsFieldLine(std::string_view line)
{
    // The obsolete form with blanks between the name and ":" counts too.
    size_t i = 0;
    while (i < line.size() && line[i] > 32 && line[i] < 127 && line[i] != ':') {
        ++i;
    }
    size_t name = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    return i < line.size() && line[i] == ':' && (name > 0 || i == 0);
}

HeaderSplit SplitHeader(std::string_view text, size_t start, size_t end)
{
    size_t pos = start;
    while (pos < end) {
        size_t lineEnd = LineEnd(text, pos, end);
        std::string_view line = text.substr(pos, lineEnd - pos);
        if (IsEmptyLine(line)) {
            return {lineEnd, lineEnd};
        }
        bool continuation = line[0] == ' ' || line[0] == '\t';
        if (!continuation && !IsFieldLine(line)) {
            // No empty line: the body starts with the first line that is
            // not part of a header.
            return {pos, pos};
        }
        pos = lineEnd;
    }
    return {end, end};
}

std::string_view TrimBlanks(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0;
    size_t e = text.size();
    while (b < e && blank(text[b])) {
        ++b;
    }
    while (e > b && blank(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

std::string StripComments(std::string_view text)
{
    std::string out;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && (quoted || depth > 0) && i + 1 < text.size()) {
            if (depth == 0) {
                out.push_back(c);
                out.push_back(text[i + 1]);
            }
            ++i;
            continue;
        }
        if (quoted) {
            quoted = c != '"';
        } else if (c == '(') {
            ++depth;
            continue;
        } else if (c == ')' && depth > 0) {
            --depth;
            continue;
        } else if (depth == 0 && c == '"') {
            quoted = true;
        }
        if (depth == 0) {
            out.push_back(c);
        }
    }
    return std::string(TrimBlanks(out));
}

namespace {

// A parameter value without its quotes and quoting backslashes.
std::string Unquote(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::string(value);
    }
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) {
            ++i;
        }
        out.push_back(value[i]);
    }
    return out;
}

// The end of the ";"-separated item starting at `pos`; a ";" inside a
// quoted string does not count.
size_t ItemEnd(std::string_view text, size_t pos)
{
    bool quoted = false;
    for (size_t i = pos; i < text.size(); ++i) {
        char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            return i;
        }
    }
    return text.size();
}

} // namespace

MimeFieldValue ParseMimeField(std::string_view text)
{
    MimeFieldValue out;
    size_t end = ItemEnd(text, 0);
    out.value = StripComments(text.substr(0, end));
    while (end < text.size()) {
        size_t start = end + 1;
        end = ItemEnd(text, start);
        std::string_view item = text.substr(start, end - start);
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string name = StripComments(item.substr(0, eq));
        if (name.empty()) {
            continue;
        }
        // RFC 2045 allows comments around a value: "us-ascii (Plain text)".
        out.params.push_back({std::move(name), Unquote(StripComments(item.substr(eq + 1)))});
    }
    return out;
}
