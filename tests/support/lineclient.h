// A raw line client on 127.0.0.1 for the servers' end-to-end tests: lines
// with their CR LF, multi-line answers, and whether the server closed.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/loopback.h"

namespace testline {

// A raw line client on 127.0.0.1 with generous time-outs.
class LineClient {
public:
    ~LineClient() { Close(); }
    bool Connect(int port)
    {
        Close();
        fd_ = loopback::Connect(port);
        if (fd_ < 0) {
            return false;
        }
        buffer_.clear();
        return true;
    }
    void Close()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    bool Send(const std::string& data) { return loopback::SendAll(fd_, data); }
    // One line with its CR LF; "" when the connection ended or 30 s passed.
    std::string ReadLine(int seconds = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl + 1);
                buffer_.erase(0, nl + 1);
                return line;
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || fd_ < 0) {
                return "";
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) {
                return "";
            }
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                return "";
            }
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }
    // A multi-line answer up to and with its ".\r\n" line.
    std::string ReadMulti()
    {
        std::string all;
        for (;;) {
            std::string line = ReadLine();
            all += line;
            if (line.empty() || line == ".\r\n" || (all.size() == line.size() && line.rfind("-ERR", 0) == 0)) {
                return all;
            }
        }
    }
    // Sends one command line and reads its one-line answer.
    std::string Ask(const std::string& line)
    {
        Send(line + "\r\n");
        return ReadLine();
    }
    // Whether anything has arrived that no ReadLine took yet (no waiting).
    bool Pending()
    {
        pollfd p{fd_, POLLIN, 0};
        return !buffer_.empty() || (fd_ >= 0 && poll(&p, 1, 0) == 1);
    }
    // Exactly `n` bytes (fewer when the connection ended or 30 s passed).
    std::string ReadBytes(size_t n, int seconds = 30)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (buffer_.size() < n) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || fd_ < 0 || poll(&p, 1, left) <= 0) {
                break;
            }
            char buf[65536];
            ssize_t got = recv(fd_, buf, sizeof buf, 0);
            if (got <= 0) {
                break;
            }
            buffer_.append(buf, static_cast<size_t>(got));
        }
        std::string out = buffer_.substr(0, n);
        buffer_.erase(0, out.size());
        return out;
    }
    // Whether the server closed the connection (within `seconds`).
    bool Closed(int seconds = 30)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0) {
            return false;
        }
        char c;
        return recv(fd_, &c, 1, MSG_PEEK) == 0;
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

} // namespace testline
