// The delivery agent's version banner. The system line keeps its original
// form, filled from uname: the release's first three numbers as major,
// minor and build, and the whole release as the service-pack text.
#include "delivery/zovds/banner.h"

#include "common/dates/rfc822date.h"

#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// The next decimal number of `text` from `*pos` on (0 when none); moves
// past it and one following separator.
long NextNumber(const std::string& text, size_t* pos)
{
    long value = 0;
    bool any = false;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        value = value * 10 + (text[*pos] - '0');
        any = true;
        ++*pos;
    }
    if (any && *pos < text.size() && text[*pos] == '.') {
        ++*pos;
    } else if (any) {
        *pos = text.size();
    }
    return value;
}

const char* Architecture(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64" ||
        (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)) {
        return "Intel";
    }
    return "Unknown";
}

} // namespace

BannerSystem CurrentBannerSystem()
{
    BannerSystem system;
    utsname name{};
    if (uname(&name) == 0) {
        system.release = name.release;
        system.machine = name.machine;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    system.processors = n > 0 ? n : 1;
    return system;
}

std::string FormatVersionBanner(const char* displayName, const char* version, const char* date,
                                const BannerSystem& system)
{
    size_t pos = 0;
    long major = NextNumber(system.release, &pos);
    long minor = NextNumber(system.release, &pos);
    long build = NextNumber(system.release, &pos);
    char line[1024];
    std::string out;
    std::snprintf(line, sizeof line, "%s %s %s\n", displayName, version, date);
    out += line;
    std::snprintf(line, sizeof line, "windows %ld.%ld Build %ld (%s)\n", major, minor, build,
                  system.release.c_str());
    out += line;
    std::snprintf(line, sizeof line, "%s %ld processor in the system.\n", Architecture(system.machine),
                  system.processors);
    out += line;
    return out;
}

void PrintVersionBanner(const char* displayName, const char* version)
{
    SYSTEMTIME time{};
    char date[kRfc822DateSize];
    FormatRfc822Date(&time, date);
    std::fputs(FormatVersionBanner(displayName, version, date, CurrentBannerSystem()).c_str(), stdout);
    std::fflush(stdout);
}
