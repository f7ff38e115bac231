// The connection of one dialogue: a connected socket, plain or inside a
// TLS session, with full sends and receives that wait in one-second
// slices up to a deadline (smtpsocket.h). The channel does not own the
// socket.
#pragma once
#include "delivery/smtp/smtpsocket.h"
#include "delivery/smtp/smtptls.h"

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

class SmtpChannel {
public:
    explicit SmtpChannel(int fd) : fd_(fd) {}

    int fd() const { return fd_; }
    bool secure() const { return tls_ != nullptr; }

    // Implicit TLS with `host` (smtptls.h) before anything else is sent;
    // false with the reason, and the channel stays unusable for a dialogue.
    bool StartTls(const std::string& host, const IoDeadline& deadline, std::stop_token stop, std::string* reason);
    // The protocol and cipher of the session; empty when plain.
    std::string TlsDescription() const { return tls_ ? tls_->Description() : std::string(); }

    // Sends all bytes. `more` marks data that more follows at once: plain,
    // it goes with MSG_MORE; with TLS it may wait in the channel (up to one
    // record) and leaves with the next send that has no `more`.
    IoStatus Send(const char* data, std::size_t length, bool more, const IoDeadline& deadline, std::stop_token stop,
                  int* error);
    // Receives up to `capacity` bytes (leaving them to be received again
    // when `peek`); Closed when the peer ended the connection.
    IoStatus Receive(char* buffer, std::size_t capacity, const IoDeadline& deadline, std::stop_token stop,
                     std::size_t* received, int* error, bool peek = false);

    // Ends a TLS session politely (the close alert); nothing when plain.
    void Close();

private:
    int fd_;
    std::unique_ptr<TlsSession> tls_;
    std::string held_; // TLS data sent with `more`, not yet written
};
