// SendMailMess and RecordFailedRecipient: the dialogue on a connected
// socket, from the greeting to QUIT, and the result lists it leaves.
//
// Every recipient the dialogue takes from the recipient file ends in
// ".$OK" (accepted, message not confirmed) or ".$NG" (refused or not
// tried) unless the message was confirmed for it: a send or receive
// failure leaves the 451 processing text (a deferral) and puts a
// recipient not yet in either list into ".$NG"; a refused DATA moves the
// accepted recipients to ".$NG"; once the final reply to the data has
// accepted the message, a failed QUIT changes nothing.
//
// Each step judges its reply by what it awaits: 2xx, or 354 after DATA,
// or 334 inside AUTH. A reply of another class (a 354 to the end of the
// data, a 250 to DATA, a 334 to MAIL) is out of sequence: the dialogue
// ends at once, as after a broken connection, and the recipients not
// confirmed stay listed for a retry.
#include "delivery/queue/engine.h"
#include "delivery/smtp/smtpauth.h"
#include "delivery/smtp/smtpcodes.h"
#include "delivery/smtp/smtpinternal.h"
#include "delivery/smtp/smtpsocket.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/settings.h"

#include "platform/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <vector>

namespace {

// Bound for the accepted addresses kept as one text in the context; accepted_ and the ".$OK" file
// are not limited by it.
constexpr std::size_t kAcceptedListChars = 2048;
const char* const kDataRemark = "> While delivering, the stopping happened.";

// A result list being written during the RCPT batch.
class ListWriter {
public:
    // Truncates, so a list left by an earlier dialogue under the same path does not mix with this
    // one.
    bool Open(const std::string& path)
    {
        fd_ = OpenFileNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kMailboxFileMode);
        return fd_ >= 0;
    }
    void Add(const std::string& address)
    {
        std::string line = address + "\n";
        if (fd_ >= 0 && ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            SenderLogf("SendMailMess: list write failed: %s\n", address.c_str());
        }
    }
    void Close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            // Resetting the descriptor makes a second Close harmless; otherwise the destructor
            // could close a number that has since been given to another file.
            fd_ = -1;
        }
    }
    ~ListWriter() { Close(); }

private:
    int fd_ = -1;
};

// The sender without one pair of angle brackets.
std::string BareSender(const std::string& sender)
{
    // "<a@b>" becomes "a@b" and "<>" becomes empty, which Mail() turns back into the null sender
    // "<>". The size check keeps a lone bracket from counting as a pair.
    if (sender.size() >= 2 && sender.front() == '<' && sender.back() == '>') {
        return sender.substr(1, sender.size() - 2);
    }
    return sender;
}

// Replaces the whole file, so it suits only the phase before the RCPT batch has written its lists.
void WriteOnlyLine(const std::string& path, const std::string& address)
{
    ListWriter w;
    if (w.Open(path)) {
        w.Add(address);
    }
}

// Where the dialogue goes after a step: on to the next step, to QUIT, or
// straight to the end (the connection is no longer usable).
enum class Next { Go, Quit, End };

class Dialogue {
public:
    Dialogue(SmtpChannel& channel, DeliveryContext* context, DWORD* greetingPhase, DWORD* afterHelo,
             std::string* firstRefusal, std::stop_token stop)
        : ch_(channel), c_(context), greetingPhase_(greetingPhase), afterHelo_(afterHelo), firstRefusal_(firstRefusal),
          stop_(stop), settings_(AgentSettings())
    {
    }

    int Run()
    {
        tag_ = MessageBaseName(c_->messagePath);
        SenderLogf("[%s] SendMailMess\n", tag_.c_str());
        *greetingPhase_ = 1;
        *afterHelo_ = 0;
        // The counts belong to a single dialogue and must start at zero, since they decide which
        // lists are kept and whether the batch counts as delivered.
        c_->acceptedCount = 0;
        c_->refusedCount = 0;
        firstRefusal_->clear();

        Next next = Greet();
        if (next == Next::Go) {
            next = Mail();
        }
        if (next == Next::Go) {
            next = Recipients();
        }
        if (next == Next::Go) {
            next = Data();
        }
        // A step that asks for QUIT still comes through End() unless Quit() reports full delivery,
        // so a recipient still pending is recorded on that path too.
        if (next == Next::Quit) {
            if (Quit()) {
                SenderLogf("[%s] SendMailMess:return=%d\n", tag_.c_str(), 1);
                return 1;
            }
        }
        return End();
    }

private:
    bool Send(const std::string& line, bool secret = false) { return SendCommand(ch_, c_, line, secret, stop_); }

    Reply Read(Awaited awaited = Awaited::Completion)
    {
        Reply r = ReadReply(ch_, &c_->replyText, stop_, awaited);
        if (r == Reply::Negative && firstRefusal_->empty()) {
            *firstRefusal_ = c_->replyText;
        }
        if (r == Reply::Unexpected) {
            SenderLogf("[%s] SendMailMess:%s", tag_.c_str(), c_->replyText.c_str());
        }
        return r;
    }

    // No reply to go on with: none came, or one out of sequence.
    static bool Broken(Reply r) { return r == Reply::Failed || r == Reply::Unexpected; }

    // A negative reply before the recipients: counted as a refusal of the
    // current recipient; a failed or out-of-sequence one ends the dialogue.
    Next Refused(Reply r)
    {
        if (Broken(r)) {
            return Next::End;
        }
        RecordFailedRecipient(c_);
        pending_ = false;
        return Next::Quit;
    }

    Next Greet()
    {
        Reply r = Read();
        if (r != Reply::Positive) {
            return Refused(r);
        }
        const bool esmtp = settings_.ESMTP != 0;
        if (!Send((esmtp ? "EHLO " : "HELO ") + c_->ehloName + "\r\n")) {
            return Next::End;
        }
        r = Read();
        if (r == Reply::Positive) {
            *greetingPhase_ = 0;
            *afterHelo_ = 1;
            return esmtp ? Authenticate() : Next::Go;
        }
        if (!esmtp || r == Reply::Unexpected) {
            return Refused(r);
        }
        if (!Send("HELO " + c_->ehloName + "\r\n")) {
            return Next::End;
        }
        r = Read();
        if (r != Reply::Positive) {
            return Refused(r);
        }
        *greetingPhase_ = 0;
        *afterHelo_ = 1;
        return Next::Go;
    }

    // The reply to the last line of a mechanism (2xx), or to an
    // intermediate one (334).
    Next Expect(Awaited awaited = Awaited::Completion)
    {
        Reply r = Read(awaited);
        return r == Reply::Positive ? Next::Go : Refused(r);
    }

    Next Authenticate()
    {
        if (!AuthConfigured(settings_.ESMTP, settings_.SMTPAUTHMode)) {
            return Next::Go;
        }
        const std::string& id = settings_.SMTPAUTHId;
        const std::string& password = settings_.SMTPAUTHPass;
        Next next = Next::Go;
        switch (ChooseAuthMechanism(settings_.SMTPAUTHMode, c_->replyText)) {
        case AuthMechanism::None:
            return Next::Go;
        case AuthMechanism::CramMd5: {
            if (!Send("AUTH CRAM-MD5\r\n")) {
                return Next::End;
            }
            if ((next = Expect(Awaited::AuthChallenge)) != Next::Go) {
                return next;
            }
            std::string answer;
            if (!CramMd5Answer(c_->replyText, id, password, &answer)) {
                // Cancel the exchange; the server is asked again later.
                if (Send("*\r\n")) {
                    std::string ignored;
                    ReceiveReply(ch_, &ignored, stop_);
                }
                c_->replyText = ProcessingErrorText(EBADMSG, 0);
                return Next::Quit;
            }
            if (!Send(answer + "\r\n", true)) {
                return Next::End;
            }
            return Expect();
        }
        case AuthMechanism::Login:
            if (!Send("AUTH LOGIN\r\n")) {
                return Next::End;
            }
            if ((next = Expect(Awaited::AuthChallenge)) != Next::Go) {
                return next;
            }
            if (!Send(Base64Of(id) + "\r\n", true)) {
                return Next::End;
            }
            if ((next = Expect(Awaited::AuthChallenge)) != Next::Go) {
                return next;
            }
            if (!Send(Base64Of(password) + "\r\n", true)) {
                return Next::End;
            }
            return Expect();
        case AuthMechanism::Plain:
            if (!Send("AUTH PLAIN " + PlainResponse(id, password) + "\r\n", true)) {
                return Next::End;
            }
            return Expect();
        }
        return Next::Go;
    }

    Next Mail()
    {
        if (!Send("MAIL From: <" + BareSender(c_->sender) + ">\r\n")) {
            return Next::End;
        }
        return Expect();
    }

    Next Recipients()
    {
        ListWriter ok;
        ListWriter ng;
        if (!ok.Open(c_->acceptedPath)) {
            c_->replyText = "551 error in the OK file system.\r\n";
            return Next::End;
        }
        if (!ng.Open(c_->refusedPath)) {
            ok.Close();
            c_->replyText = "551 error in the NG file system.\r\n";
            return Next::End;
        }
        c_->acceptedList.clear();
        accepted_.clear();
        Next next = Next::Go;
        for (;;) {
            if (!Send("RCPT To: <" + c_->recipient + ">\r\n")) {
                next = Next::End;
                break;
            }
            Reply r = Read();
            if (Broken(r)) {
                next = Next::End;
                break;
            }
            pending_ = false;
            if (r == Reply::Positive) {
                ++c_->acceptedCount;
                ok.Add(c_->recipient);
                accepted_.push_back(c_->recipient);
                if (c_->acceptedList.size() + c_->recipient.size() + 1 < kAcceptedListChars) {
                    c_->acceptedList += c_->recipient + " ";
                }
            } else {
                ++c_->refusedCount;
                ng.Add(c_->recipient);
            }
            if (!ReadAhead()) {
                break;
            }
            pending_ = true;
        }
        ok.Close();
        ng.Close();
        DropEmptyLists();
        if (next == Next::Go && c_->acceptedCount == 0) {
            next = Next::Quit;
        }
        return next;
    }

    // The next recipient line becomes the current recipient; true when it
    // belongs to this batch (an address of the same domain).
    bool ReadAhead()
    {
        if (!c_->rcpFile.IsOpen() || !ReadRecipientLine(c_)) {
            return false;
        }
        std::string address = RecipientAddress(EntryLineValue(*c_->lastRead));
        // Stored before the checks, so the line that ends the batch is not lost: it is already the
        // current recipient for what follows. At the end of the file the old recipient stays.
        c_->recipient = address;
        if (address.find('@') == std::string::npos) {
            return false;
        }
        std::string domain = RecipientDomain(address);
        if (strcasecmp(domain.c_str(), c_->recipientDomain.c_str()) == 0) {
            return true;
        }
        c_->recipientDomain = domain;
        return false;
    }

    void DropEmptyLists()
    {
        if (c_->acceptedCount == 0) {
            DeleteFile(c_->acceptedPath.c_str());
        }
        if (c_->refusedCount == 0) {
            DeleteFile(c_->refusedPath.c_str());
        }
    }

    // The accepted recipients become refused ones.
    void AcceptedToRefused()
    {
        // Addresses are appended because ".$NG" may already hold refused ones, and ".$OK" is
        // deleted last, so an interruption leaves an address in both lists rather than in neither.
        // With 3 accepted and 1 refused the counts become 0 and 4.
        for (const std::string& address : accepted_) {
            AppendListLine(c_->refusedPath, address);
        }
        c_->refusedCount += c_->acceptedCount;
        c_->acceptedCount = 0;
        accepted_.clear();
        DeleteFile(c_->acceptedPath.c_str());
    }

    Next Data()
    {
        *afterHelo_ = 0;
        if (!Send("DATA\r\n")) {
            return Next::End;
        }
        Reply r = Read(Awaited::StartData);
        if (r != Reply::Positive) {
            if (r == Reply::Negative && ReplyCode(c_->replyText) >= 500) {
                AcceptedToRefused();
            }
            return Next::End;
        }
        c_->replyText += kDataRemark;
        int error = 0;
        if (!SendMessageData(c_->logTag.c_str(), ch_, c_->messagePath.c_str(), stop_, &error)) {
            c_->replyText = stop_.stop_requested() ? std::string("451 Requested action aborted: stoped in processing.")
                                                   : ProcessingErrorText(error, -1);
            return Next::End;
        }
        r = Read();
        if (Broken(r)) {
            return Next::End;
        }
        if (r == Reply::Positive) {
            delivered_ = true;
        } else {
            AcceptedToRefused();
        }
        return Next::Quit;
    }

    // True when the dialogue delivered to every recipient.
    bool Quit()
    {
        bool sent = Send("QUIT\r\n");
        if (delivered_) {
            if (sent) {
                std::string reply;
                if (!Broken(ReadReply(ch_, &reply, stop_, Awaited::Completion))) {
                    c_->replyText = reply;
                }
            }
            DeleteFile(c_->acceptedPath.c_str());
            return c_->refusedCount == 0;
        }
        if (sent) {
            std::string ignored;
            ReceiveReply(ch_, &ignored, stop_);
        }
        return false;
    }

    int End()
    {
        // refusedCount is not raised for this recipient: with a count of 0 a 451 text keeps its
        // code in DialogueResultCode, while a count above 0 would turn it into 553.
        if (pending_) {
            AppendListLine(c_->refusedPath, c_->recipient);
            pending_ = false;
            AdvanceRecipient(c_);
        }
        SenderLogf("[%s] SendMailMess:return=%d\n", tag_.c_str(), 0);
        return 0;
    }

    SmtpChannel& ch_;
    DeliveryContext* c_;
    DWORD* greetingPhase_;
    DWORD* afterHelo_;
    std::string* firstRefusal_;
    std::stop_token stop_;
    const DeliveryAgentSettings& settings_;
    std::string tag_;
    // The current recipient belongs to this dialogue and is in no list yet.
    bool pending_ = true;
    // Set by a positive reply to the complete data and by nothing else.
    bool delivered_ = false;
    std::vector<std::string> accepted_;
};

} // namespace

std::string MessageBaseName(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return EntryBaseName(name);
}

bool SendCommand(SmtpChannel& channel, DeliveryContext* context, const std::string& line, bool secret,
                 std::stop_token stop)
{
    const char* tag = context->logTag.c_str();
    SenderLogf("[%s] SendMailMess:%s", tag, context->replyText.c_str());
    if (!secret) {
        SenderLogf("[%s] SendMailMess:%s", tag, line.c_str());
        ConsoleTrace("%.*s\n", static_cast<int>(line.size() >= 2 ? line.size() - 2 : line.size()), line.c_str());
    }
    int error = 0;
    IoDeadline deadline(AgentSettings().SendDataTimeout);
    IoStatus st = channel.Send(line.data(), line.size(), false, deadline, stop, &error);
    if (st == IoStatus::Ok) {
        return true;
    }
    context->replyText = st == IoStatus::Stopped ? std::string("451 Requested action aborted: stoped in processing.")
                                                 : ProcessingErrorText(error, -1);
    return false;
}

void AdvanceRecipient(DeliveryContext* context)
{
    if (!context->rcpFile.IsOpen() || !ReadRecipientLine(context)) {
        return;
    }
    std::string address = RecipientAddress(EntryLineValue(*context->lastRead));
    // A line without "@" is consumed but changes nothing; otherwise recipient and domain change
    // together, so the next batch compares against the right domain.
    if (address.find('@') != std::string::npos) {
        context->recipient = address;
        context->recipientDomain = RecipientDomain(address);
    }
}

void RecordFailedRecipient(DeliveryContext* context)
{
    ++context->refusedCount;
    // Must come before the advance, which overwrites the current recipient.
    WriteOnlyLine(context->refusedPath, context->recipient);
    AdvanceRecipient(context);
}

int RunDialogue(SmtpChannel& channel, DeliveryContext* context, DWORD* greetingPhase, DWORD* afterHelo,
                std::string* firstRefusal, std::stop_token stop)
{
    Dialogue dialogue(channel, context, greetingPhase, afterHelo, firstRefusal, stop);
    return dialogue.Run();
}

int SendMailMess(SOCKET s, DeliveryContext* context, DWORD* greetingPhase, DWORD* afterHelo,
                 std::string* firstRefusal, std::stop_token stop)
{
    SmtpChannel channel(s);
    return RunDialogue(channel, context, greetingPhase, afterHelo, firstRefusal, stop);
}
