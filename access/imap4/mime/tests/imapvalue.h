// Test helper: reads an IMAP response value (lists, quoted strings,
// literals, atoms, NIL, numbers) back into a tree, so that tests check
// what a client would parse rather than the exact text.
#pragma once
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImapValue {
    enum Kind { List, String, Atom } kind = Atom;
    std::string text;              // String and Atom ("NIL", numbers)
    std::vector<ImapValue> items;  // List

    bool IsNil() const { return kind == Atom && text == "NIL"; }
    const ImapValue& operator[](size_t i) const { return items.at(i); }
};

// Parses one value at *pos; nullopt on a syntax error.
inline std::optional<ImapValue> ParseImapValue(std::string_view text, size_t* pos)
{
    ImapValue v;
    if (*pos >= text.size()) {
        return std::nullopt;
    }
    char c = text[*pos];
    if (c == '(') {
        v.kind = ImapValue::List;
        ++*pos;
        while (*pos < text.size() && text[*pos] != ')') {
            if (text[*pos] == ' ') {
                ++*pos;
                continue;
            }
            std::optional<ImapValue> item = ParseImapValue(text, pos);
            if (!item) {
                return std::nullopt;
            }
            v.items.push_back(std::move(*item));
        }
        if (*pos >= text.size()) {
            return std::nullopt;
        }
        ++*pos;
        return v;
    }
    if (c == '"') {
        v.kind = ImapValue::String;
        for (++*pos; *pos < text.size() && text[*pos] != '"'; ++*pos) {
            if (text[*pos] == '\\') {
                ++*pos;
            }
            v.text.push_back(text[*pos]);
        }
        if (*pos >= text.size()) {
            return std::nullopt;
        }
        ++*pos;
        return v;
    }
    if (c == '{') {
        size_t close = text.find("}\r\n", *pos);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        size_t n = std::strtoul(std::string(text.substr(*pos + 1, close - *pos - 1)).c_str(), nullptr, 10);
        *pos = close + 3;
        if (*pos + n > text.size()) {
            return std::nullopt;
        }
        v.kind = ImapValue::String;
        v.text = std::string(text.substr(*pos, n));
        *pos += n;
        return v;
    }
    size_t start = *pos;
    while (*pos < text.size() && text[*pos] != ' ' && text[*pos] != '(' && text[*pos] != ')') {
        ++*pos;
    }
    if (*pos == start) {
        return std::nullopt;
    }
    v.text = std::string(text.substr(start, *pos - start));
    return v;
}

// The whole text as one value, nothing left over.
inline std::optional<ImapValue> ParseImapValue(std::string_view text)
{
    size_t pos = 0;
    std::optional<ImapValue> v = ParseImapValue(text, &pos);
    if (!v || pos != text.size()) {
        return std::nullopt;
    }
    return v;
}
