// The list message: the queued message with the list's own header lines.
// Lines of the header that name a sender or a resend ("Sender:",
// "Resent-Message-Id:", "Resent-From:", "X-Unsub:", any case) go, with
// their folded continuation lines; the list headers, when wanted, come at
// the end of the header, just before the empty line; the body is copied
// unchanged. Works line by line over blocks, so no line length matters.
#pragma once
#include <string>

struct ListHeaderValues {
    std::string listName;  // the list's bare name
    std::string domain;    // the domain of the address the message was sent to
    std::string messageId; // the message's id, without angle brackets
    bool extend = true;    // ExtendHeader not 0
};

// The four list header lines, CRLF each.
std::string ListHeaderLines(const ListHeaderValues& values);

// Whether a header line (from its first character) is one the list
// replaces.
bool IsReplacedHeaderLine(const std::string& line);

// Copies the message read from `sourceFd` to `outFd`. A message without an
// empty line is all header: the list headers then end it, followed by an
// empty line. False with errno set when a read or write fails.
bool WriteListMessage(int sourceFd, int outFd, const ListHeaderValues& values);
