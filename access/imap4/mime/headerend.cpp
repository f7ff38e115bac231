// HeaderEndsWithin: whether a prefix of a message already holds its whole
// header, decided line by line as SplitHeader decides it.
#include "access/imap4/mime/fields.h"
#include "access/imap4/mime/mime.h"

bool HeaderEndsWithin(std::string_view prefix)
{
    size_t pos = 0;
    for (;;) {
        size_t lf = prefix.find('\n', pos);
        if (lf == std::string_view::npos) {
            return false;
        }
        std::string_view line = prefix.substr(pos, lf + 1 - pos);
        if (IsEmptyLine(line)) {
            return true;
        }
        bool continuation = line[0] == ' ' || line[0] == '\t';
        if (!continuation && !IsFieldLine(line)) {
            return true;
        }
        pos = lf + 1;
    }
}
