// Reading one SMTP reply: receives append until a line whose code is
// followed by a blank, CR or LF ends the reply, within RecvDataTimeout
// for the whole reply and at most 1023 characters; after an overflow the
// rest of that reply is read and dropped, so the next command stays in
// step with its reply.
#include "delivery/smtp/smtpinternal.h"
#include "delivery/smtp/smtpsocket.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include <cstdio>
#include <sys/socket.h>

namespace {

constexpr std::size_t kReplyBufferChars = 1023;

const char* const kOverflowText = "451 Requested action aborted: overflow of token.";
const char* const kStoppedText = "451 Requested action aborted: stoped in processing.";

// Walks received bytes line by line, keeping only the head of the line
// being received, and tells when a final line has ended.
class ReplyScanner {
public:
    // The length of `data` up to the end of a final line that ends within
    // it, or npos.
    std::size_t Feed(std::string_view data)
    {
        for (std::size_t i = 0; i < data.size(); ++i) {
            char c = data[i];
            if (c == '\n') {
                if (IsFinalReplyLine(head_)) {
                    return i + 1;
                }
                head_.clear();
            } else if (head_.size() < 4) {
                head_ += c;
            }
        }
        return std::string_view::npos;
    }

private:
    std::string head_;
};

bool IsPositive(const std::string& text)
{
    int code = 0;
    for (std::size_t i = 0; i < 3 && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        code = code * 10 + (text[i] - '0');
    }
    return code >= 200 && code <= 399;
}

} // namespace

bool IsFinalReplyLine(std::string_view head)
{
    if (head.size() < 4) {
        return true;
    }
    return head[3] == ' ' || head[3] == '\r';
}

std::string ProcessingErrorText(int error, long result)
{
    char text[128];
    std::snprintf(text, sizeof text, "451 Requested action aborted: error in processing.(code=%d/%x)\n", error,
                  static_cast<unsigned>(result));
    return text;
}

Reply ReadReply(SOCKET s, std::string* replyText, std::stop_token stop)
{
    const IoDeadline deadline(AgentSettings().RecvDataTimeout);
    std::string received;
    ReplyScanner scanner;
    char buffer[kReplyBufferChars];
    for (;;) {
        std::size_t got = 0;
        int error = 0;
        IoStatus st = ReceiveSome(s, buffer, kReplyBufferChars - received.size(), deadline, stop, &got, &error);
        if (st == IoStatus::Stopped) {
            *replyText = kStoppedText;
            return Reply::Failed;
        }
        if (st != IoStatus::Ok) {
            long result = st == IoStatus::Closed ? 0 : -1;
            *replyText = ProcessingErrorText(error, result);
            ConsoleTrace("451 Requested action aborted: error in processing. (code=%d/%x)\n", error,
                         static_cast<unsigned>(result));
            return Reply::Failed;
        }
        std::string_view piece(buffer, got);
        received.append(piece);
        if (scanner.Feed(piece) != std::string_view::npos) {
            *replyText = received;
            ConsoleTrace("%s", received.c_str());
            return IsPositive(received) ? Reply::Positive : Reply::Negative;
        }
        if (received.size() >= kReplyBufferChars) {
            break;
        }
    }
    // Overflow: the rest of the reply is read and dropped, and nothing
    // after it, so that the next reply is read whole.
    *replyText = kOverflowText;
    ConsoleTrace("%s\n", kOverflowText);
    for (;;) {
        std::size_t got = 0;
        int error = 0;
        if (ReceiveSome(s, buffer, sizeof buffer, deadline, stop, &got, &error, true) != IoStatus::Ok) {
            break;
        }
        std::size_t end = scanner.Feed(std::string_view(buffer, got));
        std::size_t take = end == std::string_view::npos ? got : end;
        if (::recv(s, buffer, take, MSG_DONTWAIT) != static_cast<ssize_t>(take) || end != std::string_view::npos) {
            break;
        }
    }
    if (stop.stop_requested()) {
        *replyText = kStoppedText;
    }
    return Reply::Failed;
}

int ReadSmtpReply(SOCKET s, std::string* replyText, std::stop_token stop)
{
    std::string text;
    Reply r = ReadReply(s, &text, stop);
    if (replyText) {
        *replyText = text;
    }
    return r == Reply::Positive ? 1 : 0;
}
