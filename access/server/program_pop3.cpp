// The POP3 server's program record and its session hooks: the greeting
// with the APOP stamp, the line reader and the clean-up of what a session
// left. A file of its own, so that only zovpop3d carries its version text.
#include "access/server/buffers.h"
#include "access/server/io.h"
#include "access/server/server.h"
#include "access/server/settings.h"
#include "platform/files/files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A record, not an address, so that the program record is a constant
// whatever the order in which the files' globals are set up.
ACCESS_SERVER_SETTINGS& Pop3Record() { return Pop3dSettings; }

void LoadPop3(const AccessServerProgram& program) { LoadPop3dSettings(program, &Pop3dSettings); }
void CreatePop3Directories() { CreateServerDirectories(Pop3dSettings); }
void PrintPop3Settings() { PrintSettingsBlock(Pop3dSettings); }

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
