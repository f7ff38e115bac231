// Aliases of the delivery agent: the mapping applied to the addresses the
// agent itself creates (failure reports, forwards, automatic replies, list
// distribution), read afresh from the registry for every lookup.
#pragma once
#include <string>
#include <vector>

#include "common/aliasrecord/aliasrecord.h"

// Key of the alias entries (one numbered subkey each, values Alias and
// MappedTo), below HKEY_LOCAL_MACHINE.
constexpr const char kAliasesKey[] = ALIASES_KEY;

// Size of the Alias and MappedTo buffers, and the longest mapped address
// plus its NUL.
constexpr std::size_t kAliasTextSize = 260;

// 1 when an alias of `aliasesKey` matched `localPart`: `localPart` then
// holds the mapped address (used whole by the caller). `domain` is the
// address's domain (the text after its "@"), null for an address without
// one. The first matching subkey in enumeration order wins; a mapping that
// would not fit kAliasTextSize is left unapplied (0, with a log line).
int GetAliases(const std::string& aliasesKey, std::string* localPart, const char* domain);

// The whole address form: splits `address` at its first "@", applies
// GetAliases and, on a match, replaces `address` by the mapped text.
int ApplyAliases(const std::string& aliasesKey, std::string* address);

// The Alias values of `aliasesKey` read once, for a caller that maps many
// addresses in one go (a list's members): one enumeration instead of one
// per address. MappedTo is read when an alias matches, as GetAliases does.
class AliasTable {
public:
    explicit AliasTable(const std::string& aliasesKey);
    // ApplyAliases over the entries read.
    int Apply(std::string* address) const;

private:
    struct Entry {
        std::string key;   // the subkey's path
        std::string name;  // its name, for the log line
        std::string alias; // Alias in lower case
    };
    std::vector<Entry> entries_;
};
