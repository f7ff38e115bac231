// The messages of an open folder from their names alone: ScanFolder's
// entries without the stat of every file, for FETCH items that need no
// size or time of the file (FLAGS, UID and what the text cache answers).
#pragma once
#include <vector>

#include "access/imap4/store/store.h"

// The entries of the folder `dirFd` as ScanFolder lists them (regular
// files whose names parse, UID order, the first of two names of one UID as
// ScanFolder orders them), `size` and `lastWrite` left 0. False (and an
// empty list) when the folder cannot be listed.
bool ScanFolderNames(int dirFd, std::vector<FolderEntry>* out);
