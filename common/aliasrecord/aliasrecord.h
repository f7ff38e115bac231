// One alias entry: a numbered key below SOFTWARE\KAVRO\NQT\Aliases with the
// values Alias and MappedTo. The delivery agent takes the entries in the
// registry's order of their names (upper-case folded), so the eight-digit
// number is the priority; these are the names and rules both sides share.
#pragma once
#include <string>

#define ALIASES_KEY "SOFTWARE\\KAVRO\\NQT\\Aliases"
constexpr const char kAliasValueName[] = "Alias";
constexpr const char kMappedToValueName[] = "MappedTo";

// Length of an eight-digit key name; shorter names are moved to it.
constexpr size_t kAliasKeyNameChars = 8;
// The most alias keys the manager numbers.
constexpr unsigned long kMaxAliasKeys = 10'000'000;
// The highest number an eight-digit name holds.
constexpr unsigned long kMaxAliasNumber = 99'999'999;
// Longest Alias or MappedTo text the manager stores (its 256-byte buffers).
constexpr size_t kMaxAliasTextChars = 255;

// ALIASES_KEY "\" keyName.
std::string AliasKeyPath(const std::string& keyName);
// "%08lu" of `number`.
std::string AliasKeyName(unsigned long number);
// The unsigned decimal a key name starts with; 0 when it starts with no
// digit (or the digits overflow).
unsigned long AliasNumberOfName(const std::string& keyName);
// The number of a new alias after `count` keys whose highest number is
// `highest`: max(highest, count) + 1. False when the keys are already
// kMaxAliasKeys or the number would not fit eight digits (it would then
// not rank after the others).
bool NextAliasNumber(unsigned long highest, unsigned long count, unsigned long* next);
// Whether the alias belongs to the domain: the text after its first "@"
// equals `domain` without case; an alias without "@" belongs to all.
bool AliasBelongsToDomain(const std::string& alias, const std::string& domain);
// The export line "alias\ttarget\n"; "" when either text holds a tab, CR or
// LF (the line could not be read back as the same entry).
std::string AliasExportLine(const std::string& alias, const std::string& target);
// The first control character (codes below 32 and 127) of `text`, or -1.
int FirstControlChar(const std::string& text);
