// SetRCPFile and the result lists of an SMTP dialogue.
#include "delivery/spool/rcpfile.h"

#include "delivery/spool/agentstate.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/spooltree.h"
#include "delivery/spool/writeall.h"

#include "platform/base/lasterror.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {
int CollectLists(const DeliveryContext& context, std::string* out, std::vector<std::string>* read);
void DeleteLists(const std::vector<std::string>& lists);

bool WriteAllText(int fd, const std::string& text) { return WriteAll(fd, text.data(), text.size()); }

bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the missing levels of the file's directory below the first
// "/domains/" or "/lists/" of the path; false when one cannot be made.
bool MakeRetryLevels(const std::string& path)
{
    std::size_t domains = path.find("/domains/");
    std::size_t lists = path.find("/lists/");
    std::size_t mark = std::min(domains, lists);
    if (mark == std::string::npos) {
        return true;
    }
    std::size_t from = mark + (mark == domains ? 9 : 7);
    for (std::size_t slash = path.find('/', from); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (IsDirectory(level)) {
            continue;
        }
        if (!CreateDirectoryWithMode(level.c_str(), kSpoolDirMode) && !IsDirectory(level)) {
            return false;
        }
    }
    return true;
}

std::string RecipientLine(const std::string& recipient)
{
    if (!recipient.empty() && recipient.back() == '\n') {
        return recipient;
    }
    return "Recipient: " + recipient + "\n";
}

std::string HeaderLines(const DeliveryContext& context)
{
    std::string text;
    if (!context.messageId.empty() && context.messageId.back() == '\n') {
        text += context.messageId;
    } else {
        text += "Message-ID: <" + context.messageId + ">\n";
    }
    if (!context.sender.empty() && context.sender.back() == '\n') {
        text += context.sender;
    } else {
        text += "Return-path: " + context.sender + "\n";
    }
    return text;
}

enum class Lookup { Missing, Listed, NotListed, Error };

// Searches an existing file from its third line for the current recipient.
Lookup FindRecipient(const DeliveryContext& context, const char* path)
{
    RecipientStream in;
    if (!in.Open(path)) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Lookup::Missing : Lookup::Error;
    }
    const char* tag = context.logTag.c_str();
    SenderLogf("%s:SetRCPFile:Read open.\n", tag);
    std::string line;
    int lineNo = 0;
    Lookup result = Lookup::NotListed;
    while (in.ReadLine(&line)) {
        if (++lineNo <= 2) {
            continue;
        }
        std::string value = line;
        CutToken(value, " ", "\r\n");
        if (::strcasecmp(value.c_str(), context.recipient.c_str()) == 0) {
            SenderLogf("%s:SetRCPFile:Mach addr. %s:%s\n", tag, value.c_str(), context.recipient.c_str());
            result = Lookup::Listed;
            break;
        }
    }
    in.Close();
    SenderLogf("%s:SetRCPFile:Read close.\n", tag);
    return result;
}

int AppendToExisting(DeliveryContext* context, const char* path, int fromResultLists)
{
    const char* tag = context->logTag.c_str();
    if (!fromResultLists) {
        SenderLogf("%s:SetRCPFile:Append recipient. %s\n", tag, context->recipient.c_str());
    }
    int fd = OpenFileNoFollow(path, O_WRONLY | O_APPEND);
    if (fd < 0) {
        return 0;
    }
    SenderLogf("%s:SetRCPFile:Write open. %s\n", tag, path);
    int result = 0;
    if (fromResultLists) {
        result = AppendResultRecipients(context, fd);
    } else if (WriteAllText(fd, RecipientLine(context->recipient)) && ::fsync(fd) == 0) {
        result = 1;
    }
    ::close(fd);
    return result;
}

// 1 created, 0 failed, -1 created meanwhile by someone else.
int CreateNew(DeliveryContext* context, const char* path, int fromResultLists, int* newFiles)
{
    std::string text = HeaderLines(*context);
    std::vector<std::string> read;
    if (fromResultLists) {
        CollectLists(*context, &text, &read);
    } else {
        text += RecipientLine(context->recipient);
    }
    PendingFile file;
    if (!file.Open(path)) {
        return 0;
    }
    SenderLogf("%s:SetRCPFile:Write open. %s\n", context->logTag.c_str(), path);
    if (!file.Write(text.data(), text.size())) {
        return 0;
    }
    if (!file.Commit(false)) {
        return GetLastError() == ERROR_FILE_EXISTS ? -1 : 0;
    }
    DeleteLists(read);
    if (newFiles) {
        ++*newFiles;
    }
    return 1;
}

int SetRCPFileOnce(DeliveryContext* context, const char* path, int fromResultLists, int* newFiles,
                   std::stop_token stop)
{
    if (!MakeRetryLevels(path)) {
        return 0;
    }
    // A file created by another writer between the look-up and the
    // publish is searched again.
    for (int round = 0; round < 2 && !stop.stop_requested(); ++round) {
        switch (FindRecipient(*context, path)) {
        case Lookup::Listed: return 0;
        case Lookup::Error: return 0;
        case Lookup::NotListed: return AppendToExisting(context, path, fromResultLists);
        case Lookup::Missing: break;
        }
        int created = CreateNew(context, path, fromResultLists, newFiles);
        if (created >= 0) {
            return created;
        }
    }
    return 0;
}
} // namespace

int SetRCPFile(DeliveryContext* context, const char* rcpPath, int fromResultLists, int* newFiles,
               std::stop_token stop)
{
    const char* tag = context->logTag.c_str();
    SenderLogf("%s:Start SetRCPFile:%s, bmod=%d\n", tag, rcpPath, fromResultLists);
    int result = SetRCPFileOnce(context, rcpPath, fromResultLists, newFiles, stop);
    ConsoleTrace(result ? "SetRCPFile(%s) Success.\n" : "SetRCPFile(%s) Failed.\n", rcpPath);
    SenderLogf("%s:End SetRCPFile:%s\n", tag, result ? "Success" : "Failed");
    return result;
}

namespace {
// The lists that were read, so only those are deleted afterwards.
int CollectLists(const DeliveryContext& context, std::string* out, std::vector<std::string>* read)
{
    int found = 0;
    for (const std::string* list : {&context.acceptedPath, &context.refusedPath}) {
        if (list->empty()) {
            continue;
        }
        RecipientStream in;
        if (!in.Open(list->c_str())) {
            continue;
        }
        found = 1;
        read->push_back(*list);
        std::string line;
        while (in.ReadLine(&line)) {
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            if (!line.empty()) {
                *out += "Recipient: " + line + "\n";
            }
        }
    }
    return found;
}

void DeleteLists(const std::vector<std::string>& lists)
{
    for (const std::string& list : lists) {
        DeleteFile(list.c_str());
    }
}
} // namespace

int CollectResultRecipients(const DeliveryContext& context, std::string* out)
{
    std::vector<std::string> read;
    return CollectLists(context, out, &read);
}

void RemoveResultLists(const DeliveryContext& context)
{
    for (const std::string* list : {&context.acceptedPath, &context.refusedPath}) {
        if (!list->empty()) {
            DeleteFile(list->c_str());
        }
    }
}

int AppendResultRecipients(DeliveryContext* context, int outFd)
{
    std::string text;
    std::vector<std::string> read;
    int found = CollectLists(*context, &text, &read);
    if (!WriteAllText(outFd, text) || ::fsync(outFd) != 0) {
        return 0;
    }
    DeleteLists(read);
    return found;
}
