// The list message (see listmessage.h).
#include "delivery/lists/listmessage.h"

#include "delivery/spool/writeall.h"

#include "platform/base/asciicase.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Enough of a line's start to tell every replaced name.
constexpr std::size_t kDecideBytes = 32;
constexpr std::size_t kFlushBytes = 65536;

class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    bool Add(const char* data, std::size_t size)
    {
        buffer_.append(data, size);
        return buffer_.size() < kFlushBytes || Flush();
    }
    bool Add(const std::string& text) { return Add(text.data(), text.size()); }
    bool Flush()
    {
        bool ok = buffer_.empty() || WriteAll(fd_, buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

private:
    int fd_;
    std::string buffer_;
};

// The header, one line at a time: each line's start is gathered until it
// ends or tells enough, then the line is kept or dropped as a whole.
class HeaderFilter {
public:
    HeaderFilter(Output* out, const ListHeaderValues& values) : out_(out), values_(values) {}

    // Takes bytes of the message; *used is how many belong to the header.
    bool Take(const char* data, std::size_t size, std::size_t* used)
    {
        std::size_t i = 0;
        while (i < size && !done_) {
            if (!inLine_) {
                while (i < size && start_.size() < kDecideBytes && (start_.empty() || start_.back() != '\n')) {
                    start_ += data[i++];
                }
                if (start_.back() != '\n' && start_.size() < kDecideBytes) {
                    break; // more of the line's start to come
                }
                if (!Decide()) {
                    return false;
                }
                continue;
            }
            std::size_t end = i;
            while (end < size && data[end] != '\n') {
                ++end;
            }
            bool ends = end < size;
            if (ends) {
                ++end;
            }
            if (keep_) {
                if (!out_->Add(data + i, end - i)) {
                    return false;
                }
                keptEnded_ = ends;
            }
            i = end;
            inLine_ = !ends;
        }
        *used = i;
        return true;
    }

    // At the end of the message, while still in the header.
    bool Finish()
    {
        if (done_) {
            return true;
        }
        if (!start_.empty() && !Decide()) {
            return false;
        }
        if (done_) {
            return true;
        }
        if (!keptEnded_ && !out_->Add("\r\n", 2)) {
            return false;
        }
        return (!values_.extend || out_->Add(ListHeaderLines(values_))) && out_->Add("\r\n", 2);
    }

    bool done() const { return done_; }

private:
    // The fate of the line whose start is in start_.
    bool Decide()
    {
        const bool ended = start_.back() == '\n';
        if (ended && (start_ == "\n" || start_ == "\r\n")) {
            done_ = true;
            bool ok = (!values_.extend || out_->Add(ListHeaderLines(values_))) && out_->Add(start_);
            start_.clear();
            return ok;
        }
        const bool folded = start_[0] == ' ' || start_[0] == '\t';
        keep_ = folded ? keep_ : !IsReplacedHeaderLine(start_);
        bool ok = true;
        if (keep_) {
            ok = out_->Add(start_);
            keptEnded_ = ended;
        }
        inLine_ = !ended;
        start_.clear();
        return ok;
    }

    Output* out_;
    const ListHeaderValues& values_;
    std::string start_;
    bool inLine_ = false;   // inside a line whose fate is decided
    bool keep_ = true;      // the fate of the current (or last) line
    bool keptEnded_ = true; // what was written of the header ends a line
    bool done_ = false;     // the empty line was met
};

} // namespace

std::string ListHeaderLines(const ListHeaderValues& v)
{
    return "Sender: " + v.listName + "-request@" + v.domain + "\r\n" + "Resent-Message-Id: <" + v.messageId +
           ">\r\n" + "Resent-From: " + v.listName + "@" + v.domain + "\r\n" +
           "X-Unsub: To leave, send text 'LEAVE' to <" + v.listName + "-request@" + v.domain + ">\r\n";
}

bool IsReplacedHeaderLine(const std::string& line)
{
    for (const char* name : {"Sender:", "Resent-Message-Id:", "Resent-From:", "X-Unsub:"}) {
        if (StartsWithNoCase(line, name)) {
            return true;
        }
    }
    return false;
}

bool WriteListMessage(int sourceFd, int outFd, const ListHeaderValues& values)
{
    Output out(outFd);
    HeaderFilter header(&out, values);
    char block[65536];
    for (;;) {
        ssize_t n = ::read(sourceFd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        std::size_t used = 0;
        if (!header.done() && !header.Take(block, static_cast<std::size_t>(n), &used)) {
            return false;
        }
        if (used < static_cast<std::size_t>(n) && !out.Add(block + used, static_cast<std::size_t>(n) - used)) {
            return false;
        }
    }
    return header.Finish() && out.Flush();
}
