// Pop3dSettings and Imap4dSettings: each server's process-wide settings,
// loaded once by ServiceStart before any connection is accepted and only
// read afterwards (the engines read them too), and the program record of
// an access server (names, version, keys, pipe, logs, session hooks).
#pragma once
#include "platform/base/wintypes.h"

#include <string>

constexpr size_t kListenIPSize = 1024;

struct CLIENT_CONTEXT;
struct SERVER_SESSION;

// The values both access servers read (own key: the program's service key).
struct ACCESS_SERVER_SETTINGS {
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
    DWORD PortNo = 110;
    char MailQueueDir[128] = "incoming/";
    DWORD AddressFamily = 0; // 0 IPv4, 1 IPv6, 2 both
    char Membership[64] = {};
    char HostName[256] = {};
    char MailGroup[128] = "NQTUsers";
    char MailSpoolDir[128] = {}; // as stored
    // The expanded spool with its trailing "/": the logs and temp lie below it.
    std::string SpoolDir;
};

struct POP3D_SETTINGS : ACCESS_SERVER_SETTINGS {
    DWORD ExclusiveAPOP = 0;
    DWORD Pop3LogEnabled = 0;
};

constexpr size_t kSharedRootSize = 260;
constexpr size_t kInboxAliasSize = 260;

struct IMAP4D_SETTINGS : ACCESS_SERVER_SETTINGS {
    IMAP4D_SETTINGS() { PortNo = 143; }
    DWORD Imap4LogEnabled = 0;
    char SharedRoot[kSharedRootSize] = {}; // shared folders' directory; empty = none
    DWORD SharedMode = 0;                   // nonzero: shared folders are writable
    char InboxAlias[kInboxAliasSize] = "&U9dP4TDIMOwwpA-"; // a mailbox name that also means INBOX
    DWORD POP3IsNotUsed = 0;                // nonzero: the INBOX import moves instead of copying
};

// Never destroyed: connection threads are detached and may still log while
// the process exits.
extern POP3D_SETTINGS& Pop3dSettings;
extern IMAP4D_SETTINGS& Imap4dSettings;

// Program constants of an access server and what the program supplies per
// connection. kPop3Program and kImap4Program fill the constants; an
// engine fills the session hooks of the IMAP4 program (access/imap4).
struct AccessServerProgram {
    const char* serviceName;  // "ZOVPOP3D"
    const char* displayName;  // "ZOV POP3 Server"
    const char* version;      // "(2.26)"
    DWORD stopWaitHint;       // 15000
    const char* ownKey;       // SYSTEM\CurrentControlSet\Services\ZOVPOP3D
    const char* legacyKey;    // SYSTEM\CurrentControlSet\Services\POP3D\Parameters
    const char* pipeName;     // \\.\pipe\ZOV POP3D
    DWORD defaultPort;        // 110

    // The program's settings record and its start-up steps: load it,
    // create the directories, print the settings block.
    ACCESS_SERVER_SETTINGS& (*settings)();
    void (*loadSettings)(const AccessServerProgram& program);
    void (*createDirectories)();
    void (*printSettings)();
    const char* receiveLogDir; // "receivepop3", below the spool
    const char* commandLogDir; // "pop3log"
    // The receive trace log writes a text only up to its last CR (IMAP4),
    // else with its own line end (POP3).
    bool receiveLogToLastCR;
    size_t maxLineLength;      // longer lines end the session
    // The refusal over AcceptLimit ("-ERR %s\r\n" filled with the reason)
    // and its console line ("... count=(%ld)\n").
    const char* limitReplyFormat;
    const char* limitTraceFormat;
    // Traces and logs show received and sent text through this mask.
    std::string (*maskCredentials)(const char* text, size_t length);

    // Session hooks. newSession makes the zero-filled framework part and the
    // program's record for a connection (null: out of memory);
    // deleteSession frees it after CloseClient has run the end hook.
    SERVER_SESSION* (*newSession)();
    void (*deleteSession)(SERVER_SESSION* session);
    // The greeting text, made when the thread starts (may set fields).
    std::string (*greeting)(CLIENT_CONTEXT* client);
    // The next command for the dispatcher (1), or 0 when the session ends;
    // null: ReceiveLine with trace.
    int (*readCommand)(CLIENT_CONTEXT* client);
    // Called by ReceiveLine before it reads on (null: nothing): POP3 gives
    // the long command text of the last line back there.
    void (*beforeLine)(SERVER_SESSION* session);
    // Before the end hook: the program's own clean-up of the record (null:
    // none); whether the close may reset the connection (null: always).
    void (*closeSession)(CLIENT_CONTEXT* client);
    bool (*resetAtClose)(const CLIENT_CONTEXT* client);
};

// A file each, so that a server's binary holds only its own record.
extern const AccessServerProgram kPop3Program;
extern const AccessServerProgram kImap4Program;

// The settings record of the current program.
ACCESS_SERVER_SETTINGS& ServerSettings();

// Reads every value of the table with the legacy precedence and the buffer
// limits into `settings` (steps 1-5 of the start: MailInBoxDir loaded,
// MailQueueDir ending in "/", MailSpoolDir expanded into SpoolDir).
void LoadPop3dSettings(const AccessServerProgram& program, POP3D_SETTINGS* settings);
// The same for the IMAP4 server: its own switches and the shared folders,
// InboxAlias and the global POP3IsNotUsed.
void LoadImap4dSettings(const AccessServerProgram& program, IMAP4D_SETTINGS* settings);

// The expansion of a stored MailSpoolDir: leading %NAME% from the
// environment (%SystemRoot% is the root; an unknown name is empty; an
// unclosed "%" ends the expansion), "\" as "/", a trailing "/". An empty
// value or the Windows default gives the root's var/spool/zov/mail/.
std::string ExpandSpoolDir(const char* stored);

// Creates the spool path, the queue directory, pop3log (imap4log) when on,
// and temp.
void CreateServerDirectories(const POP3D_SETTINGS& settings);
void CreateServerDirectories(const IMAP4D_SETTINGS& settings);

// Prints the settings block ("---- regestry ----" ... "-------------------").
void PrintSettingsBlock(const POP3D_SETTINGS& settings);
void PrintSettingsBlock(const IMAP4D_SETTINGS& settings);
