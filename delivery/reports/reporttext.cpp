// The text of a delivery-failure report (see reporttext.h).
#include "delivery/reports/reporttext.h"

// The match is case-sensitive and may lie anywhere in the text. It switches the report's subject,
// sender and body to the mailing list form.
bool IsListRefusal(std::string_view errorText) { return errorText.find("moderator") != std::string_view::npos; }

std::string LocalPartOf(std::string_view address)
{
    std::size_t at = address.find('@');
    return std::string(address.substr(0, at));
}

// Stops at CR or LF so that a recipient still carrying its line end does not break the From line
// it is put into.
std::string DomainOf(std::string_view address)
{
    std::size_t at = address.find('@');
    if (at == std::string_view::npos) {
        return std::string();
    }
    std::string_view rest = address.substr(at + 1);
    std::size_t end = rest.find_first_of("\r\n");
    return std::string(rest.substr(0, end));
}

// CR LF, a lone CR and a lone LF each become one CR LF. A dot at a line start is doubled because a
// line of just "." ends the data in SMTP: "a\n.b" becomes "a\r\n..b". Text without a final line
// end gets none.
std::string StuffedLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    bool lineStart = true;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
                ++k;
            }
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') {
            out += '.';
        }
        out += c;
        lineStart = false;
    }
    return out;
}

// Lines are copied without dot stuffing. A line of just "." therefore ends the quote, and
// endsWithDot tells the caller that the terminator is already there.
std::string QuoteMessage(std::string_view message, bool* endsWithDot)
{
    *endsWithDot = false;
    std::string out;
    int pieces = 0;
    std::size_t pos = 0;
    while (pos < message.size() && pieces < kQuotedLines) {
        std::size_t end = message.find('\n', pos);
        const bool hasEnd = end != std::string_view::npos;
        std::string_view line = message.substr(pos, (hasEnd ? end : message.size()) - pos);
        pos = hasEnd ? end + 1 : message.size();
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // As a reader with a 256-byte line buffer sees it: the line and
        // its end in pieces of at most 255 characters.
        const int needed = static_cast<int>((line.size() + 1 + kQuotePieceLength - 1) / kQuotePieceLength);
        if (pieces + needed > kQuotedLines) {
            // With two pieces left, a 600-character line needs three, so its first 510 characters
            // are kept and the quote ends.
            std::size_t keep = (kQuotedLines - pieces) * kQuotePieceLength;
            out.append(line.substr(0, std::min(keep, line.size())));
            out += "\r\n";
            break;
        }
        pieces += needed;
        out.append(line);
        out += "\r\n";
        if (line == ".") {
            *endsWithDot = true;
            break;
        }
    }
    return out;
}

std::string FormatFailureReport(const ReportFields& fields, const std::string* message)
{
    const bool listRefusal = IsListRefusal(fields.errorText);
    const std::string listName = LocalPartOf(fields.failedRecipient);
    std::string head;
    if (listRefusal) {
        head += "Subject: Your message to the " + listName + " mailing list\n";
        head += "From: " + listName + "-request@" + DomainOf(fields.failedRecipient) + "\n";
    } else {
        head += "Subject: Delivery failure\n";
        head += fields.ehloName.empty() ? std::string("From: postmaster\n")
                                        : "From: postmaster@" + fields.ehloName + "\n";
    }
    // A sender that is empty or just a blank or LF gets no To line.
    if (!fields.sender.empty() && fields.sender != " " && fields.sender != "\n") {
        head += "To: " + fields.sender + "\n";
    }
    head += "Date: " + fields.date + "\n";
    head += "Message-Id: <" + fields.messageId + ">\n";
    head += "\n";
    if (listRefusal) {
        head += fields.errorText + "\n";
    } else {
        head += "Your message has encountered delivery problems to the following recipients:\n";
        head += fields.failedRecipient + "\n";
        head += "\n";
        head += "> " + fields.errorText + "\n";
        head += "\n";
        if (message) {
            head += "Your message reads (in part):\n";
        }
    }
    // Only the head is stuffed. The quoted message is added afterwards, so its dots are not
    // doubled and its own "." line can end the report.
    std::string text = StuffedLines(head);
    bool endsWithDot = false;
    // A list refusal quotes the message too, just without the introducing line.
    if (message) {
        text += "\r\n";
        text += QuoteMessage(*message, &endsWithDot);
    }
    // The text ends in CR LF at this point, so the added terminator puts one empty line before the
    // dot.
    if (!endsWithDot) {
        text += "\r\n.\r\n";
    }
    return text;
}
