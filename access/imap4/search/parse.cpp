// The search-key reader: RFC 3501's search grammar into SearchKey trees.
#include "access/imap4/args.h"
#include "access/imap4/search/search.h"
#include "platform/base/asciicase.h"

#include <array>
#include <optional>

namespace {

enum class Form {
    kFlag,     // no value
    kKeyword,  // a flag keyword: KEYWORD, UNKEYWORD
    kField,    // a string searched in one header field
    kText,     // a string searched in the body or the whole message
    kHeader,   // a field name and a string
    kDate,     // a date against the internal date
    kSentDate, // a date against the Date field
    kSize,     // a number
    kUid,      // a sequence set of UIDs
    kNot,
    kOr,
};

struct KeyForm {
    const char* name;
    Form form;
    unsigned set = 0;   // kFlag: flags that must be set
    unsigned clear = 0; // kFlag: flags that must be clear
    int test = 0;       // date test, size test, text scope, or KEYWORD (0) / UNKEYWORD (1)
    const char* field = nullptr;
};

constexpr int kBefore = static_cast<int>(SearchDateTest::kBefore);
constexpr int kOn = static_cast<int>(SearchDateTest::kOn);
constexpr int kSince = static_cast<int>(SearchDateTest::kSince);

const std::array kKeyForms = {
    KeyForm{"ALL", Form::kFlag},
    KeyForm{"ANSWERED", Form::kFlag, kSearchAnswered},
    KeyForm{"BCC", Form::kField, 0, 0, 0, "Bcc"},
    KeyForm{"BEFORE", Form::kDate, 0, 0, kBefore},
    KeyForm{"BODY", Form::kText, 0, 0, static_cast<int>(SearchScope::kBody)},
    KeyForm{"CC", Form::kField, 0, 0, 0, "Cc"},
    KeyForm{"DELETED", Form::kFlag, kSearchDeleted},
    KeyForm{"DRAFT", Form::kFlag, kSearchDraft},
    KeyForm{"FLAGGED", Form::kFlag, kSearchFlagged},
    KeyForm{"FROM", Form::kField, 0, 0, 0, "From"},
    KeyForm{"HEADER", Form::kHeader},
    KeyForm{"KEYWORD", Form::kKeyword, 0, 0, 0},
    KeyForm{"LARGER", Form::kSize, 0, 0, static_cast<int>(SearchSizeTest::kLarger)},
    KeyForm{"NEW", Form::kFlag, kSearchRecent, kSearchSeen},
    KeyForm{"NOT", Form::kNot},
    KeyForm{"OLD", Form::kFlag, 0, kSearchRecent},
    KeyForm{"ON", Form::kDate, 0, 0, kOn},
    KeyForm{"OR", Form::kOr},
    KeyForm{"RECENT", Form::kFlag, kSearchRecent},
    KeyForm{"SEEN", Form::kFlag, kSearchSeen},
    KeyForm{"SENTBEFORE", Form::kSentDate, 0, 0, kBefore},
    KeyForm{"SENTON", Form::kSentDate, 0, 0, kOn},
    KeyForm{"SENTSINCE", Form::kSentDate, 0, 0, kSince},
    KeyForm{"SINCE", Form::kDate, 0, 0, kSince},
    KeyForm{"SMALLER", Form::kSize, 0, 0, static_cast<int>(SearchSizeTest::kSmaller)},
    KeyForm{"SUBJECT", Form::kField, 0, 0, 0, "Subject"},
    KeyForm{"TEXT", Form::kText, 0, 0, static_cast<int>(SearchScope::kWhole)},
    KeyForm{"TO", Form::kField, 0, 0, 0, "To"},
    KeyForm{"UID", Form::kUid},
    KeyForm{"UNANSWERED", Form::kFlag, 0, kSearchAnswered},
    KeyForm{"UNDELETED", Form::kFlag, 0, kSearchDeleted},
    KeyForm{"UNDRAFT", Form::kFlag, 0, kSearchDraft},
    KeyForm{"UNFLAGGED", Form::kFlag, 0, kSearchFlagged},
    KeyForm{"UNKEYWORD", Form::kKeyword, 0, 0, 1},
    KeyForm{"UNSEEN", Form::kFlag, 0, kSearchSeen},
};

const KeyForm* FindKeyForm(std::string_view name)
{
    for (const KeyForm& form : kKeyForms) {
        if (EqualsNoCase(name, form.name)) {
            return &form;
        }
    }
    return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSetChar(char c) { return IsDigit(c) || c == '*' || c == ':' || c == ','; }

// seq-number: nz-number or "*" (0).
bool SetNumber(std::string_view text, std::uint32_t* out)
{
    if (text == "*") {
        *out = 0;
        return true;
    }
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFu) {
        return false;
    }
    *out = static_cast<std::uint32_t>(value);
    return true;
}

// sequence-set: parts cut at ",", each n or n:m.
bool ParseSet(std::string_view text, std::vector<SearchRange>* set)
{
    set->clear();
    while (true) {
        size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        size_t colon = part.find(':');
        SearchRange range;
        if (!SetNumber(part.substr(0, colon), &range.first)) {
            return false;
        }
        range.last = range.first;
        if (colon != std::string_view::npos && !SetNumber(part.substr(colon + 1), &range.last)) {
            return false;
        }
        set->push_back(range);
        if (comma == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(comma + 1);
    }
}

bool ValidDate(std::string_view text)
{
    // date-day "-" date-month "-" date-year: 1*2DIGIT "-" 3ALPHA "-" 4DIGIT
    size_t dash = text.find('-');
    if (dash == 0 || dash > 2 || text.size() != dash + 9 || text[dash + 4] != '-') {
        return false;
    }
    for (size_t i = 0; i < dash; ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
    }
    for (size_t i = dash + 5; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
    }
    unsigned date = ParseSearchDate(text);
    return date / 100 % 100 != 0 && date % 100 >= 1 && date % 100 <= 31;
}

class KeyReader {
public:
    explicit KeyReader(std::string_view text) : args_(text) {}

    SearchParse Read(SearchQuery* query)
    {
        query->keys.clear();
        if (args_.Keyword("CHARSET")) {
            std::optional<std::string> charset;
            if (!args_.Space() || !(charset = args_.AString()) || charset->empty() || !Count() ||
                !args_.Space()) {
                return Failed();
            }
            SearchKey filter;
            filter.kind = SearchKind::kText;
            filter.textScope = SearchScope::kField;
            filter.field = "Content-Type";
            filter.value = *charset;
            filter.caseless = true;
            query->keys.push_back(std::move(filter));
        }
        while (true) {
            SearchKey key;
            if (!Key(&key)) {
                return Failed();
            }
            query->keys.push_back(std::move(key));
            if (args_.AtEnd()) {
                return SearchParse::kOk;
            }
            if (!args_.Space()) {
                return Failed();
            }
        }
    }

private:
    SearchParse Failed()
    {
        return error_ == SearchParse::kOk ? SearchParse::kIllegal : error_;
    }

    bool Count()
    {
        if (++keys_ > kSearchMaxKeys) {
            error_ = SearchParse::kComplex;
            return false;
        }
        return true;
    }

    bool Enter()
    {
        if (++depth_ > kSearchMaxKeys) {
            error_ = SearchParse::kComplex;
            return false;
        }
        return true;
    }

    bool Key(SearchKey* key)
    {
        char next = args_.Peek();
        if (next == '(') {
            return List(key);
        }
        if (IsDigit(next) || next == '*') {
            key->kind = SearchKind::kSequence;
            return Count() && Set(&key->set);
        }
        std::optional<std::string> name = args_.Atom();
        const KeyForm* form = name ? FindKeyForm(*name) : nullptr;
        if (!form) {
            return false;
        }
        if (form->form == Form::kNot || form->form == Form::kOr) {
            return Operator(*form, key);
        }
        return Count() && Leaf(*form, key);
    }

    bool List(SearchKey* key)
    {
        if (!Enter()) {
            return false;
        }
        args_.Consume('(');
        key->kind = SearchKind::kList;
        do {
            SearchKey child;
            if (!Key(&child)) {
                return false;
            }
            key->children.push_back(std::move(child));
        } while (args_.Space());
        --depth_;
        return args_.Consume(')');
    }

    bool Operator(const KeyForm& form, SearchKey* key)
    {
        if (!Enter()) {
            return false;
        }
        key->kind = form.form == Form::kNot ? SearchKind::kNot : SearchKind::kOr;
        size_t operands = form.form == Form::kNot ? 1 : 2;
        for (size_t i = 0; i < operands; ++i) {
            SearchKey child;
            if (!args_.Space() || !Key(&child)) {
                return false;
            }
            key->children.push_back(std::move(child));
        }
        --depth_;
        return true;
    }

    bool Set(std::vector<SearchRange>* set)
    {
        size_t start = args_.Offset();
        std::string_view rest = args_.Rest();
        size_t length = 0;
        while (length < rest.size() && IsSetChar(rest[length])) {
            ++length;
        }
        args_.Seek(start + length);
        return ParseSet(rest.substr(0, length), set);
    }

    bool Value(std::string* value)
    {
        std::optional<std::string> text;
        if (!args_.Space() || !(text = args_.AString())) {
            return false;
        }
        *value = std::move(*text);
        return true;
    }

    bool Leaf(const KeyForm& form, SearchKey* key)
    {
        switch (form.form) {
        case Form::kFlag:
            key->kind = form.set || form.clear ? SearchKind::kFlag : SearchKind::kAll;
            key->flagsSet = form.set;
            key->flagsClear = form.clear;
            return true;
        case Form::kKeyword:
            // Keywords have no room in the file name: no message has one.
            key->kind = form.test ? SearchKind::kAll : SearchKind::kNever;
            return args_.Space() && args_.Atom().has_value();
        case Form::kField:
            key->kind = SearchKind::kText;
            key->textScope = SearchScope::kField;
            key->field = form.field;
            return Value(&key->value);
        case Form::kText:
            key->kind = SearchKind::kText;
            key->textScope = static_cast<SearchScope>(form.test);
            return Value(&key->value);
        case Form::kHeader:
            key->kind = SearchKind::kText;
            key->textScope = SearchScope::kField;
            if (!Value(&key->field)) {
                return false;
            }
            // A name written with its colon means the same field.
            if (!key->field.empty() && key->field.back() == ':') {
                key->field.pop_back();
            }
            return !key->field.empty() && Value(&key->value);
        case Form::kDate:
        case Form::kSentDate: {
            key->kind = form.form == Form::kDate ? SearchKind::kDate : SearchKind::kSentDate;
            key->dateTest = static_cast<SearchDateTest>(form.test);
            std::string text;
            if (!Value(&text) || !ValidDate(text)) {
                return false;
            }
            key->date = ParseSearchDate(text);
            return true;
        }
        case Form::kSize: {
            key->kind = SearchKind::kSize;
            key->sizeTest = static_cast<SearchSizeTest>(form.test);
            std::optional<unsigned> size;
            if (!args_.Space() || !(size = args_.Number())) {
                return false;
            }
            key->size = *size;
            return true;
        }
        case Form::kUid:
            key->kind = SearchKind::kSequence;
            key->useUid = true;
            return args_.Space() && Set(&key->set);
        case Form::kNot:
        case Form::kOr:
            break;
        }
        return false;
    }

    Imap4Args args_;
    int keys_ = 0;
    int depth_ = 0;
    SearchParse error_ = SearchParse::kOk;
};

unsigned Decimal(std::string_view text)
{
    unsigned value = 0;
    for (char c : text) {
        if (!IsDigit(c) || value > 99999) {
            break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

unsigned MonthNumber(std::string_view text)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() < 3) {
        return 0;
    }
    for (unsigned i = 0; i < 12; ++i) {
        if (EqualsNoCase(text.substr(0, 3), kMonths[i])) {
            return i + 1;
        }
    }
    return 0;
}

} // namespace

SearchParse ParseSearchKeys(std::string_view args, SearchQuery* query)
{
    KeyReader reader(args);
    SearchParse result = reader.Read(query);
    if (result != SearchParse::kOk) {
        query->keys.clear();
    }
    return result;
}

unsigned ParseSearchDate(std::string_view text)
{
    std::string_view pieces[3];
    size_t found = 0;
    size_t pos = 0;
    while (found < 3 && pos < text.size()) {
        size_t end = text.find_first_of(" \t-", pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > pos) {
            pieces[found++] = text.substr(pos, end - pos);
        }
        pos = end + 1;
    }
    unsigned day = Decimal(pieces[0]) % 100;
    unsigned year = Decimal(pieces[2]) % 10000;
    // Old mail writes two- or three-digit years (RFC 5322, 4.3).
    size_t digits = 0;
    while (digits < pieces[2].size() && IsDigit(pieces[2][digits])) {
        ++digits;
    }
    if (digits == 2 || digits == 3) {
        year += digits == 2 && year < 50 ? 2000 : 1900;
    }
    return year * 10000 + MonthNumber(pieces[1]) * 100 + day;
}
