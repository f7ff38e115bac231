// Queue entries written by the agent itself (failure reports, forwards,
// list chunks, retried groups): the message file is complete and durable
// before the recipient file appears under its waiting name, and a half
// written recipient file carries ".$WR", which no pass claims and which
// the recovery at start tells apart from a claim.
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

// Writes `message` as base.MSG (fsynced, never replacing), then
// `recipients` as base.$WR (fsynced), renames it to base.RCP without
// replacing and fsyncs the directory. On failure nothing of the entry is
// left behind; FALSE with the last error set (ERROR_FILE_EXISTS when an
// entry of that name exists).
BOOL PublishQueueEntry(const std::string& basePath, std::string_view message, std::string_view recipients);
// The same with the message copied from `messageSource`.
BOOL PublishQueueEntryFromFile(const std::string& basePath, const char* messageSource,
                               std::string_view recipients);

// For a recipient file built in place as base.$WR (by SetRCPFile) after
// its complete base.MSG: renames it to base.RCP without replacing and
// fsyncs the directory.
BOOL CommitWrittenEntry(const std::string& basePath);

// Recovery, while no pass runs: `name` in `dir` is a ".$WR" file (any
// case) of an interrupted publish. It is deleted; its message file goes
// with it unless a ".RCP" or ".$CP" of the same name still owns it.
// Returns true when `name` was such a file and was deleted.
bool RemoveStaleWrittenEntry(const std::string& dir, const std::string& name);
