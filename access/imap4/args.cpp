// The IMAP4 argument reader and string writer.
#include "access/imap4/args.h"

#include "platform/base/asciicase.h"

#include <limits>

bool Imap4Args::Consume(char c)
{
    if (Peek() != c || AtEnd()) {
        return false;
    }
    ++pos_;
    return true;
}

bool Imap4Args::IsAtomChar(unsigned char c)
{
    if (c <= 0x1f || c == 0x7f) {
        return false;
    }
    switch (c) {
    case '(':
    case ')':
    case '{':
    case ' ':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
        return false;
    default:
        return true;
    }
}

bool Imap4Args::Keyword(std::string_view word)
{
    std::string_view rest = Rest();
    if (rest.size() < word.size() || !EqualsNoCase(rest.substr(0, word.size()), word)) {
        return false;
    }
    if (rest.size() > word.size() && IsAtomChar(static_cast<unsigned char>(rest[word.size()]))) {
        return false;
    }
    pos_ += word.size();
    return true;
}

template <typename Pred> std::optional<std::string> Imap4Args::Run(Pred accept)
{
    size_t start = pos_;
    while (!AtEnd() && accept(static_cast<unsigned char>(text_[pos_]))) {
        ++pos_;
    }
    if (pos_ == start) {
        return std::nullopt;
    }
    return std::string(text_.substr(start, pos_ - start));
}

std::optional<std::string> Imap4Args::Atom()
{
    return Run(IsAtomChar);
}

std::optional<std::string> Imap4Args::Quoted()
{
    size_t start = pos_;
    if (!Consume('"')) {
        return std::nullopt;
    }
    std::string out;
    while (!AtEnd()) {
        char c = text_[pos_++];
        if (c == '"') {
            return out;
        }
        if (c == '\r' || c == '\n' || c == '\0') {
            break;
        }
        if (c == '\\') {
            if (AtEnd() || (text_[pos_] != '\\' && text_[pos_] != '"')) {
                break;
            }
            c = text_[pos_++];
        }
        out.push_back(c);
    }
    pos_ = start;
    return std::nullopt;
}

std::optional<std::string> Imap4Args::Literal()
{
    size_t start = pos_;
    if (!Consume('{')) {
        return std::nullopt;
    }
    unsigned long long count = 0;
    size_t digits = 0;
    while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        count = count * 10 + static_cast<unsigned>(text_[pos_] - '0');
        ++pos_;
        if (++digits > 10) {
            break;
        }
    }
    if (digits == 0 || digits > 10 || !Consume('}') || !Consume('\r') || !Consume('\n') ||
        count > text_.size() - pos_) {
        pos_ = start;
        return std::nullopt;
    }
    std::string out(text_.substr(pos_, static_cast<size_t>(count)));
    pos_ += static_cast<size_t>(count);
    return out;
}

std::optional<std::string> Imap4Args::String()
{
    if (Peek() == '"') {
        return Quoted();
    }
    if (Peek() == '{') {
        return Literal();
    }
    return std::nullopt;
}

std::optional<std::string> Imap4Args::AString()
{
    if (Peek() == '"' || Peek() == '{') {
        return String();
    }
    return Run(IsAStringChar);
}

bool Imap4Args::NString(std::optional<std::string>* value)
{
    if (Keyword("NIL")) {
        value->reset();
        return true;
    }
    *value = String();
    return value->has_value();
}

std::optional<std::string> Imap4Args::ListMailbox()
{
    if (Peek() == '"' || Peek() == '{') {
        return String();
    }
    return Run(IsListChar);
}

std::optional<unsigned> Imap4Args::Number()
{
    size_t start = pos_;
    unsigned long long value = 0;
    while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
        ++pos_;
        if (value > std::numeric_limits<unsigned>::max()) {
            pos_ = start;
            return std::nullopt;
        }
    }
    if (pos_ == start) {
        return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

std::string Imap4String(std::string_view text)
{
    bool quotable = true;
    for (unsigned char c : text) {
        if (c == '\0' || c == '\r' || c == '\n' || c == '"' || c == '\\' || c >= 0x80) {
            quotable = false;
            break;
        }
    }
    if (quotable) {
        std::string out;
        out.reserve(text.size() + 2);
        out += '"';
        out += text;
        out += '"';
        return out;
    }
    std::string out = "{" + std::to_string(text.size()) + "}\r\n";
    out += text;
    return out;
}

std::string Imap4NString(const std::optional<std::string>& text)
{
    return text ? Imap4String(*text) : std::string("NIL");
}
