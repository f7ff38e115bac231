// The control panel's settings table, name-list codec, start-up load and
// checked writes.
#include "control/core/settings.h"

#include "common/editreg/registryroot.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/spooldir/spooldir.h"
#include "platform/dataprotect/dataprotect.h"
#include "platform/registry/registry.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kTextBuffer = 256;
constexpr DWORD kAuthModeBuffer = 64;
constexpr const char kDefaultPostMaster[] = "administrator";
constexpr const char kDefaultMailGroup[] = "NQTUsers";
constexpr const char kDefaultAuthMode[] = "NO";

PanelValue Text(const char* key, const char* name, const char* def, DWORD buffer, DWORD limit)
{
    return PanelValue{key, name, REG_SZ, def, 0, buffer, limit};
}
PanelValue Number(const char* key, const char* name, DWORD def)
{
    return PanelValue{key, name, REG_DWORD, nullptr, def, 0, 0};
}
PanelValue Names(const char* key, const char* name, DWORD buffer)
{
    return PanelValue{key, name, REG_BINARY, "", 0, buffer, buffer - 1};
}

std::vector<PanelValue> MakeTable()
{
    return {
        // Suite-wide values.
        Text(kNqtKey, "MailSpoolDir", kShownMailSpoolDir, kTextBuffer, 127),
        Text(kNqtKey, "MailInBoxDir", kDefaultMailInBoxDir, kTextBuffer, 255),
        Text(kNqtKey, "Membership", "", kTextBuffer, 63),
        Text(kNqtKey, "MailGroup", kDefaultMailGroup, kTextBuffer, 127),
        Names(kNqtKey, "DomainNamesAreLocal", kDomainListBuffer),
        Names(kNqtKey, "MailInCopy", kCopyListBuffer),
        Number(kNqtKey, "AddressFamily", 0),
        Text(kNqtKey, "HostName", "", kTextBuffer, 255),
        Text(kNqtKey, "PostMaster", kDefaultPostMaster, kTextBuffer, 255),
        Number(kNqtKey, "LocalFailuresToPostmaster", 0),
        Number(kNqtKey, "AutoCreateInboxDir", 0),
        Number(kNqtKey, "MailInMaxSize", 0),
        Number(kNqtKey, "MailInBoxSize", 0),
        Number(kNqtKey, "RCPTMaximum", 0),
        Number(kNqtKey, "Vrfy", 1),
        Number(kNqtKey, "AccountManager", 1),
        Number(kNqtKey, "UserManager", static_cast<DWORD>(-1)),
        // The receiver.
        Number(kZovrsKey, "SMTPAUTHOnly", 0),
        Text(kZovrsKey, "SMTPAUTHMode", kDefaultAuthMode, kAuthModeBuffer, 63),
        Number(kZovrsKey, "AcceptlogEnabled", 0),
        Number(kZovrsKey, "VirusCheck", 0),
        Number(kZovrsKey, "AcceptLimit", 0),
        Number(kZovrsKey, "ListenMode", 0),
        PanelValue{kZovrsKey, "ListenIP", REG_MULTI_SZ, "", 0, 1024, 1007},
        Number(kZovrsParameters, "PortNo", 25),
        Number(kZovrsParameters, "MailInlogEnabled", 0),
        // The delivery agent.
        Text(kZovdsKey, "SendGateway", "", kTextBuffer, 255),
        Number(kZovdsKey, "MailForward", 0),
        Number(kZovdsKey, "ThreadType", 1),
        Number(kZovdsKey, "MaxThread", 1),
        Number(kZovdsKey, "SenderlogEnabled", 0),
        Number(kZovdsKey, "ESMTP", 0),
        Number(kZovdsKey, "RetryRule", 1),
        Number(kZovdsKey, "SendRefusalTime", 9),
        Number(kZovdsKey, "SendMaxRetryTime", 8),
        Number(kZovdsKey, "SendOtherTime", 24), // 3 times the SendMaxRetryTime read
        Text(kZovdsKey, "SMTPAUTHMode", "", kAuthModeBuffer, 63),
        Text(kZovdsKey, "SMTPAUTHId", "", kAuthModeBuffer, 63),
        PanelValue{kZovdsKey, "SMTPAUTHPass", REG_BINARY, "", 0, 256, static_cast<DWORD>(kAuthPassLimit)},
        Number(kZovdsParameters, "PortNo", 25),
        Number(kZovdsParameters, "Timeout", 120),
        Number(kZovdsParameters, "MailOutlogEnabled", 0),
        // The access servers.
        Number(kZovpop3dKey, "AcceptLimit", 0),
        Number(kZovpop3dKey, "ListenMode", 0),
        PanelValue{kZovpop3dKey, "ListenIP", REG_MULTI_SZ, "", 0, 1024, 1007},
        Number(kZovpop3dParameters, "PortNo", 110),
        Number(kZovpop3dParameters, "ExclusiveAPOP", 0),
        Number(kZovpop3dParameters, "Pop3LogEnabled", 0),
        Number(kZovimap4dKey, "AcceptLimit", 0),
        Number(kZovimap4dKey, "ListenMode", 0),
        PanelValue{kZovimap4dKey, "ListenIP", REG_MULTI_SZ, "", 0, 1024, 1007},
        Number(kZovimap4dParameters, "PortNo", 143),
        Number(kZovimap4dParameters, "Imap4LogEnabled", 0),
        // The machine's name servers, blank-separated.
        Text(kNameServerKey, "NameServer", "", 512, 511),
    };
}

std::string ReadText(const char* key, const char* name, const char* def, DWORD size, bool emptyGivesDefault)
{
    std::vector<char> buffer(size);
    RegReadStringRoot(nullptr, key, name, def, buffer.data(), size);
    std::string text(buffer.data(), strnlen(buffer.data(), size));
    if (text.empty() && emptyGivesDefault) {
        text = def;
    }
    return text;
}

DWORD ReadNumber(const char* key, const char* name, DWORD def)
{
    return RegReadDwordRoot(nullptr, key, name, def);
}

void InsertSorted(std::vector<std::string>& list, const std::string& name)
{
    auto at = std::upper_bound(list.begin(), list.end(), name, [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    list.insert(at, name);
}

} // namespace

const std::vector<PanelValue>& PanelValues()
{
    static const std::vector<PanelValue> table = MakeTable();
    return table;
}

const PanelValue* LookUpPanelValue(const char* key, const char* valueName)
{
    for (const PanelValue& v : PanelValues()) {
        if (strcasecmp(v.key, key) == 0 && strcasecmp(v.valueName, valueName) == 0) {
            return &v;
        }
    }
    return nullptr;
}

void InsertSortedName(std::vector<std::string>& list, const std::string& name)
{
    InsertSorted(list, name);
}

int LoadMultiStringList(const char* key, const char* valueName, std::vector<std::string>& list, DWORD bufferSize)
{
    std::vector<char> buffer(bufferSize + 1, '\0'); // one NUL past the reader's bytes ends the last name
    DWORD count = RegReadMultiStringRoot(nullptr, key, valueName, "", buffer.data(), bufferSize);
    if (count == 0 || count > bufferSize || buffer[0] == '\0') {
        return 0;
    }
    int added = 0;
    for (const char* name = buffer.data(); *name && name < buffer.data() + bufferSize;
         name += std::strlen(name) + 1) {
        InsertSorted(list, name);
        ++added;
    }
    return added;
}

bool SaveMultiStringList(const char* key, const char* valueName, const std::vector<std::string>& list,
                         DWORD bufferSize)
{
    std::string run;
    for (const std::string& name : list) {
        if (name.empty() || name.find('\0') != std::string::npos) {
            return false;
        }
        run += name;
        run += '\0';
    }
    // The readers need one byte more than the run for the closing NUL.
    if (run.size() >= bufferSize) {
        return false;
    }
    RegWriteBinaryRoot(nullptr, key, valueName, run.data(), static_cast<DWORD>(run.size()));
    return true;
}

std::string AddressFamilyText(DWORD family)
{
    switch (family) {
    case 0:
        return "IPv4 only";
    case 1:
        return "IPv6 only";
    case 2:
        return "IPv4/6";
    default:
        return "";
    }
}

int AddressFamilyOf(const std::string& text)
{
    for (DWORD f = 0; f <= 2; ++f) {
        if (text == AddressFamilyText(f)) {
            return static_cast<int>(f);
        }
    }
    return -1;
}

void LoadPanelSettings(PanelSettings& s)
{
    // 1-2: Setup page.
    s.SendGateway = ReadText(kZovdsKey, "SendGateway", "", kTextBuffer, false);
    s.MailForward = ReadNumber(kZovdsKey, "MailForward", 0);
    s.MailInBoxDir = ReadText(kNqtKey, "MailInBoxDir", kDefaultMailInBoxDir, kTextBuffer, true);
    s.MailSpoolDir = ReadText(kNqtKey, "MailSpoolDir", kShownMailSpoolDir, kTextBuffer, true);
    s.AccountManager = ReadNumber(kNqtKey, "AccountManager", 1);
    // 3: the receiver's AUTH.
    s.SMTPAUTHOnly = ReadNumber(kZovrsKey, "SMTPAUTHOnly", 0);
    s.SMTPAUTHMode = ReadText(kZovrsKey, "SMTPAUTHMode", kDefaultAuthMode, kAuthModeBuffer, false);
    // 4: legacy keys first.
    for (const char* k : {kSmtprcvParameters, kSmtpdlvParameters, kPop3dParameters,
                          kImap4dParameters}) {
        RegEnsureKey(nullptr, k);
    }
    s.ReceiverPort = ReadNumber(kSmtprcvParameters, "PortNo", 25);
    s.DeliveryPort = ReadNumber(kSmtpdlvParameters, "PortNo", 25);
    s.Pop3Port = ReadNumber(kPop3dParameters, "PortNo", 110);
    s.Imap4Port = ReadNumber(kImap4dParameters, "PortNo", 143);
    s.MailInlogEnabled = ReadNumber(kSmtprcvParameters, "MailInlogEnabled", 0);
    s.MailOutlogEnabled = ReadNumber(kSmtpdlvParameters, "MailOutlogEnabled", 0);
    s.Pop3LogEnabled = ReadNumber(kPop3dParameters, "Pop3LogEnabled", 0);
    s.Imap4LogEnabled = ReadNumber(kImap4dParameters, "Imap4LogEnabled", 0);
    // 5: a port still at its default comes from the own key.
    for (const char* k : {kZovrsParameters, kZovdsParameters, kZovpop3dParameters, kZovimap4dParameters}) {
        RegEnsureKey(nullptr, k);
    }
    struct Port {
        DWORD* port;
        const char* key;
        DWORD def;
    };
    for (const Port& p : {Port{&s.ReceiverPort, kZovrsParameters, 25}, Port{&s.DeliveryPort, kZovdsParameters, 25},
                          Port{&s.Pop3Port, kZovpop3dParameters, 110}, Port{&s.Imap4Port, kZovimap4dParameters, 143}}) {
        if (*p.port == p.def) {
            *p.port = ReadNumber(p.key, "PortNo", p.def);
        }
    }
    // 6: Service page.
    s.ThreadType = ReadNumber(kZovdsKey, "ThreadType", 1);
    s.MaxThread = ReadNumber(kZovdsKey, "MaxThread", 1);
    s.ExclusiveAPOP = ReadNumber(kZovpop3dParameters, "ExclusiveAPOP", 0);
    s.Vrfy = ReadNumber(kNqtKey, "Vrfy", 1);
    // 7: a log switch still off comes from the own key.
    struct Switch {
        DWORD* on;
        const char* key;
        const char* name;
    };
    for (const Switch& w : {Switch{&s.MailInlogEnabled, kZovrsParameters, "MailInlogEnabled"},
                            Switch{&s.MailOutlogEnabled, kZovdsParameters, "MailOutlogEnabled"},
                            Switch{&s.Pop3LogEnabled, kZovpop3dParameters, "Pop3LogEnabled"},
                            Switch{&s.Imap4LogEnabled, kZovimap4dParameters, "Imap4LogEnabled"}}) {
        if (*w.on == 0) {
            *w.on = ReadNumber(w.key, w.name, 0);
        }
    }
    // 8-9: Domain page.
    s.AddressFamily = ReadNumber(kNqtKey, "AddressFamily", 0);
    s.AddressFamilyText = AddressFamilyText(s.AddressFamily);
    s.Membership = ReadText(kNqtKey, "Membership", "", kTextBuffer, false);
    s.HostName = ReadText(kNqtKey, "HostName", "", kTextBuffer, false);
    s.LocalFailuresToPostmaster = ReadNumber(kNqtKey, "LocalFailuresToPostmaster", 0);
    s.PostMaster = ReadText(kNqtKey, "PostMaster", kDefaultPostMaster, kTextBuffer, true);
    // 10: Relay page.
    s.MailInMaxSize = ReadNumber(kNqtKey, "MailInMaxSize", 0);
    s.MailInBoxSize = ReadNumber(kNqtKey, "MailInBoxSize", 0);
    s.RCPTMaximum = ReadNumber(kNqtKey, "RCPTMaximum", 0);
    // 11: Logging and Mail filter pages.
    s.AcceptlogEnabled = ReadNumber(kZovrsKey, "AcceptlogEnabled", 0);
    s.SenderlogEnabled = ReadNumber(kZovdsKey, "SenderlogEnabled", 0);
    s.VirusCheck = ReadNumber(kZovrsKey, "VirusCheck", 0);
    // 12: the group combo.
    s.MailGroup = ReadText(kNqtKey, "MailGroup", kDefaultMailGroup, kTextBuffer, false);
}

std::string CheckPanelText(const PanelValue& value, const std::string& text)
{
    std::string field = value.valueName;
    if (text.find('\0') != std::string::npos) {
        return field + ": It has an invalid character.";
    }
    size_t limit = value.serviceLimit;
    // Without a reference the services add "\%USERNAME%" to the template
    // within their 260-byte buffer.
    if (field == "MailInBoxDir" && text.find('%') == std::string::npos) {
        limit = 249;
    }
    if (limit != 0 && text.size() > limit) {
        return field + ": at most " + std::to_string(limit) + " characters";
    }
    return "";
}

bool WritePanelText(const char* key, const char* valueName, const std::string& text, std::string* error)
{
    const PanelValue* value = LookUpPanelValue(key, valueName);
    std::string why = value && value->type == REG_SZ ? CheckPanelText(*value, text)
                                                     : std::string(valueName) + ": not a text of the panel";
    if (!why.empty()) {
        if (error) {
            *error = why;
        }
        return false;
    }
    RegWriteStringRoot(nullptr, key, valueName, text.c_str());
    return true;
}

void WriteLegacyFirst(const char* legacyKey, const char* ownKey, const char* valueName, DWORD value)
{
    RegWriteDwordRoot(nullptr, legacyKey, valueName, value);
    RegWriteDwordRoot(nullptr, ownKey, valueName, value);
}

bool WriteAuthPassword(const std::string& plain, std::string* error)
{
    if (plain.size() > kAuthPassLimit || plain.find('\0') != std::string::npos) {
        if (error) {
            *error = "SMTPAUTHPass: at most " + std::to_string(kAuthPassLimit) + " characters";
        }
        return false;
    }
    std::string blob;
    if (!ProtectData(plain, blob)) {
        if (error) {
            *error = "SMTPAUTHPass: the password could not be protected";
        }
        return false;
    }
    RegWriteBinaryRoot(nullptr, kZovdsKey, "SMTPAUTHPass", blob.data(), static_cast<DWORD>(blob.size()));
    return true;
}

void ProtectLegacyAuthPassword()
{
    char buffer[257] = {};
    DWORD count = RegReadStringRoot(nullptr, kZovdsKey, "SMTPAUTHPass", "", buffer, 256);
    if (count == 0 || count >= 256) {
        return;
    }
    std::string stored(buffer, count);
    if (IsProtectedBlob(stored)) {
        return;
    }
    stored.resize(strnlen(stored.c_str(), stored.size()));
    WriteAuthPassword(stored, nullptr);
}

bool ParsePanelNumber(const std::string& text, const char* field, DWORD low, DWORD high, DWORD* value,
                      std::string* error)
{
    // Digits only: no sign, no blank, nothing past 32 bits.
    unsigned long long n = 0;
    bool ok = !text.empty() && text.size() <= 10;
    for (char c : text) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) {
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
    }
    if (!ok || n < low || n > high) {
        if (error) {
            *error = std::string(field) + ": a number from " + std::to_string(low) + " to " + std::to_string(high);
        }
        return false;
    }
    *value = static_cast<DWORD>(n);
    return true;
}
