// Inside the store: the folder lock (flock on the folder's own descriptor,
// so it follows the folder through a rename) and the uid file without it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "access/imap4/store/store.h"

// The folder `path` opened (no symlink followed) and flocked exclusively;
// -1 with the last error. Close the descriptor to release.
int LockFolder(const std::string& path);

// The number in the folder's uid file; false when the file is missing,
// unreadable, no regular file, empty, or holds no number above 0.
bool ReadUidNumber(int folderFd, std::uint32_t* next);
// Publishes the uid file (replacing) in the folder open on `folderFd`.
bool WriteUidNumber(int folderFd, std::uint32_t next);

// The UIDs of the messages in the folder open on `folderFd`, ascending,
// each once: names only (no stat of regular files where the directory
// tells their type), for the writers that need no sizes or times.
bool ListFolderUids(int folderFd, std::vector<std::uint32_t>* uids);

// The next UID to assign given the uid file's value (0: none) and the
// highest UID present (0: none): never at or below the highest one unless
// the UIDs have wrapped, 1 for an empty folder without a file.
std::uint32_t NextUidFor(std::uint32_t stored, std::uint32_t highest);
