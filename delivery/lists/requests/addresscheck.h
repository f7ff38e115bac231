// Checks of the words a request's body gives before any of them becomes
// part of a registry key path: list words and member addresses; and the
// text echoed into a Journal.
#pragma once
#include <string>
#include <string_view>

// A list word the requester may name: 1 to kMaxListNameChars characters,
// no "\", "/", blank, control character or NUL, not "." or "..".
bool IsValidListWord(std::string_view word);

// The address of "Name <addr>" (the text inside the brackets); the text
// itself, without trailing blanks, when it holds no "<" with a ">" after.
std::string BracketedAddress(std::string_view text);

// A member address: a dot-atom local part of 1 to 64 characters, "@", and
// a domain of labels of letters, digits, "-" and "_" (empty allowed);
// the member key "<membersKey>\<address>" at most 259 characters.
bool IsValidMemberAddress(std::string_view address, std::string_view membersKey);

// An address that can stand alone on a header or recipient-file line:
// not empty, no blank, control character or NUL.
bool IsUsableAddress(std::string_view address);

// `text` as a Journal shows it: every control character and NUL as "?".
std::string Printable(std::string_view text);
