// The IMAP4 command reader: one line up to its line feed, and for each
// literal announced at a line's end its octets and the line behind them.
#include <cstring>
#include <string>
#include <string_view>

#include "access/imap4/connection.h"
#include "access/imap4/imap4.h"
#include "access/server/io.h"
#include "access/server/server.h"
#include "platform/base/asciicase.h"

namespace {

constexpr char kReadyForLiteral[] = "+ Ready for additional command text\r\n";

// The first two words of the command's first line: its tag and name.
struct CommandHead {
    std::string tag;
    std::string name;
};

CommandHead HeadOf(std::string_view line)
{
    CommandHead head;
    size_t blank = line.find(' ');
    head.tag = std::string(line.substr(0, blank));
    if (blank != std::string_view::npos) {
        std::string_view rest = line.substr(blank + 1);
        head.name = std::string(rest.substr(0, rest.find(' ')));
    }
    return head;
}

bool IsCredentialCommand(const std::string& name)
{
    return EqualsNoCase(name, "LOGIN") || EqualsNoCase(name, "AUTHENTICATE");
}

// The line as the traces show it: the first line of a command masked as a
// LOGIN or AUTHENTICATE line, each later line of such a command (behind a
// literal: the rest of the credentials) as "****".
std::string TraceForm(const std::string& line, bool first, const CommandHead& head)
{
    if (!first && IsCredentialCommand(head.name)) {
        return "****\r\n";
    }
    return MaskImap4Credentials(line.data(), line.size());
}

void TraceLine(CLIENT_CONTEXT* client, const std::string& text, bool queued)
{
    if (queued) {
        ServerTrace("[%08x] RECV QUEUE [%08x] <- [%s]\n", client->nClientId, static_cast<unsigned>(client->Socket),
                    text.c_str());
    } else {
        ServerTrace("[%08x] RECV[%08x] <- [%s]\n", client->nClientId, static_cast<unsigned>(client->Socket),
                    text.c_str());
    }
    WriteReceiveLog(client->nClientId, text.c_str());
}

// Whether a whole line is already here, behind the current one.
bool LineKept(const SERVER_SESSION& s)
{
    if (s.nRestLength == 0 || !s.RecvBuffer) {
        return false;
    }
    const char* rest = s.RecvBuffer + s.nRecvLength + (s.nRecvLength > 0 ? 1 : 0);
    return std::memchr(rest, '\n', s.nRestLength) != nullptr;
}

// A literal announced at the end of `text`: "{" digits "}". 1 with its
// count, 0 when the line ends otherwise, -1 for a brace whose count is no
// number (or too big to be one).
int LiteralAtEnd(std::string_view text, size_t* count, size_t* open)
{
    if (text.empty() || text.back() != '}') {
        return 0;
    }
    size_t brace = text.rfind('{');
    if (brace == std::string_view::npos) {
        return 0;
    }
    *open = brace;
    std::string_view digits = text.substr(brace + 1, text.size() - brace - 2);
    if (digits.empty() || digits.size() > 10) {
        return -1;
    }
    size_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    *count = value;
    return 1;
}

// The arguments of the command so far (after tag, name and their blanks).
std::string_view ArgumentsOf(const std::string& command)
{
    size_t first = command.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : command.find(' ', first + 1);
    return second == std::string::npos ? std::string_view() : std::string_view(command).substr(second + 1);
}

// Ends a refused command: its tagged reply goes out now.
void Refuse(IMAP4_SESSION* session, const std::string& reply) { PutReply(session, reply, true, true); }

// Reads and drops the `count` octets of a refused literal, in pieces.
bool DropOctets(CLIENT_CONTEXT* client, size_t count)
{
    constexpr size_t kPiece = 64 * 1024;
    std::string sink;
    while (count > 0) {
        size_t piece = count < kPiece ? count : kPiece;
        sink.clear();
        if (!ReceiveOctets(client, piece, &sink)) {
            return false;
        }
        count -= piece;
    }
    return true;
}

} // namespace

int Imap4ReadCommand(CLIENT_CONTEXT* client)
{
    IMAP4_CONNECTION* connection = Imap4Connection(client);
    IMAP4_SESSION* session = &connection->Session;
    std::string& command = connection->Command;
    for (;;) {
        command.clear();
        CommandHead head;
        bool first = true;
        bool refused = false;
        for (;;) {
            bool queued = LineKept(*connection);
            if (!ReceiveLine(client, 0)) {
                return 0;
            }
            std::string line(connection->RecvBuffer, connection->nRecvLength);
            TraceLine(client, TraceForm(line, first, head), queued);
            // The line without its line end (CR LF, or a bare LF).
            line.pop_back();
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (first) {
                head = HeadOf(line);
                first = false;
            }
            size_t count = 0;
            size_t open = 0;
            int literal = LiteralAtEnd(line, &count, &open);
            command += line;
            if (literal == 0) {
                break;
            }
            const Imap4LiteralRule* rule = FindImap4LiteralRule(head.name);
            size_t maxLiteral = rule ? rule->maxOctets : kImap4MaxLiteral;
            size_t maxCommand = kImap4MaxCommandText + (rule ? rule->maxOctets : 0);
            // A command with its own rule carries a message: octets of it
            // already here came without waiting for the request, and a
            // refusal reads them away rather than run them as commands.
            const bool sentAhead = rule && connection->nRestLength > 0;
            std::string reply;
            if (literal < 0 || count > maxLiteral || command.size() + count > maxCommand) {
                reply = Imap4Format("%s %s %s illegal argument\r\n", head.tag.c_str(), "BAD", head.name.c_str());
            } else if (rule && rule->check) {
                session->szTag = head.tag;
                session->szCommand = head.name;
                reply = rule->check(session, ArgumentsOf(command));
            }
            if (!reply.empty()) {
                Refuse(session, reply);
                if (sentAhead && (literal < 0 || count > maxCommand || !DropOctets(client, count))) {
                    return 0;
                }
                refused = true;
                break;
            }
            command += "\r\n";
            const char* prompt = rule && rule->prompt ? rule->prompt : kReadyForLiteral;
            if (connection->nRestLength < count && !PutReply(session, prompt, true, true)) {
                return 0;
            }
            if (!ReceiveOctets(client, count, &command)) {
                return 0;
            }
        }
        if (!refused) {
            return 1;
        }
    }
}
