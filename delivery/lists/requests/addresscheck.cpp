// Word and address checks of the request processor (see addresscheck.h).
#include "delivery/lists/requests/addresscheck.h"

#include "common/listrecord/listsettings.h"

#include <cstring>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// RFC 5322 atext.
bool IsAtomChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool IsDotAtom(std::string_view text)
{
    if (text.empty() || text.front() == '.' || text.back() == '.') {
        return false;
    }
    for (std::size_t k = 0; k < text.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == '.') {
            if (text[k - 1] == '.') {
                return false;
            }
        } else if (!IsAtomChar(c)) {
            return false;
        }
    }
    return true;
}

bool IsLabelChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool IsDomain(std::string_view domain)
{
    if (domain.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63) {
            return false;
        }
        for (char c : label) {
            if (!IsLabelChar(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

} // namespace

bool IsValidListWord(std::string_view word)
{
    if (word.empty() || word.size() > kMaxListNameChars || word == "." || word == "..") {
        return false;
    }
    for (char ch : word) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '/' || c == ' ' || IsControl(c)) {
            return false;
        }
    }
    return true;
}

std::string BracketedAddress(std::string_view text)
{
    std::size_t open = text.find('<');
    std::size_t close = open == std::string_view::npos ? open : text.find('>', open + 1);
    if (close == std::string_view::npos) {
        std::size_t end = text.find_last_not_of(' ');
        return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
    }
    return std::string(text.substr(open + 1, close - open - 1));
}

bool IsValidMemberAddress(std::string_view address, std::string_view membersKey)
{
    std::size_t at = address.find('@');
    if (at == std::string_view::npos || at > 64) {
        return false;
    }
    if (membersKey.size() + 1 + address.size() > 259) {
        return false;
    }
    return IsDotAtom(address.substr(0, at)) && IsDomain(address.substr(at + 1));
}

bool IsUsableAddress(std::string_view address)
{
    if (address.empty()) {
        return false;
    }
    for (char ch : address) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == ' ' || IsControl(c)) {
            return false;
        }
    }
    return true;
}

std::string Printable(std::string_view text)
{
    std::string out(text);
    for (char& ch : out) {
        if (IsControl(static_cast<unsigned char>(ch))) {
            ch = '?';
        }
    }
    return out;
}
