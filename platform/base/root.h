// The one root below which the layer keeps everything it owns (ZOV_ROOT).
// Every path of the layer and of the suite comes from ZovPath, so a test or
// the embedded demo can move the whole installation with one variable.
#pragma once
#include <string>
#include <string_view>

// The absolute root without a trailing "/" ("" for "/"). Read once from
// ZOV_ROOT (default "/"); a relative value is made absolute against the
// directory current at the first call.
const std::string& ZovRoot();

// ZovRoot() joined with `relative` (no leading "/" needed): "/var/lib/zov".
std::string ZovPath(std::string_view relative);

// Makes etc/zov/ below the root when missing and enters it: the current
// directory of the desktop programs. False when it cannot be entered.
bool EnterConfigDirectory();

// For tests: forget the cached root so the next call reads ZOV_ROOT again.
void ZovResetRootForTesting();
