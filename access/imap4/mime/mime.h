// The MIME structure of one message held in memory (RFC 2045, 2046, 2822)
// and the FETCH items built from it: BODY and BODYSTRUCTURE, ENVELOPE,
// header-line selection and body sections with partial ranges. Every
// function is pure: it reads the exact message bytes it is given and keeps
// nothing; the handler owns the file, the session and the sending.
#pragma once
#include "access/imap4/mime/fetchatt.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Nesting below this depth (multipart inside multipart, message inside
// message) is not descended: the part there is described as one body.
constexpr unsigned kMaxMimeDepth = 64;
// Parts per message; past this count the rest of the message belongs to
// the last part read, so a message of tiny parts costs bounded memory.
constexpr size_t kMaxMimeParts = 10000;
// Sending a literal: every chunk stays below this many bytes.
constexpr size_t kFetchChunkLimit = 8192;

// Bytes of the message: [offset, offset + length).
struct MimeRange {
    size_t offset = 0;
    size_t length = 0;
    size_t end() const { return offset + length; }
};

struct MimeParam {
    std::string name;    // as written
    std::string value;   // quotes and escapes removed
};

struct MimePart {
    // The header lines with the empty line that ends them (if there is one),
    // and the body after it, up to the line end before the next delimiter.
    MimeRange header;
    MimeRange body;
    std::string type;      // as written; "text" when none or unreadable
    std::string subtype;   // as written; "plain" when none or unreadable
    std::vector<MimeParam> params;  // every Content-Type parameter, in order;
                                    // ("charset" "us-ascii") by default
    std::string id;          // Content-ID, empty when none
    std::string description; // Content-Description
    std::string encoding;    // Content-Transfer-Encoding, "7bit" by default
    std::string md5;         // Content-MD5
    std::string disposition; // Content-Disposition type, empty when none
    std::vector<MimeParam> dispositionParams;
    std::vector<std::string> language;  // Content-Language tags
    size_t lines = 0;        // text lines of the body
    unsigned depth = 0;      // 0: the message
    // Indices into MimeTree::parts: the parts of a multipart; for a
    // message/rfc822 part its one encapsulated message.
    std::vector<size_t> children;
    bool multipart = false;  // a multipart whose parts were read
    bool message = false;    // a message/rfc822 whose message was read
};

struct MimeTree {
    std::string_view text;         // the message; not owned
    std::vector<MimePart> parts;   // parts[0] is the message itself
};

// Reads `message` once into its tree of byte ranges. Never fails: broken
// MIME (no boundary, unterminated parts, no empty line, bare LF or CR, NUL)
// gives the structure a reader can make of it.
MimeTree ParseMime(std::string_view message);

// "BODYSTRUCTURE (...)" (extended) or "BODY (...)" without extension data.
std::string FetchBodyStructure(const MimeTree& tree, bool extended);

// "ENVELOPE (...)" of a message; `message` may be the whole message or any
// prefix that holds its header.
std::string FetchEnvelope(std::string_view message);
// True when `prefix` of a message decides where its header ends: a whole
// empty line, or a whole line that is neither a field nor a continuation,
// lies within it. Such a prefix gives the same ENVELOPE as the message.
bool HeaderEndsWithin(std::string_view prefix);
// The parenthesised envelope of the header `header`, without the name.
std::string FormatEnvelope(std::string_view header);

// Header lines of `header` (a header as MimePart::header gives it): mode 0
// every line, 1 the fields named in `names`, 2 all fields but those. A
// field is named when the text before its ":" equals a name in any case;
// its continuation lines go with it. The empty line ending the header is
// always selected. The ranges are in message order, offsets into `header`
// shifted by `base`.
std::vector<MimeRange> FetchHeaderLines(std::string_view header, int mode,
                                        const std::vector<std::string>& names, size_t base = 0);

// One body-section item resolved against a message: the text to send
// before the literal's bytes (name, "{", count, "}" CR LF) and the bytes.
struct FetchSection {
    std::string prefix;              // "BODY[1.MIME] {74}\r\n"
    std::vector<MimeRange> ranges;   // the literal, in order; their total is the count
    bool missing = false;            // no such section: prefix holds the whole answer
    size_t size() const;             // the literal's byte count
};

// Resolves a BodySection, Rfc822, Rfc822Header or Rfc822Text item. A
// missing section is answered "{2}" and an empty line; an existing but
// empty one (or a partial range past its end) "{0}". A partial range is
// announced "<origin>" after the name.
FetchSection FetchBodySection(const MimeTree& tree, const FetchItem& item);

// Hands the literal of `section` to `send` in chunks below `limit` bytes,
// in order; stops early when `send` returns false (the result then).
bool SendSectionChunks(std::string_view message, const FetchSection& section,
                       const std::function<bool(std::string_view)>& send, size_t limit = kFetchChunkLimit);
