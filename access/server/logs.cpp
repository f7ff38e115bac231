// The daily logs of the access servers below the spool: the receive trace
// log (receivepop3 or receiveimap4, never created here) and the command
// log (pop3log, imap4log). Each
// line is one append of one write, so lines of several connections and
// processes never cut into one another.
#include "access/server/io.h"

#include "access/server/server.h"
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

// Opens and closes the file for each line, so the name follows the date of `now` and no descriptor
// stays open between lines. A missing directory isn't created: the open fails and the line is lost
// without a trace.
void AppendLine(const char* directory, time_t now, const std::string& line)
{
    char fileName[kLogFileNameSize];
    FormatLogFileNameAt(now, fileName);
    std::string path = ServerSettings().SpoolDir + directory + "/" + fileName;
    // O_APPEND moves each write to the current end of the file, even when another process has just
    // extended it. O_NOFOLLOW makes the open fail when the name is a symbolic link.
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
    if (!ServerSettings().AcceptlogEnabled) {
        return;
    }
    // One clock reading gives both the stamp and the file name, so a line written around midnight
    // lands in the file of the day it is stamped with.
    time_t now = std::time(nullptr);
    char id[16];
    // Eight hex digits with leading zeros: connection 255 is written as 000000ff.
    std::snprintf(id, sizeof id, "%08x", connectionId);
    std::string line = "[";
    line += Stamp(now);
    line += "], ";
    line += id;
    line += ", ";
    const char* body = text ? text : "";
    size_t length = std::strlen(body);
    if (CurrentProgram().receiveLogToLastCR) {
        // Cuts at the last CR, so "a1 NOOP\r\n" is logged as "a1 NOOP" while earlier CRs stay in.
        // Text without a CR is kept whole.
        if (const char* cr = std::strrchr(body, '\r')) {
            length = static_cast<size_t>(cr - body);
        }
    }
    line.append(body, length);
    line += "\n";
    AppendLine(CurrentProgram().receiveLogDir, now, line);
}

void WritePop3Log(const POP3_SESSION* session, int result)
{
    if (!Pop3dSettings.Pop3LogEnabled) {
        return;
    }
    time_t now = std::time(nullptr);
    std::string reply;
    const char* text = session->pszReply ? session->pszReply : session->szReply;
    // Only a reply starting with '-' is logged, up to its first line end; otherwise `reply` stays
    // empty and the line ends after the stamp.
    if (text[0] == '-') {
        reply.assign(text, std::strcspn(text, "\r\n"));
        reply = MaskCredentials(reply.c_str());
    }
    std::string command;
    bool ok = false;
    // Only four characters are compared, so whatever follows "pass" is dropped from the log, even
    // without a blank between.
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

void WriteImap4Log(const CLIENT_CONTEXT* client, const char* user, const char* command, const char* arguments,
                   const char* result)
{
    if (!Imap4dSettings.Imap4LogEnabled) {
        return;
    }
    time_t now = std::time(nullptr);
    const char* args = arguments ? arguments : "";
    // Null arguments become empty texts but their blanks stay. Cutting `args` at the first CR or
    // LF keeps the record on one line.
    std::string line = "[" + Stamp(now) + "] " + (user ? user : "") + " from " + client->Session().szPeerAddress +
                       " " + (command ? command : "") + " " + std::string(args, std::strcspn(args, "\r\n")) + " " +
                       (result ? result : "") + "\n";
    AppendLine("imap4log", now, line);
}
