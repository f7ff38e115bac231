// Test fixture of the POP3 engine: mail users in a private root, and
// sessions that feed lines to the dispatcher over a socket pair and read
// back what it sent.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "access/maildrop/tests/fixture.h"
#include "access/pop3/pop3.h"
#include "access/server/server.h"
#include "access/server/settings.h"
#include "access/server/tests/program.h"

class Pop3Session {
public:
    explicit Pop3Session(const char* stamp = "<4242.1@localhost>")
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            ADD_FAILURE() << "socketpair";
            return;
        }
        client_ = NewClientContext();
        client_->Socket = fds[0];
        client_->nClientId = 0x00c0ffee;
        client_->Pop3().hMessageFile = -1;
        std::snprintf(client_->Pop3().szHostName, sizeof client_->Pop3().szHostName, "localhost");
        std::snprintf(client_->Pop3().szLocalAddress, sizeof client_->Pop3().szLocalAddress, "127.0.0.1");
        std::snprintf(client_->Pop3().szPeerAddress, sizeof client_->Pop3().szPeerAddress, "127.0.0.9");
        std::snprintf(client_->Pop3().szStamp, sizeof client_->Pop3().szStamp, "%s", stamp);
        peer_ = fds[1];
    }
    ~Pop3Session()
    {
        if (client_) {
            End();
            ::close(client_->Socket);
            FreeClientContext(client_);
        }
        if (peer_ >= 0) {
            ::close(peer_);
        }
    }
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // One command line (CR LF added unless `raw`): what the server sent.
    std::string Say(const std::string& line, bool raw = false)
    {
        std::string wire = raw ? line : line + "\r\n";
        lastResult_ = DispatchPop3Command(client_, wire.data(), wire.size());
        return Drain();
    }
    int LastResult() const { return lastResult_; }
    // The session ends as CloseClient ends it (once).
    void End()
    {
        if (!ended_) {
            ended_ = true;
            Pop3SessionEnd(client_);
        }
    }
    bool LogOn(const char* user, const char* password)
    {
        Say(std::string("USER ") + user);
        return Say(std::string("PASS ") + password).rfind("+OK", 0) == 0;
    }
    POP3_SESSION& State() { return client_->Pop3(); }

private:
    std::string Drain()
    {
        std::string out;
        char buf[65536];
        pollfd p{peer_, POLLIN, 0};
        // A zero timeout ends the read once nothing is pending, which works because the dispatcher
        // has written its reply before it returns.
        while (::poll(&p, 1, 0) == 1) {
            ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    CLIENT_CONTEXT* client_ = nullptr;
    int peer_ = -1;
    int lastResult_ = -1;
    bool ended_ = false;
};

class Pop3EngineTest : public MaildropTest {
protected:
    void SetUp() override
    {
        MaildropTest::SetUp();
        Pop3dSettings = POP3D_SETTINGS{};
        Pop3dSettings.SpoolDir = Root() + "/spool/";
        std::filesystem::create_directories(Root() + "/spool/pop3log");
        SetMaildropSettings(300, "apop.dat", "MSG");
        // Failed logons pause for milliseconds instead of seconds.
        SetLogonDelayUnit(std::chrono::milliseconds(1));
        dir_ = AddMailUser("ann", "annpw");
    }
    void TearDown() override
    {
        SetLogonDelayUnit(std::chrono::seconds(1));
        Pop3dSettings = POP3D_SETTINGS{};
        MaildropTest::TearDown();
    }
    // Messages "1.MSG" ... named so that the listing keeps their order.
    void PutMessages(const std::vector<std::string>& bodies)
    {
        for (size_t i = 0; i < bodies.size(); ++i) {
            WriteFile(dir_ + std::to_string(i + 1) + ".MSG", bodies[i]);
        }
    }
    std::string dir_;
    ScopedServerProgram program_{kPop3Program}; // outlives the tests' sessions
};
