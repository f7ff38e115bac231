// The program records of zovpop3d and zovimap4d, and the POP3 server's
// session hooks: its record, the greeting with the APOP stamp, the line
// reader and the clean-up of what a session left.
#include "access/server/buffers.h"
#include "access/server/io.h"
#include "access/server/server.h"
#include "access/server/settings.h"
#include "platform/files/files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Records, not addresses, so that the program records are constants
// whatever the order in which the files' globals are set up.
ACCESS_SERVER_SETTINGS& Pop3Record() { return Pop3dSettings; }
ACCESS_SERVER_SETTINGS& Imap4Record() { return Imap4dSettings; }

void LoadPop3(const AccessServerProgram& program) { LoadPop3dSettings(program, &Pop3dSettings); }
void CreatePop3Directories() { CreateServerDirectories(Pop3dSettings); }
void PrintPop3Settings() { PrintSettingsBlock(Pop3dSettings); }
void LoadImap4(const AccessServerProgram& program) { LoadImap4dSettings(program, &Imap4dSettings); }
void CreateImap4Directories() { CreateServerDirectories(Imap4dSettings); }
void PrintImap4Settings() { PrintSettingsBlock(Imap4dSettings); }

SERVER_SESSION* NewPop3Session()
{
    auto* s = static_cast<POP3_SESSION*>(std::calloc(1, sizeof(POP3_SESSION)));
    if (s) {
        InitSessionBuffers(s);
        s->nState = kStateAuthorization;
        s->hMessageFile = -1;
        s->pszReply = s->szReply;
    }
    return s;
}

void DeletePop3Session(SERVER_SESSION* session)
{
    auto* s = static_cast<POP3_SESSION*>(session);
    ReleaseSessionBuffers(s);
    std::free(s);
}

std::string Pop3Greeting(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    const AccessServerProgram& program = CurrentProgram();
    s.szTempFile[0][0] = '\0';
    s.szTempFile[1][0] = '\0';
    MakeStamp(s.szHostName, s.szStamp);
    std::snprintf(s.szReply, sizeof s.szReply, "+OK %s %s  Ready %s\r\n", program.displayName, program.version,
                  s.szStamp);
    s.pszReply = s.szReply;
    return s.szReply;
}

// The long command text of the last line goes back before the next line
// is read, so that an idle session holds no long area.
void Pop3BeforeLine(SERVER_SESSION* session) { ReleaseCommandArea(static_cast<POP3_SESSION*>(session)); }

void ClosePop3Session(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.hMessageFile >= 0) {
        ::close(s.hMessageFile);
        s.hMessageFile = -1;
    }
    for (char* name : {s.szTempFile[0], s.szTempFile[1]}) {
        if (name[0]) {
            DeleteFile(name);
            name[0] = '\0';
        }
    }
}

// A reset after QUIT could discard the signing-off reply still in flight;
// only other ends of a session reset the connection.
bool Pop3ResetAtClose(const CLIENT_CONTEXT* client) { return client->Session().nState != kStateQuit; }

} // namespace

const AccessServerProgram kPop3Program = {
    "ZOVPOP3D",
    "ZOV POP3 Server",
    "(2.26)",
    15000,
    "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D",
    "SYSTEM\\CurrentControlSet\\Services\\POP3D\\Parameters",
    "\\\\.\\pipe\\ZOV POP3D",
    110,
    Pop3Record,
    LoadPop3,
    CreatePop3Directories,
    PrintPop3Settings,
    "receivepop3",
    "pop3log",
    false,
    kMaxLineLength,
    "-ERR %s\r\n",
    "exceeds an accepting limit. count=(%ld)\n",
    MaskCredentials,
    NewPop3Session,
    DeletePop3Session,
    Pop3Greeting,
    nullptr,
    Pop3BeforeLine,
    ClosePop3Session,
    Pop3ResetAtClose,
};

// The session hooks are the engine's (access/imap4 fills a copy).
const AccessServerProgram kImap4Program = {
    "ZOVIMAP4D",
    "ZOV IMAP4rev1 Server",
    "(2.04)",
    15000,
    "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D",
    "SYSTEM\\CurrentControlSet\\Services\\IMAP4D\\Parameters",
    "\\\\.\\pipe\\ZOV IMAP4D",
    143,
    Imap4Record,
    LoadImap4,
    CreateImap4Directories,
    PrintImap4Settings,
    "receiveimap4",
    "imap4log",
    true,
    kImap4MaxLineLength,
    "NO %s\r\n",
    "exceeds an accepting limit. count=(%lu)\n",
    MaskImap4Credentials,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

CLIENT_CONTEXT* NewClientContext()
{
    auto* client = static_cast<CLIENT_CONTEXT*>(std::calloc(1, sizeof(CLIENT_CONTEXT)));
    if (client) {
        client->pSession = CurrentProgram().newSession();
        if (!client->pSession) {
            std::free(client);
            return nullptr;
        }
        InitLineBuffers(client->pSession);
    }
    return client;
}

void FreeClientContext(CLIENT_CONTEXT* client)
{
    if (client) {
        if (client->pSession) {
            CurrentProgram().deleteSession(client->pSession);
        }
        std::free(client);
    }
}

ACCESS_SERVER_SETTINGS& ServerSettings() { return CurrentProgram().settings(); }
