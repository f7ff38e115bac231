// A module that never returns.
#include "delivery/usercontrol/messageproc.h"

#include <unistd.h>

extern "C" int MessageProc(const char*, const char*, char*)
{
    for (;;) {
        ::pause();
    }
}
