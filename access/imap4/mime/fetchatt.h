// The FETCH item list as RFC 3501 writes it: the macros ALL, FAST and FULL,
// one fetch-att, or a parenthesised list of them, read in any case into
// items the FETCH handler serves one by one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// At most this many items per FETCH, the UID added by UID FETCH included.
constexpr size_t kMaxFetchItems = 19;

enum class FetchAtt {
    Unknown,        // an item the server does not know: answered with nothing
    Uid,
    Flags,
    InternalDate,
    Rfc822Size,
    Envelope,
    Body,           // BODY without a section: the structure without extension data
    BodyStructure,
    Rfc822,         // RFC822 and RFC822.PEEK: answered as BODY[]
    Rfc822Header,   // answered as "RFC822.HEADER"
    Rfc822Text,     // RFC822.TEXT and RFC822.TEXT.PEEK: answered as BODY[TEXT]
    BodySection,    // BODY[section] and BODY.PEEK[section]
};

// What a section names after its part numbers.
enum class SectionText {
    Whole,            // BODY[] or BODY[1.2]: the message or the part's body
    Header,           // HEADER
    HeaderFields,     // HEADER.FIELDS (names)
    HeaderFieldsNot,  // HEADER.FIELDS.NOT (names)
    Text,             // TEXT
    Mime,             // n.MIME
};

struct FetchSectionRef {
    std::vector<unsigned> part;        // "1.2" -> {1, 2}; empty: the message itself
    SectionText text = SectionText::Whole;
    std::vector<std::string> fields;   // field names of HEADER.FIELDS[.NOT]
    // The section text did not follow the grammar ("0", "X"): it names no
    // section, and `raw` holds it as the client wrote it for the answer.
    bool invalid = false;
    std::string raw;
};

struct FetchItem {
    FetchAtt kind = FetchAtt::Unknown;
    bool peek = false;               // .PEEK: the Recent and Seen flags stay
    FetchSectionRef section;        // BodySection only
    bool partial = false;            // <origin.count> given (BodySection, Rfc822)
    uint32_t origin = 0;
    uint32_t count = 0;
    std::string text;                // the item as the client wrote it
};

enum class FetchParse {
    Ok,
    Bad,          // the text does not follow the grammar
    TooComplex,   // more than kMaxFetchItems items
};

// Parses `text`, the FETCH arguments after the sequence set and its blank:
// "ALL", "FAST" or "FULL" (any case) only as the whole text, else one
// fetch-att or "(" fetch-att *(SP fetch-att) ")". Field names of
// HEADER.FIELDS may be atoms, quoted strings or literals. In UID mode a UID
// item is added at the end unless one was asked for. Unknown items become
// FetchAtt::Unknown. Fills *items only on Ok.
FetchParse ExpandFetchMacro(std::string_view text, bool uidMode, std::vector<FetchItem>* items);

// The name an item is answered under, before its value: "UID", "BODY[]",
// "BODY[1.MIME]", "BODY[HEADER.FIELDS (SUBJECT FROM)]", "BODY[TEXT]<10>",
// "RFC822.HEADER"; never ".PEEK".
std::string FetchItemName(const FetchItem& item);

// True when serving the item reads message text that marks the message
// read (Seen set, Recent cleared): non-PEEK BODY[...], RFC822 and
// RFC822.TEXT; never RFC822.HEADER.
bool FetchItemMarksSeen(const FetchItem& item);
