// The IMAP4 server's program record; the session hooks are the engine's
// (access/imap4 fills a copy). A file of its own, so that only zovimap4d
// carries its version text.
#include "access/server/io.h"
#include "access/server/server.h"
#include "access/server/settings.h"

namespace {

// A record, not an address, so that the program record is a constant
// whatever the order in which the files' globals are set up.
ACCESS_SERVER_SETTINGS& Imap4Record() { return Imap4dSettings; }

void LoadImap4(const AccessServerProgram& program) { LoadImap4dSettings(program, &Imap4dSettings); }
void CreateImap4Directories() { CreateServerDirectories(Imap4dSettings); }
void PrintImap4Settings() { PrintSettingsBlock(Imap4dSettings); }

} // namespace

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
