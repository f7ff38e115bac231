// Protection of stored secrets with the machine's key, the stand-in for the
// operating system's local-machine data protection. A protected value is a
// blob: the magic "ZOVDP1\0", a 24-byte nonce, then the secretbox of the
// text (16-byte tag first). A stored value without the magic is a plain
// text written before protection existed; the caller decides what to do
// with it (IsProtectedBlob tells them apart).
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

constexpr DWORD ERROR_INVALID_DATA = 13;

// The blob of `plain` under the machine key, which is created on the first
// protect (etc/zov/machine.key, 32 random bytes, mode 0600). FALSE with the
// last error set when the key cannot be made or read.
BOOL ProtectData(const std::string& plain, std::string& blob);

// The text of a blob made by ProtectData on this machine. FALSE with
// ERROR_INVALID_DATA for a value without the magic, a cut or altered blob,
// or a blob of another key; ERROR_FILE_NOT_FOUND when the machine has no
// key. Never creates the key.
BOOL UnprotectData(const std::string& blob, std::string& plain);

// True when `value` starts with the magic of a protected blob.
bool IsProtectedBlob(std::string_view value);
