// Durable publication of agent-built queue entries and the recovery of an
// interrupted one.
#include "delivery/spool/publish.h"

#include "delivery/spool/entrynames.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {
// Deletes what a failed publish made, keeping the failure's code.
void Undo(const std::string& wr, const std::string* msg)
{
    DWORD code = GetLastError();
    DeleteFile(wr.c_str());
    if (msg) {
        DeleteFile(msg->c_str());
    }
    SetLastError(code);
}

BOOL PublishRecipients(const EntryPaths& paths, std::string_view recipients)
{
    // The name is ours once the .MSG is in place, so an old .$WR of a
    // crashed writer may be replaced.
    if (!PublishFile(paths.writing.c_str(), recipients, true)) {
        Undo(paths.writing, &paths.message);
        return FALSE;
    }
    if (!MoveFileEx(paths.writing.c_str(), paths.waiting.c_str(), MOVEFILE_WRITE_THROUGH)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            SetLastError(ERROR_FILE_EXISTS);
        }
        Undo(paths.writing, &paths.message);
        return FALSE;
    }
    return TRUE;
}
} // namespace

BOOL PublishQueueEntry(const std::string& basePath, std::string_view message, std::string_view recipients)
{
    EntryPaths paths = MakeEntryPaths(basePath);
    if (!PublishFile(paths.message.c_str(), message, false)) {
        return FALSE;
    }
    return PublishRecipients(paths, recipients);
}

BOOL PublishQueueEntryFromFile(const std::string& basePath, const char* messageSource,
                               std::string_view recipients)
{
    EntryPaths paths = MakeEntryPaths(basePath);
    if (!CopyFile(messageSource, paths.message.c_str(), TRUE)) {
        return FALSE;
    }
    return PublishRecipients(paths, recipients);
}

BOOL CommitWrittenEntry(const std::string& basePath)
{
    EntryPaths paths = MakeEntryPaths(basePath);
    return MoveFileEx(paths.writing.c_str(), paths.waiting.c_str(), MOVEFILE_WRITE_THROUGH);
}

bool RemoveStaleWrittenEntry(const std::string& dir, const std::string& name)
{
    if (!EndsWithNoCase(name, kWritingSuffix)) {
        return false;
    }
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '/') {
        prefix += '/';
    }
    std::string base = name.substr(0, name.size() - 4);
    bool owned = EntryFileExists(dir, base, kWaitingSuffix) || EntryFileExists(dir, base, kClaimedSuffix);
    if (!DeleteFile((prefix + name).c_str())) {
        return false;
    }
    std::string message;
    if (!owned && EntryFileExists(dir, base, kMessageSuffix, &message)) {
        DeleteFile((prefix + message).c_str());
    }
    return true;
}
