// The test of one message against the search keys: each kind of key reads
// only what it needs of the message, each part at most once.
#include "access/imap4/search/search.h"
#include "access/imap4/search/text.h"
#include "common/dates/standardtime.h"
#include "platform/base/asciicase.h"

#include <algorithm>
#include <optional>

namespace {

// What has been read of the current message.
class Match {
public:
    Match(SearchMessage& message, const SearchBounds& bounds) : message_(message), bounds_(bounds) {}

    bool Holds(const SearchKey& key)
    {
        switch (key.kind) {
        case SearchKind::kAll:
            return true;
        case SearchKind::kNever:
            return false;
        case SearchKind::kFlag:
            return MatchFlagKeys(key);
        case SearchKind::kSequence:
            return MatchSequenceKeys(key);
        case SearchKind::kDate:
            return MatchDateKeys(key);
        case SearchKind::kSize:
            return MatchSizeKeys(key);
        case SearchKind::kSentDate:
        case SearchKind::kText:
            return MatchTextKeys(key);
        case SearchKind::kNot:
            return !Holds(key.children[0]);
        case SearchKind::kOr:
            return Holds(key.children[0]) || Holds(key.children[1]);
        case SearchKind::kList:
            return std::all_of(key.children.begin(), key.children.end(),
                               [this](const SearchKey& child) { return Holds(child); });
        }
        return false;
    }

private:
    bool MatchFlagKeys(const SearchKey& key)
    {
        unsigned flags = message_.Flags();
        return (flags & key.flagsSet) == key.flagsSet && (flags & key.flagsClear) == 0;
    }

    bool MatchSequenceKeys(const SearchKey& key)
    {
        std::uint32_t value = key.useUid ? message_.Uid() : message_.Number();
        std::uint32_t star = key.useUid ? bounds_.lastUid : bounds_.lastNumber;
        for (const SearchRange& range : key.set) {
            std::uint32_t first = range.first ? range.first : star;
            std::uint32_t last = range.last ? range.last : star;
            if (first > last) {
                std::swap(first, last);
            }
            if (first <= value && value <= last) {
                return true;
            }
        }
        return false;
    }

    static bool CompareDates(SearchDateTest test, unsigned message, unsigned key)
    {
        switch (test) {
        case SearchDateTest::kBefore:
            return message < key;
        case SearchDateTest::kOn:
            return message == key;
        case SearchDateTest::kSince:
            return message >= key;
        }
        return false;
    }

    bool MatchDateKeys(const SearchKey& key)
    {
        if (!date_) {
            std::time_t when = 0;
            date_ = 0;
            if (message_.InternalDate(&when)) {
                struct tm local = LocalWallClockTime(when);
                date_ = static_cast<unsigned>(local.tm_year + 1900) * 10000 +
                        static_cast<unsigned>(local.tm_mon + 1) * 100 + static_cast<unsigned>(local.tm_mday);
            }
        }
        return *date_ != 0 && CompareDates(key.dateTest, *date_, key.date);
    }

    bool MatchSizeKeys(const SearchKey& key)
    {
        if (!sizeRead_) {
            sizeRead_ = true;
            std::uint64_t size = 0;
            if (message_.Size(&size)) {
                size_ = size;
            }
        }
        if (!size_) {
            return false;
        }
        return key.sizeTest == SearchSizeTest::kLarger ? *size_ >= key.size : *size_ <= key.size;
    }

    bool ReadText()
    {
        if (!textRead_) {
            textRead_ = true;
            std::string_view text;
            if (message_.Text(&text)) {
                textOpen_ = true;
                SplitSearchText(text, &header_, &body_);
            }
        }
        return textOpen_;
    }

    const std::vector<SearchField>& Fields()
    {
        if (!fieldsRead_) {
            fieldsRead_ = true;
            fields_ = ReadSearchFields(header_);
        }
        return fields_;
    }

    bool SentDateHolds(const SearchKey& key)
    {
        for (const SearchField& field : Fields()) {
            if (!EqualsNoCase(field.name, "Date")) {
                continue;
            }
            unsigned date = ParseSearchDate(SentDateText(std::string_view(field.line).substr(field.value)));
            // A date without a month is no date.
            if (date / 100 % 100 != 0 && CompareDates(key.dateTest, date, key.date)) {
                return true;
            }
        }
        return false;
    }

    bool MatchTextKeys(const SearchKey& key)
    {
        if (!ReadText()) {
            return false;
        }
        if (key.kind == SearchKind::kSentDate) {
            return SentDateHolds(key);
        }
        SearchNeedle needle = MakeSearchNeedle(key.value, key.caseless);
        if (key.textScope == SearchScope::kBody) {
            return TextHolds(body_, needle);
        }
        for (const SearchField& field : Fields()) {
            if (key.textScope == SearchScope::kWhole) {
                if (TextHolds(field.line, needle)) {
                    return true;
                }
            } else if (!field.name.empty() && EqualsNoCase(field.name, key.field) &&
                       TextHolds(std::string_view(field.line).substr(field.value), needle)) {
                return true;
            }
        }
        return key.textScope == SearchScope::kWhole && TextHolds(body_, needle);
    }

    SearchMessage& message_;
    const SearchBounds& bounds_;
    std::optional<unsigned> date_;
    std::optional<std::uint64_t> size_;
    bool sizeRead_ = false;
    bool textRead_ = false;
    bool textOpen_ = false;
    std::string_view header_;
    std::string_view body_;
    bool fieldsRead_ = false;
    std::vector<SearchField> fields_;
};

// Keys that read the message file itself.
bool ReadsMessage(const SearchKey& key)
{
    switch (key.kind) {
    case SearchKind::kDate:
    case SearchKind::kSize:
    case SearchKind::kSentDate:
    case SearchKind::kText:
        return true;
    default:
        return std::any_of(key.children.begin(), key.children.end(), ReadsMessage);
    }
}

} // namespace

bool MatchSearchKeys(const SearchQuery& query, SearchMessage& message, const SearchBounds& bounds)
{
    Match match(message, bounds);
    // Keys on the name first, so a message they rule out is never opened.
    for (bool reads : {false, true}) {
        for (const SearchKey& key : query.keys) {
            if (ReadsMessage(key) == reads && !match.Holds(key)) {
                return false;
            }
        }
    }
    return true;
}

std::string SearchResponse(const std::vector<std::uint32_t>& hits)
{
    std::string line = "* SEARCH";
    for (std::uint32_t hit : hits) {
        line += ' ';
        line += std::to_string(hit);
    }
    line += "\r\n";
    return line;
}
