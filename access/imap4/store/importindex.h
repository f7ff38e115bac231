// Inside the store: imap.idx, the record of what the INBOX import took
// from the maildrop. After a version line each line names one maildrop
// file by inode, creation time and name: "I" for one imported, "P" with
// the INBOX UID reserved for one being imported (its message counts as
// imported when that UID is in INBOX). A file without the version line is
// the old form, whose last-write time alone tells when the last import
// started.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

constexpr const char kImportIndexVersion[] = "ZOV-IMAP-INDEX 1";

struct ImportIndexEntry {
    std::uint64_t inode = 0;
    std::uint64_t created = 0; // FILETIME value of the creation time
    std::string name;
    std::uint32_t pendingUid = 0; // "P" entries
    bool operator==(const ImportIndexEntry&) const = default;
};

struct ImportIndex {
    bool exists = false;
    bool versioned = false;
    FILETIME stamp{}; // the file's last-write time
    std::vector<ImportIndexEntry> entries;
};

// Reads `path` (a regular file, no symlink); a missing file is an empty,
// non-existing index.
void ReadImportIndex(const std::string& path, ImportIndex* index);
// The file's text for `entries`.
std::string FormatImportIndex(const std::vector<ImportIndexEntry>& entries);
