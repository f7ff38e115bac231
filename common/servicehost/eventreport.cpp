// The host's Application event log reports and the text of the last error.
#include "common/servicehost/hoststate.h"

#include "platform/base/errortext.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"

#include <cstdio>
#include <cstring>

// Writes host events to the Application log and turns the last error into text. An error event
// saves GetLastError() in dwServiceError first, before RegisterEventSource can change it, and
// ServiceMain later reports that code when the service stops. Other event types format the code
// saved earlier.
void ReportEventLog(const char* message, const char* format, WORD eventType)
{
    if (eventType == EVENTLOG_ERROR_TYPE) {
        dwServiceError = GetLastError();
    }
    const char* name = host::Program().serviceName;
    HANDLE source = RegisterEventSource(nullptr, name);
    if (!source) {
        return;
    }
    char first[256];
    std::snprintf(first, sizeof first, format, name, static_cast<int>(dwServiceError.load()));
    const char* strings[2] = {first, message};
    ReportEvent(source, eventType, 0, 0, nullptr, 2, 0, strings, nullptr);
    DeregisterEventSource(source);
}

char* FormatLastError(char* buffer, DWORD size)
{
    DWORD code = GetLastError();
    const char* text = SystemMessageText(code);
    size_t length = text ? std::strlen(text) : 0;
    // Too little room gives an empty string, not a cut one. The longest result, with eight hex
    // digits and the terminator, takes length + 12.
    if (!text || length < 2 || static_cast<size_t>(size) < length + 14) {
        if (buffer && size > 0) {
            buffer[0] = '\0';
        }
        return buffer;
    }
    // The system's texts end with CR LF.
    std::snprintf(buffer, size, "%.*s (0x%x)", static_cast<int>(length - 2), text, code);
    return buffer;
}
