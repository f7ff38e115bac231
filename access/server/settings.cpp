// Loading, expanding and printing the POP3 server's settings (start-up
// steps 1-7) and the program constants of zovpop3d.
#include "access/server/settings.h"

#include "common/mailboxdir/mailboxdir.h"
#include "common/servicehost/filelimit.h"
#include "common/regvalue/regvalue.h"
#include "common/spooldir/spooldir.h"
#include "platform/accounts/accounts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

POP3D_SETTINGS& Pop3dSettings = *new POP3D_SETTINGS();

const AccessServerProgram kPop3Program = {
    "ZOVPOP3D",
    "ZOV POP3 Server",
    "(2.26)",
    15000,
    "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D",
    "SYSTEM\\CurrentControlSet\\Services\\POP3D\\Parameters",
    "\\\\.\\pipe\\ZOV POP3D",
    110,
};

namespace {

constexpr const char* kGlobalKey = "SOFTWARE\\KAVRO\\NQT";
constexpr const char* kReceiverParameters = "SYSTEM\\CurrentControlSet\\Services\\SMTPRCV\\Parameters";
constexpr mode_t kSpoolDirMode = 0750;
constexpr mode_t kQueueDirMode = 0770;

void Slashes(char* text)
{
    for (; *text; ++text) {
        if (*text == '\\') {
            *text = '/';
        }
    }
}

void MakeDirectory(const std::string& path, mode_t mode)
{
    // An existing directory is fine; other failures only cost their logs.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        return;
    }
}

const char* OnOff(DWORD value) { return value ? "on" : "off"; }

} // namespace

std::string ExpandSpoolDir(const char* stored)
{
    std::string spool;
    ExpandStoredSpoolDir(stored ? stored : "", SpoolReferences::kLenient, &spool, nullptr);
    return spool;
}

void LoadPop3dSettings(const AccessServerProgram& program, POP3D_SETTINGS* s)
{
    *s = POP3D_SETTINGS{};
    const std::string own = program.ownKey;
    const std::string ownParameters = own + "\\Parameters";
    const char* key = own.c_str();

    s->Priority = RegReadDword(key, "Priority", 0);
    s->Timeout = RegReadDword(key, "Timeout", 300);
    s->AcceptLimit = RegReadDword(key, "AcceptLimit", 0);
    RegReadString(key, "PasswordFile", "apop.dat", s->PasswordFile, sizeof s->PasswordFile);
    s->AcceptlogEnabled = RegReadDword(key, "AcceptlogEnabled", 0);
    RegReadString(key, "MailExtension", "MSG", s->MailExtension, sizeof s->MailExtension);
    s->ListenMode = RegReadDword(key, "ListenMode", 0);
    // Zero-filled, and zeroed again behind the count, so the list always
    // ends with an empty entry; a value over the buffer reads as empty.
    std::memset(s->ListenIP, 0, sizeof s->ListenIP);
    DWORD count = RegReadString(key, "ListenIP", "", s->ListenIP, kListenIPSize);
    if (count >= kListenIPSize) {
        std::memset(s->ListenIP, 0, sizeof s->ListenIP);
    } else {
        std::memset(s->ListenIP + count, 0, sizeof s->ListenIP - count);
    }
    s->SendDataTimeout = RegReadDword(key, "SendDataTimeout", 300);
    RegReadString(key, "ImagePath", "", s->ImagePath, sizeof s->ImagePath);
    if (char* cut = std::strrchr(s->ImagePath, '/')) {
        cut[1] = '\0';
    }
    s->ExclusiveAPOP = RegReadDword(ownParameters.c_str(), "ExclusiveAPOP", 0);
    s->PortNo = RegReadDwordLegacy(program.legacyKey, ownParameters.c_str(), "PortNo", program.defaultPort);
    s->Pop3LogEnabled = RegReadDwordLegacy(program.legacyKey, ownParameters.c_str(), "Pop3LogEnabled", 0);

    RegReadStringLegacy(kReceiverParameters, ownParameters.c_str(), "MailQueueDir", "incoming", s->MailQueueDir,
                        sizeof s->MailQueueDir);
    Slashes(s->MailQueueDir);
    size_t queueLength = std::strlen(s->MailQueueDir);
    if (queueLength > 0 && s->MailQueueDir[queueLength - 1] != '/') {
        if (queueLength + 1 < sizeof s->MailQueueDir) {
            s->MailQueueDir[queueLength] = '/';
            s->MailQueueDir[queueLength + 1] = '\0';
        }
    }

    s->AddressFamily = RegReadDword(kGlobalKey, "AddressFamily", 0);
    RegReadString(kGlobalKey, "Membership", "", s->Membership, sizeof s->Membership);
    RegReadString(kGlobalKey, "HostName", "", s->HostName, sizeof s->HostName);
    RegReadString(kGlobalKey, "MailGroup", "NQTUsers", s->MailGroup, sizeof s->MailGroup);
    RegReadString(kGlobalKey, "MailSpoolDir", "", s->MailSpoolDir, sizeof s->MailSpoolDir);
    s->SpoolDir = ExpandSpoolDir(s->MailSpoolDir);

    LoadMailboxTemplate();
    LoadMembership();
}

void CreateServerDirectories(const POP3D_SETTINGS& s)
{
    const std::string& spool = s.SpoolDir;
    for (size_t pos = spool.find('/', 1); pos != std::string::npos; pos = spool.find('/', pos + 1)) {
        MakeDirectory(spool.substr(0, pos), kSpoolDirMode);
    }
    std::string queue = spool + s.MailQueueDir;
    while (queue.size() > 1 && queue.back() == '/') {
        queue.pop_back();
    }
    MakeDirectory(queue, kQueueDirMode);
    if (s.Pop3LogEnabled) {
        MakeDirectory(spool + "pop3log", kSpoolDirMode);
    }
    MakeDirectory(spool + "temp", kSpoolDirMode);
}

void PrintSettingsBlock(const POP3D_SETTINGS& s)
{
    static const char* const kFamilies[] = {"IPv4", "IPv6", "IPv4/6"};
    std::string block = "---- regestry ----\n";
    char line[1600];
    auto add = [&](int n) {
        if (n > 0) {
            block.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
        }
    };
    add(std::snprintf(line, sizeof line, "Priority            %d\n", static_cast<int>(s.Priority)));
    add(std::snprintf(line, sizeof line, "Membership          %s\n", s.Membership[0] ? s.Membership : "workgroup"));
    add(std::snprintf(line, sizeof line, "Host IP version     %s\n",
                      s.AddressFamily <= 2 ? kFamilies[s.AddressFamily] : ""));
    add(std::snprintf(line, sizeof line, "Host Name(IPv6)     %s\n", s.HostName));
    add(std::snprintf(line, sizeof line, "Accept limit        %ld%s\n", static_cast<long>(static_cast<int>(s.AcceptLimit)),
                      s.AcceptLimit == 0 ? "(Unlimited)" : ""));
    add(std::snprintf(line, sizeof line, "Concurrent hashes   %d\n", AccountsMaxConcurrentHashes()));
    add(std::snprintf(line, sizeof line, "Recv Data Timer     %s %d(s)\n", OnOff(s.Timeout), static_cast<int>(s.Timeout)));
    add(std::snprintf(line, sizeof line, "Send Data Timer     %s %d(s)\n", OnOff(s.SendDataTimeout),
                      static_cast<int>(s.SendDataTimeout)));
    block += "Pop3 IP             permit";
    if (!s.ListenMode) {
        block += " all";
    } else {
        for (const char* entry = s.ListenIP; *entry; entry += std::strlen(entry) + 1) {
            block += " \"";
            block += entry;
            block += "\"";
        }
    }
    block += "\n";
    add(std::snprintf(line, sizeof line, "Pop3 Port           %d\n", static_cast<int>(s.PortNo)));
    add(std::snprintf(line, sizeof line, "MailGroup           \"%s\"\n", s.MailGroup));
    add(std::snprintf(line, sizeof line, "MailSpoolDir        %s\n", s.SpoolDir.c_str()));
    add(std::snprintf(line, sizeof line, "MailBoxDir          %s\n",
                      MailInBoxDir[0] ? MailInBoxDir : kDefaultMailInBoxDir));
    add(std::snprintf(line, sizeof line, "MailDataExtension   *.%s\n", s.MailExtension));
    add(std::snprintf(line, sizeof line, "Program Path        %s\n", s.ImagePath));
    add(std::snprintf(line, sizeof line, "APOP Password File  %s\n", s.PasswordFile));
    add(std::snprintf(line, sizeof line, "APOP mode           %s\n", OnOff(s.ExclusiveAPOP)));
    add(std::snprintf(line, sizeof line, "AcceptPop3Log       %s\n", OnOff(s.AcceptlogEnabled)));
    add(std::snprintf(line, sizeof line, "Pop3Log             %s\n", OnOff(s.Pop3LogEnabled)));
    block += FileLimitDumpLine();
    block += "-------------------\n";
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
}
