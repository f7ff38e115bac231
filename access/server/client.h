// CLIENT_CONTEXT: the per-connection record of an access server. The accept
// loop allocates it zero-filled with the program's session record, the
// connection's thread owns both and CloseClient frees them. The framework
// fills the connection fields and the received line; the command engine
// keeps its session state in the rest of the session record. A short line
// lives in the record itself; a long one gets a mapped area for as long as
// it is worked on (access/server/buffers.h), so an idle connection costs a
// few KiB.
#pragma once
#include "platform/base/wintypes.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

using SOCKET = int;

struct MAIL_DIRECTORY; // the engine's maildrop record

// Buffer sizes: a received POP3 line holds 131,071 characters and its NUL,
// an IMAP4 line 4,095 and its NUL; the parts inside the record hold a line
// of up to 1,023.
constexpr size_t kRecvBufferSize = 128 * 1024;
constexpr size_t kMaxLineLength = kRecvBufferSize - 1;
constexpr size_t kImap4RecvBufferSize = 4096;
constexpr size_t kImap4MaxLineLength = kImap4RecvBufferSize - 1;
constexpr size_t kCommandSize = 128 * 1024;
constexpr size_t kInlineLineSize = 1024;
constexpr size_t kHostNameSize = 256;
constexpr size_t kAddressTextSize = 46;
constexpr size_t kReplySize = 776;
constexpr size_t kStampSize = 256;
constexpr size_t kUserSize = 260;     // at most 255 characters taken from a command
constexpr size_t kPasswordSize = 260; // at most 259 characters
constexpr size_t kTempNameSize = 256;

// Session states.
constexpr int kStateAuthorization = 0;
constexpr int kStateUserGiven = 1;
constexpr int kStateTransaction = 2;
constexpr int kStateUpdate = 4;
constexpr int kStateQuit = 5;

// The framework's part of every session record: where the connection
// runs and the line reader. Each program's record begins with it (POP3:
// POP3_SESSION; IMAP4: the engine's connection record), made and freed by
// the program's session hooks (settings.h).
struct SERVER_SESSION {
    // The engine's session state. While it is below kStateTransaction and
    // nAuthDeadline is set, lines must also arrive by nAuthDeadline.
    int nState;
    char szHostName[kHostNameSize];
    char szLocalAddress[kAddressTextSize];
    char szPeerAddress[kAddressTextSize];
    unsigned nLocalPort;
    // The received line with its line end, NUL-terminated; nRecvLength is
    // its length in bytes (the line may hold NUL bytes). RecvInline, or
    // pRecvArea (nRecvAreaSize bytes, the program's longest line and its
    // NUL) while a long line needs it.
    char* RecvBuffer;
    char* pRecvArea;
    size_t nRecvAreaSize;
    size_t nRecvLength;
    // Bytes that arrived behind the current line, kept for the next line:
    // they follow the line's NUL in RecvBuffer.
    size_t nRestLength;
    char RecvInline[kInlineLineSize];
    // While the session is not logged on, its lines must all arrive before
    // this point (steady clock, ms; 0: no limit).
    std::int64_t nAuthDeadline;
};

// The POP3 server's session record (allocated zero-filled).
struct POP3_SESSION : SERVER_SESSION {
    MAIL_DIRECTORY* pDirectory; // null until logon, and after a logon without maildrop
    // The highest message number sent by RETR or TOP since logon or RSET.
    // Kept here so the engine may use it whether or not a maildrop is open.
    DWORD nHighestRetrieved;
    // The current line without its line end, as the handler leaves it for
    // the command log (a refused command leaves its first word only):
    // CommandInline, or pCommandArea (kCommandSize bytes) for a long line.
    char* szCommand;
    char* pCommandArea;
    char CommandInline[kInlineLineSize];
    const char* pszReply; // what the dispatcher sends: szReply, or a listing
    char szReply[kReplySize];
    char szStamp[kStampSize]; // the APOP time stamp of the greeting
    char szUser[kUserSize];
    char szPassword[kPasswordSize];
    unsigned nLogonFailures; // failed PASS and APOP of this connection
    char szTempFile[2][kTempNameSize]; // deleted by CloseClient when set
    int hMessageFile;                  // descriptor for TransFile; -1 when none
    const char* pszFirstLine;          // line TransFile sends before the file
};

struct CLIENT_CONTEXT {
    HANDLE hCompletionPort; // unused on this platform; kept for the record's shape
    SOCKET Socket;          // 0 once closed
    sockaddr_in6 sinListener6;
    sockaddr_in sinListener;
    bool bIPv6;              // the connection is an IPv6 one (sinListener6 valid)
    std::uint32_t nClientId; // the "%08x" connection id of every trace line
    // The session record, made by the program's hook when the connection
    // is accepted and freed by CloseClient.
    SERVER_SESSION* pSession;

    SERVER_SESSION& Session() { return *pSession; }
    const SERVER_SESSION& Session() const { return *pSession; }
    // The POP3 server's record (only on its connections).
    POP3_SESSION& Pop3() { return *static_cast<POP3_SESSION*>(pSession); }
    const POP3_SESSION& Pop3() const { return *static_cast<const POP3_SESSION*>(pSession); }
};

// The engine's entry: performs the command of the line in RecvBuffer
// (`line`, `length` bytes with its line end), sends its reply and returns 0
// to end the connection, nonzero to go on.
using CommandDispatcher = int (*)(CLIENT_CONTEXT* client, const char* line, size_t length);

// Called by CloseClient after the socket is closed and before the record is
// freed: the engine commits (state 5), frees the maildrop and unlocks.
using SessionEndHook = void (*)(CLIENT_CONTEXT* client);

// Registered once by the program before the accept loop starts. Without a
// dispatcher the server greets and then reads lines without answering.
void SetCommandDispatcher(CommandDispatcher dispatcher);
void SetSessionEndHook(SessionEndHook hook);
