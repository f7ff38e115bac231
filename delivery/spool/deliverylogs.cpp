// senderlog and outlog: one append per call, the delivery-log lock around
// outlog lines.
#include "delivery/spool/deliverylogs.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/spooltree.h"

#include "common/dates/logdates.h"
#include "common/dates/rfc822date.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {
std::mutex g_deliveryLogLock;

// One write of the whole text on an O_APPEND descriptor; a new file gets
// exactly the log mode.
void AppendOnce(const std::string& path, const std::string& text)
{
    int fd = OpenFileNoFollow(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL, kLogFileMode);
    if (fd < 0 && GetLastError() == ERROR_FILE_EXISTS) {
        fd = OpenFileNoFollow(path.c_str(), O_WRONLY | O_APPEND);
    }
    if (fd < 0) {
        return;
    }
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}
} // namespace

std::string SenderLogPathAt(time_t now)
{
    char name[kLogFileNameSize];
    FormatWallClockLogFileName(now, name);
    return GetSpoolRuntime().spoolDir + kSenderlogDir + name;
}

std::string OutlogPathAt(const SYSTEMTIME& time)
{
    char name[kLogFileNameSize];
    FormatLogFileName(&time, name);
    return GetSpoolRuntime().spoolDir + kOutlogDir + name;
}

void WriteSenderLogAt(const char* text, time_t now)
{
    if (GetSpoolRuntime().senderlogEnabled == 0 || !text || !*text) {
        return;
    }
    AppendOnce(SenderLogPathAt(now), text);
}

void WriteSenderLog(const char* text) { WriteSenderLogAt(text, std::time(nullptr)); }

std::string FormatOutlogLine(const DeliveryContext& context, const SYSTEMTIME& time)
{
    char stamp[kLogStampSize];
    FormatLogStamp(&time, stamp);
    const std::string& sender = context.sender.empty() ? std::string("-") : context.sender;
    return context.messageId + " sent on [" + stamp + "] to  " + context.nextHop + " from " + sender + " to " +
           context.acceptedList + "\n";
}

void OutlogAt(DeliveryContext* context, const SYSTEMTIME& time, std::stop_token stop)
{
    if (GetSpoolRuntime().mailOutlogEnabled == 0) {
        return;
    }
    // A busy lock is waited for by yielding, so a stop request is seen.
    std::unique_lock<std::mutex> lock(g_deliveryLogLock, std::defer_lock);
    while (!lock.try_lock()) {
        if (stop.stop_requested()) {
            return;
        }
        YieldBriefly();
    }
    ConsoleTrace("[%s] outlog() thread=%d.\n", context->logTag.c_str(), nRunThread.load());
    SenderLogf("[%s] outlog() thread=%d.\n", context->logTag.c_str(), nRunThread.load());
    AppendOnce(OutlogPathAt(time), FormatOutlogLine(*context, time));
}

void outlog(DeliveryContext* context, std::stop_token stop)
{
    SYSTEMTIME now;
    char date[kRfc822DateSize];
    FormatRfc822Date(&now, date);
    OutlogAt(context, now, stop);
}
