// Try numbers of the retry store: the look-up of the queue pass, the
// expiry test and the count of each domain retry pass.
#include "delivery/retry/retryrecord.h"
#include "delivery/retry/retrystore.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"

#include "platform/base/asciicase.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>

namespace {
// While true, Inc_MRI_TryCount adds nothing; an incrementing GetTryServer clears it. It lives in
// memory only, so a restarted process begins with counting allowed.
std::atomic<bool> g_retryCountFlag{false};

// Seconds per pass, used as a divisor: a Timeout of 0 becomes 1 to avoid dividing by zero.
std::int64_t PassLength()
{
    DWORD timeout = AgentSettings().Timeout;
    return timeout == 0 ? 1 : static_cast<std::int64_t>(timeout);
}
} // namespace

void SetRetryCountFlag(bool value) { g_retryCountFlag.store(value); }

bool RetryCountFlag() { return g_retryCountFlag.load(); }

unsigned GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode, int increment)
{
    if (errorCode) {
        *errorCode = 0;
    }
    if (domain.empty()) {
        return 0;
    }
    const std::string group = FileStem(messagePath);
    const std::string retryDir = AgentSpoolDir() + kDomainsDir + FoldLower(domain) + "-" + group + "/";
    const std::int64_t now = NowSeconds1601();
    std::int64_t t = 0;
    std::int64_t base = 0;
    RetryRecord record;
    if (ReadRetryRecord(retryDir, &record)) {
        t = record.tryNumber + (increment ? 1 : 0);
        if (errorCode) {
            *errorCode = record.errCode;
        }
        base = WidenLastTried(record.lastTried, now);
    }
    if (!messagePath.empty()) {
        base = std::min(LastWriteSeconds1601(messagePath), now);
    }
    const std::int64_t elapsed = base == 0 ? 0 : (now - base) / PassLength();
    if (t < 0) {
        t = 0;
    }
    if (increment) {
        SetRetryCountFlag(false);
        SenderLogf("[%s] [%s] GetTryServer:(ltime(%" PRIu64 ")-otime(%" PRIu64 "))/%d=(%" PRIu64 ")\n",
                   group.c_str(), domain.c_str(), static_cast<std::uint64_t>(now), static_cast<std::uint64_t>(base),
                   static_cast<int>(PassLength()), static_cast<std::uint64_t>(elapsed));
        return base == 0 ? 0 : static_cast<unsigned>(std::min(t, elapsed));
    }
    SenderLogf("[%s] [%s] GetTryServer:i=%d\n", group.c_str(), domain.c_str(), static_cast<int>(t));
    return static_cast<unsigned>(t);
}

int RetryDomain(const std::string& messagePath)
{
    const std::int64_t now = NowSeconds1601();
    const std::int64_t last = LastWriteSeconds1601(messagePath);
    // SendOtherTime is in hours. It is widened before the multiplication so that a large setting
    // cannot overflow 32 bits.
    const std::int64_t limit = static_cast<std::int64_t>(AgentSettings().SendOtherTime) * 3600;
    // A `last` of 0 means no file time was found, and such a message is not expired. An age
    // exactly at the limit still returns 1.
    int status = (last != 0 && now - last > limit) ? -1 : 1;
    // The factor turns seconds into 100-nanosecond units for the trace only.
    SenderLogf("[%s] RetryDomain:(ltime(%" PRIu64 ")-nlast(%" PRIu64 "))/Status=%d\n", FileStem(messagePath).c_str(),
               static_cast<std::uint64_t>(now * 10000000LL), static_cast<std::uint64_t>(last * 10000000LL),
               status);
    return status;
}

void Inc_MRI_TryCount(const std::string& retryDirIn)
{
    std::string retryDir = retryDirIn;
    if (!retryDir.empty() && retryDir.back() != '/') {
        retryDir += '/';
    }
    // The directory's own name tags the trace line.
    std::string name = retryDir.substr(0, retryDir.size() - 1);
    // Without another slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    RetryRecord record;
    if (!ReadRetryRecord(retryDir, &record)) {
        return;
    }
    // The flag is only read here, so one pass can count every directory it visits. When it is set,
    // the record is written back with its number unchanged.
    if (!RetryCountFlag()) {
        ++record.tryNumber;
    }
    SenderLogf("[%s] Inc_MRI_TryCount():Try-number: %d -> %s\n", name.c_str(), record.tryNumber, retryDir.c_str());
    WriteRetryRecord(retryDir, record);
}
