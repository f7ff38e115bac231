// The staging directory of a distribution (see staging.h).
#include "delivery/lists/staging.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/copyqueuefile.h"
#include "delivery/spool/dirfiles.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

namespace {

// Builds, finishes and removes the staging directory of one message. StageChunks writes every
// chunk's message and recipient file and puts the ready mark last; MoveStagedChunks then moves
// each chunk out, recipient file last, and drops the directory. A recipient file still in staging
// therefore means a chunk not yet finished, which lets an interrupted move be called again.
// Failures return a code and leave the staging directory in place.
constexpr const char* kReadyMark = "READY";

// Compares for equality because the failure value has all bits set, so a bit test would take a
// missing path for a file.
bool IsFile(const std::string& path) { return GetFileAttributes(path.c_str()) == FILE_ATTRIBUTE_NORMAL; }

DWORD MoveIn(const std::string& from, const std::string& to, const std::string& tag, std::stop_token stop)
{
    DWORD rc = X_MoveFile(from.c_str(), to.c_str(), stop);
    SenderLogf("%s:RestorMLRCPFile:%s MoveFile(%s, %s):dErr=%ld\n", tag.c_str(), rc == 0 ? "Success" : "Fail",
               from.c_str(), to.c_str(), static_cast<long>(rc));
    return rc;
}

} // namespace

// Plain concatenation: listDir must end in a slash, and the result ends in one so that file names
// can be appended directly.
std::string StagingDirectory(const std::string& listDir, const std::string& base) { return listDir + "." + base + "/"; }

std::string StagedListMessage(const std::string& stagingDir, const std::string& base)
{
    return stagingDir + base + kMessageSuffix;
}

bool StagingExists(const std::string& stagingDir)
{
    // The attributes are asked for the name without its trailing slashes; a lone "/" is kept.
    std::string path = stagingDir;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool StagingReady(const std::string& stagingDir) { return IsFile(stagingDir + kReadyMark); }

// Removes a single level of files, which is all that staging writes. The files go first because a
// directory must be empty to be removed.
void DropStaging(const std::string& stagingDir)
{
    std::vector<FileEntry> entries;
    if (ListDirectory(stagingDir.c_str(), nullptr, &entries)) {
        for (const FileEntry& e : entries) {
            DeleteFile((stagingDir + e.name).c_str());
        }
    }
    RemoveDirectory(stagingDir.c_str());
}

DWORD StageChunks(const std::string& stagingDir, const std::string& listMessage,
                  const std::vector<StagedChunk>& chunks, std::stop_token stop)
{
    for (const StagedChunk& chunk : chunks) {
        const std::string base = stagingDir + chunk.name;
        if (!CopyQueueFile(listMessage, base + kMessageSuffix, 1, stop) ||
            !PublishFile((base + kWaitingSuffix).c_str(), chunk.recipients)) {
            // A failure without an error code is reported as a full disk, since returning 0 would
            // tell the caller that the chunk was staged.
            return GetLastError() ? GetLastError() : ERROR_HANDLE_DISK_FULL;
        }
    }
    if (!PublishFile((stagingDir + kReadyMark).c_str(), "")) {
        return GetLastError();
    }
    return 0;
}

DWORD MoveStagedChunks(const std::string& listDir, const std::string& stagingDir, const std::string& base,
                       const std::string& tag, std::stop_token stop)
{
    const std::string listMessage = StagedListMessage(stagingDir, base);
    // The pattern spells out the suffix that StageChunks writes through kWaitingSuffix, so the two
    // must agree or no chunk would be found before the directory is dropped.
    for (const std::string& rcp : MatchingFiles(stagingDir, (base + "-M*.RCP").c_str())) {
        const std::string name = EntryBaseName(rcp);
        const std::string stagedMessage = stagingDir + name + kMessageSuffix;
        const std::string message = listDir + name + kMessageSuffix;
        // Copied again only when the message is in neither place; if it is already in the list
        // directory, just the recipient file is left to move.
        if (!IsFile(stagedMessage) && !IsFile(message) && !CopyQueueFile(listMessage, stagedMessage, 1, stop)) {
            return GetLastError();
        }
        if (IsFile(stagedMessage)) {
            DWORD rc = MoveIn(stagedMessage, message, tag, stop);
            // The list directory already has this message, so the staged copy is surplus and the
            // chunk goes on to its recipient file.
            if (rc == ERROR_ALREADY_EXISTS) {
                DeleteFile(stagedMessage.c_str());
            } else if (rc != 0) {
                return rc;
            }
        }
        // The recipient file makes the chunk an entry of the list directory.
        const std::string from = stagingDir + rcp;
        const std::string to = listDir + name + kWaitingSuffix;
        DWORD rc = X_MoveFile(from.c_str(), to.c_str(), stop);
        if (rc != 0) {
            SenderLogf("%s:RestorMLRCPFile:Fail MoveFile(%s, %s):dErr=%ld\n", tag.c_str(), from.c_str(), to.c_str(),
                       static_cast<long>(rc));
            return rc;
        }
        SenderLogf("%s:RestorMLRCPFile:Success MoveFile(%s, %s)\n", tag.c_str(), from.c_str(), to.c_str());
    }
    // The moves are synced before the staging directory goes, so that the set which could finish
    // them is not removed first.
    SyncDirectory(listDir.c_str());
    DropStaging(stagingDir);
    return 0;
}
