// The control panel's settings records: one table of every value it reads
// and writes, the name-list codec of its list boxes, the start-up load of
// its page values and the checked writes of the values the services read.
#pragma once
#include "manager/core/domainsettings.h"
#include "platform/base/wintypes.h"

#include <string>
#include <vector>

// Keys below HKEY_LOCAL_MACHINE.
constexpr const char kNqtKey[] = "SOFTWARE\\KAVRO\\NQT";
constexpr const char kZovrsKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVRS";
constexpr const char kZovdsKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS";
constexpr const char kZovpop3dKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D";
constexpr const char kZovimap4dKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D";
constexpr const char kZovrsParameters[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVRS\\Parameters";
constexpr const char kZovdsParameters[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS\\Parameters";
constexpr const char kZovpop3dParameters[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters";
constexpr const char kZovimap4dParameters[] = "SYSTEM\\CurrentControlSet\\Services\\ZOVIMAP4D\\Parameters";
constexpr const char kSmtprcvParameters[] = "SYSTEM\\CurrentControlSet\\Services\\SMTPRCV\\Parameters";
constexpr const char kSmtpdlvParameters[] = "SYSTEM\\CurrentControlSet\\Services\\SMTPDLV\\Parameters";
constexpr const char kPop3dParameters[] = "SYSTEM\\CurrentControlSet\\Services\\POP3D\\Parameters";
constexpr const char kImap4dParameters[] = "SYSTEM\\CurrentControlSet\\Services\\IMAP4D\\Parameters";
constexpr const char kNameServerKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";

// kDomainListBuffer: DomainNamesAreLocal's buffer, the account manager's.
constexpr DWORD kDomainListAtStart = 4096;
constexpr DWORD kCopyListBuffer = 4096;

// One value the panel handles. `panelBuffer` is the byte size the panel
// reads it with (0: a number); `serviceLimit` the longest text, in
// characters, every service reader still takes (0: no text limit).
struct PanelValue {
    const char* key;
    const char* valueName;
    DWORD type;
    const char* defaultText; // texts
    DWORD defaultNumber;     // numbers
    DWORD panelBuffer;
    DWORD serviceLimit;
};

// Every value of the table; LookUpPanelValue finds one by key and name
// (nullptr when the panel does not handle it).
const std::vector<PanelValue>& PanelValues();
const PanelValue* LookUpPanelValue(const char* key, const char* valueName);

// The names of a name list into `list`, kept sorted without ASCII case;
// returns how many were added. A list that is empty or starts with an
// empty name adds nothing.
int LoadMultiStringList(const char* key, const char* valueName, std::vector<std::string>& list,
                        DWORD bufferSize);
// `name` into a list kept as LoadMultiStringList sorts it (after the names
// equal to it without case).
void InsertSortedName(std::vector<std::string>& list, const std::string& name);
// The names with their NULs, no extra NUL at the end, as REG_BINARY (an
// empty list is a value of length 0). False, nothing written, when the run
// would not fit `bufferSize` with the readers' closing NUL, or a name is
// empty or holds a NUL.
bool SaveMultiStringList(const char* key, const char* valueName, const std::vector<std::string>& list,
                         DWORD bufferSize);

// The page values loaded at start.
struct PanelSettings {
    // Setup page
    std::string SendGateway;
    DWORD MailForward = 0;
    std::string MailInBoxDir;
    std::string MailSpoolDir;
    DWORD AccountManager = 1;
    // Service page
    DWORD SMTPAUTHOnly = 0;
    std::string SMTPAUTHMode;
    DWORD ReceiverPort = 25;
    DWORD DeliveryPort = 25;
    DWORD Pop3Port = 110;
    DWORD Imap4Port = 143;
    DWORD ThreadType = 1;
    DWORD MaxThread = 1;
    DWORD ExclusiveAPOP = 0;
    DWORD Vrfy = 1;
    // Logging page
    DWORD MailInlogEnabled = 0;
    DWORD MailOutlogEnabled = 0;
    DWORD Pop3LogEnabled = 0;
    DWORD Imap4LogEnabled = 0;
    DWORD AcceptlogEnabled = 0;
    DWORD SenderlogEnabled = 0;
    // Domain page
    DWORD AddressFamily = 0;
    std::string AddressFamilyText; // the combo's text: empty for an unknown value
    std::string Membership;
    std::string HostName;
    DWORD LocalFailuresToPostmaster = 0;
    std::string PostMaster;
    std::string MailGroup;
    // Relay page
    DWORD MailInMaxSize = 0;
    DWORD MailInBoxSize = 0;
    DWORD RCPTMaximum = 0;
    // Mail filter page
    DWORD VirusCheck = 0;
};

// The start-up load, in its fixed order; creates the legacy and the own
// Parameters keys when missing.
void LoadPanelSettings(PanelSettings& settings);

// The combo text of an AddressFamily and back (-1 for a text that names
// none).
std::string AddressFamilyText(DWORD family);
int AddressFamilyOf(const std::string& text);

// Why a text cannot be stored for `value`: "" when it can, else the
// field's name and its limit, such as "MailGroup: at most 127 characters".
std::string CheckPanelText(const PanelValue& value, const std::string& text);
// Checks and writes a text of the table as REG_SZ; false (nothing
// written, the reason in `error`) when the check refuses it.
bool WritePanelText(const char* key, const char* valueName, const std::string& text, std::string* error);
// Writes a port or log switch the way the services read it: the legacy
// key first, then the own Parameters key.
void WriteLegacyFirst(const char* legacyKey, const char* ownKey, const char* valueName, DWORD value);

constexpr size_t kAuthPassLimit = 63;
// Stores the delivery agent's SMTPAUTHPass as a protected blob (REG_BINARY).
// False, nothing written, for a password over the limit or one the machine
// key cannot protect; the text is never logged.
bool WriteAuthPassword(const std::string& plain, std::string* error);
// A stored plain SMTPAUTHPass, written before protection existed, stored
// again protected; a blob or no value stays as it is.
void ProtectLegacyAuthPassword();

// A number typed into a page: decimal digits only, within [low, high].
// False with "<field>: a number from <low> to <high>" otherwise.
bool ParsePanelNumber(const std::string& text, const char* field, DWORD low, DWORD high, DWORD* value,
                      std::string* error);
