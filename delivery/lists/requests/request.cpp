// ProcessListRequest (see request.h): the commands of the body run one by
// one, each echoed into the Journal with its answer; the Journal and every
// approval request are built in memory and published whole while the
// request directory's guard is held.
#include "delivery/lists/requests/request.h"

#include "delivery/lists/requests/addresscheck.h"
#include "delivery/lists/requests/bodylines.h"
#include "delivery/lists/requests/membership.h"
#include "delivery/lists/requests/session.h"

#include "delivery/lists/listdir.h"

#include "common/dates/rfc822date.h"
#include "common/regvalue/regvalue.h"
#include "delivery/local/lists.h"
#include "delivery/local/locallog.h"
#include "delivery/local/regkeys.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/publish.h"

#include "platform/base/lasterror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Carries out the commands mailed to a list's request address and queues the reply.
// ProcessListRequest checks the names, opens the message, fills a RequestSession and takes the
// directory guard; RunBody then reads the lines and hands each candidate to RunCommandLine, whose
// handlers share the session and write to its Journal. Only after the body has run are the
// context's recipient and sender rewritten for the Journal, because approval requests take the
// request address from that same recipient. The two limits here bound the work one message can
// cause.
constexpr int kMaxCommandLines = 100;
constexpr int kMaxBodyLines = 10000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

UniqueFile OpenMessage(const std::string& path)
{
    // With O_NOFOLLOW a symbolic link as the last path component fails to open, and the caller
    // treats that like a missing message.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
    }
    // A null stream makes an empty pointer, for which unique_ptr does not call the deleter, so
    // fclose never sees null.
    return UniqueFile(f);
}

std::string StripBrackets(const std::string& sender)
{
    if (sender.size() >= 2 && sender.front() == '<' && sender.back() == '>') {
        return sender.substr(1, sender.size() - 2);
    }
    return sender;
}

std::string DomainOf(const std::string& address)
{
    std::size_t at = address.find('@');
    return at == std::string::npos ? std::string() : address.substr(at + 1);
}

// One command line (at most 255 characters); false after STOP.
bool RunCommandLine(RequestSession* s, const std::string& line, const std::string& moderator)
{
    std::string token;
    // Tested before the line is split, since the switch below has no case for a confirmation and
    // would answer it as not recognised.
    if (ConfirmationToken(line, &token)) {
        RunConfirmation(s, token);
        return true;
    }
    RequestWords words;
    int hasAddress = SplitRequestWords(line, &words);
    switch (LookUpCommand(words.command)) {
    case RequestCommand::Help:
        s->journal->Text(HelpText(moderator, s->requestDomain));
        break;
    case RequestCommand::Join:
    case RequestCommand::Leave:
        RunMemberCommand(s, LookUpCommand(words.command) == RequestCommand::Join, words, hasAddress,
                         Printable(line));
        break;
    case RequestCommand::List:
        RunListCommand(s, words);
        break;
    case RequestCommand::Stop:
        s->journal->Text("End of commands detected\n");
        return false;
    default:
        s->journal->Text("\nCommand " + words.command + " not recognised\n\n");
        break;
    }
    return true;
}

// Skips the header, then echoes and runs the body's lines up to the "."
// line, STOP, or the limits (which end the commands as STOP does).
void RunBody(RequestSession* s, std::FILE* message, const std::string& moderator)
{
    BodyLineReader reader(message);
    std::string line;
    std::size_t length = 0;
    // The empty line that ends the header is echoed too. A message without one is read to its end
    // here, so none of its lines runs as a command.
    while (reader.Next(&line, &length)) {
        if (length == 0) {
            s->journal->Echo(line);
            break;
        }
    }
    int bodyLines = 0;
    int commandLines = 0;
    while (reader.Next(&line, &length)) {
        if (line == ".") {
            s->journal->Echo(line);
            return;
        }
        // Checked before the line is counted or echoed: 100 command lines run, and the 101st is
        // neither shown nor run. Lines of at most three characters are still echoed after the
        // 100th command, until 10000 body lines have been taken.
        if (bodyLines == kMaxBodyLines || (length > 3 && commandLines == kMaxCommandLines)) {
            LocalLog("[%s] ProcessListRequest:commands end after %d lines, %d commands\n", s->context->logTag.c_str(),
                     bodyLines, commandLines);
            s->journal->Text("End of commands detected\n");
            return;
        }
        ++bodyLines;
        s->journal->Echo(line);
        if (length <= 3) {
            continue;
        }
        // Counted before the length test, so lines too long to run use up the command limit as
        // well.
        ++commandLines;
        if (length > BodyLineReader::kKeptChars) {
            continue; // a line too long to be a command is only shown
        }
        if (!RunCommandLine(s, line, moderator)) {
            return;
        }
    }
}

// No Journal to an address that cannot take one: none, a broken line, or
// a list's or request address (its Journal would come back here).
bool CanAnswer(const std::string& requester)
{
    return IsUsableAddress(requester) && !IsListAddress(requester);
}

} // namespace

ListHandOff ProcessListRequest(DeliveryContext* context, const std::string& listKeyName, int recipientIndex,
                               std::stop_token stop)
{
    // Copied, because the context's recipient is overwritten further down while the request
    // address is still needed. `tag` points into logTag, which must therefore stay unchanged until
    // the last log line.
    const std::string requestAddress = context->recipient;
    const char* tag = context->logTag.c_str();
    // The address names the request directory and the tag its files.
    if (!IsSafeListDirectoryName(requestAddress) || !IsSafeListDirectoryName(listKeyName) ||
        !IsSafeListDirectoryName(context->logTag)) {
        LocalLog("[%s] ProcessListRequest:request address \"%s\" refused: not one file name\n",
                 Printable(context->logTag).c_str(), Printable(requestAddress).c_str());
        return ListHandOff::Failed;
    }
    LocalLog("[%s] Start ProcessListRequest:%s\n", tag, requestAddress.c_str());

    std::string listKey = ListKeyPath(listKeyName);
    if (!IsMailingList(kListsKey, listKeyName)) {
        listKey.resize(listKey.find('@') == std::string::npos ? listKey.size() : listKey.find('@'));
    }
    const DWORD noReply = ReadNumber(listKey, "NoReply", 0);
    const std::string moderator = RegReadText(listKey.c_str(), "Moderator", "", kListTextSize);

    UniqueFile message = OpenMessage(context->messagePath);
    if (!message) {
        LocalLog("[%s] ProcessListRequest:Read Open Failed.(%d)(%s)\n", tag, errno, context->messagePath.c_str());
        // Deferred is returned only here and when the guard is not held, both ahead of RunBody, so
        // it means that no command has taken effect.
        return ListHandOff::Deferred;
    }

    SYSTEMTIME now;
    char date[kRfc822DateSize];
    FormatRfc822Date(&now, date);
    RequestSession s;
    s.context = context;
    s.requestAddress = requestAddress;
    s.requestDomain = DomainOf(requestAddress);
    s.requester = StripBrackets(context->sender);
    s.date = date;
    s.now = static_cast<DWORD>(std::time(nullptr));
    const std::string dir = ListDirectoryPath(requestAddress);
    s.files.dir = dir;
    JournalHeader header;
    header.from = listKeyName.substr(0, listKeyName.find('@')) + "-request@" + s.requestDomain;
    header.to = s.requester;
    header.messageId = context->messageId;
    header.date = date;
    header.domain = s.requestDomain;
    Journal journal(header);
    s.journal = &journal;

    ListDirectoryGuard guard(dir, stop);
    if (!guard.held()) {
        LocalLog("[%s] ProcessListRequest:the request directory %s cannot be used (%lu)\n", tag, dir.c_str(),
                 static_cast<unsigned long>(guard.error()));
        return ListHandOff::Deferred;
    }
    RunBody(&s, message.get(), moderator);
    message.reset();

    // The Journal goes to the requester, its return path by BounceAction.
    context->recipient = s.requester;
    // 0 leaves an empty return path, 2 takes BouncesTo or an empty path when that is no usable
    // address, and any other value names the requester.
    const DWORD bounceAction = ReadNumber(listKey, "BounceAction", 0);
    if (bounceAction == 0) {
        context->sender.clear();
    } else if (bounceAction == 2) {
        context->sender = RegReadText(listKey.c_str(), "BouncesTo", "", kListTextSize);
        if (!IsUsableAddress(context->sender)) {
            context->sender.clear();
        }
    } else {
        context->sender = s.requester;
    }
    // NoReply holds back the Journal alone: the commands have run by now, and approval requests
    // they queued stay queued.
    if (noReply != 0) {
        LocalLog("[%s] End ProcessListRequest:NoReply, no Journal\n", tag);
        return ListHandOff::Distributed;
    }
    if (!CanAnswer(s.requester)) {
        LocalLog("[%s] End ProcessListRequest:no Journal to \"%s\"\n", tag, Printable(s.requester).c_str());
        return ListHandOff::Distributed;
    }
    // For the tag "Btag1" and index 0 the entry is named "Btag1-L000". The name depends only on
    // the tag and the index, so a second run for the same recipient meets the first Journal
    // instead of adding another.
    const std::string base = dir + context->logTag + ListReplySuffix(recipientIndex);
    const std::string rcp = "Message-ID: <" + context->messageId + ">\n" + "Return-path: " + context->sender + "\n" +
                            "Recipient: " + s.requester + "\n";
    if (!PublishQueueEntry(base, journal.Finish(), rcp)) {
        // Saved first, since the logging call could change the last error. The result is still
        // Distributed: the commands have had their effect, and Deferred would claim that nothing
        // was run.
        DWORD error = GetLastError();
        LocalLog("[%s] End ProcessListRequest:%s %s (%lu)\n", tag, base.c_str(),
                 error == ERROR_FILE_EXISTS ? "queued before" : "cannot be queued", static_cast<unsigned long>(error));
        return ListHandOff::Distributed;
    }
    LocalLog("[%s] End ProcessListRequest:Journal %s\n", tag, base.c_str());
    return ListHandOff::Distributed;
}
