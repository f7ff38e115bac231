// zovpop3d: the POP3 server, the access-server framework with the POP3
// command engine plugged in.
#include "access/server/server.h"

#ifdef ZOV_HAVE_POP3_ENGINE
#include "access/pop3/pop3.h"
#endif

int main(int argc, char** argv)
{
#ifdef ZOV_HAVE_POP3_ENGINE
    SetCommandDispatcher(DispatchPop3Command);
    SetSessionEndHook(Pop3SessionEnd);
#endif
    return AccessServerMain(argc, argv, kPop3Program);
}
