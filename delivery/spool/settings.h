// DeliveryAgentSettings: every value the delivery agent reads once at start
// (its own keys, the suite-wide values, the receiver's few, the name
// servers) and the values derived from them. Written only before the first
// pass starts; every thread reads it afterwards.
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <vector>

struct DeliveryAgentSettings {
    // SYSTEM\CurrentControlSet\Services\ZOVDS\Parameters (after SMTPDLV\Parameters)
    DWORD Timeout = 120;
    DWORD PortNo = 25;
    DWORD MailOutlogEnabled = 0;
    // SYSTEM\CurrentControlSet\Services\ZOVDS
    DWORD SendRefusalTime = 9;
    DWORD SendMaxRetryTime = 8;
    DWORD SendOtherTime = 24;
    DWORD RetryRule = 1;
    DWORD ESMTP = 0;
    std::string SMTPAUTHMode;   // upper-cased at load
    std::string SMTPAUTHId;
    std::string SMTPAUTHPass;   // unprotected; never printed
    std::string SendGateway;
    DWORD MailForward = 0;
    DWORD ThreadType = 1;
    DWORD MaxThread = 1;
    DWORD SenderlogEnabled = 0;
    DWORD SendDataBufferSize = 0;
    DWORD SendDataTimeout = 1200;
    DWORD RecvDataTimeout = 1200;
    DWORD GetRCPWait = 10;
    DWORD MaxDivide = 0;
    DWORD DomainDivide = 2;
    DWORD ServerType = 0;
    std::string ImagePath;
    // SOFTWARE\KAVRO\NQT
    std::string MailSpoolDir;   // as stored (before expansion)
    std::string MailInBoxDir;   // the loaded mailbox template
    std::string Membership;
    std::string MailGroup = "NQTUsers";
    std::vector<std::string> DomainNamesAreLocal;
    std::string PostMaster = "administrator"; // with "@" and the first local domain when derived
    DWORD LocalFailuresToPostmaster = 0;
    DWORD CheckLocalDomainIP = 1;
    DWORD AddressFamily = 0;
    DWORD AutoCreateInboxDir = 0;
    std::vector<std::string> MailInCopy;
    DWORD MailInMaxSize = 0;
    DWORD MailInBoxSize = 0;
    DWORD LastMsgId = 0;
    // SYSTEM\CurrentControlSet\Services\ZOVRS
    DWORD VirusCheck = 0;
    DWORD Announce = 0;
    DWORD Received = 20;
    DWORD AnnLimit = 1;
    DWORD Trace = 0;
    std::string DefaultCode = "us-ascii";
    // SYSTEM\CurrentControlSet\Services\Tcpip\Parameters
    std::string NameServer;
    // Derived at start
    std::string SpoolDir;       // <spool>, expanded, ending in "/"; the passes read SpoolRuntime's copy
    std::string QueueDir;       // <spool>incoming/
    std::string ProgramDir;     // directory of ImagePath, ending in "/" (else <root>/etc/zov/)
    DWORD MaxPasses = 240;      // SendMaxRetryTime * 3600 / Timeout
    bool AuthCramMd5 = false;
    bool AuthLogin = false;
    bool AuthPlain = false;
};

// The process's settings: filled by the start-up (zovds's registry loader)
// or by a test or benchmark itself, read by every thread.
DeliveryAgentSettings& AgentSettings();
