// Reading one SMTP reply: bytes are looked at before they are taken, and
// only those up to the end of a line whose code is followed by a blank, CR
// or LF are taken, so a reply never swallows the start of the next one.
// The whole reply gets RecvDataTimeout and at most 1023 characters; after
// an overflow the rest of that reply is read and dropped, so the next
// command stays in step with its reply. The judgement is the step's: a
// code of another class than the step awaits is out of sequence.
#include "delivery/smtp/smtpcodes.h"
#include "delivery/smtp/smtpinternal.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include <cstdio>

namespace {

constexpr std::size_t kReplyBufferChars = 1023;
constexpr std::size_t kQuotedChars = 200;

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

// The 451 text of an out-of-sequence reply, quoting its first line.
std::string OutOfSequenceText(const std::string& reply)
{
    std::string first = reply.substr(0, reply.find_first_of("\r\n"));
    if (first.size() > kQuotedChars) {
        first.resize(kQuotedChars);
    }
    return "451 Requested action aborted: reply out of sequence.(" + first + ")\n";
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

bool ReceiveReply(SmtpChannel& channel, std::string* replyText, std::stop_token stop)
{
    const IoDeadline deadline(AgentSettings().RecvDataTimeout);
    std::string received;
    ReplyScanner scanner;
    bool overflow = false;
    char buffer[kReplyBufferChars];
    for (;;) {
        std::size_t got = 0;
        int error = 0;
        IoStatus st = channel.Receive(buffer, sizeof buffer, deadline, stop, &got, &error, true);
        std::size_t end = std::string_view::npos;
        std::size_t take = 0;
        if (st == IoStatus::Ok) {
            end = scanner.Feed(std::string_view(buffer, got));
            take = end == std::string_view::npos ? got : end;
            // The bytes looked at are there: taking them does not wait.
            std::size_t taken = 0;
            while (st == IoStatus::Ok && taken < take) {
                std::size_t n = 0;
                st = channel.Receive(buffer + taken, take - taken, deadline, stop, &n, &error);
                taken += n;
            }
        }
        if (st == IoStatus::Stopped) {
            *replyText = kStoppedText;
            return false;
        }
        if (st != IoStatus::Ok) {
            if (overflow) {
                return false;
            }
            long result = st == IoStatus::Closed ? 0 : -1;
            *replyText = ProcessingErrorText(error, result);
            ConsoleTrace("451 Requested action aborted: error in processing. (code=%d/%x)\n", error,
                         static_cast<unsigned>(result));
            return false;
        }
        if (!overflow && received.size() + take > kReplyBufferChars) {
            overflow = true;
            *replyText = kOverflowText;
            ConsoleTrace("%s\n", kOverflowText);
        }
        if (!overflow) {
            received.append(buffer, take);
        }
        if (end != std::string_view::npos) {
            if (overflow) {
                return false;
            }
            *replyText = received;
            ConsoleTrace("%s", received.c_str());
            return true;
        }
    }
}

Reply JudgeReply(int code, Awaited awaited)
{
    if (code >= 400 && code <= 599) {
        return Reply::Negative;
    }
    bool awaitedClass = false;
    switch (awaited) {
    case Awaited::Completion:
        awaitedClass = code >= 200 && code <= 299;
        break;
    case Awaited::StartData:
        awaitedClass = code == 354;
        break;
    case Awaited::AuthChallenge:
        awaitedClass = code == 334;
        break;
    }
    return awaitedClass ? Reply::Positive : Reply::Unexpected;
}

Reply ReadReply(SmtpChannel& channel, std::string* replyText, std::stop_token stop, Awaited awaited)
{
    if (!ReceiveReply(channel, replyText, stop)) {
        return Reply::Failed;
    }
    Reply r = JudgeReply(ReplyCode(*replyText), awaited);
    if (r == Reply::Unexpected) {
        *replyText = OutOfSequenceText(*replyText);
    }
    return r;
}

int ReadSmtpReply(SOCKET s, std::string* replyText, std::stop_token stop)
{
    SmtpChannel channel(s);
    std::string text;
    bool got = ReceiveReply(channel, &text, stop);
    if (replyText) {
        *replyText = text;
    }
    const int code = ReplyCode(text);
    return got && code >= 200 && code <= 399 ? 1 : 0;
}
