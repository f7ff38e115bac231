// AUTHENTICATE with the mechanisms CRAM-MD5 and LOGIN: the answers are
// checked against the mail password of the user's password file, and the
// account must hold the batch logon right.
#include <string.h>

#include <string>
#include <string_view>

#include "access/imap4/connection.h"
#include "access/imap4/imap4.h"
#include "access/imap4/login.h"
#include "access/imap4/logon.h"
#include "access/server/io.h"
#include "access/server/server.h"
#include "common/codec/base64.h"
#include "common/codec/hmacmd5.h"
#include "platform/base/asciicase.h"

namespace {

// The tag, name and arguments as received: the lines of the exchange
// replace the session's, the replies and the log line use these.
struct SavedCommand {
    std::string tag;
    std::string command;
    std::string args;
};

void SaveCommandForLog(IMAP4_SESSION* s, const SavedCommand& saved)
{
    s->szTag = saved.tag;
    s->szCommand = saved.command;
    s->szArgs = saved.args;
    s->bHasArgs = true;
}

int Fail(IMAP4_SESSION* s, const SavedCommand& saved, const char* text, const char* status)
{
    s->szReply = Imap4Format("%s %s AUTHENTICATE %s\r\n", saved.tag.c_str(), status, text);
    ForgetPassword(s);
    SaveCommandForLog(s, saved);
    Imap4Log(s, "failed");
    return 1;
}

// Base64 of `text` as one prompt line "+ ..." sent now.
bool Prompt(IMAP4_SESSION* s, const std::string& text)
{
    std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
    int n = Base64Encode(text.data(), static_cast<int>(text.size()), encoded.data(), static_cast<int>(encoded.size()));
    encoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return PutReply(s, "+ " + encoded + "\r\n", true, true);
}

// One answer line of the exchange, without its line end and untraced.
bool Answer(IMAP4_SESSION* s, std::string* line)
{
    CLIENT_CONTEXT* client = s->pClient;
    if (!client || !ReceiveLine(client, 0)) {
        return false;
    }
    const SERVER_SESSION& framework = client->Session();
    std::string_view text(framework.RecvBuffer, framework.nRecvLength);
    *line = std::string(text.substr(0, text.find_first_of("\r\n")));
    return true;
}

// Strict Base64: the alphabet, "=" only as the padding of the last group.
// False for "*" (the client's cancel) and anything else malformed.
bool DecodeAnswer(const std::string& line, std::string* out)
{
    size_t padding = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        int value = Base64CharValue(static_cast<unsigned char>(line[i]));
        if (value == -1) {
            ++padding;
        } else if (value < 0 || padding > 0) {
            return false;
        }
    }
    if (line.size() % 4 != 0 || padding > 2) {
        return false;
    }
    std::string decoded(line.size() / 4 * 3 + 1, '\0');
    int n = Base64Decode(line.data(), static_cast<int>(line.size()), decoded.data(), static_cast<int>(decoded.size()));
    if (n < 0) {
        return false;
    }
    decoded.resize(static_cast<size_t>(n));
    *out = decoded;
    explicit_bzero(decoded.data(), decoded.size());
    return true;
}

const char* HostName(const IMAP4_SESSION* s) { return s->pClient ? s->pClient->Session().szHostName : "localhost"; }

// The mail password for the account of szUser, which must be allowed to
// log on: false with the session's password empty.
bool MailPasswordOf(IMAP4_SESSION* s)
{
    SetBaseDirectory(s);
    return s->szUser.size() <= kImap4MaxUser && ReadMailPassword(s) && HasBatchLogonRight(s);
}

int Succeed(IMAP4_SESSION* s, const SavedCommand& saved)
{
    ForgetPassword(s);
    s->szReply = Imap4Format("%s %s AUTHENTICATE completed\r\n", saved.tag.c_str(), "OK");
    SaveCommandForLog(s, saved);
    Imap4AfterLogon(s);
    return 1;
}

int CramMd5(IMAP4_SESSION* s, const SavedCommand& saved)
{
    char stamp[kStampSize];
    MakeStamp(HostName(s), stamp);
    s->szChallenge = stamp;
    ServerTrace("AUTHCODE: SEND %s\n", s->szChallenge.c_str());
    std::string line;
    std::string decoded;
    if (!Prompt(s, s->szChallenge) || !Answer(s, &line) || !DecodeAnswer(line, &decoded)) {
        return Fail(s, saved, "challenge/responce err", "BAD");
    }
    size_t blank = decoded.rfind(' ');
    if (blank == std::string::npos) {
        return Fail(s, saved, "challenge/responce err", "BAD");
    }
    s->szUser = decoded.substr(0, blank);
    std::string digest = decoded.substr(blank + 1);
    ServerTrace("AUTHCODE RECV: %s\n", s->szUser.c_str());
    if (!MailPasswordOf(s)) {
        return Fail(s, saved, "fails", "NO");
    }
    char expected[33];
    HmacMd5Hex(s->szChallenge.c_str(), s->szPassword.c_str(), expected);
    bool ok = SameSecret(expected, digest) && !IsImap4Off(s);
    explicit_bzero(expected, sizeof expected);
    if (!ok) {
        return Fail(s, saved, "fails", "NO");
    }
    return Succeed(s, saved);
}

int Login(IMAP4_SESSION* s, const SavedCommand& saved)
{
    s->szChallenge = saved.args;
    ServerTrace("AUTHCODE: SEND %s\n", s->szChallenge.c_str());
    std::string line;
    if (!Prompt(s, s->szChallenge) || !Answer(s, &line)) {
        return Fail(s, saved, "illegal argument", "BAD");
    }
    if (line.find(' ') != std::string::npos) {
        // A command line instead of an answer: it runs as LOGIN under its
        // own tag, which also writes the reply and the log line.
        size_t first = line.find(' ');
        size_t second = line.find(' ', first + 1);
        s->szTag = line.substr(0, first);
        s->szCommand = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        s->bHasArgs = second != std::string::npos;
        s->szArgs = s->bHasArgs ? line.substr(second + 1) : std::string();
        explicit_bzero(line.data(), line.size());
        if (!s->bHasArgs) {
            Imap4ReplyIllegalArgument(s);
            Imap4Log(s, "failed");
            return 1;
        }
        int result = Imap4CmdLogin(s);
        explicit_bzero(s->szArgs.data(), s->szArgs.size());
        return result;
    }
    std::string user;
    if (!DecodeAnswer(line, &user)) {
        return Fail(s, saved, "illegal argument", "BAD");
    }
    s->szUser = user;
    ServerTrace("AUTHCODE RECV: %s\n", s->szUser.c_str());
    s->szChallenge = "PASSWORD";
    std::string given;
    if (!Prompt(s, s->szChallenge) || !Answer(s, &line) || !DecodeAnswer(line, &given)) {
        explicit_bzero(line.data(), line.size());
        return Fail(s, saved, "illegal argument", "BAD");
    }
    explicit_bzero(line.data(), line.size());
    bool ok = given.size() <= kImap4MaxPassword && MailPasswordOf(s) && SameSecret(given, s->szPassword) &&
              !IsImap4Off(s);
    explicit_bzero(given.data(), given.size());
    if (!ok) {
        return Fail(s, saved, "fails", "NO");
    }
    return Succeed(s, saved);
}

// The mechanism word, whole and in any case.
bool IsMechanism(const std::string& args, std::string_view name)
{
    std::string_view word = std::string_view(args).substr(0, args.find(' '));
    return EqualsNoCase(word, name);
}

} // namespace

int Imap4CmdAuthenticate(IMAP4_SESSION* s)
{
    SavedCommand saved{s->szTag, s->szCommand, s->szArgs};
    if (s->nState != kImap4Connected) {
        s->szReply = Imap4Format("%s %s already logged in\r\n", saved.tag.c_str(), "NO");
        SaveCommandForLog(s, saved);
        Imap4Log(s, "failed");
        return 1;
    }
    if (IsMechanism(s->szArgs, "LOGIN")) {
        return Login(s, saved);
    }
    if (IsMechanism(s->szArgs, "CRAM-MD5")) {
        return CramMd5(s, saved);
    }
    // The mechanism alone: an initial response behind it is a credential.
    std::string shown = s->szArgs.substr(0, s->szArgs.find_first_of(std::string(" \r\n\0", 4)));
    s->szReply = Imap4Format("%s %s AUTHENTICATE %s isn't supported\r\n", saved.tag.c_str(), "NO", shown.c_str());
    Imap4Log(s, "failed");
    return 1;
}
