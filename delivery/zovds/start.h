// The delivery agent's service body: ServiceStart (settings, spool tree,
// doorbell pipe, stop event, queue recovery, main loop, stop wait) and
// ServiceStop, on the common service host, and the expansion of the stored
// MailSpoolDir into <spool>.
#pragma once
#include "platform/base/wintypes.h"

#include <string>

class DeliveryOps;

// Constants of the service.
extern char szServiceName[];          // "ZOVDS"; the host lowers it in service mode
extern const char szDisplayName[];    // "ZOV SMTP Delivery Agent"
extern const char szVersion[];        // "(2.33)"
constexpr DWORD dwStopWaitHint = 20000;
// The doorbell the receiver rings after it has queued an entry.
constexpr const char* kDoorbellPipe = "\\\\.\\pipe\\ZOV SMTPDLV";

// Makes the operations the passes hand off to; called once, by the first
// ServiceStart. The object lives until the process ends, since passes that
// outlast the stop wait still use it.
using DeliveryOpsFactory = DeliveryOps* (*)();
void SetDeliveryOpsFactory(DeliveryOpsFactory factory);

void ServiceStart(DWORD argc, char** argv);
// Sets the stop flag and the stop event; never waits, safe more than once.
void ServiceStop();

// The spool directory from the stored MailSpoolDir into `spool`: leading
// %NAME% references expanded (%SystemRoot% is the root), "\" as "/", one
// "/" at the end and no doubled "/". An empty value, or the Windows default
// "%SystemRoot%\SYSTEM32\ZOV\MAIL", gives the shared default spool below
// the root. False, with the reason in `error`, for a reference to a
// variable that is not set or a leading "%" without its closing one.
bool ExpandMailSpoolDir(const std::string& stored, std::string* spool, std::string* error);
