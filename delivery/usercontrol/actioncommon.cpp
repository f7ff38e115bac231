// Log lines, address checks and queue-entry publishing of the control-file
// actions (see actioncommon.h).
#include "delivery/usercontrol/actioncommon.h"

#include "delivery/spool/agentevent.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "platform/files/files.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace usercontrol {

// Supports the control-file actions with logging, address comparison and the last step of queueing
// a message. Publishing assumes that the .MSG file is already in place: the recipients are written
// under .$WR and then renamed to .RCP, so a reader of .RCP never meets a half-written list.
void Trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed as an argument, because the finished text may itself contain percent signs.
    ConsoleTrace("%s", text);
    SenderLogf("%s", text);
}

void Warn(const std::string& text)
{
    Trace("%s %s\n", kNoTag, text.c_str());
    AgentEvent(EVENTLOG_WARNING_TYPE, text);
}

bool IsUsableAddress(std::string_view address)
{
    if (address.empty()) {
        return false;
    }
    for (char ch : address) {
        // As a signed char, a byte from 0x80 up would be negative and be refused as a control
        // character.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string BareAddress(std::string_view address)
{
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
        address = address.substr(1, address.size() - 2);
    }
    return std::string(address);
}

bool IsPostmaster(std::string_view address)
{
    const std::string& postmaster = AgentSettings().PostMaster;
    // Without the check for an empty setting, an empty address or <> would count as the
    // postmaster.
    return !postmaster.empty() && EqualsNoCase(BareAddress(address), BareAddress(postmaster));
}

std::string PathWithoutSuffix(const std::string& messagePath)
{
    // Cuts four characters whatever they are: /q/B1.MSG gives /q/B1. Shorter paths give an empty
    // string.
    return messagePath.size() > 4 ? messagePath.substr(0, messagePath.size() - 4) : std::string();
}

bool EntryWaiting(const std::string& base)
{
    // Waiting, or already claimed by a pass.
    struct stat st;
    return ::lstat((base + ".RCP").c_str(), &st) == 0 || ::lstat((base + ".$CP").c_str(), &st) == 0;
}

void DropMessageOf(const std::string& base)
{
    DeleteFile((base + ".MSG").c_str());
}

Published PublishRecipientsOf(const std::string& base, const std::string& recipients, std::stop_token stop)
{
    std::string writing = base + ".$WR";
    std::string waiting = base + ".RCP";
    // The name is ours once the .MSG is in place: a .$WR of a crashed
    // writer may be replaced.
    if (!PublishFile(writing.c_str(), recipients, true)) {
        // Without recipients the message could not be delivered and would stay behind in the
        // queue.
        DropMessageOf(base);
        return Published::Failed;
    }
    for (;;) {
        // No replace flag is given, so an existing .RCP makes the move fail instead of being
        // overwritten.
        if (MoveFileEx(writing.c_str(), waiting.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return Published::Now;
        }
        DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
            // Another writer of this very entry won; its files are complete.
            DeleteFile(writing.c_str());
            // The .MSG stays, because the entry that won uses it.
            return Published::Before;
        }
        ConsoleTrace("Faild - MoveFile(mUserRcp[0], mUserRcp[1])\n");
        // A missing file or path will not mend by waiting. Other errors are retried until a stop
        // is requested, which is looked at after a failed move, so at least one attempt is made.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || stop.stop_requested()) {
            DeleteFile(writing.c_str());
            DropMessageOf(base);
            return Published::Failed;
        }
        YieldBriefly();
    }
}

} // namespace usercontrol
