// The text a search key reads: the header as unfolded fields with their
// first Base64 encoded word decoded, the body, and a finder that passes over
// ISO-2022 escape sequences (JIS text of ISO-2022-JP mail).
#pragma once
#include <string>
#include <string_view>
#include <vector>

// One header field: its name (before ":", blanks before the colon dropped;
// empty for a header line without a colon) and the field as one line,
// continuation line ends removed, the first B word decoded in place.
struct SearchField {
    std::string_view name;
    std::string line;
    size_t value = 0; // where the text after ":" starts in line
};

// The header ends at the first empty line; the body is what follows that
// line. A message without an empty line is all header.
void SplitSearchText(std::string_view message, std::string_view* header, std::string_view* body);
std::vector<SearchField> ReadSearchFields(std::string_view header);

// The text with its first RFC 2047 "B" encoded word replaced by the decoded
// octets (later words, and "Q" words, stay as written).
std::string DecodeFirstBWord(std::string_view text);

// A value to look for. One that begins with an escape sequence is JIS text:
// the octets after the escape up to the next escape, looked for only in the
// double-byte runs of the text, on character bounds. Other values are looked
// for in the single-byte runs.
struct SearchNeedle {
    std::string text;
    bool wide = false;
    bool caseless = false;
};
SearchNeedle MakeSearchNeedle(std::string_view value, bool caseless);
bool TextHolds(std::string_view text, const SearchNeedle& needle);

// The date text of a Date field's value: a leading weekday and its comma
// passed over.
std::string_view SentDateText(std::string_view value);
