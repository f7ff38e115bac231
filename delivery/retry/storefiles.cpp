// Recipient files of the retry store (see storefiles.h).
#include "delivery/retry/storefiles.h"

#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

// Reads and merges the recipient files of the retry store and takes back claims on them. UndoClaim
// first tries a plain move and falls back to MergeRecipientFile, which adds the recipients through
// MergeRecipients before it deletes the source. A merge is a read followed by a publish, not one
// atomic step, so callers hold RetryStoreLock around it.
std::vector<std::string> ReadListLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string text;
    if (!ReadWholeFile(path.c_str(), &text)) {
        return lines;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        pos = end + 1;
    }
    return lines;
}

namespace {

bool Listed(const std::vector<std::string>& list, const std::string& address)
{
    for (const std::string& r : list) {
        // Case is ignored in the whole address, local part included; the spelling listed first
        // stays.
        if (strcasecmp(r.c_str(), address.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

std::string EntryText(const QueueEntry& entry)
{
    std::string text = "Message-ID: <" + entry.messageId + ">\n";
    text += "Return-path: " + entry.sender + "\n";
    for (const std::string& r : entry.recipients) {
        text += "Recipient: " + r + "\n";
    }
    return text;
}

} // namespace

int MergeRecipients(const std::string& path, const QueueEntry& header, const std::vector<std::string>& recipients)
{
    QueueEntry entry;
    bool exists = ReadQueueEntry(path.c_str(), &entry) != FALSE;
    if (!exists) {
        // Only a missing file or directory means a new list. Any other read error gives -1, so
        // recipients that could not be read are not taken for none.
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
            return -1;
        }
        entry = header;
        // MergeRecipientFile passes the source as header too; left in place, its recipients would
        // all count as already listed and `added` would be 0.
        entry.recipients.clear();
    }
    int added = 0;
    for (const std::string& r : recipients) {
        if (!r.empty() && !Listed(entry.recipients, r)) {
            entry.recipients.push_back(r);
            ++added;
        }
    }
    if (exists && added == 0) {
        return 0;
    }
    if (!PublishFile(path.c_str(), EntryText(entry), exists)) {
        return -1;
    }
    return added;
}

bool MergeRecipientFile(const std::string& from, const std::string& into)
{
    QueueEntry source;
    if (!ReadQueueEntry(from.c_str(), &source)) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    // Publishing comes before deleting: a stop in between leaves recipients in both files, and the
    // next merge drops the duplicates.
    if (MergeRecipients(into, source, source.recipients) < 0) {
        return false;
    }
    return DeleteFile(from.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool UndoClaim(const std::string& claimed, const std::string& waiting, std::stop_token stop)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD rc = X_MoveFile(claimed.c_str(), waiting.c_str(), stop);
        if (rc == 0) {
            // The move is done here, yet a requested stop still gives false.
            return !stop.stop_requested();
        }
        if (rc == ERROR_FILE_NOT_FOUND) {
            return false;
        }
        if (rc != ERROR_ALREADY_EXISTS) {
            return false;
        }
        // A waiting file of that name exists, so the claim is folded into it. If that fails, the
        // move is tried again, three rounds in all.
        if (MergeRecipientFile(claimed, waiting)) {
            return true;
        }
    }
    return false;
}

bool WaitUntilReadable(const std::string& path, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        int fd = OpenFileNoFollow(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // A missing file ends the wait; any other open error is retried until a stop is requested.
        if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
            return false;
        }
        YieldBriefly();
    }
    return false;
}

bool HasRecipientFile(const std::string& dir, const std::string& base)
{
    // A claimed file counts as well, since its delivery still needs the message.
    return EntryFileExists(dir, base, kWaitingSuffix) || EntryFileExists(dir, base, kClaimedSuffix);
}
