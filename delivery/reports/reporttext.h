// The text of a delivery-failure report: headers, the body naming the
// failed recipient and the error, and the quote of the failed message,
// in transmission form (CRLF lines, every line the report writes itself
// dot-stuffed, ending with a "." line).
#pragma once
#include <string>
#include <string_view>

// Lines of the failed message quoted at most; a line of more than
// kQuotePieceLength characters counts as several.
constexpr int kQuotedLines = 151;
constexpr std::size_t kQuotePieceLength = 255;

struct ReportFields {
    std::string sender;          // the failed message's sender ("To:")
    std::string failedRecipient;
    std::string ehloName;        // of the failed message ("From: postmaster@...")
    std::string messageId;
    std::string date;            // RFC 822 date of now
    std::string errorText;       // the reply or error text, as the caller left it
};

// True when `errorText` is a list refusal (it names the "moderator").
bool IsListRefusal(std::string_view errorText);
// The local part and the domain of an address.
std::string LocalPartOf(std::string_view address);
std::string DomainOf(std::string_view address);

// The whole report. `message` is the failed message file's text, or null
// when it is missing (no quote then).
std::string FormatFailureReport(const ReportFields& fields, const std::string* message);

// The quote: the first kQuotedLines lines of `message` as they stand, each
// ending in CRLF; `*endsWithDot` tells whether a "." line was copied
// (copying stops there).
std::string QuoteMessage(std::string_view message, bool* endsWithDot);
// `text` with every line end (CR LF, LF, lone CR) as CR LF and every line
// that begins with "." given one more.
std::string StuffedLines(std::string_view text);
