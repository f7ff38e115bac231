// The delivery agent's start-up reading of its settings: every value of its
// own keys, the suite-wide values, the receiver's few and the name servers,
// in their fixed order, with the derived values. Used by ServiceStart and
// by the settings tests.
#pragma once
#include "delivery/spool/settings.h"

#include <string>
#include <vector>

// Registry keys the agent reads (below HKEY_LOCAL_MACHINE).
constexpr const char* kAgentKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS";
constexpr const char* kAgentParametersKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS\\Parameters";
constexpr const char* kLegacyParametersKey = "SYSTEM\\CurrentControlSet\\Services\\SMTPDLV\\Parameters";
constexpr const char* kSuiteKey = "SOFTWARE\\KAVRO\\NQT";
constexpr const char* kReceiverKey = "SYSTEM\\CurrentControlSet\\Services\\ZOVRS";
constexpr const char* kTcpipParametersKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";

// Reads every value into `settings` and applies the derived rules (max
// passes, AUTH switches, postmaster domain, program directory, mailbox
// template and membership). The spool and queue directories are left to
// the spool expansion. Loads the mailbox template and Membership of
// common/mailboxdir as a side effect.
void LoadDeliveryAgentSettings(DeliveryAgentSettings& settings);
// The same into AgentSettings().
void LoadDeliveryAgentSettings();

// The names of a name list buffer (NUL-terminated names run together; the
// first empty name ends the list).
std::vector<std::string> ParseNameList(const char* buffer, size_t size);
