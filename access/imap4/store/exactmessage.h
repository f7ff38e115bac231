// Inside the store: the message a maildrop file holds, as a folder keeps
// it. A maildrop file is in transmission form (dot-stuffed, ending with
// the "." line) or scrambled; a folder file holds the message itself, as
// APPEND stores a literal, scrambled again when it came scrambled.
#pragma once
#include <string>
#include <string_view>

// Removes the dot-stuffing: the first "." of each line that begins with
// one goes, and the text ends before the first line that is "." alone
// (what a POP3 client would have received).
std::string UnstuffMessage(std::string_view text);

// The folder form of the maildrop file content `file`.
std::string FolderFormOfMaildropFile(std::string_view file);
