// FILETIME values (100-ns intervals since 1601-01-01 UTC) and the times of
// files as the suite's callers read and set them.
#include "platform/files/fileinfo.h"
#include "platform/files/pathwalk.h"

#include "platform/base/lasterror.h"
#include "platform/base/systemtime.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace {
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
// Ticks in one second. The conversions multiply by it on the way to a FILETIME and divide by it on
// the way back.
constexpr std::int64_t kTicksPerSecond = 10000000LL;

// Builds one element of the array that utimensat and futimens take. A null pointer becomes
// UTIME_OMIT, so the setters leave that time as it was.
timespec TimeArg(const FILETIME* ft)
{
    if (!ft) {
        timespec omit{};
        omit.tv_nsec = UTIME_OMIT;
        return omit;
    }
    return TimespecFromFileTime(*ft);
}

void FillTimes(const FileEntry& e, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    if (creation) {
        *creation = e.creationTime;
    }
    if (lastAccess) {
        *lastAccess = e.lastAccessTime;
    }
    if (lastWrite) {
        *lastWrite = e.lastWriteTime;
    }
}
} // namespace

std::uint64_t FileTimeToUint64(const FILETIME& ft)
{
    // The cast has to come before the shift, since a 32-bit value cannot be shifted by 32. A high
    // half of 1 and a low half of 5 give 4294967301.
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FileTimeFromUint64(std::uint64_t value)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// Drops whatever is finer than 100 ns. One second and 250 ns after the Unix epoch gives 10000000 +
// 2 ticks on top of the epoch, 116444736010000002.
FILETIME FileTimeFromTimespec(const timespec& ts)
{
    std::int64_t ticks = static_cast<std::int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 +
                         kUnixEpochAsFileTime;
    // A time before 1601 comes out negative and is clamped to zero; cast unclamped, it would wrap
    // to a huge value.
    return FileTimeFromUint64(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

timespec TimespecFromFileTime(const FILETIME& ft)
{
    // Clearing the top bit keeps the signed value non-negative, so subtracting the epoch cannot
    // overflow.
    std::int64_t ticks = static_cast<std::int64_t>(FileTimeToUint64(ft) & 0x7FFFFFFFFFFFFFFFULL) -
                         kUnixEpochAsFileTime;
    std::int64_t sec = ticks / kTicksPerSecond;
    std::int64_t rem = ticks % kTicksPerSecond;
    // Division truncates toward zero, but tv_nsec must not be negative, so times before 1970
    // borrow a second. One tick before the epoch gives sec 0 and rem -1, which become -1 and
    // 9999999, that is 999999900 ns.
    if (rem < 0) {
        rem += kTicksPerSecond;
        --sec;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem * 100);
    return ts;
}

FILETIME FileTimeFromUnixTime(time_t t)
{
    timespec ts{};
    ts.tv_sec = t;
    return FileTimeFromTimespec(ts);
}

// Rounds down to the earlier second, before 1970 as well, because the borrow above has already
// been made.
time_t UnixTimeFromFileTime(const FILETIME& ft) { return TimespecFromFileTime(ft).tv_sec; }

void GetSystemTimeAsFileTime(FILETIME* out)
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    *out = FileTimeFromTimespec(ts);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* out)
{
    if (!ft || !out || (ft->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timespec ts = TimespecFromFileTime(*ft);
    struct tm tm {};
    if (!::gmtime_r(&ts.tv_sec, &tm) || tm.tm_year + 1900 > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = SystemTimeFromTm(tm, static_cast<WORD>(ts.tv_nsec / 1000000));
    return TRUE;
}

// Each output pointer may be null, and none is written when the call fails. ResolveParent has set
// the last error itself if the directory cannot be reached.
BOOL GetFileTimes(const char* path, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return FALSE;
    }
    FileEntry e;
    if (!StatEntry(parent.fd.Get(), parent.leaf, &e)) {
        SetLastError(LeafError(errno));
        return FALSE;
    }
    FillTimes(e, creation, lastAccess, lastWrite);
    return TRUE;
}

BOOL GetFileTimesFd(int fd, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    FileEntry e;
    if (!StatEntry(fd, "", &e)) {
        SetLastError(LeafError(errno));
        return FALSE;
    }
    FillTimes(e, creation, lastAccess, lastWrite);
    return TRUE;
}

// Sets the access and write times only; a null argument keeps the present value.
BOOL SetFileTimes(const char* path, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    ParentDir parent;
    if (!ResolveParent(path, &parent)) {
        return FALSE;
    }
    // The order is fixed by the system call: access time first, modification time second.
    timespec times[2] = {TimeArg(lastAccess), TimeArg(lastWrite)};
    // With AT_SYMLINK_NOFOLLOW a symlink as the last component gets the times itself and its
    // target is left alone.
    if (::utimensat(parent.fd.Get(), parent.leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(LeafError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileTimesFd(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    timespec times[2] = {TimeArg(lastAccess), TimeArg(lastWrite)};
    if (::futimens(fd, times) != 0) {
        SetLastError(LeafError(errno));
        return FALSE;
    }
    return TRUE;
}
