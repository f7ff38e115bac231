// Value scanning of the per-user control file (see ctlsyntax.h).
#include "common/ctlsyntax/ctlsyntax.h"

const char* SkipCtlSeparators(const char* p)
{
    if (p == nullptr || *p == '\0')
        return p;
    ++p;
    while (*p == ' ' || *p == '=')
        ++p;
    return p;
}

const char* SkipCtlEquals(const char* p)
{
    if (p == nullptr || *p == '\0')
        return p;
    ++p;
    while (*p == '=')
        ++p;
    return p;
}
