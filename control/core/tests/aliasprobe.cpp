// The delivery agent's alias mapping of one address, in a process of its
// own for the Aliases page test: prints the address as mapped, or "-" when
// no alias matched.
#include <cstdio>
#include <string>

#include "delivery/local/aliases.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: control_aliasprobe ADDRESS\n");
        return 2;
    }
    std::string address = argv[1];
    std::printf("%s\n", ApplyAliases(kAliasesKey, &address) ? address.c_str() : "-");
    return 0;
}
