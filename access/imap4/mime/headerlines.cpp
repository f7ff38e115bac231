// FetchHeaderLines: the lines of a header, or of the named fields only, or
// of all fields but those.
#include "access/imap4/mime/fields.h"
#include "access/imap4/mime/mime.h"
#include "platform/base/asciicase.h"

namespace {

bool Named(std::string_view line, const std::vector<std::string>& names)
{
    if (!IsFieldLine(line)) {
        return false;
    }
    std::string_view name = TrimBlanks(line.substr(0, line.find(':')));
    for (const std::string& n : names) {
        if (EqualsNoCase(name, n)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<MimeRange> FetchHeaderLines(std::string_view header, int mode, const std::vector<std::string>& names,
                                        size_t base)
{
    std::vector<MimeRange> out;
    auto select = [&](size_t pos, size_t end) {
        if (!out.empty() && out.back().end() == base + pos) {
            out.back().length += end - pos;
        } else {
            out.push_back({base + pos, end - pos});
        }
    };
    if (mode == 0) {
        if (!header.empty()) {
            select(0, header.size());
        }
        return out;
    }
    bool matched = false;  // the decision of the field a continuation belongs to
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = LineEnd(header, pos, header.size());
        std::string_view line = header.substr(pos, end - pos);
        bool take;
        if (IsEmptyLine(line)) {
            take = true;
        } else {
            if (line[0] != ' ' && line[0] != '\t') {
                matched = Named(line, names);
            }
            take = mode == 1 ? matched : !matched;
        }
        if (take) {
            select(pos, end);
        }
        pos = end;
    }
    return out;
}
