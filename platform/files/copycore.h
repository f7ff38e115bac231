// Inside the file facility: the durable copy of an open file into a
// directory, shared by CopyFile and by moves across file systems.
#pragma once
#include <sys/stat.h>

#include <string>

// Copies the regular file `srcFd` (described by `st`) to `leaf` of `dirFd`
// through a PendingFile, keeping its last-access and last-write times.
// Without `replace`, an existing target fails with ERROR_FILE_EXISTS.
bool CopyIntoDir(int srcFd, const struct stat& st, int dirFd, const std::string& leaf, bool replace,
                 mode_t mode);
