// A scripted SMTP peer on 127.0.0.1 for the client's tests: it accepts one
// connection, sends the greeting of its script and answers each command
// line with the reply of the next step, recording every line and the
// message data it receives. Replies are sent raw; a "|" in a reply splits
// it into writes 100 ms apart; "<close>" ends the connection instead of a
// reply, and "354<drop>" reads part of the data and then ends it.
#pragma once
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SmtpStep {
    std::string expect; // prefix of the command line ("" for the greeting)
    std::string reply;
};

class FakeSmtpServer {
public:
    explicit FakeSmtpServer(std::vector<SmtpStep> script) : script_(std::move(script))
    {
        listener_ = loopback::Listen(4, &port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeSmtpServer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    // Waits for the session to end (or 30 s) and gives what it received.
    std::vector<std::string> Lines()
    {
        WaitDone();
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string Data()
    {
        WaitDone();
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }

private:
    void WaitDone()
    {
        for (int i = 0; i < 300 && !done_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    bool Readable(int fd)
    {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                return true;
            }
        }
        return false;
    }

    // One line with its CR LF removed; false when the peer is gone.
    bool ReadLine(int fd, std::string* line)
    {
        line->clear();
        for (;;) {
            std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                *line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                if (!line->empty() && line->back() == '\r') {
                    line->pop_back();
                }
                return true;
            }
            char chunk[4096];
            if (!Readable(fd)) {
                return false;
            }
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void Reply(int fd, const std::string& reply)
    {
        std::size_t pos = 0;
        while (pos <= reply.size()) {
            std::size_t bar = reply.find('|', pos);
            std::string part = reply.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
            ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
            if (bar == std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pos = bar + 1;
        }
    }

    void Serve()
    {
        if (!Readable(listener_)) {
            done_ = true;
            return;
        }
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::size_t step = 0;
        bool open = fd >= 0;
        if (open && !script_.empty()) {
            open = Send(fd, script_[step++].reply);
        }
        std::string line;
        while (open && ReadLine(fd, &line)) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
            std::string reply;
            if (step < script_.size() && line.compare(0, script_[step].expect.size(), script_[step].expect) == 0) {
                reply = script_[step++].reply;
            } else if (line == "QUIT") {
                reply = "221 bye\r\n";
            } else {
                reply = "500 not in the script\r\n";
            }
            if (reply == "354<drop>") {
                Reply(fd, "354 go ahead\r\n");
                std::string part;
                ReadLine(fd, &part);
                std::lock_guard<std::mutex> lock(mutex_);
                data_ += part + "\r\n";
                break;
            }
            open = Send(fd, reply);
            if (open && line == "DATA" && reply.compare(0, 3, "354") == 0) {
                open = ReadData(fd);
                if (open && step < script_.size() && script_[step].expect == ".") {
                    open = Send(fd, script_[step++].reply);
                }
            }
            if (line == "QUIT") {
                break;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        done_ = true;
    }

    bool Send(int fd, const std::string& reply)
    {
        if (reply == "<close>") {
            return false;
        }
        Reply(fd, reply);
        return true;
    }

    bool ReadData(int fd)
    {
        std::string line;
        while (ReadLine(fd, &line)) {
            std::lock_guard<std::mutex> lock(mutex_);
            data_ += line + "\r\n";
            if (line == ".") {
                return true;
            }
        }
        return false;
    }

    std::vector<SmtpStep> script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string data_;
    std::string buffer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
};
