// Per-user files of a mailbox directory for the control-file actions: found
// by the layer's probe of their spellings (as given, upper case, lower
// case), opened relative to the directory, no symlink followed on the way,
// read as lines with the line end and a trailing CR dropped. Internal to
// the usercontrol library.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace usercontrol {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// The stored spelling of `name` in `dir` when present (FindUserFileName),
// else `name`.
std::string UserFileName(const std::string& dir, const std::string& name);

// `dir` joined with `leaf` by one "/".
std::string JoinPath(const std::string& dir, const std::string& leaf);

// open(2) of the per-user file `name` (a probed spelling) of `dir`,
// relative to the directory, O_NOFOLLOW and O_CLOEXEC added; only a
// regular file. -1 on failure. With O_CREAT a missing file is made 0600
// under `name`.
int OpenUserFile(const std::string& dir, const std::string& name, int flags);

// The same for a full path: its directory and its last component opened
// without following a symlink.
int OpenLeafNoFollow(const std::string& path, int flags);

// A read stream over OpenLeafNoFollow; null when it does not open.
UniqueFile OpenTextForReading(const std::string& path);

// The next line of `f` without its LF and without one trailing CR; false at
// the end. `tooLong` is set when the line (without its end) is longer than
// `limit`; the whole line is consumed either way.
bool ReadTextLine(FILE* f, std::string* line, std::size_t limit, bool* tooLong);

} // namespace usercontrol
