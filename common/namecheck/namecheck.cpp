// The name rule of accounts, mailing lists and aliases (see namecheck.h).
#include "common/namecheck/namecheck.h"

#include <string>

namespace {

// An empty text gives true as well, since the search finds no other character.
bool OnlyOf(std::string_view text, char c)
{
    return text.find_first_not_of(c) == std::string_view::npos;
}

// Taking the byte as unsigned puts 0x80 and up above 126, so every byte of a non-ASCII UTF-8
// letter is refused. A space (32) passes here.
bool Refused(unsigned char c, std::string_view refused)
{
    return c < 32 || c > 126 || refused.find(static_cast<char>(c)) != std::string_view::npos;
}

bool HasRefusedChar(std::string_view text, std::string_view refused)
{
    for (char c : text) {
        if (Refused(static_cast<unsigned char>(c), refused)) {
            return true;
        }
    }
    return false;
}

void Say(MessagePort& port, const char* text)
{
    port.Show(text, kNameCheckCaption, MB_OK);
}

} // namespace

// "@" is refused for accounts only, and "*" is allowed for aliases only: "a@b" fails as Account
// but passes as List. The views point at string literals, so they stay valid.
std::string_view RefusedNameChars(NameSet set)
{
    switch (set) {
    case NameSet::Account:
        return "@\"/\\[];:|=,+*?<>";
    case NameSet::List:
        return "\"/\\[];:|=,+*?<>";
    case NameSet::Alias:
        break;
    }
    return "\"/\\[];:|=,+?<>";
}

bool CheckNameText(std::string_view text, NameSet set, MessagePort& port)
{
    // The empty text counts as blanks only, so it gets both messages.
    bool blanks = OnlyOf(text, ' ');
    if (text.empty()) {
        Say(port, "The account is a blank.");
    }
    if (!blanks && HasRefusedChar(text, RefusedNameChars(set))) {
        Say(port, "It has an invalid character.");
        return false;
    }
    if (blanks) {
        Say(port, "It is invalid only with \"space\".");
        return false;
    }
    // Periods only, in any number: "." and ".." would name directories once
    // the name becomes a path.
    if (OnlyOf(text, '.')) {
        Say(port, "It is invalid only with \"a period\".");
        return false;
    }
    // back() needs a non-empty text, which the return for blanks above ensures. Only the end
    // counts: " ann" passes, "ann " does not.
    if (text.back() == ' ') {
        Say(port, "\"The space\" of the end is invalid.");
        return false;
    }
    return true;
}

int ValidateAccountName(std::string_view text, MessagePort& port)
{
    return CheckNameText(text, NameSet::Account, port) ? 1 : 0;
}

// The result is dropped, so a refusal shows only as a message on the port.
void CheckListName(std::string_view text, MessagePort& port)
{
    CheckNameText(text, NameSet::List, port);
}

void CheckAliasName(std::string_view text, MessagePort& port)
{
    CheckNameText(text, NameSet::Alias, port);
}

// "@" is allowed but not required, so a bare "ann" passes too.
void CheckAliasAddress(std::string_view text, MessagePort& port)
{
    CheckNameText(text, NameSet::Alias, port);
}
