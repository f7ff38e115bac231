// X_MoveFile: the move of queue files, never replacing the target and
// never crossing file systems (a queue file changes its name, not its
// place). A busy file is retried a bounded number of times; every other
// failure returns at once, so no caller waits for ever inside a lock.
#pragma once
#include "platform/base/wintypes.h"

#include <stop_token>

// How often an interrupted or busy rename is tried again, about a
// millisecond apart.
constexpr int kMoveRetries = 1000;

// 0 when moved; ERROR_FILE_NOT_FOUND when the source does not exist,
// ERROR_ALREADY_EXISTS when the target does (it stays untouched),
// ERROR_PATH_NOT_FOUND when the target's directory is missing,
// ERROR_OPERATION_ABORTED when `stop` is requested before a move succeeds,
// another code of the layer otherwise (ERROR_NOT_SAME_DEVICE, ERROR_BUSY
// after the retries, ...). Callers take anything but 0 as not moved.
DWORD X_MoveFile(const char* from, const char* to, std::stop_token stop);
