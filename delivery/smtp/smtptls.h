// The TLS client session of a dialogue on a gateway line marked "*", on
// OpenSSL's libssl: TLS 1.2 or later, the peer's certificate checked
// against the system's trust store (SSL_CERT_FILE and SSL_CERT_DIR are
// honoured) and against the gateway's name or address. The socket stays
// non-blocking; every wait, the handshake's included, runs in the
// one-second slices of WaitReady, so a stop ends it.
#pragma once
#include "delivery/smtp/smtpsocket.h"

#include <cstddef>
#include <stop_token>
#include <string>

struct ssl_st;

class TlsSession {
public:
    TlsSession() = default;
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The handshake on the connected socket `fd` with `host` (a name, or
    // an IPv4 or IPv6 literal). false with the reason in *reason: a
    // verification failure, a protocol error, a closed connection, a
    // time-out or a stop.
    bool Connect(int fd, const std::string& host, const IoDeadline& deadline, std::stop_token stop,
                 std::string* reason);
    // The protocol and cipher in use, e.g. "TLSv1.3 TLS_AES_256_GCM_SHA384".
    std::string Description() const;

    // SendAll and ReceiveSome (smtpsocket.h) through the session.
    IoStatus Write(const char* data, std::size_t length, const IoDeadline& deadline, std::stop_token stop,
                   int* error);
    IoStatus Read(char* buffer, std::size_t capacity, const IoDeadline& deadline, std::stop_token stop,
                  std::size_t* received, int* error, bool peek);

    // Sends the close alert once after a finished handshake, without
    // waiting for the peer's.
    void Shutdown();

private:
    // Waits for what the failed call `result` (errno `savedErrno` right
    // after it) asks for; Ok to try again.
    IoStatus Wait(int result, int savedErrno, const IoDeadline& deadline, std::stop_token stop, int* error);

    ssl_st* ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
    unsigned long lastError_ = 0; // the library's error of the last failure
};
