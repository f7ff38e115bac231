// SendData: streams the message file, already in transmission form (CR LF
// lines, dot-stuffed), in pieces of at most 252 characters. The file is
// read as bytes, line starts are tracked across reads, and only line ends
// are normalised (LF or CR LF, and a CR at the end of the file, become CR
// LF; a CR inside a line is sent as it is). The file's own "." line ends
// the data: nothing after it is sent. Without one, ".\r\n" (or "\r\n.\r\n"
// after a last line without its end) follows. Every piece but the last
// goes with MSG_MORE (held back into full records on a TLS channel), so
// the message leaves in full segments; the first failed send ends the
// transfer.
#include "delivery/smtp/smtpinternal.h"
#include "delivery/smtp/smtpsocket.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include "platform/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPieceChars = 252;
constexpr std::size_t kReadBlock = 16384;

class DataWriter {
public:
    DataWriter(const char* tag, SmtpChannel& channel, std::stop_token stop)
        : tag_(tag), channel_(channel), stop_(stop)
    {
    }

    bool ok() const { return ok_; }
    int error() const { return error_; }

    // A full piece goes out only once the next character exists, so the
    // last piece, sent without MSG_MORE, is never empty.
    void Put(char c)
    {
        if (piece_.size() >= kPieceChars) {
            Flush(true);
        }
        piece_ += c;
    }
    void Put(const char* text)
    {
        while (*text) {
            Put(*text++);
        }
    }
    // Sends what is buffered; `more` when further data follows.
    void Flush(bool more)
    {
        if (!ok_ || piece_.empty()) {
            return;
        }
        if (GetSpoolRuntime().senderlogEnabled == 2) {
            SenderLogf("[%s] SendMailMess: size=%4d Message > %s", tag_, static_cast<int>(piece_.size()),
                       piece_.c_str());
        }
        ConsoleTrace("%s", piece_.c_str());
        int error = 0;
        IoDeadline deadline(AgentSettings().SendDataTimeout);
        if (channel_.Send(piece_.data(), piece_.size(), more, deadline, stop_, &error) != IoStatus::Ok) {
            SenderLogf("[%s] SendData error=%d\n", tag_, error);
            error_ = error;
            ok_ = false;
        }
        piece_.clear();
        sched_yield();
    }

private:
    const char* tag_;
    SmtpChannel& channel_;
    std::stop_token stop_;
    std::string piece_;
    bool ok_ = true;
    int error_ = 0;
};

// The line state of the file being sent.
struct LineState {
    std::size_t length = 0; // characters of the current line sent so far
    bool dotOnly = false;   // the current line so far is "."
    bool pendingCr = false; // a CR whose meaning the next byte decides
};

} // namespace

int SendMessageData(const char* logTag, SmtpChannel& channel, const char* messagePath, std::stop_token stop,
                    int* error)
{
    int fd = OpenFileNoFollow(messagePath, O_RDONLY);
    if (fd < 0) {
        // Sending an empty message would confirm mail that was never sent.
        *error = errno;
        SenderLogf("[%s] SendData error=%d\n", logTag, *error);
        return 0;
    }
    DataWriter out(logTag, channel, stop);
    LineState line;
    bool ownEnd = false;
    char block[kReadBlock];

    auto endLine = [&]() {
        out.Put("\r\n");
        if (line.dotOnly) {
            ownEnd = true;
        }
        line = LineState{};
    };
    auto regular = [&](char c) {
        out.Put(c);
        line.dotOnly = line.length == 0 && c == '.';
        ++line.length;
    };

    bool readFailed = false;
    while (!ownEnd && out.ok()) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            readFailed = true;
            break;
        }
        if (n == 0) {
            break;
        }
        for (ssize_t i = 0; i < n && !ownEnd && out.ok(); ++i) {
            char c = block[i];
            if (line.pendingCr) {
                line.pendingCr = false;
                if (c == '\n') {
                    endLine();
                    continue;
                }
                regular('\r');
            }
            if (c == '\r') {
                line.pendingCr = true;
            } else if (c == '\n') {
                endLine();
            } else {
                regular(c);
            }
        }
    }
    ::close(fd);
    if (readFailed || stop.stop_requested()) {
        *error = readFailed ? EIO : ECANCELED;
        SenderLogf("[%s] SendData error=%d\n", logTag, *error);
        return 0;
    }
    if (out.ok() && !ownEnd) {
        if (line.pendingCr || line.dotOnly) {
            endLine(); // a "." line without its line end is the file's own end too
        }
        if (!ownEnd) {
            out.Put(line.length == 0 ? ".\r\n" : "\r\n.\r\n");
        }
    }
    out.Flush(false);
    if (!out.ok()) {
        *error = out.error();
        return 0;
    }
    SenderLogf("[%s] SendData complete.\n", logTag);
    return 1;
}

int SendData(const char* logTag, SOCKET s, const char* messagePath, std::stop_token stop)
{
    int error = 0;
    SmtpChannel channel(s);
    return SendMessageData(logTag, channel, messagePath, stop, &error);
}
