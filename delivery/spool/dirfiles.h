// Listings the spool and the retry store are walked with: the plain files
// of a directory by pattern, and its real subdirectories.
#pragma once
#include <string>
#include <vector>

// Regular files of `dir` whose names match `pattern`, sorted.
std::vector<std::string> MatchingFiles(const std::string& dir, const char* pattern);
// Subdirectories of `dir` (no symlinks), sorted.
std::vector<std::string> Subdirectories(const std::string& dir);
