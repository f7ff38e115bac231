// Inside the file facility: the attributes, size and times of one entry,
// and the stored creation time of directories on file systems without a
// birth time.
#pragma once
#include "platform/files/files.h"

#include <string>

// Fills everything but the name of `out` for `leaf` of the directory
// `dirFd` (the entry itself, never a symlink's target); false with errno.
bool StatEntry(int dirFd, const std::string& leaf, FileEntry* out);

// Called on a directory just created (descriptor of the directory itself):
// keeps its creation time where the file system has no birth time.
void NoteDirectoryCreated(int dirSelfFd);

// True when `name` is one of the layer's marker files.
bool IsMarkerName(const char* name);
