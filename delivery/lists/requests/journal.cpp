// The Journal of a list request (see journal.h).
#include "delivery/lists/requests/journal.h"

#include "delivery/lists/requests/addresscheck.h"

// Builds the reply in one string: the constructor writes the header and greeting, Text and Echo
// append to it, and Finish returns a closed copy without changing the object. lineStart_ and
// endsWithDot_ carry over between calls, so a line split over two Text calls is stuffed only at
// its true start.
Journal::Journal(const JournalHeader& header)
{
    Text("Subject: Journal\n");
    Text("From: " + header.from + "\n");
    Text("To: " + header.to + "\n");
    Text("Message-Id: <" + header.messageId + ">\n");
    Text("Date: " + header.date + "\n");
    Text("\n");
    Text("Welcome to the ZOV Mailing List Server at " + header.domain + ".\n");
    Text("\n");
}

void Journal::Text(std::string_view text)
{
    for (char ch : text) {
        if (ch == '\n') {
            text_ += "\r\n";
            lineStart_ = true;
            continue;
        }
        if (lineStart_ && ch == '.') {
            text_ += '.';
        }
        unsigned char c = static_cast<unsigned char>(ch);
        text_ += (c < 0x20 || c == 0x7f) ? '?' : ch;
        lineStart_ = false;
    }
    endsWithDot_ = false;
}

void Journal::Echo(std::string_view line)
{
    if (!lineStart_) {
        text_ += "\r\n";
    }
    if (line.size() > 3) {
        text_ += "> ";
    }
    text_ += Printable(line);
    text_ += "\r\n";
    lineStart_ = true;
    // An echoed "." already stands as the final line, so Finish adds none; a later Text call
    // clears the flag again.
    endsWithDot_ = line == ".";
}

std::string Journal::Finish() const
{
    std::string out = text_;
    if (!endsWithDot_) {
        if (!lineStart_) {
            out += "\r\n";
        }
        out += ".\r\n";
    }
    return out;
}
