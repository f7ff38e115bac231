// zovnet's command line: positional words, options, the server a command
// acts on, the password read from standard input, and the exit codes.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Cli {
    std::vector<std::string> words;           // after the command group
    std::map<std::string, std::string> opts;  // "--home" -> value
    std::string domain;                       // --domain
    std::string server;                       // its controller, "" for local
};

// Prints "zovnet: MESSAGE" and the usage to standard error; returns 2.
int UsageError(const std::string& message);
// Prints "zovnet: error N: TEXT" to standard error; returns 1.
int Failed(DWORD code);
// Checks the number of words and the options a command allows; prints the
// usage error and returns false otherwise.
bool Expect(const Cli& cli, size_t words, std::initializer_list<const char*> allowed);
// The first line of standard input without its line end; false (after a
// usage error message) when standard input is empty.
bool ReadPassword(std::string* password);
// The value of an option, or nullptr when not given.
const char* Option(const Cli& cli, const char* name);

int UserCommand(const std::string& verb, Cli& cli);
int GroupCommand(const std::string& verb, Cli& cli);
int RightCommand(const std::string& verb, Cli& cli);
int DomainCommand(const std::string& verb, Cli& cli);
int LogonCommand(Cli& cli);
int HashCostCommand(Cli& cli);
