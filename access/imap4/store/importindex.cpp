// Reading and writing imap.idx.
#include "access/imap4/store/importindex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/files/files.h"

namespace {

// Reads back one line written by FormatImportIndex: "P 7 123 456 a b" gives pendingUid 7, inode
// 123, created 456 and name "a b". On false the entry may be half filled, so the caller must drop
// it.
bool ParseEntry(const std::string& line, ImportIndexEntry* entry)
{
    const char* p = line.c_str();
    char kind = *p++;
    // An empty line stops at the first test, so nothing past its terminating null is read.
    if ((kind != 'I' && kind != 'P') || *p++ != ' ') {
        return false;
    }
    char* end = nullptr;
    if (kind == 'P') {
        unsigned long long uid = std::strtoull(p, &end, 10);
        // Zero can't stand for a reserved UID, since pendingUid 0 marks an imported file; a value
        // above 32 bits would be cut by the cast below.
        if (end == p || *end != ' ' || uid == 0 || uid > 0xFFFFFFFFull) {
            return false;
        }
        entry->pendingUid = static_cast<std::uint32_t>(uid);
        p = end + 1;
    }
    entry->inode = std::strtoull(p, &end, 10);
    if (end == p || *end != ' ') {
        return false;
    }
    p = end + 1;
    entry->created = std::strtoull(p, &end, 10);
    if (end == p || *end != ' ' || end[1] == '\0') {
        return false;
    }
    // The name is the rest of the line, so it may contain spaces.
    entry->name = end + 1;
    return true;
}

} // namespace

void ReadImportIndex(const std::string& path, ImportIndex* index)
{
    *index = ImportIndex{};
    int fd = OpenFileNoFollow(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    index->exists = true;
    GetFileTimesFd(fd, nullptr, nullptr, &index->stamp);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::istringstream in(text);
    std::string line;
    // An empty file ends here too, with exists and stamp set but versioned false.
    if (!std::getline(in, line) || line != kImportIndexVersion) {
        return; // the old form: only its time counts
    }
    index->versioned = true;
    while (std::getline(in, line)) {
        ImportIndexEntry entry;
        if (ParseEntry(line, &entry)) {
            index->entries.push_back(std::move(entry));
        }
    }
}

std::string FormatImportIndex(const std::vector<ImportIndexEntry>& entries)
{
    std::string text = std::string(kImportIndexVersion) + "\n";
    // The longest head is a "P" one: 2 + 10 + 1 + 20 + 1 + 20 + 1 = 55 characters and the null.
    // The name, of any length, is appended separately.
    char head[80];
    for (const ImportIndexEntry& e : entries) {
        if (e.pendingUid) {
            std::snprintf(head, sizeof head, "P %u %llu %llu ", e.pendingUid,
                          static_cast<unsigned long long>(e.inode), static_cast<unsigned long long>(e.created));
        } else {
            std::snprintf(head, sizeof head, "I %llu %llu ", static_cast<unsigned long long>(e.inode),
                          static_cast<unsigned long long>(e.created));
        }
        text += head;
        // A newline in a name would split the entry; ListMaildrop passes over names with control
        // characters.
        text += e.name;
        text += '\n';
    }
    return text;
}
