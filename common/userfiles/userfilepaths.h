// Internal helper of the per-user files: which names are files of the
// mailbox directory itself.
#pragma once
#include <string>
#include <string_view>

// Whether `name` can be a file of the mailbox directory itself (no "/",
// not "." or "..", not empty).
bool IsBareFileName(const std::string& name);
