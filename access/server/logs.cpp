// The daily logs of the POP3 server below the spool: the receive trace log
// (receivepop3, never created here) and the command log (pop3log). Each
// line is one append of one write, so lines of several connections and
// processes never cut into one another.
#include "access/server/io.h"

#include "access/server/settings.h"
#include "common/dates/logdates.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

constexpr mode_t kLogMode = 0640;

void AppendLine(const char* directory, time_t now, const std::string& line)
{
    char fileName[kLogFileNameSize];
    FormatLogFileNameAt(now, fileName);
    std::string path = Pop3dSettings.SpoolDir + directory + "/" + fileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLogMode);
    if (fd < 0) {
        return; // the line is dropped
    }
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

std::string Stamp(time_t now)
{
    char stamp[kLogStampSize];
    FormatLogStampAt(now, stamp);
    return stamp;
}

} // namespace

void WriteReceiveLog(std::uint32_t connectionId, const char* text)
{
    if (!Pop3dSettings.AcceptlogEnabled) {
        return;
    }
    time_t now = std::time(nullptr);
    char id[16];
    std::snprintf(id, sizeof id, "%08x", connectionId);
    std::string line = "[";
    line += Stamp(now);
    line += "], ";
    line += id;
    line += ", ";
    line += text ? text : "";
    line += "\n";
    AppendLine("receivepop3", now, line);
}

void WritePop3Log(const POP3_SESSION* session, int result)
{
    if (!Pop3dSettings.Pop3LogEnabled) {
        return;
    }
    time_t now = std::time(nullptr);
    std::string reply;
    const char* text = session->pszReply ? session->pszReply : session->szReply;
    if (text[0] == '-') {
        reply.assign(text, std::strcspn(text, "\r\n"));
        reply = MaskCredentials(reply.c_str());
    }
    std::string command;
    bool ok = false;
    if (strncasecmp(session->szCommand, "pass", 4) == 0) {
        command = "PASS ****";
        ok = result == kLogAccepted;
    } else {
        command = MaskCredentials(session->szCommand);
    }
    std::string line = std::string(session->szUser) + " from " + session->szPeerAddress + " " + command +
                       (ok ? " OK" : "") + " [" + Stamp(now) + "] " + reply + "\n";
    AppendLine("pop3log", now, line);
}
