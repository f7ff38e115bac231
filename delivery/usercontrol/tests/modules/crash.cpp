// A module that crashes in the middle of editing its message.
#include "delivery/usercontrol/messageproc.h"

#include <csignal>
#include <cstdio>

extern "C" int MessageProc(const char*, const char* messagePath, char*)
{
    if (FILE* f = std::fopen(messagePath, "r+")) {
        std::fputs("HALF EDITED", f);
        std::fflush(f);
        std::fclose(f);
    }
    std::raise(SIGSEGV);
    return 1;
}
