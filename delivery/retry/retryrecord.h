// The state file of a retry directory, "Domain.mri": four LF lines
//   Domain-name: <next hop at the first deferral>
//   Last-tried: <seconds since 1601 of the first deferral, low 32 bits>
//   Try-number: <tries counted>
//   Err-code: <error code of the last deferral>
// and the paths and clocks of the retry store.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* kRetryRecordName = "Domain.mri";
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kSeconds1601To1970 = 11644473600LL;

struct RetryRecord {
    std::string domainName;
    std::uint32_t lastTried = 0;
    int tryNumber = 0;
    int errCode = 0;
};

// The four lines, each ending in LF.
std::string FormatRetryRecord(const RetryRecord& record);
// Lines 1 to 4 as a reader with line buffers of 1039, 32, 32 and 32 bytes
// takes them; a number is the text after the line's first blank. False
// when the text has fewer than four lines.
bool ParseRetryRecord(std::string_view text, RetryRecord* record);

// The record of `retryDir` (its name found without regard to case);
// false when there is none or it cannot be read.
bool ReadRetryRecord(const std::string& retryDir, RetryRecord* record);
// Replaces the record through a temporary file and a rename; the existing
// spelling of the name is kept.
bool WriteRetryRecord(const std::string& retryDir, const RetryRecord& record);
// Deletes the record of `retryDir` when there is one.
void DeleteRetryRecord(const std::string& retryDir);

// Seconds since 1601 of now, and of a file's last write (0 when it cannot
// be read); `path` must not be a symlink.
std::int64_t NowSeconds1601();
std::int64_t LastWriteSeconds1601(const std::string& path);
// A stored "Last-tried" value widened to the full count nearest before
// `now`.
std::int64_t WidenLastTried(std::uint32_t lastTried, std::int64_t now);

// <spool>incoming/, from the settings when loaded.
std::string RetryQueueDir();
// The group name of a message path (its file name without extension),
// with "-R%04d" of `firstIndex` appended unless it holds "-R".
std::string RetryGroupName(const std::string& messagePath, int firstIndex);
// A file name without directory and last extension.
std::string FileStem(std::string_view path);
// The retry directory (ending in "/") of a group for `domain`: the
// lower-cased domain, "-" and the group, or the shared "baddomain" when
// the domain is empty or not a valid name.
std::string RetryDirectoryFor(const std::string& domain, const std::string& group);
