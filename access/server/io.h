// Connection I/O and logs of the access servers: line receiving (a
// pipelined rest is kept for the next line), reply sending, the WinSock
// error texts, the daily receive trace logs and command logs, and the
// masking that keeps credentials out of every trace, log and echoed reply.
#pragma once
#include "access/server/client.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ---- sending and receiving ----

// Sends the NUL-terminated pszReply whole. With `trace`: the console line
// "[id] SEND[sock] -> [text]" and the receive trace log (credentials
// masked). 1 sent, 0 failed (the error text traced and logged).
int SendReply(CLIENT_CONTEXT* client, int trace);

// Sends `length` bytes, looping over partial sends (MSG_NOSIGNAL). With
// `trace` the bytes are traced as SendReply does. 1 sent, 0 failed (error
// text traced and logged whatever `trace`).
int SendBytes(CLIENT_CONTEXT* client, const char* data, size_t length, int trace);

// The send trace of `length` bytes already sent: the console line
// "[id] SEND[sock] -> [text]" and the receive trace log, masked.
void TraceSend(CLIENT_CONTEXT* client, const char* data, size_t length);

// Receives the next line into RecvBuffer (with its line end, NUL after it,
// nRecvLength bytes). Bytes behind the line stay for the next call. 1 when
// a line has arrived; 0 when the peer closed, a receive failed or timed
// out, or 131,071 bytes came without a line feed (error text traced and
// logged). With `trace` the line is traced (credentials masked).
//
// While Timeout is nonzero, the line must have arrived whole within
// Timeout seconds of the call, and before logon (nState below
// kStateTransaction) also by nAuthDeadline: a receive failure with
// WSAETIMEDOUT otherwise, however the bytes trickle in.
int ReceiveLine(CLIENT_CONTEXT* client, int trace);

// Receives exactly `count` octets into `out` (appended), taking the rest
// kept behind the last line first: an IMAP4 literal, NUL bytes and line
// feeds included. The same deadlines as ReceiveLine; nothing is traced
// but a failure. 1 received, 0 failed.
int ReceiveOctets(CLIENT_CONTEXT* client, size_t count, std::string* out);

// The steady clock of those deadlines, in ms.
std::int64_t SessionClockMs();

// ---- WinSock error codes and texts ----

constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The one errno -> WinSock table (a receive time-out is WSAETIMEDOUT).
int WsaErrorFromErrno(int err);
// getaddrinfo EAI_* and h_errno results -> 11001..11004.
int WsaErrorFromEai(int eai);
int WsaErrorFromHerrno(int herr);

// The calling thread's WinSock error (set by the framework's socket calls).
int WSAGetLastError();
void WSASetLastError(int code);

// Prints the name of the current WinSock error and "\n"; returns the code.
int PrintWsaError();

// "send() SOCKET_ERROR WSAEFAULT=%d" ... "... OTHER CODE=%d" for `code`,
// with `verb` "send()" or "read()".
std::string SocketErrorText(const char* verb, int code);

// ---- credential masking ----

// The line as traces and logs may show it: a line whose first four
// characters (after leading blanks) are PASS, APOP or AUTH in any case
// keeps only that word, whatever byte follows it: "PASS ****", "APOP
// ****"; a blank-separated AUTH mechanism or APOP user name stays ("AUTH
// PLAIN ****", "APOP ann ****"). The echoed command of an error reply
// ("-ERR ... [PASS ****]") is masked the same way, each line of a
// multi-line text on its own; line ends kept. The engine uses it for the
// replies that echo a command line back to the client.
std::string MaskCredentials(const char* text, size_t length);
// For a NUL-terminated text.
std::string MaskCredentials(const char* text);

// The IMAP4 form: in a line "tag LOGIN user password" everything behind
// the user-name argument (an atom, a quoted string or a literal's "{n}")
// becomes " ****"; in "tag AUTHENTICATE mech ..." everything behind the
// mechanism. Command names in any case; each line on its own.
std::string MaskImap4Credentials(const char* text, size_t length);
// Both forms' frame: `maskLine` appends each line of `text` masked (its
// line end kept as it is) to the result.
std::string MaskEachLine(const char* text, size_t length, void (*maskLine)(const char*, size_t, std::string*));

// ---- logs ----

// Appends "[stamp], id, text\n" to the day's receive trace log when
// AcceptlogEnabled (the directory is never created here). `text` is
// written as given: callers pass masked text.
void WriteReceiveLog(std::uint32_t connectionId, const char* text);

// Command-log results.
constexpr int kLogRefused = 1;
constexpr int kLogAccepted = 2;
constexpr int kLogQuit = 6;

// One command-log line for the current command: who, from where, the
// command (szCommand, PASS masked; " OK" after an accepted PASS), the time
// and the first line of pszReply when it is an error reply.
void WritePop3Log(const POP3_SESSION* session, int result);

// One IMAP4 command-log line when Imap4LogEnabled: "[stamp] user from
// peer command arguments result". `arguments` is written up to its first
// CR or LF (no literal's octets); the engine passes LOGIN's as the user
// name and " ****".
void WriteImap4Log(const CLIENT_CONTEXT* client, const char* user, const char* command, const char* arguments,
                   const char* result);

// Console trace: printf to standard output, one write per line.
void ServerTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
