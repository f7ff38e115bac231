// Header fields, encoded words and the escape-aware finder of the text keys.
#include "access/imap4/search/text.h"

#include "common/codec/base64.h"
#include "platform/base/asciicase.h"

#include <cstring>

namespace {

constexpr char kEsc = '\x1b';

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The line at `pos` without its CR LF (or LF), and where the next begins.
std::string_view LineAt(std::string_view text, size_t pos, size_t* next)
{
    // For a pos inside the text, *next ends up past pos even on an empty or unterminated line, so
    // loops that step by it come to an end.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
        *next = text.size();
        end = text.size();
    } else {
        *next = end + 1;
    }
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// ESC, intermediate octets 0x20-0x2F, a final octet 0x30-0x7E: the length
// of the escape sequence at `pos`, and whether it selects a double-byte set.
size_t EscapeLength(std::string_view text, size_t pos, bool* wide)
{
    // ESC $ B is 3 long and wide, ESC ( B is 3 long and not wide. A broken sequence still counts
    // at least the ESC, so the caller moves on.
    size_t end = pos + 1;
    while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2f) {
        ++end;
    }
    if (end < text.size() && text[end] >= 0x30 && text[end] <= 0x7e) {
        ++end;
    }
    *wide = pos + 1 < text.size() && text[pos + 1] == '$';
    return end - pos;
}

bool FindIn(std::string_view run, const SearchNeedle& needle)
{
    if (needle.caseless) {
        return FoldLower(run).find(needle.text) != std::string::npos;
    }
    // A double-byte hit must start at an even offset, or it joins halves of two characters. In
    // F|K\8l the needle |K is found at 1 and passed over, while K\8l at 2 counts. The search goes
    // on one octet later, so overlapping places are not missed.
    for (size_t at = run.find(needle.text); at != std::string_view::npos; at = run.find(needle.text, at + 1)) {
        if (!needle.wide || at % 2 == 0) {
            return true;
        }
    }
    return false;
}

// One line, cut into runs at its escape sequences; each line starts in the
// single-byte set.
bool LineHolds(std::string_view line, const SearchNeedle& needle)
{
    bool wide = false;
    size_t start = 0;
    while (start <= line.size()) {
        size_t esc = line.find(kEsc, start);
        std::string_view run = line.substr(start, esc == std::string_view::npos ? std::string_view::npos : esc - start);
        // A run is searched only when it is of the needle's set, so the plain text F|K does not
        // hit the same octets inside JIS text.
        if (wide == needle.wide && FindIn(run, needle)) {
            return true;
        }
        if (esc == std::string_view::npos) {
            break;
        }
        start = esc + EscapeLength(line, esc, &wide);
    }
    return false;
}

} // namespace

void SplitSearchText(std::string_view message, std::string_view* header, std::string_view* body)
{
    size_t pos = 0;
    while (pos < message.size()) {
        size_t next = 0;
        // The first empty line ends the header and belongs to neither part. Without one the whole
        // message is header and the body is empty.
        if (LineAt(message, pos, &next).empty() && next > pos) {
            *header = message.substr(0, pos);
            *body = message.substr(next);
            return;
        }
        pos = next;
    }
    *header = message;
    *body = {};
}

std::vector<SearchField> ReadSearchFields(std::string_view header)
{
    std::vector<SearchField> fields;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t next = 0;
        std::string_view line = LineAt(header, pos, &next);
        pos = next;
        // A continuation keeps its leading blank, so "one" and " two" become "one two". A blank at
        // the start of the very first line has no field to join, so that line starts its own.
        if (!line.empty() && IsBlank(line[0]) && !fields.empty()) {
            fields.back().line.append(line);
            continue;
        }
        SearchField field;
        field.line.assign(line);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            size_t end = colon;
            while (end > 0 && IsBlank(line[end - 1])) {
                --end;
            }
            field.name = line.substr(0, end);
            // An offset into the line, not a pointer, so it still fits after later appends move
            // the string's storage.
            field.value = colon + 1;
        }
        fields.push_back(std::move(field));
    }
    // Decoding waits until all lines are joined, as a B word may stand on a continuation line.
    for (SearchField& field : fields) {
        if (field.line.find("=?") != std::string::npos) {
            std::string decoded = DecodeFirstBWord(field.line.substr(field.value));
            field.line.replace(field.value, std::string::npos, decoded);
        }
    }
    return fields;
}

std::string DecodeFirstBWord(std::string_view text)
{
    // "=?" charset "?" ("B" / "b") "?" encoded-text "?="
    for (size_t start = text.find("=?"); start != std::string_view::npos; start = text.find("=?", start + 2)) {
        size_t mark = text.find('?', start + 2);
        if (mark == std::string_view::npos) {
            break;
        }
        std::string_view charset = text.substr(start + 2, mark - start - 2);
        if (charset.empty() || charset.find_first_of(" \t") != std::string_view::npos ||
            mark + 2 >= text.size() || (text[mark + 1] != 'B' && text[mark + 1] != 'b') || text[mark + 2] != '?') {
            continue;
        }
        size_t end = text.find("?=", mark + 3);
        if (end == std::string_view::npos) {
            // With no "?=" from here on, no later word can be closed either, so the text stays as
            // it is.
            break;
        }
        std::string_view encoded = text.substr(mark + 3, end - mark - 3);
        // Four characters give three octets, and the 4 more leave room for an incomplete last
        // group: 20 characters get 5 * 3 + 4 = 19 octets.
        std::string decoded(encoded.size() / 4 * 3 + 4, '\0');
        int length = Base64Decode(encoded.data(), static_cast<int>(encoded.size()), decoded.data(),
                                  static_cast<int>(decoded.size()));
        decoded.resize(length > 0 ? static_cast<size_t>(length) : 0);
        std::string out(text.substr(0, start));
        out += decoded;
        out += text.substr(end + 2);
        return out;
    }
    return std::string(text);
}

SearchNeedle MakeSearchNeedle(std::string_view value, bool caseless)
{
    SearchNeedle needle;
    if (!value.empty() && value[0] == kEsc) {
        // From ESC $ B F|K\8l ESC ( B this leaves F|K\8l and sets wide. The text stops at the next
        // escape because LineHolds compares runs without their escapes.
        value.remove_prefix(EscapeLength(value, 0, &needle.wide));
        value = value.substr(0, value.find(kEsc));
    }
    needle.caseless = caseless;
    needle.text = caseless ? FoldLower(value) : std::string(value);
    return needle;
}

bool TextHolds(std::string_view text, const SearchNeedle& needle)
{
    // An empty value holds even in empty text, which lets HEADER X-Tag "" ask only whether the
    // field is there.
    if (needle.text.empty()) {
        return true;
    }
    // memchr must not get the null pointer that an empty view may hold.
    if (text.empty()) {
        return false;
    }
    // Searched in one piece, such a text can match a needle that spans a line break.
    if (std::memchr(text.data(), kEsc, text.size()) == nullptr) {
        // No escapes: all single-byte text, looked through at once.
        return !needle.wide && FindIn(text, needle);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = 0;
        std::string_view line = LineAt(text, pos, &next);
        if (LineHolds(line, needle)) {
            return true;
        }
        pos = next;
    }
    return false;
}

std::string_view SentDateText(std::string_view value)
{
    size_t pos = 0;
    while (pos < value.size() && IsBlank(value[pos])) {
        ++pos;
    }
    size_t word = pos;
    while (word < value.size() && IsAlpha(value[word])) {
        ++word;
    }
    // The word is dropped only when a comma follows it: "Tue,7 Jan 2003" becomes "7 Jan 2003",
    // while "someday" and "1 Jan 2003" stay whole.
    if (word > pos && word < value.size() && value[word] == ',') {
        pos = word + 1;
    }
    return value.substr(pos);
}
