// Names of queue entries and of the files derived from them. The agent
// writes upper-case suffixes only; a suffix is recognised without regard
// to case (EndsWithNoCase), since the receiver may write lower-case names.
// Base names are compared exactly.
#pragma once
#include "platform/base/asciicase.h"

#include <string>
#include <string_view>

// Suffixes of the files of one entry.
constexpr const char* kMessageSuffix = ".MSG";   // the message text
constexpr const char* kWaitingSuffix = ".RCP";   // recipient file, waiting
constexpr const char* kClaimedSuffix = ".$CP";   // recipient file, claimed by a pass
constexpr const char* kAcceptedSuffix = ".$OK";  // accepted in the running dialogue
constexpr const char* kRefusedSuffix = ".$NG";   // refused in the running dialogue
constexpr const char* kWritingSuffix = ".$WR";   // recipient file being written by the agent

// The files of one entry, from its base path (directory and name, no suffix).
struct EntryPaths {
    std::string message;
    std::string waiting;
    std::string claimed;
    std::string accepted;
    std::string refused;
    std::string writing;
};
EntryPaths MakeEntryPaths(const std::string& basePath);

// `name` without its last extension (".RCP" and the like); unchanged
// without one.
std::string EntryBaseName(std::string_view name);

// Whether the directory `dir` holds the file base + suffix: the base
// exactly, the suffix in any case. `actual`, when given, gets the name found.
bool EntryFileExists(const std::string& dir, const std::string& base, const char* suffix,
                     std::string* actual = nullptr);

// Suffixes of derived entries, appended to the name of the entry they
// come from.
std::string RetryGroupSuffix(int firstIndex);              // "-R%04d"
std::string FailureReportSuffix(int index);                // "-E%03d"
std::string PostmasterCopySuffix(int index);               // "-EP%03d"
std::string ForwardSuffix(unsigned long number);           // "-T%03lu"
std::string AutoReplySuffix(unsigned long number);         // "-Y%03lu"
std::string ListReplySuffix(int number);                   // "-L%03d"
constexpr const char* kModeratorRequestSuffix = "-T0001";
std::string ChunkSuffix(unsigned int number);              // "-M%08x"
std::string TrimmedCopySuffix(unsigned long number);       // "-C%08lu"

// A list distribution chunk: a 21-character entry name with "-" as its
// twelfth and "M" as its thirteenth character.
bool IsListChunkName(std::string_view entryName);

// 0 when `domain` holds one of \ / : , ; * ? " < > |, else 1 (also when empty).
int IsValidDomainName(const std::string& domain);
