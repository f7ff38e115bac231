// A service's status as the service control manager reports it, for tests
// that watch a service start, stop or settle.
#pragma once
#include "platform/service/service.h"

// False when the manager or the service cannot be opened or queried.
inline bool ServiceStatusOf(const char* service, SERVICE_STATUS_PROCESS* st)
{
    SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!m) {
        return false;
    }
    SC_HANDLE s = OpenService(m, service, SERVICE_QUERY_STATUS);
    DWORD needed = 0;
    bool ok = s && QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(st), sizeof *st, &needed);
    if (s) {
        CloseServiceHandle(s);
    }
    CloseServiceHandle(m);
    return ok;
}
