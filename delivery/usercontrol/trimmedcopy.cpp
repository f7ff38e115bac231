// The trimmed copy of a message for forwards with datadiscard: the top
// header without its multipart Content-Type, then the first MIME part (or
// the body of a single-part message), optionally cut to datasize counted
// bytes, ended by a "." line.
#include "delivery/usercontrol/usercontrol.h"

#include "delivery/usercontrol/fileio.h"

#include "platform/base/asciicase.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Lines are analysed by their first 1023 characters; the rest of a longer
// line follows its start, written or dropped with it.
constexpr std::size_t kPieceSize = 1024;

// The boundary parameter of a Content-Type line holding "boundary=": quoted
// up to the next quote, else up to ";", a blank or the line end.
std::string BoundaryOf(const std::string& line)
{
    std::string::size_type at = FoldLower(line).find("boundary=");
    std::string rest = line.substr(at + 9);
    if (!rest.empty() && rest[0] == '"') {
        std::string::size_type close = rest.find('"', 1);
        return rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    std::string::size_type end = rest.find_first_of("; \t");
    return rest.substr(0, end);
}

class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    ~Writer() { ::close(fd_); }
    void Put(std::string_view text) { out_.append(text); if (out_.size() >= 65536) Flush(); }
    void Flush()
    {
        std::size_t done = 0;
        while (done < out_.size()) {
            ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok_ = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        out_.clear();
    }
    // False once a write failed (a full disk): the copy is incomplete.
    bool Ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    std::string out_;
};

} // namespace

std::string TrimmedCopyPath(const std::string& messagePath, int recipientIndex)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-C%08lu.MSG", static_cast<unsigned long>(recipientIndex));
    std::string base = messagePath.size() > 4 ? messagePath.substr(0, messagePath.size() - 4) : std::string();
    return base + suffix;
}

// One pass over the lines with its state in locals rather than split in
// steps: where a line belongs (top header, preamble, part, past the
// boundary) depends on every line before it.
int MakeTrimmedCopy(const UserControl& control, const std::string& source, const std::string& destination)
{
    usercontrol::UniqueFile in = usercontrol::OpenTextForReading(source);
    if (!in) {
        return 1;
    }
    // A copy of an interrupted run is ours: make it afresh.
    DeleteFile(destination.c_str());
    int fd = OpenFileNoFollow(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL, kMailboxFileMode);
    if (fd < 0) {
        return 0;
    }
    Writer out(fd);
    bool inTopHeader = true;
    bool inPart = false;
    bool counting = false;
    bool inMultipartHeader = false;
    std::string boundary;
    long long counted = 0;
    const bool limited = control.dataDiscard && control.dataSizeGiven;

    bool atLineStart = true;
    bool writingLine = false; // whether the start of the current long line was written
    char piece[kPieceSize];
    while (std::fgets(piece, sizeof piece, in.get())) {
        // A piece: a whole line, or the next part of a long one, which
        // follows its start.
        std::size_t length = std::strlen(piece);
        bool complete = length > 0 && piece[length - 1] == '\n';
        std::string line(piece, complete ? length - 1 : length);
        if (complete && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        bool continuation = !atLineStart;
        atLineStart = complete;
        std::string_view lineEnd = complete ? "\r\n" : "";

        if (continuation) {
            if (!writingLine) {
                continue;
            }
        } else if (line.empty()) {
            // A header ends: the body of the part (or the message) begins.
            inTopHeader = false;
            inMultipartHeader = false;
            bool wasCounting = counting;
            if (inPart) {
                counting = true;
            } else if (boundary.empty()) {
                inPart = true;
                counting = true;
            } else {
                writingLine = false;
                continue;
            }
            if (!wasCounting) {
                // The empty line that opens the body is not part of it.
                out.Put(lineEnd);
                writingLine = true;
                continue;
            }
        } else {
            bool folded = line[0] == ' ' || line[0] == '\t';
            if (!folded) {
                inMultipartHeader = false;
            }
            // A boundary opens the first part and ends the copy at the next.
            if (!boundary.empty() && line.size() >= 2 && line.compare(0, 2, "--") == 0 &&
                (line.compare(2, std::string::npos, boundary) == 0 ||
                 line.compare(2, std::string::npos, boundary + "--") == 0)) {
                if (inPart) {
                    out.Put(".\r\n");
                    out.Flush();
                    return out.Ok() ? 1 : 0;
                }
                inPart = true;
                writingLine = false;
                continue;
            }
            if (inTopHeader) {
                // Only the top header names the boundary that ends the copy.
                bool multipartLine = inMultipartHeader && folded;
                if (!folded) {
                    std::string::size_type colon = line.find(':');
                    std::string name = FoldLower(line.substr(0, colon));
                    std::string value = colon == std::string::npos ? std::string() : FoldLower(line.substr(colon + 1));
                    if (name == "content-type" && value.find("multipart") != std::string::npos) {
                        inMultipartHeader = true;
                        multipartLine = true;
                    }
                }
                if (multipartLine) {
                    if (boundary.empty() && FoldLower(line).find("boundary=") != std::string::npos) {
                        boundary = BoundaryOf(line);
                    }
                    writingLine = false;
                    continue;
                }
            } else if (!inPart) {
                writingLine = false; // the preamble
                continue;
            }
        }

        // A line of the copy; past datasize it is cut and the copy ends.
        writingLine = true;
        if (counting) {
            long long add = static_cast<long long>(line.size()) + (complete ? 1 : 0);
            if (limited && counted + add > control.dataSize) {
                std::size_t keep = static_cast<std::size_t>(control.dataSize - counted);
                out.Put(std::string_view(line).substr(0, std::min(keep, line.size())));
                out.Put("\r\n.\r\n");
                out.Flush();
                return out.Ok() ? 1 : 0;
            }
            counted += add;
        }
        out.Put(line);
        out.Put(lineEnd);
    }
    out.Flush();
    return out.Ok() ? 1 : 0;
}
