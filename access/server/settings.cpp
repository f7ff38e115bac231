// Loading, expanding and printing the access servers' settings (start-up
// steps 1-7) and the program records of zovpop3d and zovimap4d.
#include "access/server/settings.h"

#include "common/mailboxdir/mailboxdir.h"
#include "common/servicehost/filelimit.h"
#include "common/regvalue/regvalue.h"
#include "common/spooldir/spooldir.h"
#include "platform/accounts/accounts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Fills a server's settings record from the registry, creates the directories that follow from it
// and prints the result. Each loader resets its record to the defaults, lets LoadCommonSettings
// read the shared values and then adds those of its own server. The later steps take the record as
// an argument and rely on the form loading gave it, such as the closing slash of SpoolDir. The
// printed block also shows MailInBoxDir, a global outside the record, so printing belongs after
// loading.
POP3D_SETTINGS& Pop3dSettings = *new POP3D_SETTINGS();
IMAP4D_SETTINGS& Imap4dSettings = *new IMAP4D_SETTINGS();

namespace {

constexpr const char* kGlobalKey = "SOFTWARE\\KAVRO\\NQT";
constexpr const char* kReceiverParameters = "SYSTEM\\CurrentControlSet\\Services\\SMTPRCV\\Parameters";
constexpr mode_t kSpoolDirMode = 0750;
constexpr mode_t kQueueDirMode = 0770;

void Slashes(char* text)
{
    // Works in place and swaps one character for one, so the length stays the same and the buffer
    // cannot overflow.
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
    // A null `stored` is expanded like an empty value.
    ExpandStoredSpoolDir(stored ? stored : "", SpoolReferences::kLenient, &spool, nullptr);
    return spool;
}

namespace {

// The values both servers read; `s` holds the defaults.
void LoadCommonSettings(const AccessServerProgram& program, ACCESS_SERVER_SETTINGS* s)
{
    // Two places hold a server's own values: most are read from the service key itself, while
    // PortNo and MailQueueDir use its Parameters subkey together with a legacy key.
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
        // With a count of 10 this clears bytes 10 to 1025. The two bytes beyond kListenIPSize
        // leave room for the empty entry even behind the longest accepted list.
        std::memset(s->ListenIP + count, 0, sizeof s->ListenIP - count);
    }
    s->SendDataTimeout = RegReadDword(key, "SendDataTimeout", 300);
    RegReadString(key, "ImagePath", "", s->ImagePath, sizeof s->ImagePath);
    // Cuts behind the last slash and keeps it, so "/opt/mail/prog" becomes "/opt/mail/". A value
    // without a slash stays whole.
    if (char* cut = std::strrchr(s->ImagePath, '/')) {
        cut[1] = '\0';
    }
    s->PortNo = RegReadDwordLegacy(program.legacyKey, ownParameters.c_str(), "PortNo", program.defaultPort);

    // The receiver's key stands in the legacy place here, not program.legacyKey, so both servers
    // look up the queue directory under the same receiver setting.
    RegReadStringLegacy(kReceiverParameters, ownParameters.c_str(), "MailQueueDir", "incoming", s->MailQueueDir,
                        sizeof s->MailQueueDir);
    Slashes(s->MailQueueDir);
    size_t queueLength = std::strlen(s->MailQueueDir);
    // The slashes are already converted, so one test covers both spellings: "in\q" has become
    // "in/q" and now gets its closing slash. An empty value stays empty, and the slash is added
    // only where it and the NUL still fit, which is up to 126 characters.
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
    // MailSpoolDir keeps the stored text; paths are built from the expanded SpoolDir, so this must
    // follow the read above.
    s->SpoolDir = ExpandSpoolDir(s->MailSpoolDir);

    LoadMailboxTemplate();
    LoadMembership();
}

void MakeCommonDirectories(const ACCESS_SERVER_SETTINGS& s, DWORD commandLog, const char* commandLogDir)
{
    const std::string& spool = s.SpoolDir;
    // mkdir makes one level at a time, so each parent is created before its child. The search
    // starts at 1 to skip the root slash: "/a/b/" gives "/a", then "/a/b". The last level is
    // reached only because SpoolDir ends in a slash.
    for (size_t pos = spool.find('/', 1); pos != std::string::npos; pos = spool.find('/', pos + 1)) {
        MakeDirectory(spool.substr(0, pos), kSpoolDirMode);
    }
    std::string queue = spool + s.MailQueueDir;
    // Drops the closing slash that loading added. The size test keeps a lone "/" from shrinking to
    // an empty path.
    while (queue.size() > 1 && queue.back() == '/') {
        queue.pop_back();
    }
    // Must come after the loop, since the queue directory lies below the spool. Its mode also
    // gives the group write access, unlike the other directories.
    MakeDirectory(queue, kQueueDirMode);
    if (commandLog) {
        MakeDirectory(spool + commandLogDir, kSpoolDirMode);
    }
    MakeDirectory(spool + "temp", kSpoolDirMode);
}

// The settings block, printed in one write.
class Block {
public:
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[1600];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n > 0) {
            // vsnprintf returns the length the whole text would need, not what it wrote. A text of
            // 2000 characters therefore adds the 1599 that are in `line`; using n directly would
            // read past the buffer.
            text_.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
        }
    }
    void Append(const std::string& text) { text_ += text; }
    void Print()
    {
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::string text_ = "---- regestry ----\n";
};

// The lines both blocks open with, up to the port.
void AddCommonHead(Block& b, const ACCESS_SERVER_SETTINGS& s, bool imap4)
{
    static const char* const kFamilies[] = {"IPv4", "IPv6", "IPv4/6"};
    b.Add("Priority            %d\n", static_cast<int>(s.Priority));
    b.Add("Membership          %s\n", s.Membership[0] ? s.Membership : "workgroup");
    // The test guards the array: a stored family above 2 prints as empty text instead of reading
    // behind the three names.
    b.Add("Host IP version     %s\n", s.AddressFamily <= 2 ? kFamilies[s.AddressFamily] : "");
    b.Add("Host Name(IPv6)     %s\n", s.HostName);
    if (imap4) {
        b.Add("Accept limit        %lu%s\n", static_cast<unsigned long>(s.AcceptLimit),
              s.AcceptLimit == 0 ? "(Unlimited)" : "");
    } else {
        // POP3 shows the limit as a signed number and IMAP4 as an unsigned one, so 0xFFFFFFFF
        // appears as -1 here and as 4294967295 above.
        b.Add("Accept limit        %ld%s\n", static_cast<long>(static_cast<int>(s.AcceptLimit)),
              s.AcceptLimit == 0 ? "(Unlimited)" : "");
    }
    b.Add("Concurrent hashes   %d\n", AccountsMaxConcurrentHashes());
    b.Add("Recv Data Timer     %s %d(s)\n", OnOff(s.Timeout), static_cast<int>(s.Timeout));
    b.Add("Send Data Timer     %s %d(s)\n", OnOff(s.SendDataTimeout), static_cast<int>(s.SendDataTimeout));
    std::string listen = imap4 ? "Imap4 IP            permit" : "Pop3 IP             permit";
    // With ListenMode 0 the block says "all" and leaves ListenIP out, even if a list is stored.
    if (!s.ListenMode) {
        listen += " all";
    } else {
        for (const char* entry = s.ListenIP; *entry; entry += std::strlen(entry) + 1) {
            listen += " \"";
            listen += entry;
            listen += "\"";
        }
    }
    listen += "\n";
    // Goes through Append because a long list could exceed the line buffer of Add.
    b.Append(listen);
    b.Add(imap4 ? "Imap4 Port          %d\n" : "Pop3 Port           %d\n", static_cast<int>(s.PortNo));
    b.Add("MailGroup           \"%s\"\n", s.MailGroup);
    b.Add("MailSpoolDir        %s\n", s.SpoolDir.c_str());
    b.Add("MailBoxDir          %s\n", MailInBoxDir[0] ? MailInBoxDir : kDefaultMailInBoxDir);
    b.Add("MailDataExtension   *.%s\n", s.MailExtension);
}

} // namespace

void LoadPop3dSettings(const AccessServerProgram& program, POP3D_SETTINGS* s)
{
    *s = POP3D_SETTINGS{};
    LoadCommonSettings(program, s);
    const std::string ownParameters = std::string(program.ownKey) + "\\Parameters";
    // Read from the Parameters subkey alone, whereas Pop3LogEnabled below also consults the legacy
    // key.
    s->ExclusiveAPOP = RegReadDword(ownParameters.c_str(), "ExclusiveAPOP", 0);
    s->Pop3LogEnabled = RegReadDwordLegacy(program.legacyKey, ownParameters.c_str(), "Pop3LogEnabled", 0);
}

void LoadImap4dSettings(const AccessServerProgram& program, IMAP4D_SETTINGS* s)
{
    *s = IMAP4D_SETTINGS{};
    s->PortNo = program.defaultPort;
    LoadCommonSettings(program, s);
    const char* key = program.ownKey;
    const std::string ownParameters = std::string(key) + "\\Parameters";
    s->Imap4LogEnabled = RegReadDwordLegacy(program.legacyKey, ownParameters.c_str(), "Imap4LogEnabled", 0);
    RegReadString(key, "SharedRoot", "", s->SharedRoot, sizeof s->SharedRoot);
    Slashes(s->SharedRoot);
    s->SharedMode = RegReadDword(key, "SharedMode", 0);
    // The default applies when no value is stored; a stored empty text stays empty and so gives no
    // alias.
    RegReadString(key, "InboxAlias", "&U9dP4TDIMOwwpA-", s->InboxAlias, sizeof s->InboxAlias);
    s->POP3IsNotUsed = RegReadDword(kGlobalKey, "POP3IsNotUsed", 0);
}

// The overloads differ in the switch and the log directory they pass on; the record's type picks
// the server.
void CreateServerDirectories(const POP3D_SETTINGS& s) { MakeCommonDirectories(s, s.Pop3LogEnabled, "pop3log"); }

void CreateServerDirectories(const IMAP4D_SETTINGS& s) { MakeCommonDirectories(s, s.Imap4LogEnabled, "imap4log"); }

void PrintSettingsBlock(const POP3D_SETTINGS& s)
{
    Block b;
    AddCommonHead(b, s, false);
    b.Add("Program Path        %s\n", s.ImagePath);
    b.Add("APOP Password File  %s\n", s.PasswordFile);
    b.Add("APOP mode           %s\n", OnOff(s.ExclusiveAPOP));
    b.Add("AcceptPop3Log       %s\n", OnOff(s.AcceptlogEnabled));
    b.Add("Pop3Log             %s\n", OnOff(s.Pop3LogEnabled));
    b.Append(FileLimitDumpLine());
    b.Append("-------------------\n");
    b.Print();
}

void PrintSettingsBlock(const IMAP4D_SETTINGS& s)
{
    Block b;
    AddCommonHead(b, s, true);
    // Without a shared root the access mode is left blank, whatever SharedMode holds.
    if (s.SharedRoot[0]) {
        b.Add("Shared Root Dir     %s %s\n", s.SharedRoot, s.SharedMode ? "rw" : "r");
    } else {
        b.Add("Shared Root Dir     %s %s\n", "NULL", "");
    }
    b.Add("Program Path        %s\n", s.ImagePath);
    b.Add("Imap Password File  %s\n", s.PasswordFile);
    b.Add("Pop3 isn't using    %s\n", OnOff(s.POP3IsNotUsed));
    b.Add("AcceptImap4 Log     %s\n", OnOff(s.AcceptlogEnabled));
    b.Add("Imap4Log            %s\n", OnOff(s.Imap4LogEnabled));
    b.Append(FileLimitDumpLine());
    b.Append("-------------------\n");
    b.Print();
}
