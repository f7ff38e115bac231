// A blocking IMAP4 connection: tagged commands, replies read line by line,
// literals taken by their count so that octets inside them never end a
// response.
#include "imap4client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace {

// Runs the client side of IMAP4 over one loopback socket, one command at a time. Command sends a
// line and reads the reply through Line and Octets, which take bytes from buffer_ at start_ and
// call Fill when they run short. Bytes before start_ are already consumed. Connect must succeed
// before other calls, and a failed read ends the exchange.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

// Gives the octet count announced at the end of a line, or -1 if there is none. "{0}" gives 0,
// which is still a literal, so callers test for >= 0; "{}" and "{12+}" give -1.
long LiteralAtEnd(const std::string& line)
{
    // "...{123}\r\n"
    if (line.size() < 5 || line.compare(line.size() - 3, 3, "}\r\n") != 0) {
        return -1;
    }
    size_t close = line.size() - 3;
    size_t open = line.rfind('{', close);
    if (open == std::string::npos || open + 1 == close) {
        return -1;
    }
    long n = 0;
    for (size_t i = open + 1; i < close; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
            return -1;
        }
        n = n * 10 + (line[i] - '0');
    }
    return n;
}

Imap4Client::~Imap4Client()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool Imap4Client::Connect(int port, std::string* error)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *error = "connect failed";
        return false;
    }
    // A server silent for 120 seconds makes recv fail, which Fill reports just like a closed
    // connection.
    timeval tv{120, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int one = 1;
    // Turns off Nagle's algorithm, which could hold back small commands and distort the timings.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    buffer_.reserve(256 * 1024);
    std::string line;
    // The greeting is consumed here; left in the buffer, it would count as an untagged response to
    // the first command.
    if (!Line(&line) || line.rfind("* OK", 0) != 0) {
        *error = "greeting: " + line;
        return false;
    }
    return true;
}

bool Imap4Client::Login(const SessionLogin& login, std::string* error)
{
    Imap4Reply r = Command("LOGIN " + Quoted(login.user) + " " + Quoted(login.password));
    // The benchmark recognises a refused command by the prefix "LOGIN: BAD", so this text has to
    // keep its form.
    if (r.status != "OK") {
        *error = "LOGIN: " + (r.answered ? r.tagged : r.error);
        return false;
    }
    return true;
}

bool Imap4Client::Logout()
{
    if (Command("LOGOUT").status != "OK") {
        return false;
    }
    // The server ends the session before it closes the connection.
    while (Fill()) {
        // Marks the late bytes as consumed so that the next Fill drops them.
        start_ = buffer_.size();
    }
    return true;
}

bool Imap4Client::Fill()
{
    // Dropping consumed bytes moves the unread ones to the front, so offsets into buffer_ taken
    // before a Fill are wrong after it.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

bool Imap4Client::Line(std::string* line)
{
    size_t from = start_;
    for (;;) {
        size_t lf = buffer_.find('\n', from);
        if (lf != std::string::npos) {
            line->assign(buffer_, start_, lf + 1 - start_);
            start_ = lf + 1;
            return true;
        }
        // Kept relative to start_ because Fill shifts the buffer. With 100 unread bytes and no
        // line feed, the search resumes at offset 100 instead of scanning them again.
        size_t scanned = buffer_.size() - start_;
        if (!Fill()) {
            return false;
        }
        from = start_ + scanned;
    }
}

bool Imap4Client::Octets(size_t n, std::string* out)
{
    // A literal larger than the buffered data is taken piece by piece, so it never has to fit in
    // buffer_ whole. A null out skips the octets.
    while (buffer_.size() - start_ < n) {
        size_t have = buffer_.size() - start_;
        if (out) {
            out->append(buffer_, start_, have);
        }
        start_ += have;
        n -= have;
        if (!Fill()) {
            return false;
        }
    }
    if (out) {
        out->append(buffer_, start_, n);
    }
    start_ += n;
    return true;
}

Imap4Reply Imap4Client::Command(const std::string& command, std::vector<std::string>* responses)
{
    Imap4Reply r;
    std::string tag = "b" + std::to_string(++next_);
    std::string wire = tag + " " + command + "\r\n";
    // A partial send counts as failure. MSG_NOSIGNAL turns a closed peer into an error return
    // instead of a SIGPIPE that would end the process.
    if (fd_ < 0 || send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size())) {
        r.error = "send failed";
        return r;
    }
    std::string line;
    std::string response;
    // With the space included, "b1 " cannot match a line that starts with "b12 ".
    tag += ' ';
    for (;;) {
        if (!Line(&line)) {
            r.error = "connection closed before the tagged reply";
            return r;
        }
        r.bytes += line.size();
        if (line.compare(0, tag.size(), tag) == 0) {
            r.answered = true;
            // "b7 OK done" with its line end leaves "OK done" in tagged and "OK" in status.
            r.tagged = line.substr(tag.size(), line.size() - tag.size() - (line.ends_with("\r\n") ? 2 : 1));
            r.status = r.tagged.substr(0, r.tagged.find(' '));
            return r;
        }
        if (line.rfind("* ", 0) != 0) {
            continue; // a continuation request; the benchmark's commands send no literal
        }
        // One response: this line and, after each literal, the next line.
        ++r.untagged;
        std::string* keep = responses ? &response : nullptr;
        if (keep) {
            response = line;
        }
        // Each pass replaces line with the text after the literal, which may announce another one,
        // so a response with several literals is still counted once.
        for (long n; (n = LiteralAtEnd(line)) >= 0;) {
            r.bytes += static_cast<std::uint64_t>(n);
            if (!Octets(static_cast<size_t>(n), keep) || !Line(&line)) {
                r.error = "connection closed inside a literal";
                return r;
            }
            r.bytes += line.size();
            if (keep) {
                response += line;
            }
        }
        if (responses) {
            responses->push_back(std::move(response));
        }
    }
}
