// The automatic reply and its notice: the message text composed from the
// control file, the reply text file and, on request, the quoted message,
// queued as a new entry beside the message.
#include "delivery/usercontrol/usercontrol.h"

#include "delivery/usercontrol/actioncommon.h"
#include "delivery/usercontrol/fileio.h"

#include "common/dates/rfc822date.h"
#include "delivery/local/aliases.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/settings.h"

#include "platform/base/asciicase.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <cstdio>
#include <vector>

namespace {

using usercontrol::kNoTag;
using usercontrol::Trace;

std::string LowerTrimmed(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    std::size_t end = text.find_last_not_of(" \t");
    return FoldLower(text.substr(begin, end - begin + 1));
}

// A header text from the control file, kept on one line.
std::string HeaderText(std::string text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// A line starting with a blank or tab continues the header line before it.
bool IsFolded(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// What the reply needs of the message's header.
struct HeaderFacts {
    std::vector<std::string> subject; // the first Subject line and its continuations
    std::string autoSubmitted;        // unfolded value, lower case
    // Unfolded and lower case like autoSubmitted; empty when the header is missing.
    std::string precedence;
    // Tells a header with an empty value from a missing one: the first still blocks the answer,
    // the second does not.
    bool hasAutoSubmitted = false;
};

// When the message does not open, the facts stay empty and only the sender tests of NoAnswerReason
// can refuse.
HeaderFacts ReadHeaderFacts(const std::string& messagePath)
{
    HeaderFacts facts;
    usercontrol::UniqueFile in = usercontrol::OpenTextForReading(messagePath);
    if (!in) {
        return facts;
    }
    std::string line;
    bool tooLong = false;
    // The header that continuation lines are added to; None drops the continuations of headers
    // that are not wanted.
    enum { None, Subject, AutoSubmitted, Precedence } current = None;
    std::string autoSubmitted, precedence;
    bool subjectDone = false;
    while (usercontrol::ReadTextLine(in.get(), &line, 1u << 16, &tooLong)) {
        if (line.empty() || line == ".") {
            break;
        }
        // Handled before the name is looked for, or a continuation such as " precedence: bulk"
        // would pass for a header of its own.
        if (IsFolded(line)) {
            if (current == Subject) {
                facts.subject.push_back(line);
            } else if (current == AutoSubmitted) {
                autoSubmitted += line;
            } else if (current == Precedence) {
                precedence += line;
            }
            continue;
        }
        if (current == Subject) {
            subjectDone = true;
        }
        current = None;
        std::string::size_type colon = line.find(':');
        std::string name = LowerTrimmed(line.substr(0, colon));
        // A line without a colon is taken as a name with an empty value.
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        if (name == "subject" && !subjectDone && facts.subject.empty()) {
            facts.subject.push_back(line);
            current = Subject;
        } else if (name == "auto-submitted" && !facts.hasAutoSubmitted) {
            // The first Auto-Submitted line counts and later ones are ignored.
            facts.hasAutoSubmitted = true;
            autoSubmitted = value;
            current = AutoSubmitted;
        } else if (name == "precedence" && precedence.empty()) {
            precedence = value;
            current = Precedence;
        }
    }
    facts.autoSubmitted = LowerTrimmed(autoSubmitted);
    facts.precedence = LowerTrimmed(precedence);
    return facts;
}

// Why no answer may go to this message; empty when one may.
std::string NoAnswerReason(const std::string& sender, const HeaderFacts& facts)
{
    // "<>" is empty without its brackets. An empty return path is the usual mark of a delivery
    // report, and there is nobody to answer.
    if (usercontrol::BareAddress(sender).empty()) {
        return "empty sender";
    }
    if (usercontrol::IsPostmaster(sender)) {
        return "sender is the postmaster";
    }
    if (facts.hasAutoSubmitted) {
        // The first word alone decides: "auto-replied; x=y" gives "auto-replied" and is refused,
        // "no (person)" gives "no" and passes.
        std::string token = facts.autoSubmitted.substr(0, facts.autoSubmitted.find_first_of("; \t("));
        if (token != "no") {
            return "Auto-Submitted: " + facts.autoSubmitted;
        }
    }
    std::string precedence = facts.precedence.substr(0, facts.precedence.find_first_of("; \t("));
    // Mailing list and mass mail is not answered. A missing header gives an empty word and passes.
    if (precedence == "bulk" || precedence == "junk" || precedence == "list") {
        return "Precedence: " + facts.precedence;
    }
    return {};
}

void AppendLine(std::string* out, std::string_view line)
{
    out->append(line);
    out->append("\r\n");
}

// The text file's lines up to a line holding a single "."; a line that
// begins with "." is doubled, as the message is in transmission form.
void AppendTextFile(std::string* out, const std::string& textPath)
{
    usercontrol::UniqueFile in = usercontrol::OpenTextForReading(textPath);
    if (!in) {
        return;
    }
    std::string line;
    bool tooLong = false;
    while (usercontrol::ReadTextLine(in.get(), &line, 1u << 16, &tooLong)) {
        if (line == ".") {
            break;
        }
        // ".hi" is written as "..hi". Undoubled, a line starting with a dot would lose it on the
        // way, or end the message if it held nothing else.
        if (!line.empty() && line[0] == '.') {
            out->push_back('.');
        }
        AppendLine(out, line);
    }
}

// The message's lines up to its "." line: the header unless deleteHeader,
// the body always.
void AppendQuote(std::string* out, const std::string& messagePath, bool withHeader)
{
    usercontrol::UniqueFile in = usercontrol::OpenTextForReading(messagePath);
    if (!in) {
        return;
    }
    std::string line;
    bool tooLong = false;
    bool inHeader = true;
    while (usercontrol::ReadTextLine(in.get(), &line, 1u << 20, &tooLong)) {
        if (line == ".") {
            break;
        }
        // The first empty line ends the header. With the header quoted it is kept as the
        // separator; without it, it is dropped so that the quote starts at the first body line.
        // The lines come from a queued message and are not dot-doubled again.
        if (inHeader && line.empty()) {
            inHeader = false;
            if (!withHeader) {
                continue;
            }
        }
        if (inHeader && !withHeader) {
            continue;
        }
        AppendLine(out, line);
    }
}

std::string AddressInBrackets(const std::string& text)
{
    std::string::size_type open = text.find('<');
    if (open == std::string::npos) {
        return text;
    }
    std::string::size_type close = text.find('>', open + 1);
    return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

} // namespace

// One function in steps rather than split: the reply and the notice
// differ a little in every step, and the context holds the reply's
// recipient and sender while the entry is written (its message path and
// sender are put back at the end).
bool AutoReply(DeliveryContext* context, const UserControl& control, const std::string& textPath, int notice,
               int recipientIndex, std::stop_token stop)
{
    Trace("%s start AutoReply(%s, %s)\n", kNoTag, context->messagePath.c_str(), context->rcpPath.c_str());
    char suffix[32];
    // For index 7 a reply ends in -Y007 and a notice in -YN007, so both can be queued for the same
    // message and recipient.
    std::snprintf(suffix, sizeof suffix, notice ? "-YN%03lu" : "-Y%03lu", static_cast<unsigned long>(recipientIndex));
    std::string base = usercontrol::PathWithoutSuffix(context->messagePath) + suffix;

    // Copies, not references: the context's recipient and sender are overwritten below, while the
    // From line still needs the old values.
    const std::string messagePath = context->messagePath;
    const std::string sender = context->sender;
    const std::string owner = context->recipient;

    // Whom to answer, and whether at all: never an automatic or bulk
    // sender, nor an address that could not be written as one line.
    std::string to = notice ? control.recordForward : (control.replyTo.empty() ? sender : control.replyTo);
    if (to.empty()) {
        return false;
    }
    HeaderFacts facts = ReadHeaderFacts(messagePath);
    // Judges the original sender even when replyTo or recordForward names another target, so
    // automatic mail sets off neither a reply nor a notice.
    std::string reason = NoAnswerReason(sender, facts);
    if (!reason.empty()) {
        Trace("%s no automatic %s to %s: %s\n", kNoTag, notice ? "notice" : "reply", sender.c_str(), reason.c_str());
        return false;
    }
    std::string recipient = to;
    CutToken(recipient, " ", "\r\n");
    CutToken(recipient, "<", ">");
    if (!usercontrol::IsUsableAddress(recipient)) {
        Trace("%s automatic %s address \"%s\" refused\n", kNoTag, notice ? "notice" : "reply", recipient.c_str());
        return false;
    }

    // The return path: a notice comes from the postmaster, a reply from
    // its owner or its replyfrom, checked as the recipient is.
    std::string returnPath;
    if (notice) {
        returnPath = AgentSettings().PostMaster;
        if (returnPath.find('@') == std::string::npos) {
            returnPath += "@" + context->recipientDomain;
        }
    } else {
        // Only the address part of replyFrom may serve as the return path; the From line below
        // keeps the full text with its display name.
        returnPath = control.replyFrom.empty() ? owner : AddressInBrackets(control.replyFrom);
    }
    // An empty return path is allowed, for instance from a replyFrom of "<>".
    if (!returnPath.empty() && !usercontrol::IsUsableAddress(returnPath)) {
        Trace("%s automatic %s return path \"%s\" refused\n", kNoTag, notice ? "notice" : "reply",
              returnPath.c_str());
        return false;
    }
    context->recipient = recipient;
    context->sender = returnPath;

    // The text: its header, the user's file, the quote when asked for.
    std::string text;
    if (notice) {
        std::string subject = control.forwardSubject.empty() ? "Automatic reply address" : control.forwardSubject;
        AppendLine(&text, "Subject: " + HeaderText(subject) + " (success)");
        AppendLine(&text, "From: " + HeaderText(sender));
        AppendLine(&text, "To: " + HeaderText(recipient));
    } else {
        // The original Subject goes out line by line with its folds. A message without one falls
        // back to the configured or default subject.
        if (control.echoSubject && !facts.subject.empty()) {
            for (const std::string& line : facts.subject) {
                AppendLine(&text, line);
            }
        } else {
            AppendLine(&text, "Subject: " + HeaderText(control.subject.empty() ? "Automatic reply" : control.subject));
        }
        AppendLine(&text, "From: " + HeaderText(control.replyFrom.empty() ? owner : control.replyFrom));
        AppendLine(&text, "To: " + HeaderText(control.replyTo.empty() ? recipient : control.replyTo));
    }
    // The charset comes from the control file or from an add-in's "CharSet:" answer, so the module
    // has to run before this to have an effect.
    if (!control.charset.empty()) {
        AppendLine(&text, "Content-Type: text/plain; charset=\"" + HeaderText(control.charset) + "\"");
    }
    SYSTEMTIME now;
    char date[kRfc822DateSize];
    FormatRfc822Date(&now, date);
    AppendLine(&text, std::string("Date: ") + date);
    // Keeps two automatic repliers from answering each other: NoAnswerReason refuses a message
    // whose word here is not "no".
    AppendLine(&text, "Auto-Submitted: auto-replied");
    // The empty line ends the header; the text file and the quote after it are body.
    AppendLine(&text, "");
    AppendTextFile(&text, textPath);
    if (control.echoMessage) {
        // The introduction is written only when the header is quoted as well; otherwise the quoted
        // body follows the reply text directly.
        if (!control.deleteHeader) {
            text += "\r\n\r\nYour message reads:\r\n\r\n";
        }
        AppendQuote(&text, messagePath, !control.deleteHeader);
    }
    // The single dot ends the message in transmission form, so nothing may be appended after it.
    text += "\r\n\r\n.\r\n";

    // The entry, published as the other actions' entries are.
    std::string mapped = recipient;
    ApplyAliases(kAliasesKey, &mapped);
    // A bad alias falls back to the address already checked, so the reply still goes out;
    // RecipientLines in the forward drops such an address instead.
    if (!usercontrol::IsUsableAddress(mapped)) {
        mapped = recipient;
    }
    std::string rcp = "Message-ID: <" + context->messageId + ">\n" + "Return-path: " + returnPath + "\n" +
                      "Recipient: " + mapped + "\n";
    usercontrol::Published result = usercontrol::PublishActionEntry(
        base, rcp,
        [&](const std::string& msg) {
            // A complete .MSG of an interrupted run stands.
            return PublishFile(msg.c_str(), text, false) || GetLastError() == ERROR_FILE_EXISTS;
        },
        stop);
    context->messagePath = messagePath;
    context->sender = sender;
    // An entry that was already queued before a restart counts as sent.
    return result != usercontrol::Published::Failed;
}
