// SEARCH keys: the search-key grammar of RFC 3501 read into a tree of
// SearchKey records, and the test of one message against them. Pure: the
// handler scans the folder and gives each message through SearchMessage.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Flag bits of SearchMessage::Flags (the flag characters of the file name).
constexpr unsigned kSearchRecent = 2;
constexpr unsigned kSearchAnswered = 4;
constexpr unsigned kSearchFlagged = 8;
constexpr unsigned kSearchDeleted = 16;
constexpr unsigned kSearchSeen = 32;
constexpr unsigned kSearchDraft = 64;

// At most this many keys (every key inside NOT, OR and parentheses counts,
// those three themselves do not; CHARSET counts as one), and at most this
// deep a nesting of NOT, OR and parentheses.
constexpr int kSearchMaxKeys = 19;

// One part of a sequence set: first to last in either order; 0 stands for
// "*", the highest message number (or UID) of the folder.
struct SearchRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

enum class SearchKind {
    kAll,      // ALL, UNKEYWORD: every message
    kNever,    // KEYWORD: no message (keywords are not stored)
    kFlag,     // flagsSet all set and flagsClear all clear
    kSequence, // message number in the set, or its UID with useUid
    kDate,     // internal date (local date of the file time)
    kSentDate, // the date of the Date line
    kSize,     // size of the exact message
    kText,     // value found in the text of textScope
    kNot,      // children[0] does not hold
    kOr,       // children[0] or children[1] holds
    kList,     // every child holds (a parenthesised list)
};

enum class SearchDateTest { kBefore, kOn, kSince };
enum class SearchSizeTest { kLarger, kSmaller };
// kWhole: header and body (TEXT); kBody: after the header (BODY); kField:
// the unfolded value of every header field named `field`.
enum class SearchScope { kWhole, kBody, kField };

struct SearchKey {
    SearchKind kind = SearchKind::kAll;
    unsigned flagsSet = 0;
    unsigned flagsClear = 0;
    bool useUid = false;
    std::vector<SearchRange> set;
    SearchDateTest dateTest = SearchDateTest::kOn;
    unsigned date = 0; // year * 10000 + month * 100 + day
    SearchSizeTest sizeTest = SearchSizeTest::kLarger;
    std::uint32_t size = 0;
    SearchScope textScope = SearchScope::kWhole;
    std::string field; // the field name, without ":"
    std::string value;
    // Compared without regard to ASCII case: the CHARSET filter alone;
    // every other text key compares octets as they are.
    bool caseless = false;
    std::vector<SearchKey> children;
};

// The keys of one SEARCH command: a message is a hit when every key holds.
// A leading "CHARSET name" becomes the first key: a caseless text key on
// the Content-Type field, so only messages that name that character set
// there are hits.
struct SearchQuery {
    std::vector<SearchKey> keys;
};

enum class SearchParse {
    kOk,
    kIllegal, // unknown key, missing or malformed value, text left over:
              // "%s %s %s illegal argument\r\n"
    kComplex, // past kSearchMaxKeys:
              // "%s %s Excessively complex %s attribute list\r\n"
};

// Reads the arguments of SEARCH (the text after "SEARCH ", literals inline
// as Imap4Args reads them): ["CHARSET" SP astring SP] search-key *(SP
// search-key). Sequence sets name message numbers, also in UID SEARCH; the
// key UID takes a set of UIDs. Dates are d-Mon-yyyy, quoted or not.
SearchParse ParseSearchKeys(std::string_view args, SearchQuery* query);

// "d-Mon-yyyy", or a Date line's "10 Mar 2024 ..." (pieces cut at blanks
// and "-"): year * 10000 + month * 100 + day, the month by its first three
// letters in any case (0 when none matches), a missing piece 0.
unsigned ParseSearchDate(std::string_view text);

// One message of the folder as the keys see it. Calls that read the message
// may be slow (the handler opens the file then), so the keys ask for the
// date, size and text only when one of them needs it, at most once each.
class SearchMessage {
public:
    virtual ~SearchMessage() = default;
    // The message number (from 1) and UID as the session told the client.
    virtual std::uint32_t Number() = 0;
    virtual std::uint32_t Uid() = 0;
    // The kSearch* bits of the flags set.
    virtual unsigned Flags() = 0;
    // The file's last-write time. False when the message cannot be opened.
    virtual bool InternalDate(std::time_t* date) = 0;
    // The length of the exact message (as FETCH RFC822.SIZE gives it).
    virtual bool Size(std::uint64_t* size) = 0;
    // The exact message to its end (decoded when stored scrambled); the
    // view stays valid until the message object is gone.
    virtual bool Text(std::string_view* text) = 0;
};

// The folder's highest message number and highest UID, which "*" names.
struct SearchBounds {
    std::uint32_t lastNumber = 0;
    std::uint32_t lastUid = 0;
};

// True when every key of `query` holds for `message`. Date, size and text
// keys of a message that cannot be opened do not hold (NOT of them does).
// Internal dates compare as local dates (the wall clock of TZ, as FETCH
// INTERNALDATE shows them).
bool MatchSearchKeys(const SearchQuery& query, SearchMessage& message, const SearchBounds& bounds);

// The untagged response: "* SEARCH" and " %u" for each hit, "\r\n".
std::string SearchResponse(const std::vector<std::uint32_t>& hits);
