// Blocking POP3 sessions of the benchmark, one thread each, started
// together; every RETR is read to its end line, unstuffed and compared.
#include "pop3client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Buffered client end of one connection. buffer_ holds received bytes and start_ marks the first
// one not yet handed out, so Line and Body can follow each other freely: whatever one leaves
// unread, the other picks up.
class Connection {
public:
    explicit Connection(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            // A server that stays silent for 120 seconds makes recv fail, so the session ends with
            // an error instead of blocking the join in RunSessions.
            timeval tv{120, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // Each command is a short write whose reply is awaited, so it should leave at once
            // rather than be held back to be merged with later data.
            int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        buffer_.reserve(256 * 1024);
    }
    ~Connection()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    // A short write counts as failure. MSG_NOSIGNAL turns a write to a closed connection into an
    // error return; without it SIGPIPE could end the whole benchmark.
    bool Send(const std::string& s) { return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
    bool Fill()
    {
        if (start_ > 0 && start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        char chunk[65536];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // Zero is the server closing the connection, a negative value an error or the receive
        // timeout; callers treat both as the end of the session.
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    // Hands out one line with its LF still attached. On failure *line keeps its earlier content.
    bool Line(std::string* line)
    {
        for (;;) {
            size_t lf = buffer_.find('\n', start_);
            if (lf != std::string::npos) {
                line->assign(buffer_, start_, lf + 1 - start_);
                start_ = lf + 1;
                return true;
            }
            if (!Fill()) {
                return false;
            }
        }
    }
    // The multi-line body up to its end line, unstuffed, into `out`.
    bool Body(std::string* out)
    {
        out->clear();
        for (;;) {
            // Whole lines only.
            size_t lf;
            while ((lf = buffer_.find('\n', start_)) != std::string::npos) {
                // This points into buffer_, so it has to be used up before the erase or Fill
                // below, either of which may move the bytes.
                const char* line = buffer_.data() + start_;
                size_t length = lf + 1 - start_;
                start_ = lf + 1;
                // Only the three bytes ".\r\n" end the body. A stuffed "..\r\n" has length 4,
                // loses its first dot and is stored as ".\r\n". start_ is already past the end
                // line, so the next reply is read from the right place.
                if (length == 3 && line[0] == '.' && line[1] == '\r') {
                    return true;
                }
                if (line[0] == '.') {
                    ++line;
                    --length;
                }
                out->append(line, length);
            }
            // Dropping the finished lines leaves just an incomplete last line at the front, which
            // keeps the buffer from growing with the message; the next search rescans that
            // remainder together with the new bytes.
            if (start_ > 0) {
                buffer_.erase(0, start_);
                start_ = 0;
            }
            if (!Fill()) {
                return false;
            }
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
    size_t start_ = 0;
};

// Empty on success, else what went wrong.
std::string OneSession(int port, const SessionLogin& login, int count, const std::vector<std::string>& expected,
                       std::uint64_t* bytes)
{
    Connection c(port);
    if (!c.ok()) {
        return "connect failed";
    }
    std::string line;
    // The server speaks first, so the greeting is read before any command. rfind with position 0
    // is a prefix test.
    if (!c.Line(&line) || line.rfind("+OK", 0) != 0) {
        return "greeting: " + line;
    }
    if (!c.Send("USER " + login.user + "\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
        return "USER: " + line;
    }
    if (!c.Send("PASS " + login.password + "\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
        return "PASS: " + line;
    }
    std::string body;
    // Marks the messages already received, so a server returning the same one under two numbers
    // fails the session.
    std::vector<bool> seen(expected.size(), false);
    for (int n = 1; n <= count; ++n) {
        if (!c.Send("RETR " + std::to_string(n) + "\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
            return "RETR " + std::to_string(n) + ": " + line;
        }
        if (!c.Body(&body)) {
            return "RETR body cut";
        }
        constexpr const char* kTag = "X-Bench-Index: ";
        // The expected text is chosen by the index in the body, not by n, so the server may number
        // the messages in any order.
        if (body.rfind(kTag, 0) != 0) {
            return "RETR: no index line";
        }
        size_t index = std::strtoul(body.c_str() + std::strlen(kTag), nullptr, 10);
        // The range test must come first, as it guards both lookups after it.
        if (index >= expected.size() || seen[index] || body != expected[index]) {
            return "RETR " + std::to_string(n) + ": message differs";
        }
        seen[index] = true;
        *bytes += body.size();
    }
    c.Send("QUIT\r\n");
    c.Line(&line);
    return "";
}

} // namespace

ClientRunResult RunSessions(int port, const std::vector<SessionLogin>& sessions, int count,
                            const std::vector<std::string>& expected)
{
    ClientRunResult result;
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    std::atomic<std::uint64_t> bytes{0};
    std::vector<std::thread> threads;
    for (const SessionLogin& login : sessions) {
        // The login is copied, everything else is captured by reference; those locals outlive the
        // threads because all are joined before the return.
        threads.emplace_back([&, login] {
            {
                std::unique_lock lock(m);
                // The predicate covers a thread that gets here after notify_all: it finds go
                // already true and does not wait.
                cv.wait(lock, [&] { return go; });
            }
            std::uint64_t mine = 0;
            std::string error = OneSession(port, login, count, expected, &mine);
            // A failed session still adds the messages it had checked before the error.
            bytes += mine;
            if (!error.empty()) {
                std::lock_guard lock(m);
                // The count and the text change under the same lock, so firstError belongs to the
                // first session to report a failure.
                if (result.failedSessions++ == 0) {
                    result.firstError = login.user + ": " + error;
                }
            }
        });
    }
    // Thread creation stays outside the measured time; connecting, logging on and QUIT are inside
    // it.
    auto begin = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    for (auto& t : threads) {
        t.join();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    result.messageBytes = bytes;
    return result;
}
