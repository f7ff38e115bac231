// Imap4Args: reads the arguments of one IMAP4 command as RFC 3501 writes
// them (atoms, quoted strings, literals, parenthesised lists). The text is
// the command as it came off the wire after the command name, without the
// final CR LF; a literal "{n}" CR LF is followed in it by its n octets,
// which the reader has already received, so every parser of the server
// walks the same bytes the client sent.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class Imap4Args {
public:
    explicit Imap4Args(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The next octet, or '\0' at the end.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    // Takes `c` when it is next.
    bool Consume(char c);
    // Takes exactly one blank.
    bool Space() { return Consume(' '); }
    // Takes `word` when it is next, without regard to ASCII case, and is
    // not followed by another atom character.
    bool Keyword(std::string_view word);

    // atom: one or more ATOM-CHARs (no "(", ")", "{", blank, control,
    // "%", "*", '"', "\" or "]").
    std::optional<std::string> Atom();
    // string: a quoted string ("\\" and "\"" escaped) or a literal.
    std::optional<std::string> String();
    // astring: an atom that may hold "]", or a string.
    std::optional<std::string> AString();
    // nstring: NIL (nullopt in *value, true returned) or a string.
    bool NString(std::optional<std::string>* value);
    // list-mailbox: an atom that may hold "%", "*" and "]", or a string.
    std::optional<std::string> ListMailbox();
    // number: an unsigned 32-bit decimal number.
    std::optional<unsigned> Number();
    // Everything from here to the end, and the position itself.
    std::string_view Rest() const { return text_.substr(pos_ < text_.size() ? pos_ : text_.size()); }
    size_t Offset() const { return pos_; }
    void Seek(size_t offset) { pos_ = offset; }

    // The character classes of the grammar.
    static bool IsAtomChar(unsigned char c);
    static bool IsAStringChar(unsigned char c) { return IsAtomChar(c) || c == ']'; }
    static bool IsListChar(unsigned char c) { return IsAStringChar(c) || c == '%' || c == '*'; }

private:
    std::optional<std::string> Quoted();
    std::optional<std::string> Literal();
    template <typename Pred> std::optional<std::string> Run(Pred accept);

    std::string_view text_;
    size_t pos_ = 0;
};

// Writes `text` as an IMAP4 string for a response: a quoted string when it
// is 7-bit text without CR, LF, NUL, '"' or "\", else a literal.
std::string Imap4String(std::string_view text);
// The same, or NIL for no value.
std::string Imap4NString(const std::optional<std::string>& text);
