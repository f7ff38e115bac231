// Reading a header in place: its lines, its fields with their unfolded
// values, and the parameter lists of MIME fields. Shared by the readers of
// this library only.
#pragma once
#include "access/imap4/mime/mime.h"

#include <string>
#include <string_view>
#include <vector>

// The line that starts at `pos`: up to and including its LF, or to `end`.
size_t LineEnd(std::string_view text, size_t pos, size_t end);
// True for a line that holds only its line end (CR LF or LF).
bool IsEmptyLine(std::string_view line);
// True for a line that may start a header field: a name of printable
// characters other than ":", blanks, then ":".
bool IsFieldLine(std::string_view line);

// Where the header starting at `start` ends: `headerEnd` after the empty
// line that ends it (or at the first line that is neither a field nor a
// continuation, or at `end`), `bodyStart` where the body begins.
struct HeaderSplit {
    size_t headerEnd;
    size_t bodyStart;
};
HeaderSplit SplitHeader(std::string_view text, size_t start, size_t end);

// One field: its name as written (blanks before ":" removed), its lines as
// a range of the text, and its value unfolded (line ends removed, outer
// blanks trimmed).
struct HeaderField {
    std::string_view name;
    MimeRange lines;
    std::string value;
};
// Calls `visit` for each field of `header` in order, with its continuation
// lines; lines before the first field and lines that are not fields count
// as no field. `base` is added to every range.
template <typename Visit> void ForEachField(std::string_view header, size_t base, Visit visit);

// The text of a header field value with blanks at both ends removed.
std::string_view TrimBlanks(std::string_view text);

// A MIME field "value *(; name=value)": the value before the first ";"
// and the parameters after it, quotes removed; a parameter without "="
// or without a name is dropped.
struct MimeFieldValue {
    std::string value;
    std::vector<MimeParam> params;
};
MimeFieldValue ParseMimeField(std::string_view text);
// RFC 822 text with its comments removed and blanks trimmed.
std::string StripComments(std::string_view text);

template <typename Visit> void ForEachField(std::string_view header, size_t base, Visit visit)
{
    size_t pos = 0;
    const size_t end = header.size();
    while (pos < end) {
        size_t lineEnd = LineEnd(header, pos, end);
        std::string_view line = header.substr(pos, lineEnd - pos);
        if (IsEmptyLine(line) || !IsFieldLine(line)) {
            pos = lineEnd;
            continue;
        }
        size_t colon = line.find(':');
        HeaderField field;
        field.name = TrimBlanks(line.substr(0, colon));
        size_t fieldEnd = lineEnd;
        while (fieldEnd < end && (header[fieldEnd] == ' ' || header[fieldEnd] == '\t')) {
            fieldEnd = LineEnd(header, fieldEnd, end);
        }
        field.lines = {base + pos, fieldEnd - pos};
        std::string_view raw = header.substr(pos + colon + 1, fieldEnd - pos - colon - 1);
        field.value.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\n' || (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) {
                continue;
            }
            field.value.push_back(raw[i]);
        }
        field.value = std::string(TrimBlanks(field.value));
        visit(field);
        pos = fieldEnd;
    }
}
