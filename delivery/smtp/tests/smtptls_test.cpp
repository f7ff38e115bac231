// The TLS channel against an in-process TLS server holding certificates
// made by openssl for the test: which peers are refused and why, replies
// read through the session, and waits that end at a stop or a time-out.
#include "delivery/smtp/smtpchannel.h"
#include "delivery/smtp/smtpinternal.h"
#include "smtptest.h"

#include <openssl/ssl.h>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A TLS server on 127.0.0.1 for one connection: the handshake with the
// certificate and key of `pem` (at most TLS 1.1 when `oldOnly`), then
// `greeting`, then it records what the client sends until it closes.
class TlsPeer {
public:
    TlsPeer(const std::string& pem, std::string greeting, bool oldOnly = false) : greeting_(std::move(greeting))
    {
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, pem.c_str());
        SSL_CTX_use_PrivateKey_file(context_, pem.c_str(), SSL_FILETYPE_PEM);
        if (oldOnly) {
            SSL_CTX_set_security_level(context_, 0);
            SSL_CTX_set_cipher_list(context_, "DEFAULT:@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(context_, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(context_, TLS1_1_VERSION);
        }
        listener_ = loopback::Listen(1, &port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TlsPeer()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    int port() const { return port_; }
    // What the client sent, once it has closed its end.
    std::string Received()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
        return received_;
    }

private:
    void Serve()
    {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            return;
        }
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            if (!greeting_.empty()) {
                SSL_write(ssl, greeting_.data(), static_cast<int>(greeting_.size()));
            }
            char buffer[4096];
            int n = 0;
            while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        SSL_free(ssl);
        ::close(fd);
    }

    std::string greeting_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::string received_;
    std::thread thread_;
};

class SmtpTls : public SmtpTest {
protected:
    // One set of certificates per process: the client reads its trust
    // store (the test CA, through SSL_CERT_FILE) once.
    static void SetUpTestSuite()
    {
        // The test's own server writes with libssl's plain socket writes.
        std::signal(SIGPIPE, SIG_IGN);
        std::string dir = "/tmp/smtptls-XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        certs_ = dir + "/";
        const std::string make = std::string(ZOV_SOURCE_DIR) + "/tests/support/makecerts.sh " + certs_;
        ASSERT_EQ(std::system(make.c_str()), 0);
        ::setenv("SSL_CERT_FILE", (certs_ + "ca.pem").c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(certs_); }

    // A channel connected to `port`; the socket is closed by the fixture.
    SmtpChannel& Connect(int port)
    {
        fd_ = loopback::Connect(port);
        EXPECT_GE(fd_, 0);
        channel_ = std::make_unique<SmtpChannel>(fd_);
        return *channel_;
    }
    void CloseClient()
    {
        if (channel_) {
            channel_->Close();
            channel_.reset();
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void TearDown() override
    {
        CloseClient();
        SmtpTest::TearDown();
    }

    static std::string certs_;
    int fd_ = -1;
    std::unique_ptr<SmtpChannel> channel_;
};

std::string SmtpTls::certs_;

TEST_F(SmtpTls, WhichPeersAreTaken)
{
    struct Row {
        const char* what;
        const char* pem;
        const char* host; // the gateway's name as the table gives it
        bool oldOnly;
        const char* reason; // nullptr: the handshake succeeds
    };
    const Row rows[] = {
        {"name issued by the trusted CA", "good.pem", "localhost", false, nullptr},
        {"address issued by the trusted CA", "good.pem", "127.0.0.1", false, nullptr},
        {"name in any case", "good.pem", "LocalHost", false, nullptr},
        {"certificate for another name", "wrongname.pem", "localhost", false, "hostname mismatch"},
        {"name the certificate does not hold", "good.pem", "mx.localhost", false, "hostname mismatch"},
        {"address the certificate does not hold", "good.pem", "127.0.0.2", false, "IP address mismatch"},
        {"self-signed certificate", "selfsigned.pem", "localhost", false, "self-signed certificate"},
        {"server of TLS 1.1 at most", "good.pem", "localhost", true, "protocol version"},
    };
    for (const Row& r : rows) {
        TlsPeer peer(certs_ + r.pem, "220 tls.test ready\r\n", r.oldOnly);
        SmtpChannel& channel = Connect(peer.port());
        std::string reason;
        const bool ok = channel.StartTls(r.host, IoDeadline(10), {}, &reason);
        if (r.reason == nullptr) {
            EXPECT_TRUE(ok) << r.what << ": " << reason;
            EXPECT_TRUE(channel.secure()) << r.what;
            EXPECT_EQ(channel.TlsDescription().rfind("TLSv1.", 0), 0u) << channel.TlsDescription();
        } else {
            EXPECT_FALSE(ok) << r.what;
            EXPECT_FALSE(channel.secure()) << r.what;
            EXPECT_NE(reason.find(r.reason), std::string::npos) << r.what << ": " << reason;
        }
        CloseClient();
        EXPECT_EQ(peer.Received(), "") << r.what;
    }
}

TEST_F(SmtpTls, RepliesAndCommandsThroughTheSession)
{
    // Two replies in one record: the second stays for the next read.
    TlsPeer peer(certs_ + "good.pem", "220 tls.test ready\r\n250-one\r\n250 two\r\n");
    SmtpChannel& channel = Connect(peer.port());
    std::string reason;
    ASSERT_TRUE(channel.StartTls("localhost", IoDeadline(10), {}, &reason)) << reason;
    std::string text;
    ASSERT_TRUE(ReceiveReply(channel, &text, {}));
    EXPECT_EQ(text, "220 tls.test ready\r\n");
    ASSERT_TRUE(ReceiveReply(channel, &text, {}));
    EXPECT_EQ(text, "250-one\r\n250 two\r\n");
    // Data sent with `more` leaves with the next plain send.
    int error = 0;
    EXPECT_EQ(channel.Send("MAIL From: <a@b.test>", 21, true, IoDeadline(10), {}, &error), IoStatus::Ok);
    EXPECT_EQ(channel.Send("\r\nQUIT\r\n", 8, false, IoDeadline(10), {}, &error), IoStatus::Ok);
    CloseClient();
    EXPECT_EQ(peer.Received(), "MAIL From: <a@b.test>\r\nQUIT\r\n");
}

TEST_F(SmtpTls, WaitsEndAtAStopOrTheirTimeOut)
{
    // A peer that takes the connection and never answers the handshake.
    int silentPort = 0;
    int silent = loopback::Listen(4, &silentPort);
    std::string reason;
    {
        std::stop_source source;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            source.request_stop();
        });
        auto start = Clock::now();
        EXPECT_FALSE(Connect(silentPort).StartTls("localhost", IoDeadline(0), source.get_token(), &reason));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
        stopper.join();
        EXPECT_EQ(reason, "stopped");
        CloseClient();
    }
    {
        auto start = Clock::now();
        EXPECT_FALSE(Connect(silentPort).StartTls("localhost", IoDeadline(1), {}, &reason));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
        EXPECT_EQ(reason, "no answer in time");
        CloseClient();
    }
    ::close(silent);
    {
        // Inside the session, a reply that never comes ends at the stop.
        TlsPeer peer(certs_ + "good.pem", "");
        SmtpChannel& channel = Connect(peer.port());
        ASSERT_TRUE(channel.StartTls("localhost", IoDeadline(10), {}, &reason)) << reason;
        std::stop_source source;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            source.request_stop();
        });
        std::string text;
        auto start = Clock::now();
        EXPECT_FALSE(ReceiveReply(channel, &text, source.get_token()));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
        stopper.join();
        EXPECT_EQ(text, "451 Requested action aborted: stoped in processing.");
        CloseClient();
        EXPECT_EQ(peer.Received(), "");
    }
}

TEST_F(SmtpTls, PlainServerIsNoTlsPeer)
{
    TcpPair pair;
    pair.Write("220 plain.test ready\r\n");
    SmtpChannel channel(pair.client);
    std::string reason;
    EXPECT_FALSE(channel.StartTls("localhost", IoDeadline(10), {}, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(channel.secure());
}

} // namespace
