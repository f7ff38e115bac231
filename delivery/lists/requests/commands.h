// The commands of a list request's body: the command table, the cut of a
// command line into its words, and the help text.
#pragma once
#include <string>
#include <string_view>

enum class RequestCommand { Help, Join, Leave, List, Stop, Confirm, Unknown };

// The command a word names, compared without regard to case (SUBSCRIBE is
// JOIN, UNSUBSCRIBE is LEAVE).
RequestCommand LookUpCommand(std::string_view word);

// The words of one command line.
struct RequestWords {
    std::string command; // up to the first blank
    std::string list;    // up to the next blank; empty when none is given
    std::string address; // the rest after the blanks that follow the list word
};

// Cuts `line` into command, list word and address; 1 when an address part
// exists (a blank follows the list word), else 0.
int SplitRequestWords(std::string_view line, RequestWords* words);

// The token of a confirmation line ("CONFIRM <token>", any case, leading
// ">" and blanks ignored); false when the line is no confirmation.
bool ConfirmationToken(std::string_view line, std::string* token);

// The help text, signed with `moderator` when set, else with the
// postmaster of `domain`.
std::string HelpText(const std::string& moderator, const std::string& domain);
