// The Application event log: one line per event appended with a single
// write to var/log/zov/Application.log (local time, source, type, strings,
// tab-separated and escaped), also sent to syslog.
#pragma once
#include "platform/base/wintypes.h"

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

// Null on failure (last error set).
HANDLE RegisterEventSource(const char* server, const char* sourceName);
BOOL DeregisterEventSource(HANDLE source);
BOOL ReportEvent(HANDLE source, WORD type, WORD category, DWORD eventId, void* userSid, WORD numStrings,
                 DWORD dataSize, const char** strings, void* rawData);
