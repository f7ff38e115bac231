// The password as the access servers' reader gets it from one password
// file of a mailbox directory (kept apart: the servers' settings header and
// the per-user files' header each name their own buffer sizes).
#pragma once
#include <string>

// False when `dir` holds no file `file` (any letter case).
bool ReadPasswordBack(const std::string& dir, const std::string& file, std::string* password);
