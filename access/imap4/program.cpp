// The IMAP4 program's session hooks: the connection record, the greeting,
// the close, and the settings the engine's parts take from the server's
// once.
#include <string.h>

#include <cstdio>
#include <mutex>
#include <new>

#include "access/imap4/connection.h"
#include "access/imap4/imap4.h"
#include "access/imap4/store/store.h"
#include "access/maildrop/settings.h"
#include "access/maildrop/trace.h"
#include "access/server/buffers.h"
#include "access/server/io.h"
#include "access/server/server.h"
#include "access/server/settings.h"

namespace {

void MaildropSink(const void* session, const char* text, bool logOnly)
{
    auto* client = static_cast<const CLIENT_CONTEXT*>(session);
    if (!logOnly) {
        ServerTrace("%s\n", text);
    }
    WriteReceiveLog(client ? client->nClientId : 0, text);
}

// The maildrop's and the store's settings from the server's, once, before
// the first session works.
void EnsureEngineReady()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const IMAP4D_SETTINGS& s = Imap4dSettings;
        SetMaildropSettings(s.Timeout, s.PasswordFile, s.MailExtension);
        SetMaildropTraceSink(MaildropSink);
        SetImap4StoreSettings(s.InboxAlias, s.POP3IsNotUsed != 0);
    });
}

SERVER_SESSION* NewImap4Session()
{
    // Value-initialized: the framework's part is zero-filled.
    return new (std::nothrow) IMAP4_CONNECTION();
}

void DeleteImap4Session(SERVER_SESSION* session)
{
    auto* connection = static_cast<IMAP4_CONNECTION*>(session);
    ReleaseLineBuffers(connection);
    delete connection;
}

std::string Imap4Greeting(CLIENT_CONTEXT* client)
{
    EnsureEngineReady();
    IMAP4_SESSION* s = Imap4Session(client);
    s->nState = kImap4Connected;
    s->szSharedRoot = Imap4dSettings.SharedRoot;
    if (!s->szSharedRoot.empty() && s->szSharedRoot.back() != '/') {
        s->szSharedRoot += '/';
    }
    s->bSharedWrite = Imap4dSettings.SharedMode != 0;
    const AccessServerProgram& program = CurrentProgram();
    char line[128];
    std::snprintf(line, sizeof line, "* OK %s %s Ready. \r\n", program.displayName, program.version);
    return line;
}

void CloseImap4Session(CLIENT_CONTEXT* client)
{
    IMAP4_SESSION* s = Imap4Session(client);
    explicit_bzero(s->szPassword.data(), s->szPassword.size());
    s->szPassword.clear();
}

bool Imap4ResetAtClose(const CLIENT_CONTEXT* client)
{
    return !static_cast<const IMAP4_CONNECTION*>(client->pSession)->bLoggedOut;
}

} // namespace

IMAP4_CONNECTION* Imap4Connection(CLIENT_CONTEXT* client)
{
    auto* connection = static_cast<IMAP4_CONNECTION*>(client->pSession);
    connection->Session.pClient = client;
    return connection;
}

IMAP4_CONNECTION* Imap4Connection(IMAP4_SESSION* session)
{
    return static_cast<IMAP4_CONNECTION*>(session->pClient->pSession);
}

IMAP4_SESSION* Imap4Session(CLIENT_CONTEXT* client) { return &Imap4Connection(client)->Session; }

void SetImap4SessionHooks(AccessServerProgram* program)
{
    program->newSession = NewImap4Session;
    program->deleteSession = DeleteImap4Session;
    program->greeting = Imap4Greeting;
    program->readCommand = Imap4ReadCommand;
    program->beforeLine = nullptr;
    program->closeSession = CloseImap4Session;
    program->resetAtClose = Imap4ResetAtClose;
}
