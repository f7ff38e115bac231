// The shell facility of the layer: the desktop programs open a user's
// files in the text editor and a mailbox directory in the file browser.
// Programs are started without a shell, with an argv vector, and are not
// waited for; a program that cannot be started is reported at once.
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <vector>

// Starts `program` (a path, or a name looked up in PATH) with `args` after
// the program name. 0 when it runs, else the error code of the failed
// start (ERROR_FILE_NOT_FOUND for a missing program, ERROR_ACCESS_DENIED
// for one that may not be run).
DWORD LaunchProgram(const std::string& program, const std::vector<std::string>& args);

// The words of a command setting such as $EDITOR ("code --wait"), split at
// blanks and tabs; no quoting is interpreted.
std::vector<std::string> SplitCommandWords(const std::string& text);

// Opens `path` in the text editor: the words of $VISUAL, else of $EDITOR,
// else "xdg-open", with the path as one more argument (blanks and all).
DWORD OpenTextEditor(const std::string& path);

// Opens the directory `dir` in the file browser (xdg-open);
// ERROR_PATH_NOT_FOUND when it is not a directory.
DWORD OpenFileBrowser(const std::string& dir);
