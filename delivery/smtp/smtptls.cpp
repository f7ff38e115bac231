// The TLS client session of the SMTP client (see smtptls.h). One client
// context serves the process: made at the first marked dialogue, it reads
// the trust store then and is only read afterwards. The session talks to
// the socket through a small BIO of its own that sends with MSG_NOSIGNAL,
// as the plain path does, so a peer that went away never raises SIGPIPE.
#include "delivery/smtp/smtptls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

int BioFd(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int BioWrite(BIO* bio, const char* data, int length)
{
    BIO_clear_retry_flags(bio);
    ssize_t n = ::send(BioFd(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && WouldBlock(errno)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* buffer, int capacity)
{
    BIO_clear_retry_flags(bio);
    ssize_t n = ::recv(BioFd(bio), buffer, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
    if (n < 0 && WouldBlock(errno)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(n);
}

long BioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* SocketMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "smtp socket");
        if (m) {
            BIO_meth_set_write(m, BioWrite);
            BIO_meth_set_read(m, BioRead);
            BIO_meth_set_ctrl(m, BioCtrl);
            BIO_meth_set_create(m, BioCreate);
        }
        return m;
    }();
    return method;
}

SSL_CTX* ClientContext()
{
    static SSL_CTX* context = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        if (!c) {
            return c;
        }
        if (SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) != 1 || SSL_CTX_set_default_verify_paths(c) != 1) {
            SSL_CTX_free(c);
            return static_cast<SSL_CTX*>(nullptr);
        }
        SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
        return c;
    }();
    return context;
}

std::string ErrorText(unsigned long code)
{
    const char* reason = ERR_reason_error_string(code);
    if (reason) {
        return reason;
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool AddressLiteral(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool UnexpectedEof(unsigned long code)
{
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
#else
    (void)code;
    return false;
#endif
}

} // namespace

TlsSession::~TlsSession()
{
    if (ssl_) {
        SSL_free(ssl_);
    }
}

bool TlsSession::Connect(int fd, const std::string& host, const IoDeadline& deadline, std::stop_token stop,
                         std::string* reason)
{
    fd_ = fd;
    SSL_CTX* context = ClientContext();
    BIO_METHOD* method = SocketMethod();
    if (!context || !method) {
        *reason = "no TLS client: " + ErrorText(ERR_get_error());
        return false;
    }
    if (host.empty()) {
        *reason = "no gateway name to verify";
        return false;
    }
    ssl_ = SSL_new(context);
    BIO* bio = ssl_ ? BIO_new(method) : nullptr;
    if (!bio) {
        *reason = "no TLS session: " + ErrorText(ERR_get_error());
        return false;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    SSL_set_bio(ssl_, bio, bio);
    bool named = false;
    if (AddressLiteral(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1;
    } else {
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set1_host(ssl_, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1;
    }
    if (!named) {
        *reason = "cannot verify the name " + host;
        return false;
    }
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int rc = SSL_connect(ssl_);
        int saved = errno;
        if (rc == 1) {
            connected_ = true;
            return true;
        }
        int error = 0;
        IoStatus st = Wait(rc, saved, deadline, stop, &error);
        if (st == IoStatus::Ok) {
            continue;
        }
        long verified = SSL_get_verify_result(ssl_);
        if (st == IoStatus::Stopped) {
            *reason = "stopped";
        } else if (st == IoStatus::TimedOut) {
            *reason = "no answer in time";
        } else if (verified != X509_V_OK) {
            *reason = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
        } else if (lastError_ != 0 && !UnexpectedEof(lastError_)) {
            *reason = ErrorText(lastError_);
        } else if (st == IoStatus::Closed) {
            *reason = "connection closed by the peer";
        } else {
            *reason = std::strerror(error);
        }
        return false;
    }
}

std::string TlsSession::Description() const
{
    if (!ssl_) {
        return std::string();
    }
    return std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
}

IoStatus TlsSession::Wait(int result, int savedErrno, const IoDeadline& deadline, std::stop_token stop, int* error)
{
    short events = 0;
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        events = POLLIN;
        break;
    case SSL_ERROR_WANT_WRITE:
        events = POLLOUT;
        break;
    case SSL_ERROR_ZERO_RETURN:
        return IoStatus::Closed;
    case SSL_ERROR_SYSCALL:
        lastError_ = ERR_peek_last_error();
        *error = savedErrno;
        return savedErrno != 0 && lastError_ == 0 ? IoStatus::Failed : IoStatus::Closed;
    default:
        lastError_ = ERR_peek_last_error();
        if (UnexpectedEof(lastError_)) {
            return IoStatus::Closed;
        }
        *error = EPROTO;
        return IoStatus::Failed;
    }
    IoStatus w = WaitReady(fd_, events, deadline, stop);
    if (w == IoStatus::TimedOut) {
        *error = ETIMEDOUT;
    } else if (w == IoStatus::Stopped) {
        *error = ECANCELED;
    } else if (w != IoStatus::Ok) {
        *error = errno;
    }
    return w;
}

IoStatus TlsSession::Write(const char* data, std::size_t length, const IoDeadline& deadline, std::stop_token stop,
                           int* error)
{
    *error = 0;
    std::size_t done = 0;
    while (done < length) {
        // A retried write repeats the same pointer and length, as libssl asks.
        const int chunk = static_cast<int>(std::min<std::size_t>(length - done, INT_MAX));
        ERR_clear_error();
        errno = 0;
        int n = SSL_write(ssl_, data + done, chunk);
        int saved = errno;
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        IoStatus st = Wait(n, saved, deadline, stop, error);
        if (st != IoStatus::Ok) {
            return st;
        }
    }
    return IoStatus::Ok;
}

IoStatus TlsSession::Read(char* buffer, std::size_t capacity, const IoDeadline& deadline, std::stop_token stop,
                          std::size_t* received, int* error, bool peek)
{
    *received = 0;
    *error = 0;
    const int size = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int n = peek ? SSL_peek(ssl_, buffer, size) : SSL_read(ssl_, buffer, size);
        int saved = errno;
        if (n > 0) {
            *received = static_cast<std::size_t>(n);
            return IoStatus::Ok;
        }
        IoStatus st = Wait(n, saved, deadline, stop, error);
        if (st != IoStatus::Ok) {
            return st;
        }
    }
}

void TlsSession::Shutdown()
{
    if (connected_) {
        connected_ = false;
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
}
