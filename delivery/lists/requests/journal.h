// The Journal: the answer to a list request, built in memory in
// transmission form (CRLF lines, dot-stuffed, ending with a "." line) and
// published whole as a queue entry.
#pragma once
#include <string>
#include <string_view>

struct JournalHeader {
    std::string from;      // "<list>-request@<domain>"
    std::string to;        // the requester
    std::string messageId; // of the request message, without brackets
    std::string date;
    std::string domain;    // of the request address
};

class Journal {
public:
    explicit Journal(const JournalHeader& header);

    // The processor's own text: "\n" ends a line, control characters show
    // as "?", a line that begins with "." is stuffed.
    void Text(std::string_view text);
    // A body line of the request (in transmission form already): copied as
    // it is when of at most three characters, else as "> %s".
    void Echo(std::string_view line);
    // The text with its final "." line.
    std::string Finish() const;

private:
    std::string text_;
    bool lineStart_ = true;
    bool endsWithDot_ = false;
};
