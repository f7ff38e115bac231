// The account manager's registry family: the suite's value readers and
// writers with the root key as first argument, plus writers of any type and
// of binary data, a value remover and a key creator. Readers fall back to
// the caller's default; writers open existing keys only and fail silently.
//
// Key paths are checked as "%s\" against 256 bytes (readers) and 80 bytes
// (writers and the remover): a writer's key path has at most 78 characters,
// a longer one skips the operation.
#pragma once
#include <cstddef>

#include "platform/base/wintypes.h"
#include "platform/registry/registry.h"

// A root of nullptr stands for HKEY_LOCAL_MACHINE.
constexpr size_t kRootReaderPathBuffer = 256;
constexpr size_t kRootWriterPathBuffer = 80;

DWORD RegReadDwordRoot(HKEY root, const char* key, const char* valueName, DWORD defaultValue);
// The buffer is zero-filled and holds the default on every failure; a value
// that fills the whole buffer counts as too long. Returns the stored byte
// count, bufferSize when the key cannot be opened, or the count the failed
// query reported.
DWORD RegReadStringRoot(HKEY root, const char* key, const char* valueName, const char* defaultText, char* buffer,
                        DWORD bufferSize);
// As RegReadStringRoot, but once the key opens a value that cannot be read
// leaves the empty text: the default stands only for a missing key.
DWORD RegReadMultiStringRoot(HKEY root, const char* key, const char* valueName, const char* defaultText,
                             char* buffer, DWORD bufferSize);

void RegWriteDwordRoot(HKEY root, const char* key, const char* valueName, DWORD data);
// REG_SZ of the text's length, without a NUL.
void RegWriteStringRoot(HKEY root, const char* key, const char* valueName, const char* text);
void RegWriteValueRoot(HKEY root, const char* key, const char* valueName, const void* data, DWORD length,
                       DWORD type);
// The error of opening the key, else the result of closing it; whether the
// value was set is not reported. A path too long for the buffer gives
// ERROR_FILENAME_EXCED_RANGE.
LONG RegWriteBinaryRoot(HKEY root, const char* key, const char* valueName, const void* data, DWORD length);
// The same rule; an absent value in an existing key gives 0.
LONG RegRemoveValue(HKEY root, const char* key, const char* valueName);
// Creates the key with its missing levels when it does not exist; silent.
void RegEnsureKey(HKEY root, const char* key);
