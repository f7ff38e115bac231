// Streaming a message to the client: plain files as stored, scrambled ones
// decoded chunk by chunk, header extracts cut into real lines.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "access/maildrop/trace.h"
#include "access/maildrop/transfer.h"
#include "common/scramble/scramble.h"

namespace {

constexpr size_t kPlainChunk = 64 * 1024;
constexpr size_t kScrambledChunk = 128 * 1024;

// The message text of a file, piece by piece: the bytes as stored, or the
// decoded text of a scrambled file (an odd hex digit waits for its pair).
class MessageReader {
public:
    MessageReader(const void* session, int fd) : session_(session), fd_(fd), raw_(ThreadReadBuffer()) {}

    bool Next(std::string_view* out)
    {
        for (;;) {
            if (done_) {
                return false;
            }
            size_t want = scrambled_ ? kScrambledChunk : kPlainChunk;
            size_t have = 0;
            if (hasCarry_) {
                raw_[0] = carry_;
                have = 1;
                hasCarry_ = false;
            }
            ssize_t n = ReadSome(raw_.data() + have, want);
            MaildropTrace(session_, true, "TransFile() bRead=%d nRead=%d", n >= 0 ? 1 : 0, n > 0 ? static_cast<int>(n) : 0);
            if (n <= 0) {
                done_ = true;
                if (have == 0) {
                    return false;
                }
                // A last single hex digit: its low nibble is 0.
                decoded_ = DecodeScrambledBuffer(std::string_view(raw_.data(), have), key_);
                *out = decoded_;
                return true;
            }
            have += static_cast<size_t>(n);
            const char* text = raw_.data();
            if (first_) {
                first_ = false;
                if (static_cast<unsigned char>(text[0]) == 0xFF) {
                    scrambled_ = true;
                    if (have < 2 && !ReadOneMore(&have)) {
                        done_ = true;
                        return false;
                    }
                    key_ = static_cast<unsigned char>(text[1]);
                    text += 2;
                    have -= 2;
                }
            }
            if (!scrambled_) {
                *out = std::string_view(text, have);
                return true;
            }
            if (have % 2 == 1) {
                carry_ = text[have - 1];
                hasCarry_ = true;
                --have;
            }
            if (have == 0) {
                continue;
            }
            decoded_ = DecodeScrambledBuffer(std::string_view(text, have), key_);
            *out = decoded_;
            return true;
        }
    }

private:
    ssize_t ReadSome(char* into, size_t want)
    {
        for (;;) {
            ssize_t n = ::read(fd_, into, want);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n;
        }
    }

    bool ReadOneMore(size_t* have)
    {
        ssize_t n = ReadSome(raw_.data() + *have, 1);
        if (n <= 0) {
            return false;
        }
        *have += 1;
        return true;
    }

    // One read area per connection thread, made at its first transfer and
    // kept: a fresh one per RETR would be a new mapping, faulted in and
    // zeroed for every message.
    static std::vector<char>& ThreadReadBuffer()
    {
        static thread_local std::vector<char> buffer(kScrambledChunk + 2);
        return buffer;
    }

    const void* session_;
    int fd_;
    std::vector<char>& raw_;
    std::string decoded_;
    bool first_ = true;
    bool scrambled_ = false;
    bool done_ = false;
    bool hasCarry_ = false;
    char carry_ = 0;
    unsigned char key_ = 0;
};

// Output toward the client, with the failure of the first failed send.
class Sender {
public:
    Sender(const void* session, MailSendFn send, void* peer) : session_(session), send_(send), peer_(peer) {}

    bool Send(std::string_view data)
    {
        if (error_ != 0) {
            return false;
        }
        if (data.empty()) {
            return true;
        }
        error_ = send_(peer_, data.data(), data.size());
        if (error_ != 0) {
            MaildropTrace(session_, false, "TransFile() WSAGetLastError = %d", error_);
            return false;
        }
        MaildropTrace(session_, true, "TransFile() End sned() messges.");
        return true;
    }

    // Buffered form for the many short pieces of a header extract.
    bool Put(std::string_view data)
    {
        buffer_.append(data);
        return buffer_.size() < kPlainChunk || Flush();
    }
    bool Flush()
    {
        bool ok = Send(buffer_);
        buffer_.clear();
        return ok;
    }
    bool ok() const { return error_ == 0; }

private:
    const void* session_;
    MailSendFn send_;
    void* peer_;
    int error_ = 0;
    std::string buffer_;
};

// The whole message; "\r\n.\r\n" after a text that does not end in the
// "." line (an empty text too).
bool SendWhole(MessageReader* reader, Sender* out)
{
    std::string tail; // the last five bytes sent
    uint64_t total = 0;
    std::string_view piece;
    while (reader->Next(&piece)) {
        if (!out->Send(piece)) {
            return false;
        }
        total += piece.size();
        tail.append(piece.size() > 5 ? piece.substr(piece.size() - 5) : piece);
        if (tail.size() > 5) {
            tail.erase(0, tail.size() - 5);
        }
    }
    bool ended = (total >= 5 && tail == "\r\n.\r\n") || (total == 3 && tail == ".\r\n");
    return ended || out->Send("\r\n.\r\n");
}

// Headers up to the first empty line and `lines` body lines, each ended
// CR LF; stops at the message's own "." line; then ".\r\n".
bool SendTop(MessageReader* reader, uint64_t lines, Sender* out)
{
    bool inBody = false;
    uint64_t bodyLeft = lines;
    std::string line;     // the unsent part of the current line
    uint64_t lineLen = 0; // bytes of the current line seen so far
    bool stop = false;

    // One finished line (without its line end).
    auto endLine = [&]() {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            --lineLen;
        }
        if (lineLen == 1 && line == ".") {
            stop = true;
            return;
        }
        line.append("\r\n");
        out->Put(line);
        if (!inBody) {
            inBody = lineLen == 0;
        } else {
            --bodyLeft;
        }
        line.clear();
        lineLen = 0;
    };

    std::string_view piece;
    while (!stop && out->ok() && reader->Next(&piece)) {
        size_t at = 0;
        while (!stop && at < piece.size()) {
            if (inBody && bodyLeft == 0 && lineLen == 0) {
                stop = true;
                break;
            }
            const void* lf = std::memchr(piece.data() + at, '\n', piece.size() - at);
            size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - piece.data()) : piece.size();
            line.append(piece.substr(at, end - at));
            lineLen += end - at;
            at = end;
            if (lf) {
                ++at;
                endLine();
            } else if (line.size() > kPlainChunk) {
                // A long line goes out in parts; a CR at its end may still
                // belong to the line end.
                size_t keep = line.back() == '\r' ? 1 : 0;
                out->Put(std::string_view(line).substr(0, line.size() - keep));
                line.erase(0, line.size() - keep);
            }
        }
    }
    if (!stop && out->ok() && lineLen > 0 && !(inBody && bodyLeft == 0)) {
        endLine(); // an unterminated last line
    }
    if (!out->ok()) {
        return false;
    }
    out->Put(".\r\n");
    return out->Flush();
}

} // namespace

int TransFile(const void* session, HANDLE* file, const char* firstLine, MailSendFn send, void* peer)
{
    MailMessageFile* message = file ? FromHandle<MailMessageFile>(*file) : nullptr;
    const char* first = firstLine ? firstLine : "";
    MaildropTrace(session, true, "TransFile():%s", first);
    Sender out(session, send, peer);
    bool ok = out.Send(first);
    if (ok && message) {
        MessageReader reader(session, message->fd);
        ok = message->top ? SendTop(&reader, message->lines, &out) : SendWhole(&reader, &out);
    }
    if (file && *file) {
        CloseHandle(*file);
        *file = nullptr;
    }
    MaildropTrace(session, true, "End TransFile() = %s", ok ? "true" : "false");
    return ok ? 1 : 0;
}
