// Line reader of request messages (see bodylines.h).
#include "delivery/lists/requests/bodylines.h"

#include <algorithm>
#include <cstring>

bool BodyLineReader::Fill()
{
    pos_ = 0;
    end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    return end_ > 0;
}

bool BodyLineReader::Next(std::string* line, std::size_t* length)
{
    line->clear();
    *length = 0;
    bool any = false;
    char last = '\0';
    while (pos_ < end_ || Fill()) {
        any = true;
        const char* start = buffer_ + pos_;
        const void* lf = std::memchr(start, '\n', end_ - pos_);
        std::size_t n = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : end_ - pos_;
        // One more than is kept, so that a CR ending the line can go.
        if (line->size() <= kKeptChars) {
            line->append(start, std::min(n, kKeptChars + 1 - line->size()));
        }
        if (n > 0) {
            last = start[n - 1];
        }
        *length += n;
        pos_ += n;
        if (lf) {
            ++pos_;
            break;
        }
    }
    if (!any) {
        return false;
    }
    if (last == '\r') {
        --*length;
        if (line->size() > *length) {
            line->resize(*length);
        }
    }
    if (line->size() > kKeptChars) {
        line->resize(kKeptChars);
    }
    return true;
}
