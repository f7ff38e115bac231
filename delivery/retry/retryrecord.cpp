// The retry record and the paths of the retry store (see retryrecord.h).
#include "delivery/retry/retryrecord.h"

#include "delivery/queue/engine.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"

#include "platform/base/asciicase.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Turns a retry record into its four lines of text and back, and derives the names, directories
// and times the retry store uses. Reading runs from RecordPath to ParseRetryRecord; writing
// formats the whole record and publishes it at the same path, so changing one field means reading
// the record first. Nothing here takes the store lock; SetRetry holds it from read to write. Times
// count from 1601, but the record keeps only the low 32 bits, which WidenLastTried extends again.
std::string FormatRetryRecord(const RetryRecord& record)
{
    std::string text = "Domain-name: " + record.domainName + "\n";
    text += "Last-tried: " + std::to_string(record.lastTried) + "\n";
    text += "Try-number: " + std::to_string(record.tryNumber) + "\n";
    text += "Err-code: " + std::to_string(record.errCode) + "\n";
    return text;
}

namespace {

// One fgets of `size` bytes from `pos`: at most size-1 characters, up to
// and including the next LF.
bool NextPiece(std::string_view text, std::size_t* pos, std::size_t size, std::string* piece)
{
    if (*pos >= text.size()) {
        return false;
    }
    std::size_t end = text.find('\n', *pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    // As with fgets, one byte of `size` is kept for the end mark: 32 gives at most 31 characters.
    // The rest of a longer line becomes the next piece, which shifts every field after it.
    if (end - *pos > size - 1) {
        end = *pos + size - 1;
    }
    piece->assign(text.substr(*pos, end - *pos));
    *pos = end;
    return true;
}

// The text after the first blank, without its line end.
std::string AfterBlank(const std::string& line)
{
    std::size_t blank = line.find(' ');
    // A line without a blank gives an empty string, which the number fields then read as 0.
    std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

std::int64_t ToSeconds1601(const timespec& ts) { return static_cast<std::int64_t>(ts.tv_sec) + kSeconds1601To1970; }

} // namespace

bool ParseRetryRecord(std::string_view text, RetryRecord* record)
{
    std::size_t pos = 0;
    std::string lines[4];
    // 1039 fits the 13 characters of "Domain-name: ", a name of 1024 and the LF.
    const std::size_t sizes[4] = {1039, 32, 32, 32};
    for (int k = 0; k < 4; ++k) {
        if (!NextPiece(text, &pos, sizes[k], &lines[k])) {
            return false;
        }
    }
    // Lines count by position; their labels are not checked. `record` is untouched until all four
    // pieces are present.
    record->domainName = AfterBlank(lines[0]);
    record->lastTried = static_cast<std::uint32_t>(std::strtoul(AfterBlank(lines[1]).c_str(), nullptr, 10));
    record->tryNumber = static_cast<int>(std::strtol(AfterBlank(lines[2]).c_str(), nullptr, 10));
    record->errCode = static_cast<int>(std::strtol(AfterBlank(lines[3]).c_str(), nullptr, 10));
    return true;
}

namespace {
std::string RecordPath(const std::string& retryDir)
{
    std::string actual;
    // The spelling on disk wins, so a write replaces that file instead of adding a second one that
    // differs only in case.
    if (FindFileNoCase(retryDir.c_str(), kRetryRecordName, &actual)) {
        return retryDir + actual;
    }
    return retryDir + kRetryRecordName;
}
} // namespace

bool ReadRetryRecord(const std::string& retryDir, RetryRecord* record)
{
    std::string text;
    if (!ReadWholeFile(RecordPath(retryDir).c_str(), &text)) {
        return false;
    }
    return ParseRetryRecord(text, record);
}

bool WriteRetryRecord(const std::string& retryDir, const RetryRecord& record)
{
    return PublishFile(RecordPath(retryDir).c_str(), FormatRetryRecord(record), true) != FALSE;
}

void DeleteRetryRecord(const std::string& retryDir)
{
    std::string actual;
    if (FindFileNoCase(retryDir.c_str(), kRetryRecordName, &actual)) {
        DeleteFile((retryDir + actual).c_str());
    }
}

std::int64_t NowSeconds1601()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ToSeconds1601(ts);
}

std::int64_t LastWriteSeconds1601(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return ToSeconds1601(st.st_mtim);
}

std::int64_t WidenLastTried(std::uint32_t lastTried, std::int64_t now)
{
    // Borrows the high half of `now`. With now 0x300000010 and lastTried 0xFFFFFFF0 this gives
    // 0x3FFFFFFF0, which lies ahead of now; one step of 2^32 back gives 0x2FFFFFFF0, 32 seconds
    // ago.
    std::int64_t value = (now & ~static_cast<std::int64_t>(0xFFFFFFFF)) | lastTried;
    if (value > now) {
        value -= static_cast<std::int64_t>(1) << 32;
    }
    return value;
}

std::string RetryQueueDir()
{
    std::string dir = AgentSettings().QueueDir;
    if (dir.empty()) {
        return AgentSpoolDir() + kIncomingDir;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

std::string FileStem(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return EntryBaseName(name);
}

std::string RetryGroupName(const std::string& messagePath, int firstIndex)
{
    std::string group = FileStem(messagePath);
    // A message that came back from the store already carries its group, so a second deferral
    // keeps that name. Otherwise A12.MSG with index 3 becomes A12-R0003.
    if (group.find("-R") == std::string::npos) {
        group += RetryGroupSuffix(firstIndex);
    }
    return group;
}

std::string RetryDirectoryFor(const std::string& domain, const std::string& group)
{
    const std::string domains = AgentSpoolDir() + kDomainsDir;
    // Groups sent here share one directory, and so one record and try count.
    if (domain.empty() || !IsValidDomainName(domain)) {
        return domains + kBadDomainDir + "/";
    }
    return domains + FoldLower(domain) + "-" + group + "/";
}
