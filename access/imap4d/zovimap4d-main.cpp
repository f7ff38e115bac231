// zovimap4d: the IMAP4 server, the access-server framework with the IMAP4
// command engine plugged in.
#include "access/imap4/imap4.h"
#include "access/server/server.h"

int main(int argc, char** argv)
{
    // Threads of the accept loop read it until the process ends.
    static AccessServerProgram program = kImap4Program;
    SetImap4SessionHooks(&program);
    SetCommandDispatcher(DispatchImap4Client);
    return AccessServerMain(argc, argv, program);
}
