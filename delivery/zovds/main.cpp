// Entry of the delivery agent programs: zovds, which delivers with LiveOps,
// and (built with ZOVDS_JOURNAL) the test-only zovds_journal, which journals
// every hand-off instead.
#include "delivery/zovds/main.h"

#include "common/servicehost/servicehost.h"
#include "delivery/zovds/settings.h"
#include "delivery/zovds/start.h"
#include "platform/base/lasterror.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#ifdef ZOVDS_JOURNAL
#include "delivery/ops/journal.h"
#else
#include "delivery/lists/install.h"
#include "delivery/ops/live.h"
#endif

namespace {

DeliveryOps* MakeOps()
{
#ifdef ZOVDS_JOURNAL
    return new JournalOps();
#else
    return new LiveOps();
#endif
}

// Stored as RegWriteString would (REG_SZ without NUL, key never created),
// but through the registry itself, so a failed store is seen.
LONG WriteGateway(const char* host)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kAgentKey, 0, KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    rc = RegSetValueEx(key, "SendGateway", 0, REG_SZ, reinterpret_cast<const BYTE*>(host),
                       static_cast<DWORD>(std::strlen(host)));
    RegCloseKey(key);
    return rc;
}

bool GatewayOption(const char* word, int argc, char** argv, int* exitCode)
{
    if (strcasecmp(word, "gateway") != 0) {
        return false;
    }
    *exitCode = StoreSendGateway(argc > 2 ? argv[2] : "");
    return true;
}

} // namespace

int StoreSendGateway(const char* host)
{
    LONG rc = WriteGateway(host);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        char text[256];
        std::printf("It failed. [%s] %s\n", host, FormatLastError(text, sizeof text));
        return 1;
    }
    std::printf("It succeeded. [%s]\n", host);
    return 0;
}

int DeliveryAgentMain(int argc, char** argv)
{
    SetDeliveryOpsFactory(MakeOps);
#ifndef ZOVDS_JOURNAL
    InstallListDistribution();
#endif
    ServiceProgram program{szServiceName, szDisplayName, szVersion, dwStopWaitHint,
                           ServiceStart,  ServiceStop,   GatewayOption};
    return ServiceProgramMain(argc, argv, program);
}

int main(int argc, char** argv) { return DeliveryAgentMain(argc, argv); }
