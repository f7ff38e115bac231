// The access server framework: the program entry on the service host, the
// start-up and stop of the service, the listening sockets and accept loop,
// one detached thread per connection with its greeting, accept limit and
// command loop, and the connection's close.
#pragma once
#include "access/server/client.h"
#include "access/server/settings.h"
#include "common/servicehost/servicehost.h"
#include "platform/base/wintypes.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

// Runs the service host with the program's constants and ServiceStart /
// ServiceStop below; returns the exit code.
int AccessServerMain(int argc, char** argv, const AccessServerProgram& program);

void ServiceStart(DWORD argc, char** argv);
void ServiceStop();

// The program whose constants the routines use (set by AccessServerMain;
// tests set it directly). There is no default.
void SetAccessServerProgram(const AccessServerProgram* program);
const AccessServerProgram& CurrentProgram();

// Process-wide state (bServiceStop: common/servicehost/servicehost.h).
// Connections accepted and not yet closed: counted by the accept loop
// before their record and thread are made, so that AcceptLimit holds
// however many connect at once.
extern std::atomic<std::uint32_t> nAcceptCount;
// Counts one more connection unless `limit` (0: none) is reached; false
// (nothing counted) when it is. `*before` is the count compared.
bool CountConnection(std::uint32_t limit, std::uint32_t* before);
// Gives one counted connection back (never below 0).
void ReleaseAcceptCount();
// The own host name found by the accept loop (host.domain); read it from
// other threads through OwnHostName.
extern char szOwnHostName[kHostNameSize];
std::string OwnHostName();

int StartAcceptClients();
// No completion port exists on this platform: prints the system lines
// and returns a dummy non-null handle, or null when the wildcard address
// cannot be resolved or a socket not opened.
HANDLE CreateCompletionPort();
void PrintBanner();

// Sets up the listening sockets and runs the accept loop until stop (or a
// set-up failure); returns 0. `stopDescriptor` becomes readable at stop
// (-1: none).
int AcceptClients(HANDLE completionPort, int stopDescriptor);

// SO_SNDBUF and SO_RCVBUF of each connection (fixed sizes turn off the
// kernel's autotuning; chosen by the benchmark).
constexpr size_t kSocketSendBuffer = 256 * 1024;
constexpr size_t kSocketRecvBuffer = 16 * 1024;
// SO_SNDTIMEO, SO_RCVTIMEO and the buffer sizes of a connection; false
// (with the console line) when a buffer option fails.
bool SetConnectionOptions(int sock);

// A zero-filled connection record with the current program's session
// record (null: out of memory), and its release; the accept loop and tests
// of the engines make theirs so.
CLIENT_CONTEXT* NewClientContext();
void FreeClientContext(CLIENT_CONTEXT* client);

void* ClientThread(void* context);
void CloseClient(CLIENT_CONTEXT* client, int noLinger);

// HostName, or the machine's name, in canonical form; 1 found, 0 not.
int GetHostDomainName(char* out);
// An IPv4 address of `name` (dotted, or by name) with the loaded PortNo
// (or `port` when nonzero); 1 success, 0 failure with its console line.
int ResolveServerAddress(sockaddr_in* address, const char* name, DWORD port = 0);

// The APOP time stamp of a greeting: "<pid.n@host>" with n strictly
// increasing across the process, bounded to kStampSize.
void MakeStamp(const char* hostName, char* out);
