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

// Drives POP3 sessions over loopback TCP and times them. A Connection owns one socket and a
// receive buffer; Line and Body take bytes from the buffer at start_ and call Fill only when no
// complete line is left. LogOn takes a fresh Connection through greeting, USER and PASS, and the
// session code then sends a command and reads its whole reply before sending the next, which keeps
// the two in step. RunLogons and RunSessions spread sessions over threads through RunTogether, one
// Connection to a thread, so Connection has no locking.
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
            // A receive that stalls for 120 seconds fails, so a silent server ends the session
            // with an error and does not block the join in RunTogether for good.
            timeval tv{120, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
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
    bool Send(const std::string& s) { return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
    bool Fill()
    {
        // Clearing only once every byte is consumed moves no data and leaves a partly received
        // line where start_ points.
        if (start_ > 0 && start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        char chunk[65536];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // Zero means the server closed the connection, a negative value an error or the receive
        // timeout; callers treat them alike.
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    // The line keeps its CR LF, so callers compare against ".\r\n". On failure *line is left
    // untouched, so an error text built from it may show the previous reply.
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
                const char* line = buffer_.data() + start_;
                size_t length = lf + 1 - start_;
                start_ = lf + 1;
                // The end line is tested before unstuffing. A message line holding a single dot
                // arrives as "..\r\n", four bytes long, so it fails this test and becomes ".\r\n"
                // below.
                if (length == 3 && line[0] == '.' && line[1] == '\r') {
                    return true;
                }
                if (line[0] == '.') {
                    ++line;
                    --length;
                }
                out->append(line, length);
            }
            // What remains here is at most one partial line. Moving it to the front keeps a long
            // body from piling up consumed bytes in the buffer.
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
    // Index of the first unread byte in buffer_.
    size_t start_ = 0;
};

// The greeting, USER and PASS; empty on success, else what went wrong.
std::string LogOn(Connection& c, const SessionLogin& login)
{
    if (!c.ok()) {
        return "connect failed";
    }
    std::string line;
    // rfind with position 0 can match only at the start, so it is a prefix test that does not
    // search the rest of the line.
    if (!c.Line(&line) || line.rfind("+OK", 0) != 0) {
        return "greeting: " + line;
    }
    if (!c.Send("USER " + login.user + "\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
        return "USER: " + line;
    }
    if (!c.Send("PASS " + login.password + "\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
        return "PASS: " + line;
    }
    return "";
}

// Lines of a multi-line reply after its "+OK" line, or -1.
long ListingLines(Connection& c, const std::string& command)
{
    std::string line;
    if (!c.Send(command + "\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
        return -1;
    }
    long lines = 0;
    while (c.Line(&line)) {
        if (line == ".\r\n") {
            return lines;
        }
        ++lines;
    }
    // The connection ended before the "." line, so the partial count is not reported.
    return -1;
}

// Empty on success, else what went wrong.
std::string OneSession(int port, const SessionLogin& login, int count, const std::vector<std::string>& expected,
                       std::uint64_t* bytes, std::latch* allLoggedOn)
{
    Connection c(port);
    std::string error = LogOn(c, login);
    // The latch is counted down before the error is looked at. A session whose logon failed must
    // still arrive, or the others would wait for it forever.
    if (allLoggedOn) {
        allLoggedOn->arrive_and_wait();
    }
    if (!error.empty()) {
        return error;
    }
    std::string line;
    std::string body;
    // Marks the messages already received, so a server that sends one message twice and omits
    // another fails even though each text is valid.
    std::vector<bool> seen(expected.size(), false);
    for (int n = 1; n <= count; ++n) {
        if (!c.Send("RETR " + std::to_string(n) + "\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
            return "RETR " + std::to_string(n) + ": " + line;
        }
        if (!c.Body(&body)) {
            return "RETR body cut";
        }
        constexpr const char* kTag = "X-Bench-Index: ";
        if (body.rfind(kTag, 0) != 0) {
            return "RETR: no index line";
        }
        // The number in the body picks the expected text, so maildrop order need not match the
        // order of `expected`. For "X-Bench-Index: 17" strtoul stops at the CR and gives 17; the
        // range test must precede seen[index].
        size_t index = std::strtoul(body.c_str() + std::strlen(kTag), nullptr, 10);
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

// Runs body(i) for every i in 0..n-1 on its own thread, all released at
// once; the seconds from the release until the last one ended.
template <typename Body>
double RunTogether(size_t n, Body body)
{
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock lock(m);
                // The predicate lets a thread that gets here after the release go straight on, so
                // the notification cannot be missed.
                cv.wait(lock, [&] { return go; });
            }
            body(i);
        });
    }
    // Taken after all threads are created, so creating them is not timed, but waking them is.
    auto begin = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    // The threads use m, cv, go and body by reference, so they must all end before this function
    // returns.
    for (auto& t : threads) {
        t.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

} // namespace

std::vector<double> RunLogons(int port, const std::vector<SessionLogin>& sessions)
{
    // Sized up front so that each thread writes only its own element and needs no lock; a failed
    // logon leaves its -1.
    std::vector<double> seconds(sessions.size(), -1);
    RunTogether(sessions.size(), [&](size_t i) {
        auto begin = std::chrono::steady_clock::now();
        Connection c(port);
        if (LogOn(c, sessions[i]).empty()) {
            seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::string line;
            c.Send("QUIT\r\n");
            c.Line(&line);
        }
    });
    return seconds;
}

double TimeListingSession(int port, const SessionLogin& login, int count, std::string* error)
{
    auto begin = std::chrono::steady_clock::now();
    Connection c(port);
    *error = LogOn(c, login);
    if (!error->empty()) {
        return -1;
    }
    std::string line;
    // The space after the count matters: without it, an expected 1000 would also accept "+OK 10000
    // ...".
    if (!c.Send("STAT\r\n") || !c.Line(&line) || line.rfind("+OK " + std::to_string(count) + " ", 0) != 0) {
        *error = "STAT: " + line;
        return -1;
    }
    for (const char* command : {"LIST", "UIDL"}) {
        long lines = ListingLines(c, command);
        if (lines != count) {
            *error = std::string(command) + ": " + std::to_string(lines) + " lines";
            return -1;
        }
    }
    if (!c.Send("QUIT\r\n") || !c.Line(&line) || line.rfind("+OK", 0) != 0) {
        *error = "QUIT: " + line;
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

ClientRunResult RunSessions(int port, const std::vector<SessionLogin>& sessions, int count,
                            const std::vector<std::string>& expected, std::latch* allLoggedOn)
{
    ClientRunResult result;
    std::mutex m;
    std::atomic<std::uint64_t> bytes{0};
    result.seconds = RunTogether(sessions.size(), [&](size_t i) {
        std::uint64_t mine = 0;
        std::string error = OneSession(port, sessions[i], count, expected, &mine, allLoggedOn);
        // Added once per session, including the bytes a failing session had checked before its
        // error.
        bytes += mine;
        if (!error.empty()) {
            std::lock_guard lock(m);
            // The old value is 0 only for the first failure to take the lock, so later ones are
            // counted but do not replace its text.
            if (result.failedSessions++ == 0) {
                result.firstError = sessions[i].user + ": " + error;
            }
        }
    });
    result.messageBytes = bytes;
    return result;
}
