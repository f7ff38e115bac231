// Fixtures of the SMTP client's tests: a connected loopback TCP pair, and a
// private root with a spool, delivery settings and a claimed queue entry
// whose context is filled as the queue pass fills it.
#pragma once
#include "delivery/spool/agentstate.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/settings.h"
#include "tests/support/loopback.h"
#include "tests/support/temproot.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Two ends of one TCP connection on 127.0.0.1.
struct TcpPair {
    TcpPair()
    {
        int port = 0;
        int listener = loopback::Listen(1, &port);
        // Connect can return before anything has accepted, because the kernel completes the
        // handshake against the listen backlog; that lets one thread make both ends.
        client = loopback::Connect(port);
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
    }
    // A test that closes `client` itself must set it to -1, or the same descriptor number is
    // closed a second time here.
    ~TcpPair()
    {
        CloseServer();
        if (client >= 0) {
            ::close(client);
        }
    }
    // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a SIGPIPE that
    // would end the test process.
    void Write(const std::string& text) { ::send(server, text.data(), text.size(), MSG_NOSIGNAL); }
    void CloseServer()
    {
        if (server >= 0) {
            ::close(server);
            // Marks the end as closed, so a test may call this early and the destructor's call
            // then does nothing.
            server = -1;
        }
    }
    // Everything the client sent until it closed its end or 5 s of silence.
    std::string ReadAll()
    {
        // The limit holds for one recv, so it starts anew after each piece received.
        timeval tv{5, 0};
        ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(server, buf, sizeof buf, 0);
            if (n <= 0) {
                return out;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    int client = -1;
    int server = -1;
};

class SmtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.ok());
        spool_ = root_.path() + "/spool/";
        queue_ = spool_ + "incoming/";
        std::filesystem::create_directories(queue_);
        std::filesystem::create_directories(spool_ + "senderlog");
        // These settings are global to the process, so values left by an earlier test are wiped
        // before this one sets its own.
        AgentSettings() = DeliveryAgentSettings{};
        AgentSettings().SpoolDir = spool_;
        AgentSettings().QueueDir = queue_;
        AgentSettings().RecvDataTimeout = 20;
        AgentSettings().SendDataTimeout = 20;
        SpoolRuntime rt;
        rt.spoolDir = spool_;
        rt.senderlogEnabled = 2;
        SetSpoolRuntime(rt);
    }
    void TearDown() override
    {
        context_.rcpFile.Close();
        AgentSettings() = DeliveryAgentSettings{};
        SetSpoolRuntime(SpoolRuntime{});
    }

    static void Write(const std::string& path, const std::string& text)
    {
        // The temporary stream ends with the statement, which flushes and closes the file before
        // the next statement can read it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path)
    {
        // A missing file reads as "", the same as an empty one; Exists tells the two apart.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    // A claimed entry with these recipients and message; the context holds
    // its first recipient, as the queue pass hands it to the client.
    void Claim(const std::vector<std::string>& recipients, const std::string& sender = "<s@send.test>",
               const std::string& message = "Subject: t\r\n\r\nbody\r\n.\r\n")
    {
        const std::string base = queue_ + "B0000000001";
        Write(base + ".MSG", message);
        std::string rcp = "Message-ID: <tag1@ehlo.test>\nReturn-path: " + sender + "\n";
        for (const std::string& r : recipients) {
            rcp += "Recipient: <" + r + ">\n";
        }
        Write(base + kClaimedSuffix, rcp);
        context_.messagePath = base + kMessageSuffix;
        context_.rcpPath = base + kClaimedSuffix;
        context_.acceptedPath = base + kAcceptedSuffix;
        context_.refusedPath = base + kRefusedSuffix;
        // Header and recipient line come from one stream position, so the header has to be read
        // first. A failed ASSERT leaves only this method; the calling test runs on unless it
        // checks for the failure.
        ASSERT_TRUE(context_.rcpFile.Open(context_.rcpPath.c_str()));
        ReadEntryHeader(&context_);
        ASSERT_TRUE(ReadRecipientLine(&context_));
        ASSERT_TRUE(TakeRecipient(&context_));
        context_.nextHop = "127.0.0.1";
    }
    std::string Accepted() { return Read(context_.acceptedPath); }
    std::string Refused() { return Read(context_.refusedPath); }
    std::string SenderLog()
    {
        std::string all;
        // The iteration order is unspecified, so with several log files the joined text may come
        // in any order.
        for (const auto& e : std::filesystem::directory_iterator(spool_ + "senderlog")) {
            all += Read(e.path().string());
        }
        return all;
    }

    ScopedZovRoot root_{"smtptest"};
    std::string spool_;
    std::string queue_;
    DeliveryContext context_;
};
