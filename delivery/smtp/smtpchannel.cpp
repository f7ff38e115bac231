// The connection of one dialogue, plain or TLS (see smtpchannel.h).
#include "delivery/smtp/smtpchannel.h"

namespace {

// The payload of one TLS record: data held for `more` goes out by then.
constexpr std::size_t kHeldLimit = 16384;

} // namespace

bool SmtpChannel::StartTls(const std::string& host, const IoDeadline& deadline, std::stop_token stop,
                           std::string* reason)
{
    auto session = std::make_unique<TlsSession>();
    if (!session->Connect(fd_, host, deadline, stop, reason)) {
        return false;
    }
    tls_ = std::move(session);
    return true;
}

IoStatus SmtpChannel::Send(const char* data, std::size_t length, bool more, const IoDeadline& deadline,
                           std::stop_token stop, int* error)
{
    if (!tls_) {
        return SendAll(fd_, data, length, more, deadline, stop, error);
    }
    *error = 0;
    held_.append(data, length);
    if (more && held_.size() < kHeldLimit) {
        return IoStatus::Ok;
    }
    IoStatus st = tls_->Write(held_.data(), held_.size(), deadline, stop, error);
    held_.clear();
    return st;
}

IoStatus SmtpChannel::Receive(char* buffer, std::size_t capacity, const IoDeadline& deadline, std::stop_token stop,
                              std::size_t* received, int* error, bool peek)
{
    if (!tls_) {
        return ReceiveSome(fd_, buffer, capacity, deadline, stop, received, error, peek);
    }
    return tls_->Read(buffer, capacity, deadline, stop, received, error, peek);
}

void SmtpChannel::Close()
{
    if (tls_) {
        tls_->Shutdown();
    }
}
