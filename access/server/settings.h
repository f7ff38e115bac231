// Pop3dSettings: the POP3 server's process-wide settings, loaded once by
// ServiceStart before any connection is accepted and only read afterwards
// (the engine reads them too), and the program constants of an access
// server (names, version, keys, pipe).
#pragma once
#include "platform/base/wintypes.h"

#include <string>

constexpr size_t kListenIPSize = 1024;

struct POP3D_SETTINGS {
    DWORD Priority = 0;
    DWORD Timeout = 300;       // receive time-out (s, 0 none); lock age; limit applies only while nonzero
    DWORD AcceptLimit = 0;     // 0 = no limit
    char PasswordFile[128] = "apop.dat";
    DWORD AcceptlogEnabled = 0;
    char MailExtension[32] = "MSG";
    DWORD ListenMode = 0;
    // Entries "address port", NUL-separated, ending with an empty entry.
    char ListenIP[kListenIPSize + 2] = {};
    DWORD SendDataTimeout = 300;
    char ImagePath[256] = {}; // the program directory (cut at its last "/")
    DWORD ExclusiveAPOP = 0;
    DWORD PortNo = 110;
    DWORD Pop3LogEnabled = 0;
    char MailQueueDir[128] = "incoming/";
    DWORD AddressFamily = 0; // 0 IPv4, 1 IPv6, 2 both
    char Membership[64] = {};
    char HostName[256] = {};
    char MailGroup[128] = "NQTUsers";
    char MailSpoolDir[128] = {}; // as stored
    // The expanded spool with its trailing "/": the logs and temp lie below it.
    std::string SpoolDir;
};

// Never destroyed: connection threads are detached and may still log while
// the process exits.
extern POP3D_SETTINGS& Pop3dSettings;

// Program constants of an access server; the POP3 program fills them.
struct AccessServerProgram {
    const char* serviceName;  // "ZOVPOP3D"
    const char* displayName;  // "ZOV POP3 Server"
    const char* version;      // "(2.26)"
    DWORD stopWaitHint;       // 15000
    const char* ownKey;       // SYSTEM\CurrentControlSet\Services\ZOVPOP3D
    const char* legacyKey;    // SYSTEM\CurrentControlSet\Services\POP3D\Parameters
    const char* pipeName;     // \\.\pipe\ZOV POP3D
    DWORD defaultPort;        // 110
};

extern const AccessServerProgram kPop3Program;

// Reads every value of the table with the legacy precedence and the buffer
// limits into `settings` (steps 1-5 of the start: MailInBoxDir loaded,
// MailQueueDir ending in "/", MailSpoolDir expanded into SpoolDir).
void LoadPop3dSettings(const AccessServerProgram& program, POP3D_SETTINGS* settings);

// The expansion of a stored MailSpoolDir: leading %NAME% from the
// environment (%SystemRoot% is the root; an unknown name is empty; an
// unclosed "%" ends the expansion), "\" as "/", a trailing "/". An empty
// value or the Windows default gives the root's var/spool/zov/mail/.
std::string ExpandSpoolDir(const char* stored);

// Creates the spool path, the queue directory, pop3log (when on) and temp.
void CreateServerDirectories(const POP3D_SETTINGS& settings);

// Prints the settings block ("---- regestry ----" ... "-------------------").
void PrintSettingsBlock(const POP3D_SETTINGS& settings);
