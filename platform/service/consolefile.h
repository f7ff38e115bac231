// The console file of a service, var/log/zov/<NAME>.console, which the
// launch gives the service as standard output and error: its name, and its
// rotation to <NAME>.console.1 (one kept) once it passes a size.
#pragma once
#include <string>
#include <sys/types.h>

namespace svc {

constexpr off_t kConsoleRotateBytes = 16 * 1024 * 1024;

// The console file of the service `name`, in any letter case.
std::string ConsoleFilePath(const std::string& name);

// When standard output is the file `path` and has passed `limit` bytes:
// renames it to `path`.1 (replacing the one before) and points standard
// output, and standard error where it was the same file, at a new empty
// `path`. The caller has written out stdout's buffer and holds its lock, so
// no line is split between the files. True when it rotated.
bool RotateConsoleFile(const std::string& path, off_t limit);

} // namespace svc
