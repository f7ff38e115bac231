// Key path handling of the registry: splitting "A\B\C" into components with
// the suite's rules, and the hive mounts. Names compare in ASCII upper case.
#pragma once
#include "platform/base/asciicase.h"
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>
#include <vector>

// The hives, in the order their locks may be taken.
enum class HiveKind { System = 0, Software = 1, Lists = 2 };
constexpr int kHiveCount = 3;

// Longest name of one key component.
constexpr size_t kMaxKeyComponent = 255;
// Longest value name.
constexpr size_t kMaxValueName = 16383;

// Splits a relative key path. A single trailing "\" is ignored; an empty or
// over-long component gives ERROR_INVALID_PARAMETER. nullptr and "" give no
// components.
LONG SplitKeyPath(const char* path, std::vector<std::string>* parts);

// File name of a hive below var/lib/zov/registry/.
const char* HiveFileName(HiveKind kind);

// Where each hive is mounted, as an upper-case path below HKEY_LOCAL_MACHINE.
const char* HiveMountUpper(HiveKind kind);
// The spelling of the mount's last component, as enumerations show it.
const char* HiveMountName(HiveKind kind);

// The hive mounted exactly at `upperPath`, if any.
bool MountAt(std::string_view upperPath, HiveKind* kind);
// The hive holding the key at `upperPath` (longest mount prefix); false for
// paths outside every hive (HKEY_LOCAL_MACHINE itself, or an unknown top).
bool HiveOfPath(std::string_view upperPath, HiveKind* kind);
