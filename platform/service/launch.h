// Starting a service's program: double fork, exec, and the exec's outcome
// back through a close-on-exec pipe.
#pragma once
#include "platform/base/wintypes.h"

#include <string>

namespace svc {

// Runs `imagePath` detached (own session, cwd "/", stdin /dev/null, output
// appended to var/log/zov/<NAME>.console) with exactly PATH, TZ and LANG of
// the caller (PATH and LANG defaulted when unset, TZ only when set),
// ZOV_ROOT (absolute) and ZOV_SERVICE=<name>. ERROR_SUCCESS with the
// service process id once its exec succeeded, else the exec's error.
DWORD LaunchServiceProcess(const std::string& name, const std::string& imagePath, DWORD* pid);

} // namespace svc
