// APPEND: a new message from the client's literal, with its flags and
// date-time.
#include <cstdio>

#include "access/imap4/args.h"
#include "access/imap4/messages.h"
#include "common/dates/standardtime.h"
#include "platform/base/asciicase.h"
#include "platform/files/files.h"

namespace {

// Takes exactly `count` digits or nothing: on failure both `text` and `*out` stay as they were, so
// a caller can try another width at the same place.
bool TakeDigits(std::string_view* text, size_t count, int* out)
{
    if (text->size() < count) {
        return false;
    }
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = (*text)[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    text->remove_prefix(count);
    *out = value;
    return true;
}

bool TakeChar(std::string_view* text, char c)
{
    if (text->empty() || text->front() != c) {
        return false;
    }
    text->remove_prefix(1);
    return true;
}

// "{n}" CR LF and exactly n octets to the end of `text`: the octets, not
// copied (a message may be large).
bool LiteralAtEnd(std::string_view text, std::string_view* octets)
{
    // A closing brace at 2 to 11 means one to ten digits, and the digit search proves that nothing
    // else stands between the braces. That keeps std::stoull from throwing, as ten digits fit its
    // type.
    size_t close = text.find("}\r\n");
    if (text.size() < 5 || text.front() != '{' || close == std::string_view::npos || close < 2 || close > 11 ||
        text.find_first_not_of("0123456789", 1) != close) {
        return false;
    }
    unsigned long long count = std::stoull(std::string(text.substr(1, close - 1)));
    // The subtraction can't wrap, as the three octets "}", CR and LF were found at `close`. For
    // "{5}", CR LF and "hello" the size is 10 and `close` is 2, so 10 - 2 - 3 = 5 matches the
    // count.
    if (count != text.size() - close - 3) {
        return false;
    }
    *octets = text.substr(close + 3);
    return true;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d)
{
    // The year is taken to begin in March, so January and February belong to the year before and a
    // leap day is the last day of its year.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0. For 1970-01-01 the year becomes 1969, the era 4 and `yoe` 369;
    // `doy` is 306 and `doe` 135080, so 4 * 146097 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// `month` must be 1 to 12, as it indexes the table. ParseAppendDate turns down an unknown month
// name before it calls this.
int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// "(" flag *(SP flag) ")": the five flags by name in any case; \Recent and
// keywords count for nothing (a new message is Recent anyway).
bool TakeFlagList(Imap4Args* args, FolderFlags* flags)
{
    if (!args->Consume('(')) {
        return false;
    }
    static const struct {
        const char* name;
        bool FolderFlags::*flag;
    } kNames[] = {{"\\Answered", &FolderFlags::answered}, {"\\Flagged", &FolderFlags::flagged},
                  {"\\Deleted", &FolderFlags::deleted},   {"\\Seen", &FolderFlags::seen},
                  {"\\Draft", &FolderFlags::draft},       {"\\Recent", nullptr}};
    bool first = true;
    // Testing for ")" first lets "()" through as a list without flags.
    while (!args->Consume(')')) {
        if (!first && !args->Space()) {
            return false;
        }
        first = false;
        // The backslash is taken apart from the atom, which is why the comparison below starts at
        // `n.name + 1`. A system flag outside the table is read and dropped without an error.
        bool system = args->Consume('\\');
        std::optional<std::string> atom = args->Atom();
        if (!atom) {
            return false;
        }
        if (!system) {
            continue; // a keyword: no room for it in the name
        }
        for (const auto& n : kNames) {
            if (n.flag && EqualsNoCase(*atom, n.name + 1)) {
                flags->*n.flag = true;
            }
        }
    }
    return true;
}

} // namespace

// Reads a date such as "17-Jul-1996 02:44:25 -0700" by cutting pieces off the front of `text`.
// `*out` is written only when the whole text fits, with nothing left over.
bool ParseAppendDate(std::string_view text, std::time_t* out)
{
    int day = 0;
    // A one-digit day may come padded with a blank or bare. For "7-Feb" the two-digit try fails at
    // "-" without taking anything, and the one-digit try then reads 7.
    if (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
        if (!TakeDigits(&text, 1, &day)) {
            return false;
        }
    } else if (!TakeDigits(&text, 2, &day) && !TakeDigits(&text, 1, &day)) {
        return false;
    }
    // Three characters must be left for the month name, since remove_prefix below may not go past
    // the end.
    if (!TakeChar(&text, '-') || text.size() < 3) {
        return false;
    }
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (EqualsNoCase(text.substr(0, 3), MonthAbbreviation(m))) {
            month = m + 1;
        }
    }
    text.remove_prefix(3);
    int year = 0, hour = 0, minute = 0, second = 0, zoneH = 0, zoneM = 0;
    // The last test keeps `text.front()` below from reading an empty view. A month still at 0
    // matched no name.
    if (month == 0 || !TakeChar(&text, '-') || !TakeDigits(&text, 4, &year) || !TakeChar(&text, ' ') ||
        !TakeDigits(&text, 2, &hour) || !TakeChar(&text, ':') || !TakeDigits(&text, 2, &minute) ||
        !TakeChar(&text, ':') || !TakeDigits(&text, 2, &second) || !TakeChar(&text, ' ') || text.empty()) {
        return false;
    }
    char sign = text.front();
    text.remove_prefix(1);
    if ((sign != '+' && sign != '-') || !TakeDigits(&text, 2, &zoneH) || !TakeDigits(&text, 2, &zoneM) ||
        !text.empty()) {
        return false;
    }
    // Second 60 is let through for a leap second and comes out as the first second of the next
    // minute.
    if (day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 60 || zoneM > 59) {
        return false;
    }
    // The zone is how far local time is ahead of UTC, so it is subtracted. "+0200" gives (2 * 60 +
    // 0) * 60 = 7200, and 12:00 there becomes 10:00 UTC.
    long long zone = (zoneH * 60LL + zoneM) * 60 * (sign == '-' ? -1 : 1);
    long long t = DaysFromCivil(year, month, day) * 86400 + hour * 3600LL + minute * 60LL + second - zone;
    // A time before 1970 is turned down, which also keeps negative values out of the request.
    if (t < 0) {
        return false;
    }
    *out = static_cast<std::time_t>(t);
    return true;
}

// Reads the mailbox, the optional flags and the optional date, and stops at the "{" without
// looking at the literal. So it serves both CheckAppendTarget, which may run before the octets
// have come, and Imap4CmdAppend, which has them. `*literalAt` is set only on success.
bool ParseAppendArguments(std::string_view text, AppendRequest* request, size_t* literalAt)
{
    *request = AppendRequest();
    Imap4Args args(text);
    std::optional<std::string> mailbox = args.AString();
    if (!mailbox || !args.Space()) {
        return false;
    }
    request->mailbox = *mailbox;
    if (args.Peek() == '(') {
        if (!TakeFlagList(&args, &request->flags) || !args.Space()) {
            return false;
        }
    }
    if (args.Peek() == '"') {
        std::optional<std::string> date = args.String();
        if (!date || !args.Space()) {
            return false;
        }
        std::time_t t = 0;
        // A quoted date that doesn't parse is no error: `request->date` keeps its initial value
        // and the append goes on.
        if (ParseAppendDate(*date, &t)) {
            request->date = t;
        }
    }
    if (args.Peek() != '{') {
        return false;
    }
    *literalAt = args.Offset();
    return true;
}

// Returns the refusal as a full tagged line, or an empty string when the literal may come.
std::string CheckAppendTarget(IMAP4_SESSION* s, std::string_view text)
{
    if (text.size() >= 3 && text.front() == '{' && text.back() == '}' &&
        text.find_first_not_of("0123456789", 1) == text.size() - 1) {
        return std::string(); // the mailbox name itself comes as a literal
    }
    // The Leave functions write into szReply, so the old reply is kept, the refusal is taken out
    // of the field, and the old reply goes back.
    std::string saved = s->szReply;
    AppendRequest request;
    size_t literalAt = 0;
    FolderPath folder;
    std::string refusal;
    // The size test covers the index `literalAt + 1`. Asking for a first digit of 1 to 9 turns
    // down "{0}" and also a count with a leading zero such as "{012}".
    if (!ParseAppendArguments(text, &request, &literalAt) || text.size() < literalAt + 2 ||
        text[literalAt + 1] < '1' || text[literalAt + 1] > '9') {
        // No literal, or one of no octets.
        LeaveIllegal(s);
    } else if (ResolveFolder(s, request.mailbox, true, &folder) != FolderNameError::None) {
        LeaveCommandFailed(s);
    } else if (!folder.exists) {
        LeaveTryCreate(s, request.mailbox);
    } else if (folder.shared && !s->bSharedWrite) {
        LeaveNoRight(s);
    } else {
        return std::string();
    }
    refusal.swap(s->szReply);
    s->szReply = saved;
    return refusal;
}

bool WriteAppendedMessage(IMAP4_SESSION*, const std::string& folder, std::string_view data,
                          const FolderFlags& flags, std::time_t date, std::uint32_t* uid)
{
    // A first octet 0xFF would read back as a scrambled message.
    if (!data.empty() && static_cast<unsigned char>(data[0]) == 0xFF) {
        return false;
    }
    FILETIME when = FileTimeFromUnixTime(date);
    // A date of 0 stands for no date given, and AddFolderMessage then gets a null pointer in place
    // of `when`.
    return AddFolderMessage(folder, data, flags, date != 0 ? &when : nullptr, uid) != FALSE;
}

int Imap4CmdAppend(IMAP4_SESSION* s)
{
    if (s->nState != kImap4Authorization && s->nState != kImap4MailboxSelected) {
        LeaveUnrecognized(s);
        return 1;
    }
    AppendRequest request;
    size_t literalAt = 0;
    if (!ParseAppendArguments(s->szArgs, &request, &literalAt)) {
        LeaveIllegal(s);
        return 1;
    }
    // The check is repeated on the complete arguments, because a mailbox name sent as a literal
    // passed the early check without being looked at.
    std::string refusal = CheckAppendTarget(s, s->szArgs);
    if (!refusal.empty()) {
        s->szReply = refusal;
        return 1;
    }
    std::string_view message;
    // `message` is a view into szArgs, not a copy, so szArgs must stay unchanged until the message
    // is written.
    if (!LiteralAtEnd(std::string_view(s->szArgs).substr(literalAt), &message) || message.empty()) {
        LeaveIllegal(s);
        return 1;
    }
    FolderPath folder;
    // CheckAppendTarget has just resolved this name but kept its result to itself, so this call is
    // made to fill `folder` for the path.
    ResolveFolder(s, request.mailbox, true, &folder);
    std::uint32_t uid = 0;
    if (!WriteAppendedMessage(s, folder.path, message, request.flags, request.date, &uid)) {
        LeaveCommandFailed(s);
        return 1;
    }
    // Reporting comes before the tagged reply is set, so that szReply holds the APPEND result when
    // the command returns.
    ReportAddedMessages(s, folder.path);
    s->szReply = s->szTag + " OK APPEND completed\r\n";
    return 1;
}
