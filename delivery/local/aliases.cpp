// Alias lookups of the delivery agent (see aliases.h).
#include "delivery/local/aliases.h"

#include "delivery/local/locallog.h"
#include "delivery/local/regkeys.h"

#include "common/regvalue/regvalue.h"
#include "platform/base/asciicase.h"

#include <vector>

namespace {

// Whether the alias local part (lower case, possibly with one "*") takes
// `localPart`; `prefixLength` gets the length of the text before "*".
bool LocalPartMatches(const std::string& aliasLocal, const std::string& localPart, std::size_t* prefixLength)
{
    std::size_t star = aliasLocal.find('*');
    if (star == std::string::npos) {
        *prefixLength = localPart.size();
        return EqualsNoCase(aliasLocal, localPart);
    }
    const std::string prefix = aliasLocal.substr(0, star);
    const std::string suffix = aliasLocal.substr(star + 1);
    *prefixLength = prefix.size();
    if (!StartsWithNoCase(localPart, prefix)) {
        return false;
    }
    return suffix.empty() || (localPart.size() >= prefix.size() + suffix.size() && EndsWithNoCase(localPart, suffix));
}

bool DomainMatches(const std::string& aliasText, std::size_t at, const char* domain)
{
    if (!domain) {
        return at == std::string::npos;
    }
    return at != std::string::npos && EqualsNoCase(aliasText.substr(at + 1), domain);
}

} // namespace

int GetAliases(const std::string& aliasesKey, std::string* localPart, const char* domain)
{
    std::vector<std::string> keys;
    if (!ListSubkeys(aliasesKey, &keys)) {
        return 0;
    }
    for (const std::string& name : keys) {
        const std::string entryKey = aliasesKey + "\\" + name;
        const std::string aliasText = FoldLower(RegReadText(entryKey.c_str(), "Alias", "", kAliasTextSize));
        const std::size_t at = aliasText.find('@');
        if (!DomainMatches(aliasText, at, domain)) {
            continue;
        }
        std::size_t prefixLength = 0;
        if (!LocalPartMatches(aliasText.substr(0, at), *localPart, &prefixLength)) {
            continue;
        }
        const std::string mappedTo = RegReadText(entryKey.c_str(), "MappedTo", "", kAliasTextSize);
        std::string result;
        std::size_t star = mappedTo.find('*');
        if (star == std::string::npos) {
            result = mappedTo;
        } else {
            result = mappedTo.substr(0, star) + localPart->substr(prefixLength) + mappedTo.substr(star + 1);
        }
        if (result.size() >= kAliasTextSize) {
            LocalLog("GetAliases: the mapping of %s by alias %s is too long (%zu bytes); not applied\n",
                     localPart->c_str(), name.c_str(), result.size());
            return 0;
        }
        *localPart = result;
        return 1;
    }
    return 0;
}

int ApplyAliases(const std::string& aliasesKey, std::string* address)
{
    std::size_t at = address->find('@');
    std::string localPart = address->substr(0, at);
    std::string domain = at == std::string::npos ? std::string() : address->substr(at + 1);
    if (!GetAliases(aliasesKey, &localPart, at == std::string::npos ? nullptr : domain.c_str())) {
        return 0;
    }
    *address = localPart;
    return 1;
}
