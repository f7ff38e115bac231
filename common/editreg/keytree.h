// Deleting a key with everything below it, deepest first, for the editors
// that remove a list with its members or clear the aliases.
#pragma once
#include <string>

#include "platform/registry/registry.h"

// Deletes `path` of `parent` and all its subkeys, each key after its own
// subkeys (the first subkey again and again). ERROR_SUCCESS, or the first
// error, which leaves the rest in place: callers hold a RegBatch to make it
// all or nothing.
LONG DeleteKeyTree(HKEY parent, const std::string& path);
