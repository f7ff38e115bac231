// The password as the access servers' reader gets it from one password
// file of a mailbox directory (kept apart: the servers' settings header and
// the per-user files' header each name their own buffer sizes).
#pragma once
#include <cstddef>
#include <string>

// The longest password the servers' reader takes whole from a scrambled
// file (mark, key and two hex digits a character in its first line).
size_t MaxFilePasswordChars();

// False when `dir` holds no file `file` (any letter case).
bool ReadPasswordBack(const std::string& dir, const std::string& file, std::string* password);
