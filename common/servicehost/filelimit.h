// The open-file limit of a service process: raised once at start to the
// hard limit, so that every session's descriptors fit, and shown in the
// program's settings dump.
#pragma once
#include <string>

struct FileLimit {
    unsigned long long before = 0; // soft limit found at start
    unsigned long long soft = 0;   // soft limit now
    unsigned long long hard = 0;
    bool failed = false; // setrlimit refused the raise
};

// Raises RLIMIT_NOFILE's soft limit to its hard limit (a hard limit of
// "unlimited" to the kernel's nr_open). Later calls return the first
// result.
const FileLimit& RaiseFileLimit();

// The settings-dump line of the limit: "Open files          65536 (raised
// from 1024)\n"; RaiseFileLimit runs first when it has not yet.
std::string FileLimitDumpLine();
