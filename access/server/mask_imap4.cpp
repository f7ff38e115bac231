// The IMAP4 credential mask of traces: a LOGIN line keeps its user name,
// an AUTHENTICATE line its mechanism.
#include "access/server/io.h"

#include <strings.h>

#include <cstring>

namespace {

// The end of the word from `pos` (up to a blank or the line's end).
size_t WordEnd(const char* line, size_t length, size_t pos)
{
    while (pos < length && line[pos] != ' ') {
        ++pos;
    }
    return pos;
}

// The end of one argument from `pos`: a quoted string with its escapes, a
// literal's "{n}", or an atom.
size_t ArgumentEnd(const char* line, size_t length, size_t pos)
{
    if (pos < length && line[pos] == '"') {
        for (size_t i = pos + 1; i < length; ++i) {
            if (line[i] == '\\') {
                ++i;
            } else if (line[i] == '"') {
                return i + 1;
            }
        }
        return length;
    }
    return WordEnd(line, length, pos);
}

bool WordIs(const char* line, size_t start, size_t end, const char* word)
{
    size_t n = std::strlen(word);
    return end - start == n && strncasecmp(line + start, word, n) == 0;
}

void MaskLine(const char* line, size_t length, std::string* out)
{
    size_t tagEnd = WordEnd(line, length, 0);
    if (tagEnd >= length) {
        out->append(line, length);
        return;
    }
    size_t commandStart = tagEnd + 1;
    size_t commandEnd = WordEnd(line, length, commandStart);
    bool login = WordIs(line, commandStart, commandEnd, "LOGIN");
    bool authenticate = WordIs(line, commandStart, commandEnd, "AUTHENTICATE");
    if ((!login && !authenticate) || commandEnd >= length) {
        out->append(line, length);
        return;
    }
    size_t keepEnd = login ? ArgumentEnd(line, length, commandEnd + 1) : WordEnd(line, length, commandEnd + 1);
    out->append(line, keepEnd);
    if (keepEnd < length) {
        out->append(" ****");
    }
}

} // namespace

std::string MaskImap4Credentials(const char* text, size_t length) { return MaskEachLine(text, length, MaskLine); }
