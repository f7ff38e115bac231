// Names, numbering and export line of the alias entries (see aliasrecord.h).
#include "common/aliasrecord/aliasrecord.h"

#include <cstdio>

#include "platform/base/asciicase.h"

std::string AliasKeyPath(const std::string& keyName) { return std::string(ALIASES_KEY) + "\\" + keyName; }

std::string AliasKeyName(unsigned long number)
{
    char name[24];
    std::snprintf(name, sizeof name, "%08lu", number);
    return name;
}

unsigned long AliasNumberOfName(const std::string& keyName)
{
    unsigned long number = 0;
    for (char c : keyName) {
        if (c < '0' || c > '9') {
            break;
        }
        unsigned long digit = static_cast<unsigned long>(c - '0');
        if (number > (~0UL - digit) / 10) {
            return 0;
        }
        number = number * 10 + digit;
    }
    return number;
}

bool NextAliasNumber(unsigned long highest, unsigned long count, unsigned long* next)
{
    if (count >= kMaxAliasKeys) {
        return false;
    }
    unsigned long base = highest > count ? highest : count;
    if (base >= kMaxAliasNumber) {
        return false;
    }
    *next = base + 1;
    return true;
}

bool AliasBelongsToDomain(const std::string& alias, const std::string& domain)
{
    size_t at = alias.find('@');
    return at == std::string::npos || EqualsNoCase(alias.substr(at + 1), domain);
}

std::string AliasExportLine(const std::string& alias, const std::string& target)
{
    for (const std::string* text : {&alias, &target}) {
        if (text->find_first_of("\t\r\n") != std::string::npos) {
            return "";
        }
    }
    return alias + "\t" + target + "\n";
}

int FirstControlChar(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c == 127) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
