// Sending replies and receiving command lines of a POP3 connection, with
// their console and receive-log traces.
#include "access/server/io.h"

#include "access/server/buffers.h"
#include "access/server/server.h"
#include "access/server/settings.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// A receive or send that hit SO_RCVTIMEO/SO_SNDTIMEO reports EAGAIN on a
// blocking socket: that is the time-out.
int TransferError(int err) { return (err == EAGAIN || err == EWOULDBLOCK) ? WSAETIMEDOUT : WsaErrorFromErrno(err); }

// Stores the code as the thread's WinSock error before anything is printed. The first letter of
// `verb` picks the label, so "send()" gives SEND and "read()" gives RECV. Code 0 means the
// transfer ended without a system error.
void TraceFailure(CLIENT_CONTEXT* client, const char* verb, const char* arrow, int code)
{
    WSASetLastError(code);
    std::string text = SocketErrorText(verb, code);
    ServerTrace("[%08x] %s[%08x] %s [%s]\n", client->nClientId, verb[0] == 's' ? "SEND" : "RECV",
                static_cast<unsigned>(client->Socket), arrow, text.c_str());
    WriteReceiveLog(client->nClientId, text.c_str());
}

void TraceText(CLIENT_CONTEXT* client, const char* what, const char* arrow, const char* data, size_t length)
{
    std::string masked = CurrentProgram().maskCredentials(data, length);
    // "[%08x] %s[%08x] %s [%s]\n" built by hand: a send buffer's worth of
    // text through printf would be formatted twice.
    char head[96];
    int n = std::snprintf(head, sizeof head, "[%08x] %s[%08x] %s [", client->nClientId, what,
                          static_cast<unsigned>(client->Socket), arrow);
    if (n > 0 && static_cast<size_t>(n) < sizeof head) {
        std::string line;
        line.reserve(static_cast<size_t>(n) + masked.size() + 2);
        line.append(head, static_cast<size_t>(n));
        line.append(masked.c_str()); // up to a NUL, as "%s" takes it
        line += "]\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    WriteReceiveLog(client->nClientId, masked.c_str());
}

void MaskLine(const char* line, size_t length, std::string* out);

// The command words whose lines carry a credential.
const char* const kSecretWords[] = {"PASS", "APOP", "AUTH"};

const char* SecretWord(const char* line, size_t length)
{
    for (const char* word : kSecretWords) {
        if (length >= 4 && strncasecmp(line, word, 4) == 0) {
            return word;
        }
    }
    return nullptr;
}

// A run of printable non-blank characters from `pos`; its end.
size_t WordEnd(const char* line, size_t length, size_t pos)
{
    while (pos < length && line[pos] > ' ' && line[pos] < 0x7f) {
        ++pos;
    }
    return pos;
}

// A line that begins with PASS, APOP or AUTH (any case): its first four
// characters stay, everything behind them becomes "****" whatever byte
// follows the word. A blank-separated AUTH mechanism or APOP user name,
// which hide nothing, stays in front of the mask.
void MaskSecretLine(const char* word, const char* line, size_t length, std::string* out)
{
    out->append(word);
    if (std::strcmp(word, "PASS") == 0) {
        out->append(" ****");
        return;
    }
    if (length == 4) {
        return;
    }
    if (line[4] == ' ') {
        size_t start = 5;
        while (start < length && line[start] == ' ') {
            ++start;
        }
        size_t end = WordEnd(line, length, start);
        if (end > start) {
            out->append(" ");
            out->append(line + start, end - start);
            if (end == length) {
                return;
            }
        }
    }
    out->append(" ****");
}

// One line (without its end) masked.
void MaskLine(const char* line, size_t length, std::string* out)
{
    // Blanks before the command word hide nothing: the engine skips them.
    size_t lead = 0;
    while (lead < length && (line[lead] == ' ' || line[lead] == '\t')) {
        ++lead;
    }
    if (const char* word = SecretWord(line + lead, length - lead)) {
        out->append(line, lead);
        MaskSecretLine(word, line + lead, length - lead, out);
        return;
    }
    // An echoing error reply: the echoed command between its brackets.
    if (length > 6 && std::strncmp(line, "-ERR ", 5) == 0 && line[length - 1] == ']') {
        const char* open = static_cast<const char*>(std::memchr(line, '[', length));
        if (open) {
            size_t head = static_cast<size_t>(open - line) + 1;
            out->append(line, head);
            MaskLine(open + 1, length - head - 1, out);
            out->append("]");
            return;
        }
    }
    out->append(line, length);
}

} // namespace

void ServerTrace(const char* format, ...)
{
    char stack[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(stack, sizeof stack, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    std::string heap;
    const char* text = stack;
    if (static_cast<size_t>(n) >= sizeof stack) {
        heap.resize(static_cast<size_t>(n) + 1);
        va_start(args, format);
        std::vsnprintf(heap.data(), heap.size(), format, args);
        va_end(args);
        text = heap.data();
    }
    // One call per line keeps lines of different threads whole; the
    // service host writes the console out.
    std::fwrite(text, 1, static_cast<size_t>(n), stdout);
}

std::string MaskCredentials(const char* text, size_t length)
{
    std::string out;
    out.reserve(length);
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        MaskLine(text + pos, end - pos, &out);
        size_t next = end;
        // Takes one line end at a time, stopping behind the first line feed, so that empty lines
        // survive and the next line is masked from its own first character. "USER a\r\nPASS b\r\n"
        // becomes "USER a\r\nPASS ****\r\n".
        while (next < length && (text[next] == '\r' || text[next] == '\n')) {
            ++next;
            if (text[next - 1] == '\n') {
                break;
            }
        }
        out.append(text + end, next - end);
        pos = next;
    }
    return out;
}

std::string MaskCredentials(const char* text) { return MaskCredentials(text, std::strlen(text)); }

int SendBytes(CLIENT_CONTEXT* client, const char* data, size_t length, int trace)
{
    size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would by
        // default end the whole process. When 0 is returned, part of the data may already have
        // been sent.
        ssize_t n = ::send(client->Socket, data + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            TraceFailure(client, "send()", "ERROR ->", n < 0 ? TransferError(errno) : 0);
            return 0;
        }
        sent += static_cast<size_t>(n);
    }
    if (trace) {
        TraceText(client, "SEND", "->", data, length);
    }
    return 1;
}

void TraceSend(CLIENT_CONTEXT* client, const char* data, size_t length)
{
    TraceText(client, "SEND", "->", data, length);
}

int SendReply(CLIENT_CONTEXT* client, int trace)
{
    const POP3_SESSION& s = client->Pop3();
    const char* reply = s.pszReply ? s.pszReply : s.szReply;
    return SendBytes(client, reply, std::strlen(reply), trace);
}

namespace {

std::int64_t SteadyMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the socket has bytes (or was closed) before `deadline`
// (steady ms; 0: none, the blocking receive and its SO_RCVTIMEO wait).
// 0 ready, else the WinSock code of the failure.
int WaitReadable(int sock, std::int64_t deadline)
{
    if (deadline == 0) {
        return 0;
    }
    for (;;) {
        std::int64_t left = deadline - SteadyMs();
        if (left <= 0) {
            return WSAETIMEDOUT;
        }
        pollfd p{sock, POLLIN, 0};
        int n = ::poll(&p, 1, left > 60000 ? 60000 : static_cast<int>(left));
        if (n > 0) {
            return 0;
        }
        if (n < 0 && errno != EINTR) {
            return WsaErrorFromErrno(errno);
        }
    }
}

} // namespace

std::int64_t SessionClockMs() { return SteadyMs(); }

int ReceiveLine(CLIENT_CONTEXT* client, int trace)
{
    SERVER_SESSION& s = client->Session();
    const AccessServerProgram& program = CurrentProgram();
    const size_t maxLine = program.maxLineLength;
    PrepareNextLine(&s);
    if (program.beforeLine) {
        program.beforeLine(&s);
    }
    size_t have = s.nRestLength;
    s.nRestLength = 0;
    // A whole line, and before logon the whole authorization, must come
    // within Timeout: a byte now and then keeps no session.
    std::int64_t deadline = 0;
    if (DWORD timeout = ServerSettings().Timeout) {
        deadline = SteadyMs() + static_cast<std::int64_t>(timeout) * 1000;
        if (s.nState < kStateTransaction && s.nAuthDeadline != 0 && s.nAuthDeadline < deadline) {
            deadline = s.nAuthDeadline;
        }
    }
    size_t scanned = 0;
    for (;;) {
        const void* lf = have > scanned ? std::memchr(s.RecvBuffer + scanned, '\n', have - scanned) : nullptr;
        if (lf) {
            size_t lineLength = static_cast<size_t>(static_cast<const char*>(lf) - s.RecvBuffer) + 1;
            s.nRestLength = have - lineLength;
            // The rest moves one byte up to make room for the line's NUL;
            // the receive below always leaves that byte free.
            if (s.nRestLength > 0) {
                std::memmove(s.RecvBuffer + lineLength + 1, s.RecvBuffer + lineLength, s.nRestLength);
            }
            s.RecvBuffer[lineLength] = '\0';
            s.nRecvLength = lineLength;
            if (trace) {
                TraceText(client, "RECV", "<-", s.RecvBuffer, lineLength);
            }
            return 1;
        }
        scanned = have;
        if (have >= maxLine) {
            // A full buffer without a line end: the next receive could add
            // nothing, which ends the session as a closed connection would.
            break;
        }
        if (have + 1 >= RecvBufferRoom(&s) && !GrowRecvBuffer(&s, have)) {
            s.RecvBuffer[have] = '\0';
            s.nRecvLength = 0;
            TraceFailure(client, "read()", "ERROR<-", WSAENOBUFS);
            return 0;
        }
        if (int code = WaitReadable(client->Socket, deadline)) {
            s.RecvBuffer[have] = '\0';
            s.nRecvLength = 0;
            TraceFailure(client, "read()", "ERROR<-", code);
            return 0;
        }
        ssize_t n = ::recv(client->Socket, s.RecvBuffer + have, RecvBufferRoom(&s) - 1 - have, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            s.RecvBuffer[have] = '\0';
            s.nRecvLength = 0;
            TraceFailure(client, "read()", "ERROR<-", TransferError(errno));
            return 0;
        }
        if (n == 0) {
            break;
        }
        have += static_cast<size_t>(n);
    }
    s.RecvBuffer[have] = '\0';
    s.nRecvLength = 0;
    TraceFailure(client, "read()", "ERROR<-", 0);
    return 0;
}

int ReceiveOctets(CLIENT_CONTEXT* client, size_t count, std::string* out)
{
    SERVER_SESSION& s = client->Session();
    InitLineBuffers(&s);
    // The rest kept behind the current line comes first; what is left of
    // it stays behind the line for the next one.
    char* rest = s.RecvBuffer + s.nRecvLength + 1;
    size_t take = s.nRestLength < count ? s.nRestLength : count;
    out->append(rest, take);
    s.nRestLength -= take;
    if (s.nRestLength > 0) {
        std::memmove(rest, rest + take, s.nRestLength);
    }
    count -= take;
    std::int64_t deadline = 0;
    if (DWORD timeout = ServerSettings().Timeout) {
        deadline = SteadyMs() + static_cast<std::int64_t>(timeout) * 1000;
        if (s.nState < kStateTransaction && s.nAuthDeadline != 0 && s.nAuthDeadline < deadline) {
            deadline = s.nAuthDeadline;
        }
    }
    char buffer[16384];
    while (count > 0) {
        if (int code = WaitReadable(client->Socket, deadline)) {
            TraceFailure(client, "read()", "ERROR<-", code);
            return 0;
        }
        ssize_t n = ::recv(client->Socket, buffer, count < sizeof buffer ? count : sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            TraceFailure(client, "read()", "ERROR<-", n < 0 ? TransferError(errno) : 0);
            return 0;
        }
        out->append(buffer, static_cast<size_t>(n));
        count -= static_cast<size_t>(n);
    }
    return 1;
}
