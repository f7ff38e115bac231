// The reader of the per-user control file NQT.CTL.
#include "delivery/usercontrol/usercontrol.h"

#include "delivery/usercontrol/actioncommon.h"
#include "delivery/usercontrol/fileio.h"

#include "common/ctlsyntax/ctlsyntax.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// Turns the text of a user's control file into a UserControl. ReadUserControl resets the struct,
// then takes the file line by line: a bracketed section line sets mode or addIn, and other lines
// go to ApplyKey, which finds the key in kKeys and stores the value by its Field. Keys are not
// tied to the section they stand under. Each accepted value replaces the one before, so the last
// line of a repeated key wins. Lines with no known key or no separator are skipped silently.
constexpr std::size_t kLineLimit = 255;
constexpr std::size_t kTextLimit = 255;
constexpr std::size_t kForwardToLimit = 2047;

// A new key needs an enumerator here, a row in kKeys and a case in ApplyKey.
enum class Field {
    Subject, ForwardSubject, ReplyFrom, ReplyTo, ForwardFrom, ForwardTo, RecordForward, Discard,
    RecordReplies, RecordDate, EchoSubject, EchoMessage, DeleteHeader, CopyReplies, DataDiscard, DataSize,
    Module, Charset,
};

struct Key {
    const char* name;
    Field field;
};

// Tested in this order; the first key that starts the line wins.
const Key kKeys[] = {
    {"subject", Field::Subject},           {"forwardsubject", Field::ForwardSubject},
    {"replyfrom", Field::ReplyFrom},       {"replyto", Field::ReplyTo},
    {"forwardfrom", Field::ForwardFrom},   {"forwardto", Field::ForwardTo},
    {"recordforward", Field::RecordForward}, {"discard", Field::Discard},
    {"recordreplies", Field::RecordReplies}, {"recorddate", Field::RecordDate},
    {"echosubject", Field::EchoSubject},   {"echomessage", Field::EchoMessage},
    {"deleteheader", Field::DeleteHeader}, {"copyreplies", Field::CopyReplies},
    {"datadiscard", Field::DataDiscard},   {"datasize", Field::DataSize},
    {"module", Field::Module},             {"charset", Field::Charset},
};

// Only the whole word counts: "YES" gives 1, while "y", "1" or "yes please" give 0.
DWORD YesNo(const char* value) { return EqualsNoCase(value, "yes") ? 1 : 0; }

void SetText(std::string* field, const char* value, std::size_t limit)
{
    *field = value;
    if (field->size() > limit) {
        field->resize(limit);
    }
}

// Decimal, clamped to 0..INT_MAX; a value without digits is ignored.
void SetDataSize(UserControl* control, const char* value, const std::string& path)
{
    const char* p = value;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Returning here leaves dataSizeGiven and any earlier datasize as they were.
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        usercontrol::Trace("%s %s: datasize \"%s\" is not a number, ignored\n", usercontrol::kNoTag, path.c_str(),
                           value);
        return;
    }
    long long n = 0;
    bool clamped = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // Digits stop adding up once n passes INT_MAX, so n stays far below the long long limit
        // however long the number is. For 3000000000 the last digit takes n from 300000000 past
        // INT_MAX, and 2147483647 is stored.
        if (n <= INT_MAX) {
            n = n * 10 + (*p - '0');
        }
    }
    // "-5" becomes 0 and is traced as out of range; "-0" is plain 0.
    if (negative && n != 0) {
        n = 0;
        clamped = true;
    } else if (n > INT_MAX) {
        n = INT_MAX;
        clamped = true;
    }
    if (clamped) {
        usercontrol::Trace("%s %s: datasize \"%s\" out of range, taken as %lld\n", usercontrol::kNoTag, path.c_str(),
                           value, n);
    } else if (*p != '\0') {
        // "100k" is taken as 100. A clamped value gets only the out-of-range line, even with text
        // after it.
        usercontrol::Trace("%s %s: datasize \"%s\" has trailing text, taken as %lld\n", usercontrol::kNoTag,
                           path.c_str(), value, n);
    }
    // The flag tells a written datasize of 0 from no datasize at all.
    control->dataSizeGiven = 1;
    control->dataSize = static_cast<int>(n);
}

void ApplyKey(UserControl* control, const char* line, const std::string& path)
{
    // The first blank or "=" ends the written key, so a key alone on its line has no value and is
    // ignored.
    const char* separator = std::strpbrk(line, " =");
    if (!separator) {
        return;
    }
    const Key* key = nullptr;
    for (const Key& k : kKeys) {
        if (StartsWithNoCase(line, k.name)) {
            key = &k;
            break;
        }
    }
    if (!key) {
        return;
    }
    std::size_t written = static_cast<std::size_t>(separator - line);
    // A line only has to start with a key: "subjects=Hi" has 8 characters before the separator
    // against 7 in "subject", so it is traced and taken as the subject. "sub=Hi" matches nothing.
    if (written != std::strlen(key->name)) {
        usercontrol::Trace("%s %s: key \"%.*s\" read as \"%s\"\n", usercontrol::kNoTag, path.c_str(),
                           static_cast<int>(written), line, key->name);
    }
    const char* value = SkipCtlSeparators(separator);
    switch (key->field) {
    case Field::Subject: SetText(&control->subject, value, kTextLimit); break;
    case Field::ForwardSubject: SetText(&control->forwardSubject, value, kTextLimit); break;
    case Field::ReplyFrom: SetText(&control->replyFrom, value, kTextLimit); break;
    case Field::ReplyTo: SetText(&control->replyTo, value, kTextLimit); break;
    case Field::ForwardFrom:
        // The writers give an empty return path as a single blank.
        if (*value == '\0' && *SkipCtlEquals(separator) != '\0') {
            // AutoTransfar relies on this marker: " " means an empty return path, while an empty
            // field means the PostMaster.
            control->forwardFrom = " ";
        } else {
            SetText(&control->forwardFrom, value, kTextLimit);
        }
        break;
    case Field::ForwardTo: SetText(&control->forwardTo, value, kForwardToLimit); break;
    case Field::RecordForward: SetText(&control->recordForward, value, kTextLimit); break;
    // Stored inverted: "yes" clears keepCopy, and any other value, even a misspelt one, sets it.
    case Field::Discard: control->keepCopy = YesNo(value) ? 0 : 1; break;
    case Field::RecordReplies: control->recordReplies = YesNo(value); break;
    case Field::RecordDate: control->recordDate = YesNo(value); break;
    case Field::EchoSubject: control->echoSubject = YesNo(value); break;
    case Field::EchoMessage: control->echoMessage = YesNo(value); break;
    case Field::DeleteHeader: control->deleteHeader = YesNo(value); break;
    case Field::CopyReplies: control->copyReplies = YesNo(value); break;
    case Field::DataDiscard: control->dataDiscard = YesNo(value); break;
    case Field::DataSize: SetDataSize(control, value, path); break;
    case Field::Module: SetText(&control->module, value, kTextLimit); break;
    case Field::Charset: SetText(&control->charset, value, kTextLimit); break;
    }
}

} // namespace

UserControl* InitUserControl(UserControl* control)
{
    *control = UserControl{};
    return control;
}

// Returns 1 when the settings read are active. A file that does not open gives 0 and leaves the
// defaults, so nothing of an earlier read survives in the struct.
int ReadUserControl(UserControl* control, const std::string& path)
{
    InitUserControl(control);
    usercontrol::UniqueFile file = usercontrol::OpenTextForReading(path);
    if (!file) {
        return 0;
    }
    std::string text;
    bool tooLong = false;
    while (usercontrol::ReadTextLine(file.get(), &text, kLineLimit, &tooLong)) {
        // A long line is skipped whole, because a cut one could store half an address or half a
        // name.
        if (tooLong) {
            usercontrol::Trace("%s %s: line over %zu characters ignored\n", usercontrol::kNoTag, path.c_str(),
                               kLineLimit);
            continue;
        }
        const char* line = text.c_str();
        while (*line == ' ') {
            ++line;
        }
        // Forward and reply share one mode, so the later of the two section lines wins; addIn is
        // separate and combines with either.
        if (StartsWithNoCase(line, "[autoforward]")) {
            control->mode = kControlForward;
        } else if (StartsWithNoCase(line, "[autoreply]")) {
            control->mode = kControlReply;
        } else if (StartsWithNoCase(line, "[autoprocess]")) {
            control->addIn = 1;
        } else {
            ApplyKey(control, line, path);
        }
    }
    return control->Active() ? 1 : 0;
}

// The result of the read is dropped here, so a missing file looks like an inactive control;
// callers can ask Active().
UserControl ReadUserControlIn(const std::string& mailboxDir)
{
    UserControl control;
    ReadUserControl(&control, usercontrol::JoinPath(mailboxDir, usercontrol::UserFileName(mailboxDir, kUserControlFile)));
    return control;
}
