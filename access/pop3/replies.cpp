// Replies, refusals, the command log and the traces the POP3 handlers
// share.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "access/maildrop/settings.h"
#include "access/maildrop/trace.h"
#include "access/pop3/engine.h"
#include "access/server/io.h"
#include "access/server/settings.h"

const char kReplyNoSuchMessage[] = "-ERR no such message, only 0 messages in mailbox\r\n";
const char kReplyNoCommand[] = "-ERR command doesn't exist.\r\n";
const char kReplyGeneralFailure[] = "-ERR General failure on server\r\n";
const char kReplyTooFewUser[] = "-ERR too few arguments for the USER command\r\n";

namespace {

constexpr size_t kEchoMax = 80;

// An echoed line as replies may show it: at most 80 characters, no
// password or authentication answer in it.
std::string EchoText(const char* text, size_t length)
{
    std::string cut(text, length < kEchoMax ? length : kEchoMax);
    size_t lead = cut.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) {
        // A leading blank must not hide a PASS line from the masking.
        return cut.substr(0, lead) + MaskCredentials(cut.c_str() + lead);
    }
    return MaskCredentials(cut.c_str());
}

void MaildropSink(const void* session, const char* text, bool logOnly)
{
    auto* client = static_cast<const CLIENT_CONTEXT*>(session);
    if (!logOnly) {
        ServerTrace("%s\n", text);
    }
    WriteReceiveLog(client ? client->nClientId : 0, text);
}

} // namespace

std::string FirstWord(const POP3_SESSION& s) { return std::string(s.szCommand, std::strcspn(s.szCommand, " ")); }

void SetReply(POP3_SESSION& s, const char* text)
{
    std::snprintf(s.szReply, sizeof s.szReply, "%s", text);
    s.pszReply = s.szReply;
}

void SetReplyf(POP3_SESSION& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(s.szReply, sizeof s.szReply, format, args);
    va_end(args);
    s.pszReply = s.szReply;
}

int Logged(POP3_SESSION& s, int result)
{
    WritePop3Log(&s, result);
    return 1;
}

// The log shows a refused command by its first word only.
static void KeepFirstWord(POP3_SESSION& s) { s.szCommand[std::strcspn(s.szCommand, " ")] = '\0'; }

int RefuseInState(POP3_SESSION& s, bool wholeLine)
{
    size_t length = wholeLine ? std::strlen(s.szCommand) : std::strcspn(s.szCommand, " ");
    // A first word alone carries no credential.
    std::string echo = wholeLine ? EchoText(s.szCommand, length) : std::string(s.szCommand, length);
    SetReplyf(s, "-ERR unknown or invalid command in this state [%s]\r\n", echo.c_str());
    KeepFirstWord(s);
    return Logged(s, kLogRefused);
}

int RefuseArguments(POP3_SESSION& s)
{
    std::string word = FirstWord(s);
    SetReplyf(s, "-ERR too many arguments for the %s command\r\n", EchoText(word.data(), word.size()).c_str());
    KeepFirstWord(s);
    return Logged(s, kLogRefused);
}

void EngineTrace(CLIENT_CONTEXT* client, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ServerTrace("%s\n", text);
    WriteReceiveLog(client->nClientId, text);
}

void EnsureEngineReady()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SetMaildropSettings(Pop3dSettings.Timeout, Pop3dSettings.PasswordFile, Pop3dSettings.MailExtension);
        SetMaildropTraceSink(MaildropSink);
    });
}
