// Approval requests of list requests (see moderator.h).
#include "delivery/lists/requests/moderator.h"

#include "delivery/local/locallog.h"
#include "delivery/spool/publish.h"
#include "delivery/spool/settings.h"

#include "platform/base/lasterror.h"

#include <cstdio>

namespace {

// Composes the mail that asks someone to confirm a JOIN or LEAVE and queues it as a numbered
// entry. SendModeratorRequest has ModeratorRequestText build the whole message, adds the envelope
// lines, and then looks for a free number. Both read the request address from the context's
// recipient, so they must run before that field is changed to another address. The counter in
// RequestFiles carries over from one call to the next.
std::string FirstLocalDomain()
{
    const std::vector<std::string>& domains = AgentSettings().DomainNamesAreLocal;
    return domains.empty() ? std::string() : domains.front();
}

// The request address as a full address.
std::string FullRequestAddress(const std::string& requestAddress)
{
    if (requestAddress.find('@') != std::string::npos) {
        return requestAddress;
    }
    return requestAddress + "@" + FirstLocalDomain();
}

// The list name of the request address: its local part up to the last "-".
std::string ListNameOf(const std::string& requestAddress)
{
    std::string local = requestAddress.substr(0, requestAddress.find('@'));
    return local.substr(0, local.rfind('-'));
}

// A leading dot is doubled, as a line with a lone "." would end the message early.
std::string Stuffed(const std::string& line) { return (!line.empty() && line[0] == '.') ? "." + line : line; }

} // namespace

std::string ModeratorRequestText(const DeliveryContext& context, const std::string& requester,
                                 const std::string& recipient, const std::string& requestLine,
                                 const std::string& date, int leave, const std::string& token)
{
    const std::string& requestAddress = context.recipient;
    std::string text;
    text += std::string("Subject: ") + (leave ? "LEAVE" : "JOIN") + " Request\r\n";
    text += "From: " + FullRequestAddress(requestAddress) + "\r\n";
    text += "To: " + recipient + "\r\n";
    text += "Message-Id: <" + context.messageId + ">\r\n";
    text += "Date: " + date + "\r\n";
    text += "\r\n";
    text += "The following request from '" + requester + "' has been received\r\n";
    text += "by the ZOV Mailing List Server at " + FirstLocalDomain() + ".\r\n";
    text += "\r\n";
    text += "To confirm it, send this line to " + FullRequestAddress(requestAddress) + ":\r\n";
    text += "CONFIRM " + token + "\r\n";
    text += "\r\n";
    if (requestAddress.find('-') != std::string::npos) {
        text += Stuffed(requestLine + " " + ListNameOf(requestAddress) + " " + requester) + "\r\n";
    } else {
        text += Stuffed(requestLine) + "\r\n";
    }
    text += ".\r\n";
    return text;
}

bool SendModeratorRequest(const DeliveryContext* context, const std::string& requester, const std::string& recipient,
                          const std::string& requestLine, const std::string& date, int leave,
                          const std::string& token, RequestFiles* files)
{
    const std::string text = ModeratorRequestText(*context, requester, recipient, requestLine, date, leave, token);
    const std::string rcp = "Message-ID: <" + context->messageId + ">\n" + "Return-path: " +
                            FullRequestAddress(context->recipient) + "\n" + "Recipient: " + recipient + "\n";
    // The search starts after the last number this message used. A number whose files exist is
    // skipped, while any other error ends the search at once, since a higher number would not cure
    // it. When the numbers up to 9999 are used up, the result is false.
    for (; files->next <= 9999; ++files->next) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-T%04d", files->next);
        const std::string base = files->dir + context->logTag + suffix;
        if (PublishQueueEntry(base, text, rcp)) {
            ++files->next;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            LocalLog("[%s] ProcessListRequest:the request for %s could not be queued as %s (%lu)\n",
                     context->logTag.c_str(), recipient.c_str(), base.c_str(),
                     static_cast<unsigned long>(GetLastError()));
            return false;
        }
    }
    return false;
}
