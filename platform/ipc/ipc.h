// Events and named pipes of the layer, with the calling conventions the
// services expect. An event is an eventfd; a pipe "\\.\pipe\NAME" is a Unix
// stream socket run/zov/pipe/NAME guarded by the lock file NAME.lock, so
// only one server instance holds a name. No data travel over these pipes:
// a client connecting is the whole message (doorbell, single instance).
#pragma once
#include "platform/base/handle.h"
#include "platform/base/wintypes.h"

#include <atomic>

#include <cstdint>
#include <string>

constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Open modes of CreateNamedPipe.
constexpr DWORD PIPE_ACCESS_INBOUND = 0x00000001;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x00000002;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Pipe modes (accepted; every pipe is a byte stream that carries nothing).
constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x00000004;
constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x00000002;
constexpr DWORD PIPE_WAIT = 0x00000000;
constexpr DWORD PIPE_NOWAIT = 0x00000001;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x00000000;
constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFF;

// Status values kept in OVERLAPPED::Internal.
constexpr std::uintptr_t STATUS_PENDING = 0x00000103;

// Accepted for the callers' sake; who may connect is always the layer's
// rule (the server's own user, root and members of the pipe group).
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct OVERLAPPED {
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// The server's waiting thread stores the status atomically; read it so too.
inline bool HasOverlappedIoCompleted(const OVERLAPPED* ov)
{
    return std::atomic_ref<std::uintptr_t>(const_cast<std::uintptr_t&>(ov->Internal)).load() != STATUS_PENDING;
}

// ---- events ----

// Named events are not supported (a name fails with ERROR_NOT_SUPPORTED).
// Null on failure, last error set.
HANDLE CreateEvent(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits until the object is signalled (an auto-reset event is reset by the
// wait that takes it) or `milliseconds` pass (INFINITE: no limit).
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Waits for any of `count` (1..64) objects; WAIT_OBJECT_0 + the lowest
// index of a signalled one. waitAll TRUE is not supported
// (WAIT_FAILED, ERROR_NOT_SUPPORTED).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- named pipes, server side ----

// `name` is "\\.\pipe\NAME"; NAME is a plain file name (no "/", not "." or
// "..", not ending in ".lock"), else ERROR_INVALID_NAME. Only one instance
// (maxInstances 1; others ERROR_NOT_SUPPORTED). A second server of the same
// name gets INVALID_HANDLE_VALUE with ERROR_PIPE_BUSY. Buffer sizes and the
// default time-out are accepted and unused.
HANDLE CreateNamedPipe(const char* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                       DWORD inBufferSize, DWORD defaultTimeOut, SECURITY_ATTRIBUTES* attributes);

// With FILE_FLAG_OVERLAPPED and an OVERLAPPED: FALSE with ERROR_IO_PENDING,
// the record's hEvent reset now and set when an allowed client connects; or
// FALSE with ERROR_PIPE_CONNECTED when one already has (hEvent untouched).
// Without them it blocks until a client connects and returns TRUE. A
// refused peer is closed and never counts as a connect.
BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped);

// Ends the current client connection or a pending connect, so the next
// client can come.
BOOL DisconnectNamedPipe(HANDLE pipe);

// ---- named pipes, client side ----

// Connects once to the pipe server of `name` and closes at once. Waits up
// to `timeoutMs` while the server's queue is full. FALSE with
// ERROR_FILE_NOT_FOUND when no server holds the name, ERROR_ACCESS_DENIED
// when the socket may not be reached, ERROR_PIPE_BUSY when the wait ran out,
// ERROR_INVALID_NAME for a bad name.
BOOL CallNamedPipeConnect(const char* name, DWORD timeoutMs);

// ---- settings ----

// The Linux group whose members may connect besides the server's own user
// and root: ZOV_PIPE_GROUP when set, else "zov".
std::string PipePeerGroup();
