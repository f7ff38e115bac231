// Raising the open-file soft limit of a service to its hard limit.
#include "common/servicehost/filelimit.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

// The kernel refuses an "unlimited" RLIMIT_NOFILE: its ceiling is nr_open.
rlim_t Ceiling(rlim_t hard)
{
    if (hard != RLIM_INFINITY) {
        return hard;
    }
    unsigned long long nrOpen = 0;
    std::ifstream in("/proc/sys/fs/nr_open");
    if (in >> nrOpen && nrOpen > 0) {
        return static_cast<rlim_t>(nrOpen);
    }
    return 1024 * 1024;
}

FileLimit Raise()
{
    FileLimit result;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        result.failed = true;
        return result;
    }
    result.before = limit.rlim_cur;
    result.soft = limit.rlim_cur;
    result.hard = limit.rlim_max;
    rlim_t target = Ceiling(limit.rlim_max);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
        rlimit raised{target, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            result.soft = target;
        } else {
            result.failed = true;
        }
    }
    return result;
}

} // namespace

const FileLimit& RaiseFileLimit()
{
    static std::once_flag once;
    static FileLimit result;
    std::call_once(once, [] { result = Raise(); });
    return result;
}

std::string FileLimitDumpLine()
{
    const FileLimit& limit = RaiseFileLimit();
    char line[128];
    if (limit.failed) {
        std::snprintf(line, sizeof line, "Open files          %llu (raise to %llu failed)\n", limit.soft, limit.hard);
    } else if (limit.soft != limit.before) {
        std::snprintf(line, sizeof line, "Open files          %llu (raised from %llu)\n", limit.soft, limit.before);
    } else {
        std::snprintf(line, sizeof line, "Open files          %llu\n", limit.soft);
    }
    return line;
}
