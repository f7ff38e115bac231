// The Application event log of the suite. Each event becomes one line,
// written with a single append so that lines of concurrent writers (threads
// or processes) never mix, and the same text goes to syslog.
#include "platform/eventlog/eventlog.h"

#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "platform/base/root.h"
#include "platform/eventlog/eventtext.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace {

class EventSource : public KernelObject {
public:
    explicit EventSource(std::string name) : source(std::move(name)) {}
    std::string source;
};

// syslog keeps the ident pointer of openlog, so every ident lives for the
// whole process; the mutex covers openlog and syslog together.
std::mutex g_syslogMutex;
std::set<std::string> g_idents;
const std::string* g_currentIdent = nullptr;

int SyslogPriority(WORD type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    case EVENTLOG_INFORMATION_TYPE: return LOG_INFO;
    default: return LOG_NOTICE;
    }
}

void SendToSyslog(const std::string& source, WORD type, const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    const std::string& ident = *g_idents.insert(source).first;
    if (g_currentIdent != &ident) {
        openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
        g_currentIdent = &ident;
    }
    syslog(SyslogPriority(type), "%s", text.c_str());
}

std::string LocalStamp()
{
    tzset();
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Appends `line` with one write; FALSE with the last error set otherwise.
BOOL AppendLine(const std::string& line)
{
    std::filesystem::path dir = ZovPath("var/log/zov");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        SetLastError(WinErrorFromErrno(ec.value()));
        return FALSE;
    }
    std::string file = (dir / "Application.log").string();
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return FALSE;
    }
    ssize_t n;
    do {
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    int err = errno;
    close(fd);
    if (n < 0) {
        SetLastError(WinErrorFromErrno(err));
        return FALSE;
    }
    if (static_cast<size_t>(n) != line.size()) {
        // A short write leaves a cut line; report it rather than append the
        // rest as a second, separate write.
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

} // namespace

HANDLE RegisterEventSource(const char* server, const char* sourceName)
{
    // Only the local machine's log exists.
    if (server && *server) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!sourceName || !*sourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ToHandle(new EventSource(sourceName));
}

BOOL DeregisterEventSource(HANDLE source)
{
    if (!FromHandle<EventSource>(source)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(source);
}

BOOL ReportEvent(HANDLE source, WORD type, WORD category, DWORD eventId, void* userSid, WORD numStrings,
                 DWORD dataSize, const char** strings, void* rawData)
{
    EventSource* es = FromHandle<EventSource>(source);
    if (!es) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char* word = EventTypeWord(type);
    if (!word || (numStrings > 0 && !strings)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string text = word;
    for (WORD i = 0; i < numStrings; ++i) {
        if (!strings[i]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        text += '\t';
        text += EscapeEventText(strings[i]);
    }
    std::string line = LocalStamp() + '\t' + EscapeEventText(es->source) + '\t' + text + '\n';
    BOOL ok = AppendLine(line);
    DWORD err = GetLastError();
    SendToSyslog(es->source, type, text);
    SetLastError(err);
    return ok;
}
