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

namespace {

// The mapping by the alias `aliasText` (lower case) of the subkey
// `entryKey` when it takes `localPart`: 1 with *localPart replaced, 0 when
// it does not match, -1 when its mapping is too long (not applied).
int MapByAlias(const std::string& entryKey, const std::string& name, const std::string& aliasText,
               std::string* localPart, const char* domain)
{
    const std::size_t at = aliasText.find('@');
    if (!DomainMatches(aliasText, at, domain)) {
        return 0;
    }
    std::size_t prefixLength = 0;
    if (!LocalPartMatches(aliasText.substr(0, at), *localPart, &prefixLength)) {
        return 0;
    }
    const std::string mappedTo = RegReadText(entryKey.c_str(), kMappedToValueName, "", kAliasTextSize);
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
        return -1;
    }
    *localPart = result;
    return 1;
}

// Splits `address` at its first "@" and maps its local part by `map`.
template <typename Map> int MapAddress(std::string* address, Map map)
{
    std::size_t at = address->find('@');
    std::string localPart = address->substr(0, at);
    std::string domain = at == std::string::npos ? std::string() : address->substr(at + 1);
    if (map(&localPart, at == std::string::npos ? nullptr : domain.c_str()) != 1) {
        return 0;
    }
    *address = localPart;
    return 1;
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
        const std::string aliasText = FoldLower(RegReadText(entryKey.c_str(), kAliasValueName, "", kAliasTextSize));
        const int mapped = MapByAlias(entryKey, name, aliasText, localPart, domain);
        if (mapped != 0) {
            return mapped == 1 ? 1 : 0;
        }
    }
    return 0;
}

AliasTable::AliasTable(const std::string& aliasesKey)
{
    std::vector<std::string> keys;
    if (!ListSubkeys(aliasesKey, &keys)) {
        return;
    }
    for (const std::string& name : keys) {
        Entry entry;
        entry.key = aliasesKey + "\\" + name;
        entry.name = name;
        entry.alias = FoldLower(RegReadText(entry.key.c_str(), kAliasValueName, "", kAliasTextSize));
        entries_.push_back(std::move(entry));
    }
}

int AliasTable::Apply(std::string* address) const
{
    return MapAddress(address, [this](std::string* localPart, const char* domain) {
        for (const Entry& entry : entries_) {
            const int mapped = MapByAlias(entry.key, entry.name, entry.alias, localPart, domain);
            if (mapped != 0) {
                return mapped;
            }
        }
        return 0;
    });
}

int ApplyAliases(const std::string& aliasesKey, std::string* address)
{
    return MapAddress(address, [&aliasesKey](std::string* localPart, const char* domain) {
        return GetAliases(aliasesKey, localPart, domain);
    });
}
